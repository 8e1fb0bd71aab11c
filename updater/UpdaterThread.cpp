#include "UpdaterThread.h"

#include "DownloadFile.h"
#include "PackageTools.h"

#include <QFileInfo>
#include <QProcess>

void UpdaterThread::run()
{
    m_error.clear();
    m_succeeded = false;
    if (!DownloadFile::verifyAndMakeExecutable(m_installer, m_expectedDigest)) {
        m_error = tr("Le fichier de la mise à jour a été modifié ou supprimé avant son installation.");
        return;
    }
    if (m_packageTool.isEmpty())
        runInstaller();
    else
        installPackage();
    m_succeeded = m_error.isEmpty();
}

void UpdaterThread::runInstaller()
{
    const QString uninstaller = m_installDir + QStringLiteral("/uninstall");
    // The old version's uninstaller only clears the way; how it ends does not stop the update.
    if (QFileInfo(uninstaller).isFile())
        execute(uninstaller, {QStringLiteral("/UPGRADE=1")});
    m_error = execute(m_installer, {m_portable ? QStringLiteral("/PORTABLE=1") : QStringLiteral("/PORTABLE=0")});
}

void UpdaterThread::installPackage()
{
    QStringList arguments = {PackageTools::location(m_packageTool)};
    if (m_packageTool.endsWith(QLatin1String("/rpm")))
        arguments << QStringLiteral("--upgrade") << QStringLiteral("--oldpackage") << QStringLiteral("--replacepkgs");
    else
        arguments << QStringLiteral("install") << QStringLiteral("--yes") << QStringLiteral("--allow-downgrades");
    arguments << m_installer;
    m_error = runToEnd(PackageTools::authorisationPrompt(), arguments);
}

QString UpdaterThread::execute(const QString &program, const QStringList &arguments) const
{
    return runToEnd(program, QStringList(arguments) << QStringLiteral("/S") << QStringLiteral("/D=") + m_installDir);
}

QString UpdaterThread::runToEnd(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return tr("Le programme d'installation n'a pas pu être lancé : %1").arg(process.errorString());
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return tr("Le programme d'installation s'est terminé avec le code d'erreur %1.").arg(process.exitCode());
    return QString();
}
