// The client's synchronisation of a mailbox of fax mails (10,000 unless the first argument
// or PLIMSA_BENCH_FAXES says otherwise; a quarter in each folder), driven through the real
// main window against a private Dovecot over TLS on loopback, against the wire time of the
// same IMAP commands sent by a raw TLS client:
//   (a) the cold mirror: a first start of the client on an empty cache, from its event loop's
//       first turn to every row shown in the four tabs and stored;
//   (b) a poll with nothing changed;
//   (c) a poll after 100 new faxes reached INBOX (rows shown and stored).
//
//   tests/run-isolated bench_sync [faxes]   (root, for Dovecot; sizes 10000, 50000, 100000)
//
// Goals, each printed PASS or MISS: (a) within 2x its wire time, and the last row shown
// within 200 ms of the server's last answer (the worker's last header fetch answered);
// (b) within 1.3x its wire time, and under 500 ms up to 50,000 faxes; (c) within 2x its wire
// time; the GUI thread never blocked over 50 ms (up to 50,000 faxes) or 100 ms (more) in any
// phase; the peak resident memory (VmHWM) of a first start up to every fax loaded under
// 150 MB (up to 50,000) or 250 MB. Also printed: how long worker 0 stood between a folder's
// last answer and the next folder's selection (its wait for the GUI thread and one SELECT),
// and the load average, which stretches every wall-clock figure.
//
// How each side is sampled: (a) five cold mirrors, each a fresh client process on a fresh
// cache, alternating with five wire samples on fresh logins (the wire first in every other
// round), medians compared. (b) nine polls of the main window of this process, which
// mirrored the mailbox first, alternating with nine wire samples on a session that mirrored
// it right after, as the client's worker 0 had. (c) three deliveries; the client's poll
// against three wire sessions per delivery, each of which opened every folder before the
// delivery and meets it first, as worker 0 does. The rows stored are counted on a thread of
// their own, so that nothing of the check falls on the GUI thread.
//
// What the server's side costs, as measured here with Dovecot 2.3 on Maildir:
// - What a session did before changes what its SELECTs cost. The first sessions to read the
//   mailbox after it was filled paid up to 100 ms for a SELECT at 10,000 faxes, later ones
//   under 1 ms; so the server is warmed by two sessions before any sample, and (b)'s wire
//   session mirrors the mailbox as worker 0 did instead of reusing the warm-up's.
// - After a delivery the cost sits in SELECT INBOX, not in fetching the new headers: the
//   first SELECT INBOX of each session catches up on the new mails (300 to 370 ms at 50,000
//   and 100,000 faxes), a later one in the same session costs about as much again, and the
//   100 new headers then come in 1 to 2 ms. The warm-up of a delivery ends by leaving INBOX
//   (Dovecot keeps what it learned only then); each (c) sample meets the delivery in its
//   first SELECT INBOX since, as the client's poll does, and the breakdown of the first
//   (c) wire sample is printed, with one more SELECT INBOX that neither side's figure holds.

#include "BenchSupport.h"
#include "ClientSettings.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "FolderTab.h"
#include "ImapThread.h"
#include "MailboxModel.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "../tests/app/ProgramNameOnly.h"
#include "Prompt.h"
#include "TestCertificates.h"
#include "TrustStore.h"
#include "WireClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

using BenchSupport::elapsedMs;
using BenchSupport::median;
using BenchSupport::verdict;

