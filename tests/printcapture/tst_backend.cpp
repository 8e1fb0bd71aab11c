// Whole-process runs of the print back end: as root it becomes the printing user, starts the
// (fake) client in that user's session, stores the job and hands the notice over.
#include "CaptureFixture.h"

#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a job whose lines end in CRLF, in bare LF, and in a stray CR before CRLF, with 64 binary
// bytes per page. The run test compares the stored file with it byte for byte, so any rewriting by
// the back end shows. For example, page 1 with i = 28 gives (28 * 37 + 1) % 256 = 1037 - 1024 =
// 13, a carriage return inside the binary section.
QByteArray threePageJob()
{
    QByteArray job("%!PS-Adobe-3.0\r\n%%Pages: (atend)\r\n%%BeginFeature: *PageSize A4\r\n%%EndFeature\r\n");
    for (int page = 1; page <= 3; ++page) {
        job.append("%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page) + "\r\n");
        job.append("%%BeginBinary: 64\r\n");
        for (int i = 0; i < 64; ++i)
            job.append(char((i * 37 + page) % 256));
        job.append("\r\r\n%%EndBinary\nshowpage\n");
    }
    job.append("%%Trailer\n%%Pages: 3\n%%EOF\n");
    return job;
}

// Holds the job id, user, title, copies and an empty options field, in the order a print back end
// takes them. The title contains double and single quotes, backslashes, $HOME and a semicolon, and
// the run test expects the client to get it unchanged as its second argument.
const QStringList jobArgs = {QStringLiteral("42"), QStringLiteral("someone"),
                             QStringLiteral("Rapport \"annuel\" 'v2' \\'x\\\" $HOME;.pdf\\"), QStringLiteral("1"), QString()};

// A client of the user that already runs: a program of the user's that listens at the
// job-notice socket and keeps what it receives.
class RunningClient
{
public:
    explicit RunningClient(const CaptureFixture &fixture)
        : m_fixture(fixture)
    {
    }
    // Closes the listener's input and waits for it to end, so it finishes and its output is read
    // before the QProcess member goes.
    ~RunningClient() { notices(); }
    // Starts notice_listener as the fixture's user on "plimsa" in the user's runtime folder. This
    // counts as listening only once it prints "listening", which it does after binding. A listener
    // that cannot bind prints nothing to standard output, so this waits up to 15 s and returns
    // false.
    bool listen()
    {
        m_fixture.startAsUser(m_listener, QStringLiteral("notice_listener"),
                              {m_fixture.runtimePath() + QStringLiteral("/plimsa")});
        m_listening = m_listener.waitForReadyRead(15000) && m_listener.readLine() == "listening\n";
        return m_listening;
    }
    bool isListening() const { return m_listening; }
    // Everything it received, one entry per connection; it stops listening.
    QList<QByteArray> notices()
    {
        // Only the first call collects. Closing standard input makes notice_listener print each
        // connection's bytes as one base64 line and exit, so later calls find the process not
        // running and return the kept list. A listener that was never started is also NotRunning
        // and gives an empty list.
        if (m_listener.state() != QProcess::NotRunning) {
            m_listener.closeWriteChannel();
            m_listener.waitForFinished(15000);
            // Base64 keeps a notice holding newlines or zero bytes on one line. The split leaves
            // an empty last piece, which is skipped.
            for (const QByteArray &line : m_listener.readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    m_notices << QByteArray::fromBase64(line);
        }
        return m_notices;
    }
    QByteArray notice()
    {
        const QList<QByteArray> all = notices();
        return all.isEmpty() ? QByteArray() : all.first();
    }

private:
    const CaptureFixture &m_fixture;
    QProcess m_listener;
    bool m_listening = false;
    QList<QByteArray> m_notices;
};

// Returns the shared job arguments with the given user name in place of the second one.
QStringList argsFor(const QString &user)
{
    QStringList args = jobArgs;
    args[1] = user;
    return args;
}

}

class TestBackend : public QObject
{
    Q_OBJECT

private slots:
    void noArgumentsDescribesDevice();
    void run_data();
    void run();
    void clientLivesOnInTheUsersSession();
    void sessionManagerWithoutTheUsersSession();
    void socketAppearsLater_data();
    void socketAppearsLater();
    void noticeGoesOnlyToAListenerOfTheUser_data();
    void noticeGoesOnlyToAListenerOfTheUser();
    void cancelled_data();
    void cancelled();
};

void TestBackend::noArgumentsDescribesDevice()
{
    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    // With no arguments at all, the back end is expected to describe its device, as print systems
    // ask back ends when looking for devices.
    const CaptureFixture::Run run = fixture.runBackend({}, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith("direct plimsa:/ \""), run.out.constData());
}

// Each row gives the client's config lines, the listed session, how the user name is written and
// whether a client already listens. It then expects whether the fake client starts, which notice
// arrives, whether the job file is stored, and a text in the back end's standard error.
void TestBackend::run_data()
{
    QTest::addColumn<QStringList>("client");
    QTest::addColumn<QString>("sessionUser");   // empty: the printing user
    QTest::addColumn<QString>("sessionState");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<bool>("upperCaseUser");
    QTest::addColumn<bool>("alreadyRunning");
    QTest::addColumn<QString>("jobId");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QByteArray>("log");

    // The literal has six characters, and the length 7 takes in its terminating zero byte too, so
    // the expected notice ends in one zero byte.
    const QByteArray notice("42|3|0", 7);
    const QString active = QStringLiteral("active");
    const QString x11 = QStringLiteral("x11");
    const QString job = QStringLiteral("42");
    const QStringList listens = {QStringLiteral("listen=yes")};
    const QStringList handsOver = {QStringLiteral("listen=no")};
    QTest::newRow("cold client, LF home line")
        << listens << QString() << active << x11 << false << false << job << true << notice << true << QByteArray("INFO: job 42 handed");
    QTest::newRow("cold client, CRLF home line")
        << (listens + QStringList{QStringLiteral("lineEnd=crlf")}) << QString() << active << QStringLiteral("wayland")
        << false << false << job << true << notice << true << QByteArray("INFO: job 42 handed");
    QTest::newRow("running client takes the job over")
        << handsOver << QString() << active << x11 << false << true << job << true << notice << true << QByteArray("INFO: job 42 handed");
    // Here nobody takes the notice, yet the job stays stored and the run still ends with code 0.
    QTest::newRow("no client listens")
        << handsOver << QString() << active << x11 << false << false << job << true << QByteArray() << true
        << QByteArray("ERROR: the fax client did not take job 42");
    // Only another user has a session, so nothing starts and nothing is stored.
    QTest::newRow("only another user has a session")
        << listens << QStringLiteral("someone-else") << active << x11 << false << false << job << false << QByteArray() << false
        << QByteArray("ERROR: user");
    // The upper-cased name is passed to the back end while the session lists the real name; since
    // the name must match exactly, nothing starts.
    QTest::newRow("user name differs in case")
        << listens << QString() << active << x11 << true << false << job << false << QByteArray() << false
        << QByteArray("has no active graphical session");
    QTest::newRow("session not active")
        << listens << QString() << QStringLiteral("online") << x11 << false << false << job << false << QByteArray() << false
        << QByteArray("has no active graphical session");
    QTest::newRow("text console session")
        << listens << QString() << active << QStringLiteral("tty") << false << false << job << false << QByteArray() << false
        << QByteArray("has no active graphical session");
    // Without a home line the client is still started, but the job has nowhere to be stored.
    QTest::newRow("client writes no home line")
        << (listens + QStringList{QStringLiteral("lineEnd=none"), QStringLiteral("listen=no")}) << QString() << active << x11
        << false << false << job << true << QByteArray() << false << QByteArray("ERROR: the fax client gave no home folder");
    // /proc takes no new files, so nothing is stored, yet a notice still goes out with -1 where
    // the other rows have 3.
    QTest::newRow("job file cannot be made in the home folder")
        << (listens + QStringList{QStringLiteral("home=/proc")}) << QString() << active << x11 << false << false << job
        << true << QByteArray("42|-1|0", 8) << false << QByteArray("ERROR: cannot create the job file /proc/Fax42.ps");
    // An id containing a slash and dots is refused before any client starts or any file is made.
    QTest::newRow("job id that is no number")
        << listens << QString() << active << x11 << false << false << QStringLiteral("4/../5") << false << QByteArray() << false
        << QByteArray("ERROR: job id");
}

void TestBackend::run()
{
    QFETCH(QStringList, client);
    QFETCH(QString, sessionUser);
    QFETCH(QString, sessionState);
    QFETCH(QString, sessionType);
    QFETCH(bool, upperCaseUser);
    QFETCH(bool, alreadyRunning);
    QFETCH(QString, jobId);
    QFETCH(bool, started);
    QFETCH(QByteArray, notice);
    QFETCH(bool, stored);
    QFETCH(QByteArray, log);

    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    // An empty sessionUser means the session belongs to the printing user.
    fixture.setSession(sessionUser.isEmpty() ? fixture.userName() : sessionUser, sessionState, sessionType);
    fixture.setClient(client);
    RunningClient running(fixture);
    if (alreadyRunning)
        QVERIFY(running.listen());

    // Only the user argument changes case; the fixture's session and account stay as they are.
    QStringList args = argsFor(upperCaseUser ? fixture.userName().toUpper() : fixture.userName());
    args[0] = jobId;
    const QByteArray job = threePageJob();
    const CaptureFixture::Run run = fixture.runBackend(args, job);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(log), run.err.constData());

    // Waits up to 5 s for the record of a client that must start, and looks once without waiting
    // when none may start.
    const QJsonObject record = fixture.clientRecord(started ? 5000 : 0);
    QCOMPARE(!record.isEmpty(), started);
    if (started) {
        QCOMPARE(record.value(QStringLiteral("uid")).toInt(), int(fixture.uid()));
        QCOMPARE(record.value(QStringLiteral("args")).toArray(), QJsonArray::fromStringList({jobId, jobArgs[2]}));
    }
    // The notice goes to the already-running listener when there is one, and otherwise to the fake
    // client's own socket.
    QCOMPARE(alreadyRunning ? running.notice() : fixture.noticeReceivedByClient(), notice);
    QCOMPARE(fixture.jobFile(jobId), stored ? job : QByteArray());
    if (stored) {
        struct stat st;
        // The stored file must belong to the printing user and be readable and writable by that
        // user alone.
        QCOMPARE(::stat(QFile::encodeName(fixture.path(QStringLiteral("home/Fax42.ps"))).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QCOMPARE(st.st_uid, fixture.uid());
    }
}

void TestBackend::clientLivesOnInTheUsersSession()
{
    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    // The client stays until the fixture ends it, as a user's client stays until they quit.
    fixture.setClient({QStringLiteral("listen=yes"), QStringLiteral("stay=600000")});
    const CaptureFixture::Run run = fixture.runBackend(argsFor(fixture.userName()), threePageJob());
    QCOMPARE(run.exitCode, 0);
    // The queue is free as soon as the notice is in, while the client goes on.
    QVERIFY(!fixture.clientProcesses().isEmpty());
    const QJsonObject record = fixture.clientRecord(5000);
    QCOMPARE(fixture.noticeReceivedByClient(), QByteArray("42|3|0", 7));
    // The client's standard input must be /dev/null rather than anything the back end holds.
    QVERIFY(record.value(QStringLiteral("stdinIsNull")).toBool());
    QStringList env;
    for (const QJsonValue &v : record.value(QStringLiteral("env")).toArray())
        env << v.toString();
    const passwd *pw = ::getpwuid(fixture.uid());
    QVERIFY(pw);
    // The client's environment must come from the user's session and account: runtime folder,
    // display, home and name, with no TMPDIR entry.
    QVERIFY(env.contains(QStringLiteral("XDG_RUNTIME_DIR=") + fixture.runtimePath()));
    QVERIFY(env.contains(QStringLiteral("DISPLAY=:7")));
    QVERIFY(env.contains(QStringLiteral("HOME=") + QString::fromLocal8Bit(pw->pw_dir)));
    QVERIFY(env.contains(QStringLiteral("USER=") + fixture.userName()));
    // filter keeps every entry containing "TMPDIR=", so any such variable fails the check.
    QVERIFY(!env.filter(QStringLiteral("TMPDIR=")).size());
}

void TestBackend::sessionManagerWithoutTheUsersSession()
{
    // The back end as installed, over the machine's session manager, where the printing user
    // (a system account, or the test's user on a machine without desktop) has no session.
    CaptureFixture fixture(QStringLiteral("Tandrel"));
    QVERIFY(fixture.isValid());
    fixture.setClient({QStringLiteral("listen=yes")});
    const CaptureFixture::Run run = fixture.runBackend(argsFor(fixture.userName()), threePageJob());
    QCOMPARE(run.exitCode, 0);
    // Where the printing user does have such a session, the back end takes another path and the
    // checks below would not hold, so the test is skipped.
    if (!run.err.contains("has no active graphical session"))
        QSKIP("the printing user has a desktop session on this machine");
    // No client record and no stored job 42 may exist.
    QVERIFY(fixture.clientRecord().isEmpty());
    QVERIFY(fixture.jobFile(QStringLiteral("42")).isEmpty());
}

void TestBackend::socketAppearsLater_data()
{
    // delay is how long after starting the back end the user's listener starts. The rows bound how
    // long the back end waits for the socket: at 500 ms the notice is still delivered, at 3000 ms
    // it is dropped.
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("within a second: delivered") << 500 << true;
    QTest::newRow("after three seconds: dropped") << 3000 << false;
}

void TestBackend::socketAppearsLater()
{
    QFETCH(int, delay);
    QFETCH(bool, delivered);
    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setClient({QStringLiteral("listen=no")});
    RunningClient running(fixture);
    // The back end is started directly rather than through runBackend, so the waits below turn the
    // event loop and the single-shot timer can start the listener while the back end runs.
    QProcess backend;
    backend.start(fixture.backendPath(), argsFor(fixture.userName()));
    QVERIFY(backend.waitForStarted());
    backend.write(threePageJob());
    backend.closeWriteChannel();
    QTimer::singleShot(delay, [&running] { QVERIFY(running.listen()); });
    QTRY_VERIFY_WITH_TIMEOUT(backend.state() == QProcess::NotRunning, 15000);
    // In the 3000 ms row the listener may start only after the back end has ended, so this waits
    // for it before asking for notices.
    QTRY_VERIFY_WITH_TIMEOUT(running.isListening(), 15000);
    QCOMPARE(!running.notice().isEmpty(), delivered);
}

void TestBackend::noticeGoesOnlyToAListenerOfTheUser_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<bool>("folderOpenToOthers");
    QTest::addColumn<QByteArray>("log");

    const QByteArray refused("ERROR: the notice of job 42 was not sent: ");
    // Each row's log text is looked for in the back end's error output, after the shared refusal
    // prefix where one is given.
    QTest::newRow("socket folder open to others")
        << QStringLiteral("user") << true << refused + "the folder";
    QTest::newRow("socket of another user")
        << QStringLiteral("other") << false << QByteArray("/plimsa is not a socket of the user");
    QTest::newRow("socket handed to the user by another user's listener")
        << QStringLiteral("other, socket given to the user") << false << QByteArray("is not a program of the user");
}

// Whoever listens at the socket's path gets the notice, and with it the job: only a listener
// of the printing user's, in the user's private folder, may.
void TestBackend::noticeGoesOnlyToAListenerOfTheUser()
{
    QFETCH(QString, listener);
    QFETCH(bool, folderOpenToOthers);
    QFETCH(QByteArray, log);
    // Rows whose listener is not the printing user need a second account, which only root can
    // provide here.
    if (listener != QLatin1String("user") && ::geteuid() != 0)
        QSKIP("needs root: a listener of another user than the printing one");
    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setClient({QStringLiteral("listen=no")});
    // This is the same path notice_listener binds for a running client.
    const QString socketPath = fixture.runtimePath() + QStringLiteral("/plimsa");
    RunningClient running(fixture);
    QLocalServer other;
    if (listener == QLatin1String("user")) {
        QVERIFY(running.listen());
    } else {
        // The test runs as root here, the printing user is nobody, who may connect.
        other.setSocketOptions(QLocalServer::WorldAccessOption);
        // The test process itself, as root, binds the user's socket path.
        QVERIFY(other.listen(socketPath));
        if (listener.endsWith(QLatin1String("given to the user"))) {
            // Hands the socket file to the printing user, leaving its group unchanged by passing
            // gid_t(-1). The owner then looks right while the listener is still root's.
            QCOMPARE(::chown(QFile::encodeName(socketPath).constData(), fixture.uid(), gid_t(-1)), 0);
        }
    }
    // Mode 0755 lets every account into the runtime folder, which the back end must refuse.
    if (folderOpenToOthers)
        QCOMPARE(::chmod(QFile::encodeName(fixture.runtimePath()).constData(), 0755), 0);

    const CaptureFixture::Run run = fixture.runBackend(argsFor(fixture.userName()), threePageJob());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(log), run.err.constData());
    // In every row the job is kept rather than handed over.
    QVERIFY2(run.err.contains("; it stays in "), run.err.constData());
    QVERIFY(!run.err.contains("handed to the fax client"));
    // The user's listener, started only in the first row, must have received nothing.
    QCOMPARE(running.notices(), QList<QByteArray>());
    // Lets the root listener accept any pending connection; each one must have brought no bytes.
    QCoreApplication::processEvents();
    while (QLocalSocket *socket = other.nextPendingConnection()) {
        socket->waitForReadyRead(100);
        QCOMPARE(socket->readAll(), QByteArray());
    }
}

