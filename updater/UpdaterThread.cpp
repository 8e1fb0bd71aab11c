#include "UpdaterThread.h"

#include "DownloadFile.h"

#include <QFileInfo>
#include <QProcess>

void UpdaterThread::run()
{
    m_error.clear();
    m_succeeded = false;
    const bool package = m_packageKind != PackageTools::Kind::None;
    // A package is only read by its tool; an installer has to become executable to run.
    const bool unchanged = package ? DownloadFile::md5(m_installer) == m_expectedDigest
                                   : DownloadFile::verifyAndMakeExecutable(m_installer, m_expectedDigest);
    if (!unchanged) {
        m_error = tr("Le fichier de la mise à jour a été modifié ou supprimé avant son installation.");
        return;
    }
    if (package)
        installPackage();
    else
        runInstaller();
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
    QStringList arguments = {PackageTools::location(PackageTools::toolPath(m_packageKind))};
    if (m_packageKind == PackageTools::Kind::Rpm)
        arguments << QStringLiteral("--upgrade") << QStringLiteral("--oldpackage") << QStringLiteral("--replacepkgs");
    else
        // Never another package removed unasked to make room for this one.
        arguments << QStringLiteral("install") << QStringLiteral("--yes") << QStringLiteral("--no-remove")
                  << QStringLiteral("--allow-downgrades");
    // By its full path: the prompt runs the tool in the administrator's home folder, where a
    // name relative to this folder would mean nothing.
    arguments << m_installer;
    m_error = runToEnd(PackageTools::authorisationPrompt(), arguments, true);
}

QString UpdaterThread::execute(const QString &program, const QStringList &arguments) const
{
    return runToEnd(program, QStringList(arguments) << QStringLiteral("/S") << QStringLiteral("/D=") + m_installDir);
}

QString UpdaterThread::runToEnd(const QString &program, const QStringList &arguments, bool throughPrompt) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return tr("Le programme d'installation n'a pas pu être lancé : %1").arg(process.errorString());
    process.waitForFinished(-1);
    // The prompt's own answers: the user closed it, or was not allowed or not recognised.
    if (throughPrompt && process.exitStatus() == QProcess::NormalExit
        && (process.exitCode() == 126 || process.exitCode() == 127))
        return tr("L'autorisation d'installer la mise à jour n'a pas été donnée.");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return tr("Le programme d'installation s'est terminé avec le code d'erreur %1.").arg(process.exitCode());
    return QString();
}