namespace {

const int DefaultFaxes = 10000;
const int NewFaxes = 100;
const int Runs = 9;
const int ColdRuns = 5;
const int Deliveries = 3;
// Sessions per delivery that meet it for the first time: one wire sample each.
const int FirstSightSessions = 3;
// Far beyond any sound figure: a phase that has not ended by then counts as not run.
const int PhaseTimeoutMs = 300000;
// Above this size the goals for the GUI gaps and the memory are the larger ones.
const int LargeMailbox = 50000;

const char *const ColdMirrorArgument = "--cold-mirror";

// In the order the client polls them.
struct Folder {
    const char *name;
    uint idMbox;
    int tab;
    FaxMailSample::Kind kind;
};
const Folder folders[] = {
    {"INBOX", 1, 0, FaxMailSample::Received},
    {"INBOX.InQueue", 2, 3, FaxMailSample::Queued},
    {"INBOX.Sent", 3, 1, FaxMailSample::Sent},
    {"INBOX.Failed", 4, 2, FaxMailSample::Failed},
};

const QByteArray flagsCommand = "UID fetch 1:* (FLAGS)";

// What one phase costs on the wire: an optional login on a fresh connection, then commands.
struct WireWork {
    bool login = false;
    QList<QByteArray> commands;
};

qint64 countRows(const QString &table)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("faxDb")));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

int faxCountOf(const QByteArray &given)
{
    bool ok = false;
    const int count = given.toInt(&ok);
    return ok && count >= 4 ? count : DefaultFaxes;
}

// Watches the GUI thread while the client works: a 1 ms precise timer records the longest
// interval between two of its timeouts (timers fire in nested event loops too, so the
// client's own processEvents calls count as turns), and checks whether a phase has ended
// at each turn, at each change of a folder's row count and at the end of each poll. From
// the IMAP workers' own threads it notes when the server's last answer of a header fetch
// came in, and how long worker 0 stood idle between two folders.
class Driver : public QObject
{
public:
    Driver(MainWindow *window, MailboxModel *model)
        : m_window(window)
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestGap = std::max(m_longestGap, now - m_lastTick);
            m_lastTick = now;
            check();
        });
        connect(model, &MailboxModel::countChanged, this, [this] { check(); });
        connect(window, &MainWindow::pollFinished, this, [this] {
            ++m_polls;
            check();
        });
        for (ImapThread *worker : window->findChildren<ImapThread *>()) {
            const bool first = worker->objectName() == QLatin1String("imapWorker0");
            connect(
                worker, &ImapThread::requestDone, this,
                [this, first](const QVariant &, ImapThread::MethodName method) {
                    const qint64 now = m_clock.nsecsElapsed();
                    if (method == ImapThread::FetchHeaders)
                        m_lastAnswer = now;
                    if (first)
                        m_workerDone = now;
                },
                Qt::DirectConnection);
            if (first) {
                // A selection that follows an answer began a folder: the time between them
                // is the worker's wait for its next request plus that SELECT's round trip.
                connect(
                    worker, &ImapThread::uidValidity, this,
                    [this] {
                        const qint64 done = m_workerDone.exchange(-1);
                        if (done >= 0)
                            m_longestWorkerWait = std::max(m_longestWorkerWait.load(), m_clock.nsecsElapsed() - done);
                    },
                    Qt::DirectConnection);
            }
        }
    }

    int polls() const { return m_polls; }
    double longestGapMs() const { return m_longestGap / 1e6; }
    double lastAnswerMs() const { return m_lastAnswer / 1e6; }
    double longestWorkerWaitMs() const { return m_longestWorkerWait / 1e6; }
    double atMs(qint64 nsecs) const { return nsecs / 1e6; }
    FolderTab *tab(int index) const
    {
        return static_cast<FolderTab *>(m_window->findChild<QTabWidget *>()->widget(index));
    }

    // Runs start, then the event loop until done holds; the time from start to the first
    // check at which it held, or -1 when the phase timed out.
    double run(const std::function<void()> &start, const std::function<bool()> &done)
    {
        QEventLoop loop;
        m_done = done;
        m_loop = &loop;
        m_finishedAt = -1;
        m_longestGap = 0;
        m_lastAnswer = -1;
        m_workerDone = -1;
        m_longestWorkerWait = 0;
        m_clock.start();
        m_lastTick = 0;
        m_tick.start();
        QTimer::singleShot(PhaseTimeoutMs, &loop, &QEventLoop::quit);
        start();
        check();
        if (m_finishedAt < 0)
            loop.exec();
        m_tick.stop();
        m_loop = nullptr;
        m_done = nullptr;
        return m_finishedAt < 0 ? -1 : atMs(m_finishedAt);
    }

    // The time since the current phase's start, for the phase's own milestones.
    qint64 now() const { return m_clock.nsecsElapsed(); }