void TestBackend::cancelled_data()
{
    QTest::addColumn<QStringList>("client");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<QByteArray>("log");

    const QStringList listens = {QStringLiteral("listen=yes")};
    // when names the moment SIGTERM arrives: while copying the job, while the client is starting,
    // or while delivering the notice.
    QTest::newRow("half the job copied, client waits for it: told it failed")
        << listens << QStringLiteral("copying") << QByteArray("42|-1|0", 8) << QByteArray("INFO: job 42 handed to the fax client");
    QTest::newRow("half the job copied, client gone: nobody to tell")
        << QStringList{QStringLiteral("listen=no")} << QStringLiteral("copying") << QByteArray()
        << QByteArray("ERROR: the fax client did not take job 42\n");
    QTest::newRow("client still starting: nothing stored, nothing told")
        << (listens + QStringList{QStringLiteral("homeDelay=10000")}) << QStringLiteral("starting") << QByteArray()
        << QByteArray("INFO: job 42 was cancelled before the fax client gave its home folder");
    // The client runs on and never listens: the delivery would go on for its whole patience.
    QTest::newRow("job stored, client not listening yet: the delivery ends")
        << QStringList{QStringLiteral("listen=no"), QStringLiteral("stay=120000")} << QStringLiteral("delivering")
        << QByteArray() << QByteArray("INFO: job 42 was cancelled while the fax client was being told; its file ");
}

