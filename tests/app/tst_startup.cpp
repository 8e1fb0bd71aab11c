// Whole-process starts of the client: what a later start hands over, what every start
// writes on standard output, and how the first instance ends.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Polls every 20 ms, letting events run, until `path` exists; returns false once more than
// `timeout` ms have passed without it.
bool waitForFile(const QString &path, int timeout = 10000);
// The client appends each box as one line; the file exists before its line is written.
QByteArray waitForLine(const QString &path, int timeout = 10000);

// One user's world: a home, config and runtime folder of its own.
class UserSession
{
public:
    // Each session lives in its own temporary folder. The runtime folder is made owner-only
    // (0700), the mode a folder handed over as XDG_RUNTIME_DIR is expected to have.
    UserSession()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
        QDir(m_dir.path()).mkpath(QStringLiteral("config"));
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString config() const { return m_dir.path() + QStringLiteral("/config"); }
    QString runtime() const { return m_dir.path() + QStringLiteral("/runtime"); }
    QString promptLog() const { return m_dir.path() + QStringLiteral("/prompts.log"); }
    // Handed to the client as PLIMSA_REGISTRY_FILE; editionFlagSelectsIdentity writes its flag
    // here before the start.
    QString registryFile() const { return m_dir.path() + QStringLiteral("/wPlimsa.conf"); }
    // Both the single-instance channel and the job-notice socket are up.
    bool waitUntilListening(const QString &instanceId = QStringLiteral("Brenk-Plimsa")) const;

    // Every client of a session shares these folders, so two starts of one session meet each
    // other, while separate sessions and the user's real files stay apart. The offscreen platform
    // needs no display. The logging rules turn on the categories whose lines the tests wait for on
    // standard error.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("plimsa.handover=true;plimsa.send.info=true"));
        env.insert(QStringLiteral("PLIMSA_PROMPT_LOG"), promptLog());
        env.insert(QStringLiteral("PLIMSA_REGISTRY_FILE"), registryFile());
        return env;
    }

    // Starts the client in `folder` (the home when none).
    std::unique_ptr<QProcess> start(const QStringList &arguments = {}, const QString &folder = QString()) const
    {
        // Only starts the process, without waiting. Callers wait for the runtime files, for text
        // on standard error, or for the process to finish. The binary is "Fax" in the folder named
        // by PLIMSA_BIN_DIR.
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(folder.isEmpty() ? home() : folder);
        process->start(QString::fromLocal8Bit(qgetenv("PLIMSA_BIN_DIR")) + QStringLiteral("/Fax"), arguments);
        return process;
    }

private:
    // Removed with its contents when the session is destroyed, which happens after the test's
    // processes, since those are declared later.
    QTemporaryDir m_dir;
};

// Reads standard error only, appending it to `collected`, which the caller keeps between calls.
// Text already collected is found without reading again, so a line that came before an
// earlier-awaited one still counts. The time check comes before each read of up to 100 ms, so the
// wait can overrun `timeout` by about that much.
bool waitForText(QProcess &process, QByteArray &collected, const QByteArray &text, int timeout = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!collected.contains(text)) {
        if (timer.elapsed() > timeout)
            return false;
        process.waitForReadyRead(100);
        collected += process.readAllStandardError();
    }
    return true;
}