private:
    void check()
    {
        if (!m_loop || m_finishedAt >= 0 || !m_done())
            return;
        m_finishedAt = m_clock.nsecsElapsed();
        m_loop->quit();
    }

    MainWindow *m_window;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_longestGap = 0;
    qint64 m_finishedAt = -1;
    // Written from the workers' threads.
    std::atomic<qint64> m_lastAnswer{-1};
    std::atomic<qint64> m_workerDone{-1};
    std::atomic<qint64> m_longestWorkerWait{0};
    int m_polls = 0;
    std::function<bool()> m_done;
    QEventLoop *m_loop = nullptr;
};

// Counts the rows stored in the cache every 5 ms, on a connection and a thread of its own:
// counting in the GUI thread cost it a few ms each time and waited there behind the cache
// worker's writes, which the figures then showed as the client's.
class StoredCount
{
public:
    StoredCount(qint64 mails, qint64 faxes)
        : m_file(QSqlDatabase::database(QStringLiteral("faxDb")).databaseName())
        , m_thread([this, mails, faxes] { run(mails, faxes); })
    {
    }
    ~StoredCount()
    {
        m_stop = true;
        m_thread.join();
    }
    StoredCount(const StoredCount &) = delete;
    StoredCount &operator=(const StoredCount &) = delete;

    bool reached() const { return m_reached; }

private:
    void run(qint64 mails, qint64 faxes)
    {
        static std::atomic<int> instances{0};
        const QString name = QStringLiteral("benchStoredCount%1").arg(++instances);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            const auto count = [&db](const char *table) {
                QSqlQuery query(db);
                return query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)) && query.next()
                           ? query.value(0).toLongLong()
                           : -1;
            };
            while (db.open() && !m_stop && !m_reached) {
                m_reached = count("mails") == mails && count("fax") == faxes;
                if (!m_reached)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    const QString m_file;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reached{false};
    std::thread m_thread;
};

// Rows shown in every tab and stored in the cache, with milestones for the report.
class Completion
{
public:
    Completion(const Driver &driver, const QList<int> &tabRows, qint64 mails, qint64 faxes)
        : m_driver(driver)
        , m_tabRows(tabRows)
        , m_stored(mails, faxes)
    {
    }
    // Every folder holding perFolder faxes.
    Completion(const Driver &driver, int perFolder)
        : Completion(driver, {perFolder, perFolder, perFolder, perFolder}, 4 * perFolder, 3 * perFolder)
    {
    }

    bool operator()()
    {
        if (m_shownAt < 0) {
            for (int i = 0; i < m_tabRows.size(); ++i)
                if (m_driver.tab(i)->rowCount() != m_tabRows.at(i))
                    return false;
            m_shownAt = m_driver.now();
        }
        return m_stored.reached();
    }

    double shownMs() const { return m_driver.atMs(m_shownAt); }

private:
    const Driver &m_driver;
    QList<int> m_tabRows;
    qint64 m_shownAt = -1;
    StoredCount m_stored;
};

// The client of this process, as the user starts it: boxes are counted and answered.
struct Client
{
    explicit Client(char **argv)
        : app(programNameOnly(), argv, false)
    {
        Prompt::setHandler([this](QWidget *, const Prompt::Box &) {
            ++boxes;
            return QMessageBox::Ok;
        });
        window = MyApplication::mainWindow();
        model = window ? window->findChild<MailboxModel *>() : nullptr;
    }
    bool ready() const
    {
        if (!model) {
            std::fprintf(stderr, "no main window: another instance runs (use tests/run-isolated)\n");
            return false;
        }
        if (countRows(QStringLiteral("mails")) != 0) {
            std::fprintf(stderr, "the cache is not empty (use tests/run-isolated)\n");
            return false;
        }
        return true;
    }