// The print system cancels a job with SIGTERM to its back end, whatever the back end is doing.
void TestBackend::cancelled()
{
    QFETCH(QStringList, client);
    QFETCH(QString, when);
    QFETCH(QByteArray, notice);
    QFETCH(QByteArray, log);
    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setClient(client);
    QProcess backend;
    backend.start(fixture.backendPath(), argsFor(fixture.userName()));
    QVERIFY(backend.waitForStarted());
    const QByteArray job = threePageJob();
    // Only half the job is written and standard input stays open, so the back end waits for the
    // rest.
    const QByteArray half = job.left(job.size() / 2);
    if (when == QLatin1String("copying")) {
        // The rest never comes: the back end waits in the middle of the copy.
        backend.write(half);
        // The partly copied file must hold exactly that half before the signal is sent.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.jobInProgress(QStringLiteral("42")), half, 5000);
    } else if (when == QLatin1String("delivering")) {
        backend.write(job);
        backend.closeWriteChannel();
        // The signal comes only once the whole job is stored, while the back end waits for a
        // listener that never comes.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.jobFile(QStringLiteral("42")), job, 5000);
    } else {
        // In the starting case the signal comes as soon as a client process exists, before its 10
        // s homeDelay lets it write a home line.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.clientProcesses().isEmpty(), 5000);
    }
    // QProcess::terminate sends SIGTERM, as the print system does to cancel a job.
    backend.terminate();
    // The back end must end within 60 s even in the delivering row, whose client stays for 120 s.
    QVERIFY(backend.waitForFinished(60000));
    // A cancel must be an orderly exit with code 0.
    QCOMPARE(backend.exitStatus(), QProcess::NormalExit);
    QCOMPARE(backend.exitCode(), 0);
    const QByteArray err = backend.readAllStandardError();
    QVERIFY2(err.contains(log), err.constData());
    // Neither a finished job file nor a partial one may remain after a cancel.
    QVERIFY(!QFile::exists(fixture.path(QStringLiteral("home/Fax42.ps"))));
    QCOMPARE(fixture.jobInProgress(QStringLiteral("42")), QByteArray());
    // Where a notice is expected, this waits for the client's record first, since fake_fax writes
    // it only after reading the notice.
    if (!notice.isEmpty())
        QVERIFY(!fixture.clientRecord(5000).isEmpty());
    QCOMPARE(fixture.noticeReceivedByClient(), notice);
}

// QTEST_GUILESS_MAIN provides a QCoreApplication, which is enough for the processes, sockets and
// timers used here.
QTEST_GUILESS_MAIN(TestBackend)
#include "tst_backend.moc"
