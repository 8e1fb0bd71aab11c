// The Linux layers: the registry stand-in, the per-user folders, where file dialogs open, the
// removal of large files and the start of detached programs.
#include "DetachedProcess.h"
#include "FileRemoval.h"
#include "Prompt.h"
#include "Registry.h"
#include "RootOnly.h"
#include "RuntimePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Lets Prompt::FileDialog be a column type in the data table below.
Q_DECLARE_METATYPE(Prompt::FileDialog)

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void registryValues_data();
    void registryValues();
    void socketFolderFallsBackToOwnFolder();
    void foreignFolderIsRefused_data();
    void foreignFolderIsRefused();
    void dialogsOpenInAnExistingFolder_data();
    void dialogsOpenInAnExistingFolder();
    void removalInBackground_data();
    void removalInBackground();
    void detachedProgramGetsItsArguments();
    void detachedProgramThatCannotRun_data();
    void detachedProgramThatCannotRun();
    void detachedProgramRunsApartAndIsCollected();
};

void TestPlatform::registryValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    // The key whose values sit at the top level of the file, outside any group.
    const QString machine = QLatin1String(Registry::machineKey);
    // With no file the given default, false, comes back.
    QTest::newRow("no file: default") << QByteArray() << machine << QVariant(false);
    QTest::newRow("reseller true") << QByteArray("reseller=true\n") << machine << QVariant(true);
    // "1" counts as true as well as "true".
    QTest::newRow("reseller 1") << QByteArray("reseller=1\n") << machine << QVariant(true);
    QTest::newRow("reseller false") << QByteArray("reseller=false\n") << machine << QVariant(false);
    // Another key's values are read from the INI group named after it with backslashes as slashes:
    // HKEY_CURRENT_USER\Software\Other reads [HKEY_CURRENT_USER/Software/Other].
    QTest::newRow("other key's value lives in its group")
        << QByteArray("[HKEY_CURRENT_USER/Software/Other]\nreseller=true\n")
        << QStringLiteral("HKEY_CURRENT_USER\\Software\\Other") << QVariant(true);
    // Top-level values belong to the machine key only.
    QTest::newRow("other key does not see the machine key's values")
        << QByteArray("reseller=true\n") << QStringLiteral("HKEY_CURRENT_USER\\Software\\Other") << QVariant(false);
}

void TestPlatform::registryValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wPlimsa.conf"));
    // An empty case writes nothing, so the path does not exist.
    if (!file.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    qputenv("PLIMSA_REGISTRY_FILE", QFile::encodeName(path));
    QCOMPARE(Registry::value(key, QStringLiteral("reseller"), false).toBool(), expected.toBool());
    // Unset so later tests read no registry file.
    qunsetenv("PLIMSA_REGISTRY_FILE");
}

void TestPlatform::socketFolderFallsBackToOwnFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR set, the folder is that value unchanged.
    QCOMPARE(RuntimePaths::socketFolder(), QString::fromLocal8Bit(runtime));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = RuntimePaths::socketFolder();
    // Restored before any comparison, so a failed check cannot leave the variable unset.
    qputenv("XDG_RUNTIME_DIR", runtime);
    // The fallback is a folder of this user's own, inside the temporary folder and named after the
    // uid.
    QCOMPARE(folder, QDir::tempPath() + QStringLiteral("/plimsa-") + QString::number(::getuid()));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Only the owner may enter it.
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
}

void TestPlatform::foreignFolderIsRefused_data()
{
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<bool>("accepted");
    // Our own folder left open to everyone is accepted and closed to mode 0700.
    QTest::newRow("own folder open to others is closed") << false << false << true;
    QTest::newRow("folder of another user") << true << false << false;
    // A link is refused even though its target is a folder of our own.
    QTest::newRow("link planted in its place") << false << true << false;
}