    MyApplication app;
    MainWindow *window = nullptr;
    MailboxModel *model = nullptr;
    int boxes = 0;
};

// One cold mirror as measured by a fresh client process.
struct ColdSample
{
    double ms = -1;
    double shownMs = -1;
    double lastAnswerMs = -1;
    double gapMs = -1;
    qint64 peakKb = -1;
    qint64 residentKb = -1;
    int boxes = 0;
};

// The child side: this process is a first start of the client on an empty cache (its home
// is fresh); it mirrors the account and reports on one line of its standard output.
int coldMirror(int argc, char **argv)
{
    const int perFolder = faxCountOf(argc > 2 ? argv[2] : "") / 4;
    Client client(argv);
    if (!client.ready())
        return 1;
    Driver driver(client.window, client.model);
    // As the client's main does, before any connection exists.
    TrustStore::addExtraCaCertificates();
    MainWindow::setSenderFax(qEnvironmentVariable("PLIMSA_BENCH_USER"));
    MainWindow::setPassword(ClientSettings::encodePassword(qEnvironmentVariable("PLIMSA_BENCH_PASSWORD")));
    Completion mirrored(driver, perFolder);
    // The window's first poll runs as soon as the event loop turns.
    ColdSample sample;
    sample.ms = driver.run([] {}, std::ref(mirrored));
    if (sample.ms < 0)
        return 2;
    sample.shownMs = mirrored.shownMs();
    sample.lastAnswerMs = driver.lastAnswerMs();
    sample.gapMs = driver.longestGapMs();
    sample.peakKb = BenchSupport::memoryKb("VmHWM");
    sample.residentKb = BenchSupport::memoryKb("VmRSS");
    std::printf("%s %.3f %.3f %.3f %.3f %lld %lld %d\n", ColdMirrorArgument, sample.ms, sample.shownMs,
                sample.lastAnswerMs, sample.gapMs, static_cast<long long>(sample.peakKb),
                static_cast<long long>(sample.residentKb), client.boxes);
    return 0;
}

// Starts a fresh client process for one cold mirror, in a home of its own.
ColdSample runColdMirror(const DovecotServer &server, int faxes)
{
    ColdSample sample;
    QTemporaryDir root;
    if (!root.isValid())
        return sample;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString path = root.filePath(QString::fromLatin1(variable));
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                     | QFileDevice::ExeOwner))
            return sample;
        env.insert(QString::fromLatin1(variable), path);
    }
    env.insert(QStringLiteral("PLIMSA_IMAP_HOST"), server.host());
    env.insert(QStringLiteral("PLIMSA_IMAP_PORT"), QString::number(server.port()));
    env.insert(QStringLiteral("PLIMSA_EXTRA_CA_CERTS"), TestCertificates::instance().caCertPath());
    env.insert(QStringLiteral("PLIMSA_BENCH_USER"), server.user());
    env.insert(QStringLiteral("PLIMSA_BENCH_PASSWORD"), server.password());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(ColdMirrorArgument), QString::number(faxes)});
    if (!child.waitForFinished(PhaseTimeoutMs) || child.exitCode() != 0)
        return sample;
    QList<QByteArray> fields;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith(ColdMirrorArgument))
            fields = line.split(' ');
    if (fields.size() != 8)
        return sample;
    sample.ms = fields.at(1).toDouble();
    sample.shownMs = fields.at(2).toDouble();
    sample.lastAnswerMs = fields.at(3).toDouble();
    sample.gapMs = fields.at(4).toDouble();
    sample.peakKb = fields.at(5).toLongLong();
    sample.residentKb = fields.at(6).toLongLong();
    sample.boxes = fields.at(7).toInt();
    return sample;
}