bool waitForFile(const QString &path, int timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path)) {
        if (timer.elapsed() > timeout)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The open fails until the file exists. Once it is open it stays open, and each pass reads only
// the newly appended bytes. It returns at the first trailing newline, or returns whatever partial
// text it has on timeout, which the caller's prefix check then rejects.
QByteArray waitForLine(const QString &path, int timeout)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    QByteArray text;
    while (!text.endsWith('\n') && timer.elapsed() <= timeout) {
        QTest::qWait(20);
        if (file.isOpen() || file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

// Needs "<instanceId>-instance" and "plimsa" in the runtime folder. Each file gets its own full
// timeout, so the whole wait can reach twice the default.
bool UserSession::waitUntilListening(const QString &instanceId) const
{
    return waitForFile(runtime() + QLatin1Char('/') + instanceId + QStringLiteral("-instance"))
        && waitForFile(runtime() + QStringLiteral("/plimsa"));
}

// A failed check returns from this helper only; the calling test is already marked failed. A
// nonzero code or a crash on SIGTERM counts as a failure.
void stop(QProcess &process)
{
    process.terminate();
    QVERIFY2(process.waitForFinished(10000), "the client ends on SIGTERM");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

}

// Each test starts real client processes in a fresh UserSession, so no state carries over between
// tests or rows.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void laterStartLeavesTheCacheAlone();
    void filesOpenSendWindows_data();
    void filesOpenSendWindows();
    void firstStartWithJob();
    void simultaneousStartsHaveOnePrimary();
    void databaseErrorIsShownAndStartGoesOn();
    void quitWritesPrivateSettings();
    void editionFlagSelectsIdentity();
    void oldCacheFileIsRemoved();
};

// `handover` is what the running client logs after "handover: ". Arguments are joined with '|', so
// a bar inside a name stays as it is ("7|a|b.pdf"). A single empty argument logs the same empty
// handover as no arguments.
void TestStartup::laterStartHandsOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("handover");
    QTest::newRow("no arguments") << QStringList() << QString();
    QTest::newRow("job and document") << QStringList{"42", "Rapport annuel.pdf"} << "42|Rapport annuel.pdf";
    QTest::newRow("job with empty document") << QStringList{"42", ""} << "42|";
    QTest::newRow("document name with a bar") << QStringList{"7", "a|b.pdf"} << "7|a|b.pdf";
    QTest::newRow("empty argument is no file") << QStringList{""} << QString();
}

void TestStartup::laterStartHandsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, handover);
    const UserSession session;
    auto primary = session.start();
    QVERIFY(session.waitUntilListening());

    auto later = session.start(arguments);
    QVERIFY(later->waitForFinished(10000));
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    // The later start writes one line, the session's home path, on standard output before it ends,
    // exactly as the primary does.
    QCOMPARE(later->readAllStandardOutput(), QFile::encodeName(session.home()) + '\n');

    QByteArray primaryLog;
    // For the second row this waits for "handover: 42|Rapport annuel.pdf\n".
    QVERIFY(waitForText(*primary, primaryLog, "handover: " + handover.toUtf8() + '\n'));
    QCOMPARE(primary->readAllStandardOutput(), QFile::encodeName(session.home()) + '\n');
    stop(*primary);
}

// The cache is the running client's: a later start neither checks it nor makes it private,
// so the mode the test gives it after the first start stays.
void TestStartup::laterStartLeavesTheCacheAlone()
{
    const UserSession session;
    auto primary = session.start();
    QVERIFY(session.waitUntilListening());
    const QString cache = session.home() + QStringLiteral("/.plimsa.db");
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Only succeeds if the running client has already created the cache. It gives the cache mode
    // 0644.
    QVERIFY(QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner | others));

    auto later = session.start({"42", "Rapport annuel.pdf"});
    QVERIFY(later->waitForFinished(10000));
    QCOMPARE(later->exitCode(), 0);
    QByteArray primaryLog;
    QVERIFY(waitForText(*primary, primaryLog, "handover: 42|Rapport annuel.pdf\n"));
    // Only the group and other read bits are compared; any other bits may change.
    QCOMPARE(QFile::permissions(cache) & others, others);
    stop(*primary);
}

void TestStartup::filesOpenSendWindows_data()
{
    // Paths relative to the test's folder; the files that exist hold one or two pages.
    QTest::addColumn<bool>("later");
    QTest::addColumn<QString>("folder");        // where the start with the files runs
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("windows");   // "<path> pages <n>"
    // Used by the first two rows, so a first start and a later start must give the same windows
    // for the same files.
    const QStringList two = {"letters/a.pdf", "letters/b.pdf"};
    const QStringList both = {"letters/a.pdf pages 1", "letters/b.pdf pages 2"};
    QTest::newRow("first start, two files") << false << "." << two << both;
    QTest::newRow("later start, two files") << true << "." << two << both;
    // "b.pdf" resolves against letters, and "../c d|é.pdf" climbs back to the files folder, so
    // each argument is resolved from the folder this later start runs in.
    QTest::newRow("later start, relative path from its own folder")
        << true << "letters" << QStringList{"b.pdf", "../c d|é.pdf"}
        << QStringList{"letters/b.pdf pages 2", "c d|é.pdf pages 1"};
    QTest::newRow("first start, relative path") << false << "letters" << QStringList{"a.pdf"}
                                                << QStringList{"letters/a.pdf pages 1"};
    // A missing file still opens a window; its analysis reports 0 pages.
    QTest::newRow("later start, missing file: no pages")
        << true << "." << QStringList{"letters/gone.pdf"} << QStringList{"letters/gone.pdf pages 0"};
    QTest::newRow("extension not tested") << true << "." << QStringList{"scan"} << QStringList{"scan pages 1"};
    // "4x2" is not taken as a job id, so both arguments open windows, one for each.
    QTest::newRow("job id that is not digits: two files")
        << true << "." << QStringList{"4x2", "letters/a.pdf"} << QStringList{"4x2 pages 0", "letters/a.pdf pages 1"};
    // Unlike firstStartWithJob's two arguments, a single "42" opens a window for a file named 42.
    QTest::newRow("one argument: a file") << true << "." << QStringList{"42"} << QStringList{"42 pages 0"};
}