void TestPlatform::foreignFolderIsRefused()
{
    QFETCH(bool, otherOwner);
    QFETCH(bool, symlink);
    QFETCH(bool, accepted);
    if (otherOwner)
        PLIMSA_SKIP_UNLESS_ROOT("a folder of another user");
    // The path privateTempFolder checks, per user.
    const QString folder = QDir::tempPath() + QStringLiteral("/plimsa-files-") + QString::number(::getuid());
    // Clears what an earlier run left behind: removeRecursively a folder, QFile::remove a link.
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    QTemporaryDir elsewhere;
    const QByteArray path = QFile::encodeName(folder);
    if (symlink) {
        QVERIFY(QFile::link(elsewhere.path(), folder));
    } else {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(path.constData(), 0777), 0);
        if (otherOwner)
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    }
    const QString result = RuntimePaths::privateTempFolder();
    // An empty result means the folder was refused.
    QCOMPARE(result.isEmpty(), !accepted);
    if (accepted) {
        struct stat st;
        QCOMPARE(::stat(path.constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }
    QFile::remove(folder);
    QDir(folder).removeRecursively();
}

void TestPlatform::dialogsOpenInAnExistingFolder_data()
{
    QTest::addColumn<Prompt::FileDialog>("kind");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    const auto open = Prompt::FileDialog::Open;
    const auto save = Prompt::FileDialog::Save;
    // Inside the test's own home folder ("~" below).
    QTest::newRow("open: existing folder kept") << open << QStringLiteral("~/a") << QStringLiteral("~/a");
    // A missing folder gives its nearest existing parent.
    QTest::newRow("open: missing folder gives its parent") << open << QStringLiteral("~/a/Documents") << QStringLiteral("~/a");
    QTest::newRow("open: two missing levels") << open << QStringLiteral("~/a/x/y") << QStringLiteral("~/a");
    // When only the root exists, the home folder is used instead of "/".
    QTest::newRow("open: only the root exists gives home") << open << QStringLiteral("/no-such-folder/Documents") << QStringLiteral("~");
    QTest::newRow("open: empty start left to the dialog") << open << QString() << QString();
    QTest::newRow("save: existing folder kept") << save << QStringLiteral("~/a/fax.pdf") << QStringLiteral("~/a/fax.pdf");
    // On save, the file name is kept and put into the nearest existing folder.
    QTest::newRow("save: missing folder keeps the file name") << save << QStringLiteral("~/a/Desktop/fax.pdf") << QStringLiteral("~/a/fax.pdf");
}

void TestPlatform::dialogsOpenInAnExistingFolder()
{
    QFETCH(Prompt::FileDialog, kind);
    QFETCH(QString, given);
    QFETCH(QString, expected);
    // The folder is made in the real home folder of the process, where "~/a" points.
    QVERIFY(QDir::home().mkpath(QStringLiteral("a")));
    // Replaces a leading "~" with the home path and leaves any other path as it is.
    const auto inHome = [](QString path) { return path.startsWith(QLatin1Char('~')) ? path.replace(0, 1, QDir::homePath()) : path; };
    QCOMPARE(Prompt::existingStartPath(kind, inHome(given)), inHome(expected));
}

namespace {

// The descriptors of the process that still stand for a file whose name is gone.
QStringList deletedFilesOpen()
{
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The entries are links, and a link to a removed file no longer resolves; QDir::System is what
    // lists such broken links.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // The kernel appends " (deleted)" to the target of a descriptor whose file has lost its
        // name.
        if (target.endsWith(QLatin1String(" (deleted)")))
            open << target;
    }
    return open;
}

}

void TestPlatform::removalInBackground_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("a file: its name goes at once") << QStringLiteral("file") << true;
    // The name goes, but a handle opened before still reads the whole content.
    QTest::newRow("a file open elsewhere: that handle still reads it") << QStringLiteral("open file") << true;
    QTest::newRow("a symbolic link: the link goes, not its target") << QStringLiteral("link") << true;
    QTest::newRow("no such file") << QStringLiteral("missing") << false;
    // A folder is refused and stays.
    QTest::newRow("a folder is left alone") << QStringLiteral("folder") << false;
}