// The wire time of the work, and optionally of each of its commands.
double wireMs(const DovecotServer &server, WireClient &session, const WireWork &work,
              QList<double> *commandMs = nullptr)
{
    bool ok = true;
    std::unique_ptr<WireClient> fresh;
    const double ms = elapsedMs([&] {
        if (work.login) {
            fresh = std::make_unique<WireClient>();
            ok = fresh->open(server);
        }
        WireClient &client = fresh ? *fresh : session;
        for (const QByteArray &command : work.commands) {
            const double one = elapsedMs([&] { ok = ok && client.command(command) >= 0; });
            if (commandMs)
                *commandMs << one;
        }
    });
    return ok ? ms : -1;
}

// A session in worker 0's state between two polls: logged in, every folder opened and its
// flags read, the last one still selected.
std::unique_ptr<WireClient> pollingSession(const DovecotServer &server)
{
    auto client = std::make_unique<WireClient>();
    if (!client->open(server))
        return nullptr;
    for (const Folder &folder : folders) {
        if (client->command("SELECT " + QByteArray(folder.name)) < 0 || client->command(flagsCommand) < 0)
            return nullptr;
    }
    return client;
}

void printPhase(const char *name, double clientMs, double wire)
{
    std::printf("%-36s client %8.1f ms   wire %8.1f ms   ratio %.2f\n", name, clientMs, wire, clientMs / wire);
}

template<typename T>
QList<double> field(const QList<ColdSample> &samples, T ColdSample::*member)
{
    QList<double> values;
    for (const ColdSample &sample : samples)
        values << double(sample.*member);
    return values;
}