void TestStartup::filesOpenSendWindows()
{
    QFETCH(bool, later);
    QFETCH(QString, folder);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, windows);
    const UserSession session;
    QTemporaryDir files;
    QVERIFY(QDir(files.path()).mkdir(QStringLiteral("letters")));
    // A QVERIFY failure here returns only from the lambda. Each page adds one page-dictionary
    // line, with no other PDF structure.
    const auto writePdf = [&files](const QString &name, int pages) {
        QFile pdf(files.filePath(name));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        for (int page = 0; page < pages; ++page)
            pdf.write("<< /Type /Page /MediaBox [0 0 595 842] >>\n");
    };
    writePdf(QStringLiteral("letters/a.pdf"), 1);
    writePdf(QStringLiteral("letters/b.pdf"), 2);
    writePdf(QStringLiteral("c d|é.pdf"), 1);
    writePdf(QStringLiteral("scan"), 1);
    // "." yields the files folder itself, and "letters" yields its subfolder.
    const QString where = QDir::cleanPath(files.filePath(folder));

    std::unique_ptr<QProcess> primary;
    if (later) {
        // The running client was started elsewhere: the later start's folder decides.
        primary = session.start();
        QVERIFY(session.waitUntilListening());
        auto start = session.start(arguments, where);
        QVERIFY(start->waitForFinished(10000));
        QCOMPARE(start->exitStatus(), QProcess::NormalExit);
        QCOMPARE(start->exitCode(), 0);
    } else {
        // With no client running, this start becomes the primary and opens the files itself.
        primary = session.start(arguments, where);
    }
    // Each window tells the pages it found once its analysis has ended.
    QList<QByteArray> expected;
    // filePath prefixes the whole entry, so "c d|é.pdf pages 1" becomes "<files>/c d|é.pdf pages
    // 1".
    for (const QString &window : windows)
        expected << "analysed " + QFile::encodeName(files.filePath(window));
    QByteArray log;
    // The accumulated log is printed as the failure message.
    for (const QByteArray &line : expected)
        QVERIFY2(waitForText(*primary, log, line + '\n'), log.constData());
    // A window's analysis lets events run, so a later window may end first.
    QList<QByteArray> analysed;
    // Each line is cut at "analysed " to drop any logging prefix. Sorting both lists then ignores
    // order but not count, so a duplicate window still fails the comparison.
    for (const QByteArray &line : log.split('\n'))
        if (line.contains("analysed "))
            analysed << line.mid(line.indexOf("analysed "));
    std::sort(analysed.begin(), analysed.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(analysed, expected);
    stop(*primary);
}

void TestStartup::firstStartWithJob()
{
    const UserSession session;
    auto primary = session.start({"42", "Rapport annuel.pdf"});
    QByteArray log;
    // With two arguments and no client running, the first start takes them as job 42 and its
    // document.
    QVERIFY(waitForText(*primary, log, "print job 42 document Rapport annuel.pdf\n"));
    stop(*primary);
}