void TestPlatform::removalInBackground()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.ps"));
    // In the link case the removal is asked for the link, not its target.
    const QString path = kind == QLatin1String("link") ? dir.filePath(QStringLiteral("link.ps")) : target;
    // 1 MiB of data, so the content can be checked after the removal.
    const QByteArray data(1 << 20, 'x');
    if (kind != QLatin1String("missing") && kind != QLatin1String("folder")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    }
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    // Opened only in the "open file" case, as another holder of the file.
    QFile elsewhere(target);
    if (kind == QLatin1String("open file"))
        QVERIFY(elsewhere.open(QIODevice::ReadOnly));

    QCOMPARE(FileRemoval::removeInBackground(path), removed);
    // After the call, only a folder still exists under the path.
    QCOMPARE(QFileInfo::exists(path), kind == QLatin1String("folder"));
    if (kind == QLatin1String("link"))
        QVERIFY2(QFileInfo(target).size() == data.size(), "the link's target stays whole");
    if (elsewhere.isOpen())
        QCOMPARE(elsewhere.readAll(), data);
    // Our own handle is closed first, or its removed file would count below.
    elsewhere.close();
    // Waits for the background removal, so no descriptor it held is still open.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(deletedFilesOpen(), QStringList());
}

namespace {

// The children of this process, from every thread's list: a started program that ended and
// was not collected would stay here as a zombie.
QStringList childProcesses()
{
    QStringList pids;
    // The kernel lists children per thread, so the lists of all threads are joined.
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(QStringLiteral("/proc/self/task/%1/children").arg(task));
        // A thread that ended in the meantime has no list; it is skipped.
        if (list.open(QIODevice::ReadOnly))
            pids << QString::fromLatin1(list.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return pids;
}

QByteArray readWhenWritten(const QString &path)
{
    QFile file(path);
    // Polls every 10 ms for up to 10000 ms.
    for (int waited = 0; waited < 10000; waited += 10) {
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            // Taken only once the line is complete, so a partly written file is read again later;
            // on timeout an empty array comes back.
            if (data.endsWith('\n'))
                return data;
            file.close();
        }
        QThread::msleep(10);
    }
    return QByteArray();
}

}

void TestPlatform::detachedProgramGetsItsArguments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    // Looked up in PATH; spaces and non-ASCII letters arrive as one argument each.
    QVERIFY(DetachedProcess::start(QStringLiteral("sh"),
                                   {QStringLiteral("-c"), QStringLiteral("printf '%s|%s\\n' \"$1\" \"$2\" > \"$0\""), out,
                                    QStringLiteral("two words"), QStringLiteral("Fax für José")}));
    QCOMPARE(QString::fromUtf8(readWhenWritten(out)), QStringLiteral("two words|Fax für José\n"));
}

void TestPlatform::detachedProgramThatCannotRun_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("missing path") << QStringLiteral("/nonexistent/updater");
    QTest::newRow("name found nowhere in PATH") << QStringLiteral("plimsa-no-such-program");
    // The file exists but cannot be run.
    QTest::newRow("file that is not executable") << QStringLiteral("/etc/hostname");
}

void TestPlatform::detachedProgramThatCannotRun()
{
    QFETCH(QString, program);
    QVERIFY(!DetachedProcess::start(program, {}));
    // A failed start leaves no child behind, not even one that ended without being collected.
    QTRY_COMPARE(childProcesses(), QStringList());
}

void TestPlatform::detachedProgramRunsApartAndIsCollected()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    // Its session and blocked signals, as the program sees them (fields 6 of stat, SigBlk).
    QVERIFY(DetachedProcess::start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("echo $(cut -d' ' -f6 /proc/$$/stat) $(grep SigBlk /proc/$$/status | cut -f2) > \"$0\""), out}));
    const QStringList seen = QString::fromLatin1(readWhenWritten(out)).simplified().split(QLatin1Char(' '));
    QCOMPARE(seen.size(), 2);
    // The program's session is not that of the test process.
    QVERIFY2(seen.at(0).toLongLong() != getsid(0), "the program has a session of its own");
    // No signal is blocked in the program.
    QCOMPARE(seen.at(1), QStringLiteral("0000000000000000"));
    // The ended program was collected, so no zombie stays among the children.
    QTRY_COMPARE(childProcesses(), QStringList());
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
