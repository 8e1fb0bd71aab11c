// A fax or a document to preview is shown by the desktop's PDF viewer, never handed back to
// the client: the client's desktop entry takes PDF files for "Open with", and on a desktop
// where the user chose no viewer the first entry of the type (alphabetically) is the default.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates the parent folders and truncates; true only when every byte was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

// The smallest entry that claims PDF files, running the given command line.
QByteArray entry(const QByteArray &name, const QByteArray &exec)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nMimeType=application/pdf;\n";
}

}

class TestDesktopHandlers : public QObject
{
    Q_OBJECT

private slots:
    void faxGoesToAViewer_data();
    void faxGoesToAViewer();
};

// printed is the word open_document prints before the path ("desktop" or "failed"), or empty when
// it prints nothing; viewerStarted tells whether the viewer script must run.
void TestDesktopHandlers::faxGoesToAViewer_data()
{
    QTest::addColumn<bool>("withViewer");
    QTest::addColumn<QByteArray>("mimeCache");
    QTest::addColumn<QByteArray>("userChoice");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<bool>("viewerStarted");

    // What update-desktop-database writes: the entries in the order of their names.
    const QByteArray both = "[MIME Cache]\napplication/pdf=plimsa.desktop;zz-viewer.desktop;\n";
    // The user chose the other viewer, so the file goes to the desktop, which the helper's
    // recorder intercepts; no viewer runs.
    QTest::newRow("the user's viewer: the desktop shows it")
        << true << both << QByteArray("application/pdf=zz-viewer.desktop;\n") << "desktop" << false;
    // Without a user choice the client's own entry comes first in the cache; the file reaches the
    // other viewer instead and nothing is printed.
    QTest::newRow("no choice, the client first: the other viewer shows it")
        << true << both << QByteArray() << QString() << true;
    // Even when the user named the client itself, the file goes to the other viewer.
    QTest::newRow("the client chosen as the user's viewer: the other viewer shows it")
        << true << both << QByteArray("application/pdf=plimsa.desktop;\n") << QString() << true;
    // With no entry for PDF other than the client's, the failure handler runs.
    QTest::newRow("no other viewer: the user is told")
        << false << QByteArray("[MIME Cache]\napplication/pdf=plimsa.desktop;\n") << QByteArray() << "failed" << false;
}

void TestDesktopHandlers::faxGoesToAViewer()
{
    QFETCH(bool, withViewer);
    QFETCH(QByteArray, mimeCache);
    QFETCH(QByteArray, userChoice);
    QFETCH(QString, printed);
    QFETCH(bool, viewerStarted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString applications = dir.filePath(QStringLiteral("data/applications"));
    const QString viewerLog = dir.filePath(QStringLiteral("viewer.log"));
    const QString viewer = dir.filePath(QStringLiteral("viewer"));
    // The script writes its first argument to a .tmp file and then renames it, so the log appears
    // complete, never half written, for the existence check below.
    QVERIFY(writeFile(viewer, "#!/bin/sh\necho \"$1\" > '" + viewerLog.toUtf8() + ".tmp'\nmv '" + viewerLog.toUtf8()
                                  + ".tmp' '" + viewerLog.toUtf8() + "'\n"));
    // Only the owner can run it, which is enough for the process started here.
    QVERIFY(QFile::setPermissions(viewer, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The client's own entry must never run: it stands for a new send window.
    QVERIFY(writeFile(applications + QStringLiteral("/plimsa.desktop"), entry("Plimsa", "/bin/false %F")));
    if (withViewer)
        QVERIFY(writeFile(applications + QStringLiteral("/zz-viewer.desktop"), entry("Viewer", viewer.toUtf8() + " %f")));
    // The cache lists the type's entries, in the order the case gives.
    QVERIFY(writeFile(applications + QStringLiteral("/mimeinfo.cache"), mimeCache));
    // The user's choice goes into XDG_CONFIG_HOME, the only config folder set below.
    if (!userChoice.isEmpty())
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config/mimeapps.list")), "[Default Applications]\n" + userChoice));
    const QString fax = dir.filePath(QStringLiteral("Plimsa_R_INBOX_15.pdf"));
    QVERIFY(writeFile(fax, "%PDF-1.4\n%%EOF\n"));

    // The system's types of files, without the system's applications.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("types"))));
    // The system's type definitions are linked in so the PDF is still recognised, while
    // XDG_DATA_DIRS leaves out the system's applications.
    QVERIFY(QFile::link(QStringLiteral("/usr/share/mime"), dir.filePath(QStringLiteral("types/mime"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("data")) + QLatin1Char(':') + dir.filePath(QStringLiteral("types")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home-data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("config-dirs")));
    // Without a current desktop, no desktop-specific lists of default applications are read.
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    QProcess opener;
    opener.setProcessEnvironment(env);
    opener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The second argument is the desktop file name, which matches plimsa.desktop.
    opener.start(qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/open_document"), {fax, QStringLiteral("plimsa")});
    QVERIFY(opener.waitForFinished(60000));
    QCOMPARE(opener.exitCode(), 0);
    const QString output = QString::fromLocal8Bit(opener.readAllStandardOutput()).trimmed();
    // The path follows the printed word; no word means no output at all.
    QCOMPARE(output, printed.isEmpty() ? QString() : printed + QLatin1Char(' ') + fax);
    if (viewerStarted) {
        // The viewer may still be running after the helper exits, so its log is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(viewerLog), 30000);
        QFile log(viewerLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(log.readAll()).trimmed(), fax);
    } else {
        QVERIFY(!QFileInfo::exists(viewerLog));
    }
}

QTEST_GUILESS_MAIN(TestDesktopHandlers)
#include "tst_desktophandlers.moc"