void TestStartup::simultaneousStartsHaveOnePrimary()
{
    // Twenty fresh rounds give the start race many chances to go either way.
    for (int round = 0; round < 20; ++round) {
        const UserSession session;
        auto first = session.start();
        auto second = session.start();
        QVERIFY(first->waitForStarted() && second->waitForStarted());
        QElapsedTimer timer;
        timer.start();
        // The loop ends when either process stops or after 10 s.
        while (first->state() == QProcess::Running && second->state() == QProcess::Running
               && timer.elapsed() < 10000)
            QTest::qWait(10);
        // If both ended, `survivor` is the second and the check on it fails. If both still run,
        // `handedOver` is the second and the check at the next line fails.
        QProcess *survivor = first->state() == QProcess::Running ? first.get() : second.get();
        QProcess *handedOver = survivor == first.get() ? second.get() : first.get();
        QVERIFY2(handedOver->state() != QProcess::Running, "one of the two hands over and ends");
        QCOMPARE(handedOver->exitCode(), 0);
        QVERIFY(session.waitUntilListening());
        QVERIFY2(survivor->state() == QProcess::Running, "the other stays the primary");
        stop(*survivor);
    }
}

void TestStartup::databaseErrorIsShownAndStartGoesOn()
{
    const UserSession session;
    // A folder at the cache's path that cannot be moved aside: an earlier one is in the way.
    QVERIFY(QDir(session.home()).mkpath(QStringLiteral(".plimsa.db")));
    QVERIFY(QDir(session.home()).mkpath(QStringLiteral(".plimsa.db.damaged/earlier")));
    auto primary = session.start();
    // The box line carries a leading field of 3, the title, and then the message.
    const QByteArray box = waitForLine(session.promptLog());
    QVERIFY2(box.startsWith(QByteArray("3|Database Error|")), box);
    QVERIFY2(box.contains(QFile::encodeName(session.home()) + "/.plimsa.db cannot be opened: "), box);
    // After showing the error, the client still sets up both sockets and keeps running.
    QVERIFY(session.waitUntilListening());
    QCOMPARE(primary->state(), QProcess::Running);
    stop(*primary);
}

void TestStartup::quitWritesPrivateSettings()
{
    const UserSession session;
    const QString store = session.config() + QStringLiteral("/Brenk/Plimsa.conf");
    {
        QSettings seed(store, QSettings::IniFormat);
        seed.setValue(QStringLiteral("senderFax"), QStringLiteral("01 23 45 67 89"));
        seed.setValue(QStringLiteral("quality"), QStringLiteral("High"));
    }
    auto primary = session.start();
    QVERIFY(session.waitUntilListening());
    stop(*primary);

    const QSettings written(store, QSettings::IniFormat);
    // The client rewrites "01 23 45 67 89" as "0033123456789": spaces removed, the leading 0
    // dropped and "0033" put in front. It stores the same value as defaultId, and "High" comes
    // back as "low".
    QCOMPARE(written.value(QStringLiteral("senderFax")).toString(), QStringLiteral("0033123456789"));
    QCOMPARE(written.value(QStringLiteral("defaultId")).toString(), QStringLiteral("0033123456789"));
    QCOMPARE(written.value(QStringLiteral("quality")).toString(), QStringLiteral("low"));
    QVERIFY(written.contains(QStringLiteral("geometry")));
    QCOMPARE(written.value(QStringLiteral("proxy/enabled")).toBool(), false);
    // After the quit, the settings file is readable by neither group nor others.
    QCOMPARE(QFile::permissions(store) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

void TestStartup::editionFlagSelectsIdentity()
{
    const UserSession session;
    {
        QFile registry(session.registryFile());
        QVERIFY(registry.open(QIODevice::WriteOnly));
        registry.write("reseller=true\n");
    }
    auto primary = session.start();
    // With "reseller=true" the instance id becomes "Vintor", and its runtime files and lock
    // replace the "Brenk-Plimsa" ones.
    QVERIFY(session.waitUntilListening(QStringLiteral("Vintor")));
    QVERIFY(QFile::exists(session.runtime() + QStringLiteral("/Vintor-instance.lock")));
    QVERIFY(!QFile::exists(session.runtime() + QStringLiteral("/Brenk-Plimsa-instance.lock")));
    stop(*primary);
}

void TestStartup::oldCacheFileIsRemoved()
{
    const UserSession session;
    // Lies in the home like the cache, but without the leading dot. An empty file is enough.
    const QString old = session.home() + QStringLiteral("/plimsa.db");
    {
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto primary = session.start();
    QVERIFY(session.waitUntilListening());
    QVERIFY(!QFile::exists(old));
    QVERIFY(QFile::exists(session.home() + QStringLiteral("/.plimsa.db")));
    stop(*primary);
}

// Runs without a GUI application object; QTest::qWait still runs its event loop.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