double largest(const QList<double> &values)
{
    return values.isEmpty() ? -1 : *std::max_element(values.cbegin(), values.cend());
}

}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], ColdMirrorArgument) == 0)
        return coldMirror(argc, argv);

    const int PerFolder = faxCountOf(argc > 1 ? QByteArray(argv[1]) : qgetenv("PLIMSA_BENCH_FAXES")) / 4;
    const int Faxes = 4 * PerFolder;
    Client client(argv);
    if (!client.ready())
        return 1;
    MainWindow *window = client.window;
    // Until the event loop first runs, the window's first poll waits; everything up to the
    // cold mirrors is done without it.
    Driver driver(window, client.model);
    TestCertificates::instance().trustTestCa();
    DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    server.pointClientHere();
    MainWindow::setSenderFax(server.user());
    MainWindow::setPassword(ClientSettings::encodePassword(server.password()));

    QElapsedTimer seeding;
    seeding.start();
    QHash<uint, QList<uint>> uids;
    int sample = 0;
    for (const Folder &folder : folders) {
        // In batches, so that the seeding's own memory stays small.
        for (int first = 0; first < PerFolder; first += 500) {
            QList<QByteArray> mails;
            for (int i = first; i < qMin(PerFolder, first + 500); ++i)
                mails << FaxMailSample::make(folder.kind, sample++).toMail();
            uids[folder.idMbox] += server.appendMails(QString::fromLatin1(folder.name), mails);
        }
        if (uids.value(folder.idMbox).size() != PerFolder) {
            std::fprintf(stderr, "seeding %s failed\n", folder.name);
            return 1;
        }
    }
    std::printf("seeded %d fax mails (%d per folder) in %lld ms\n", Faxes, PerFolder, seeding.elapsed());

    WireWork cold{true, {}};
    WireWork unchanged;
    for (const Folder &folder : folders) {
        const QList<uint> &folderUids = uids[folder.idMbox];
        cold.commands << "SELECT " + QByteArray(folder.name) << flagsCommand
                      << BenchSupport::headerFetchCommand(folderUids.first(), folderUids.last());
        unchanged.commands << "SELECT " + QByteArray(folder.name) << flagsCommand;
    }

    // Dovecot builds its indexes and caches on the first fetches, and the first sessions that
    // read them after that still pay for settling them (SELECTs of up to 100 ms at 10,000
    // faxes); neither side should. The warm-up selects each folder, so that no mail is Recent
    // for any sample, then a second session mirrors the mailbox untimed.
    WireClient session;
    if (!session.open(server)) {
        std::fprintf(stderr, "raw TLS client could not log in\n");
        return 1;
    }
    for (const Folder &folder : folders) {
        const QList<uint> &folderUids = uids[folder.idMbox];
        if (session.command("SELECT " + QByteArray(folder.name)) < 0 || session.command(flagsCommand) < 0
            || session.command(BenchSupport::headerFetchCommand(folderUids.first(), folderUids.last())) < 0) {
            std::fprintf(stderr, "warming %s failed\n", folder.name);
            return 1;
        }
    }
    if (wireMs(server, session, cold) < 0) {
        std::fprintf(stderr, "warming the mailbox failed\n");
        return 1;
    }

    // (a) Client and wire samples alternate, the wire first in every other round.
    QList<ColdSample> coldClient;
    QList<double> coldWire;
    for (int round = 0; round < ColdRuns; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                coldWire << wireMs(server, session, cold);
                continue;
            }
            const ColdSample mirror = runColdMirror(server, Faxes);
            if (mirror.ms < 0) {
                std::fprintf(stderr, "a cold mirror did not end\n");
                return 2;
            }
            coldClient << mirror;
        }
    }
    std::printf("%s after the cold mirrors\n", BenchSupport::loadAverage().constData());

    // This process's own window mirrors the mailbox too, as the start of (b) and (c).
    Completion mirrored(driver, PerFolder);
    if (driver.run([] {}, std::ref(mirrored)) < 0
        || (!driver.polls() && driver.run([] {}, [&driver] { return driver.polls() > 0; }) < 0)) {
        std::fprintf(stderr, "the first poll did not end\n");
        return 2;
    }

    // (b) The wire's session mirrors the mailbox as worker 0 just did, so that the server
    // holds the same for both (what a session did before changes what its SELECTs cost);
    // then client and wire runs alternate, so that both meet the server in the same state.
    WireClient polling;
    WireWork mirror = cold;
    mirror.login = false;
    if (!polling.open(server) || wireMs(server, polling, mirror) < 0) {
        std::fprintf(stderr, "raw TLS client could not mirror the mailbox\n");
        return 1;
    }
    QList<double> unchangedClient, unchangedWire;
    double unchangedGapMs = 0;
    double unchangedWaitMs = 0;
    for (int run = 0; run < Runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (run % 2 == 0)) {
                unchangedWire << wireMs(server, polling, unchanged);
                continue;
            }
            const int polls = driver.polls();
            const double ms = driver.run([window] { window->pollNow(); }, [&] { return driver.polls() > polls; });
            if (ms < 0) {
                std::fprintf(stderr, "a poll did not end\n");
                return 2;
            }
            unchangedClient << ms;
            unchangedGapMs = std::max(unchangedGapMs, driver.longestGapMs());
            unchangedWaitMs = std::max(unchangedWaitMs, driver.longestWorkerWaitMs());
        }
    }

    // (c) Each delivery is warmed on the server as above, by a session that measures nothing
    // of it, before either side meets it. The warm-up ends by leaving INBOX: only then does
    // Dovecot keep what the session learned of the new mails (without it the client's header
    // fetch parsed them all again, 0.45 s for 100 here). EXAMINE leaves the new mails Recent
    // for the client, whose poll then raises the new-fax notice.
    // The new faxes arrive by IMAP APPEND from a session that selects no folder, so that no
    // session but the client's has them Recent, and no delivery program is forked from this
    // process, whose pages the client's poll would then copy as it writes them (365 copies for
    // the 2,500 rows of one folder, 6 ms, at 10,000 faxes).
    WireClient deliverer;
    if (!deliverer.open(server)) {
        std::fprintf(stderr, "raw TLS client could not log in to deliver\n");
        return 1;
    }
    QList<double> deliveryClient, deliveryWire, deliveryShown;
    QList<double> deliveryCommandsMs;
    double deliveryGapMs = 0;
    double deliveryWaitMs = 0;
    for (int round = 1; round <= Deliveries; ++round) {
        std::vector<std::unique_ptr<WireClient>> firstSight;
        for (int i = 0; i < FirstSightSessions; ++i) {
            firstSight.push_back(pollingSession(server));
            if (!firstSight.back()) {
                std::fprintf(stderr, "raw TLS client could not open the folders\n");
                return 1;
            }
        }
        QList<QByteArray> mails;
        for (int i = 0; i < NewFaxes; ++i)
            mails << FaxMailSample::make(FaxMailSample::Received, sample++).toMail();
        const QList<uint> added = deliverer.append("INBOX", mails);
        if (added.size() != NewFaxes) {
            std::fprintf(stderr, "delivering new faxes failed\n");
            return 1;
        }
        const QByteArray newHeaders = BenchSupport::headerFetchCommand(added.first(), added.last());
        if (session.command("EXAMINE INBOX") < 0 || session.command(flagsCommand) < 0
            || session.command(newHeaders) < 0 || session.command("EXAMINE INBOX.Failed") < 0) {
            std::fprintf(stderr, "warming the new faxes failed\n");
            return 1;
        }
        const int inbox = PerFolder + round * NewFaxes;
        const int polls = driver.polls();
        Completion delivered(driver, {inbox, PerFolder, PerFolder, PerFolder}, 3 * PerFolder + inbox,
                             3 * PerFolder);
        const double ms = driver.run([window] { window->pollNow(); },
                                     [&] { return delivered() && driver.polls() > polls; });
        if (ms < 0) {
            std::fprintf(stderr, "the poll after a delivery did not end\n");
            return 2;
        }
        deliveryClient << ms;
        deliveryShown << delivered.shownMs();
        deliveryGapMs = std::max(deliveryGapMs, driver.longestGapMs());
        deliveryWaitMs = std::max(deliveryWaitMs, driver.longestWorkerWaitMs());
        WireWork delivery = unchanged;
        delivery.commands.insert(2, newHeaders);
        // A second SELECT INBOX in the same session: what the server spends again on it.
        delivery.commands << "SELECT INBOX";
        for (const auto &wire : firstSight) {
            QList<double> commandMs;
            const double all = wireMs(server, *wire, delivery, &commandMs);
            deliveryWire << (all < 0 ? -1 : all - commandMs.last());
            if (deliveryCommandsMs.isEmpty())
                deliveryCommandsMs = commandMs;
        }
    }

    const double unchangedMs = median(unchangedClient), unchangedWireMs = median(unchangedWire);
    const double deliveryMs = median(deliveryClient), deliveryWireMs = median(deliveryWire);
    if (coldWire.contains(-1) || unchangedWire.contains(-1) || deliveryWire.contains(-1)) {
        std::fprintf(stderr, "the raw TLS client failed a command\n");
        return 1;
    }
    const double coldMs = median(field(coldClient, &ColdSample::ms));
    const double coldWireMs = median(coldWire);
    QList<double> lateness;
    for (const ColdSample &mirror : qAsConst(coldClient))
        lateness << mirror.shownMs - mirror.lastAnswerMs;
    const double coldLateMs = median(lateness);
    const double coldGapMs = largest(field(coldClient, &ColdSample::gapMs));
    const qint64 peakKb = qint64(largest(field(coldClient, &ColdSample::peakKb)));
    const qint64 residentKb = qint64(largest(field(coldClient, &ColdSample::residentKb)));
    int boxes = client.boxes;
    for (const ColdSample &mirror : qAsConst(coldClient))
        boxes += mirror.boxes;

    const QByteArray size = QByteArray::number(Faxes) + " faxes";
    std::printf("(a) cold mirrors (client): ");
    for (const ColdSample &mirror : qAsConst(coldClient))
        std::printf("%.1f ms (shown %.1f, last answer %.1f)  ", mirror.ms, mirror.shownMs, mirror.lastAnswerMs);
    std::printf("\n(a) wire samples: ");
    for (double ms : qAsConst(coldWire))
        std::printf("%.1f ms  ", ms);
    std::printf("\n");
    printPhase(("(a) cold mirror, " + size).constData(), coldMs, coldWireMs);
    std::printf("(a) last row shown %.1f ms after the server's last answer (median)\n", coldLateMs);
    printPhase("(b) poll, nothing changed", unchangedMs, unchangedWireMs);
    printPhase("(c) poll, 100 new faxes in INBOX", deliveryMs, deliveryWireMs);
    std::printf("(c) new rows shown after %.1f ms (median)\n", median(deliveryShown));
    std::printf("(c) first wire sample by command, ms:");
    for (int i = 0; i < deliveryCommandsMs.size(); ++i)
        std::printf(" %s %.1f", i == deliveryCommandsMs.size() - 1 ? "| again SELECT INBOX" : "", deliveryCommandsMs.at(i));
    std::printf("\n    (SELECT and flags of INBOX, the new headers, SELECT and flags of the three others)\n");
    std::printf("peak memory of a first start to %d faxes loaded: VmHWM %lld kB, VmRSS %lld kB (largest of %d)\n", Faxes,
                static_cast<long long>(peakKb), static_cast<long long>(residentKb), ColdRuns);
    std::printf("longest GUI gap: (a) %.1f ms, (b) %.1f ms, (c) %.1f ms\n", coldGapMs, unchangedGapMs, deliveryGapMs);
    std::printf("worker 0 from a folder's last answer to the next folder's selection, longest: (b) %.1f ms, "
                "(c) %.1f ms\n",
                unchangedWaitMs, deliveryWaitMs);
    if (boxes)
        std::printf("message boxes answered: %d\n", boxes);
    std::printf("%s\n", BenchSupport::loadAverage().constData());

    const bool large = Faxes > LargeMailbox;
    const double gapBoundMs = large ? 100 : 50;
    const qint64 memoryBoundKb = (large ? 250 : 150) * 1024;
    const struct {
        QByteArray name;
        bool met;
    } goals[] = {
        {"(a) within 2x wire", coldMs <= 2 * coldWireMs},
        {"(a) last row shown within 200 ms of the last answer", coldLateMs <= 200},
        {large ? "(b) within 1.3x wire" : "(b) under 500 ms and within 1.3x wire",
         (large || unchangedMs < 500) && unchangedMs <= 1.3 * unchangedWireMs},
        {"(c) 100 new faxes within 2x wire", deliveryMs <= 2 * deliveryWireMs},
        {"GUI never blocked over " + QByteArray::number(gapBoundMs) + " ms in (a)", coldGapMs <= gapBoundMs},
        {"GUI never blocked over " + QByteArray::number(gapBoundMs) + " ms in (b)", unchangedGapMs <= gapBoundMs},
        {"GUI never blocked over " + QByteArray::number(gapBoundMs) + " ms in (c)", deliveryGapMs <= gapBoundMs},
        {"peak memory under " + QByteArray::number(memoryBoundKb / 1024) + " MB",
         peakKb > 0 && peakKb < memoryBoundKb},
    };
    int missed = 0;
    for (const auto &goal : goals) {
        std::printf("goal %-52s %s\n", goal.name.constData(), verdict(goal.met));
        missed += goal.met ? 0 : 1;
    }
    std::printf("%d of %d goals met at %d faxes\n", int(std::size(goals)) - missed, int(std::size(goals)), Faxes);
    return 0;
}
