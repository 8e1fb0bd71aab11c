// The client's synchronisation of a mailbox of fax mails (10,000 unless the first argument
// or PLIMSA_BENCH_FAXES says otherwise; a quarter in each folder), driven through the real
// main window in process against a private Dovecot over TLS on loopback, against the wire
// time of the same IMAP commands sent by a raw TLS client:
//   (a) the cold mirror: from an empty cache to every row shown in the four tabs and stored;
//   (b) a poll with nothing changed;
//   (c) a poll after 100 new faxes reached INBOX (rows shown and stored).
//
//   tests/run-isolated bench_sync [faxes]   (root; a fresh home, so that the cache starts empty)
//
// Goals, each printed PASS or MISS: (a) within 3x its wire time; (b) under 0.5 s and within
// 2x its wire time; (c) within 2x its wire time; the GUI thread never blocked more than
// 100 ms at a time in any phase; resident memory with every fax loaded under 150 MB.
//
// Each wire time is taken in the client's state: (a) on a fresh login that opens each folder
// for the first time in its session, as the client's first poll does; (b) on one session
// that has opened every folder before, as the client's worker 0 has; (c) on sessions that
// have opened every folder before the delivery and meet the new faxes for the first time, as
// worker 0 does. So a folder's first open in a session is paid by both sides in (a) and by
// neither in (b) and (c), and the first sight of new mails by both sides in (c): Dovecot
// makes every session that first selects a folder after a delivery catch up on it, and
// fetch the new mails' headers for itself (about 0.6 s per session for 100 new faxes
// among 12,500 here), however often other sessions have seen them before.

#include "BenchSupport.h"
#include "ClientSettings.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "FolderTab.h"
#include "MailboxModel.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "../tests/app/ProgramNameOnly.h"
#include "Prompt.h"
#include "TestCertificates.h"
#include "WireClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using BenchSupport::elapsedMs;
using BenchSupport::median;

namespace {

const int DefaultFaxes = 10000;
const int NewFaxes = 100;
const int Runs = 9;
const int Deliveries = 3;
// Sessions per delivery that meet it for the first time: one wire sample each.
const int FirstSightSessions = 3;
// Far beyond any sound figure: a phase that has not ended by then counts as not run.
const int PhaseTimeoutMs = 300000;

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

qint64 countRows(const QString &table, uint idMbox = 0)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("faxDb")));
    const QString where = idMbox ? QStringLiteral(" WHERE idMbox = %1").arg(idMbox) : QString();
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table + where) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

const char *verdict(bool met)
{
    return met ? "PASS" : "MISS";
}

int faxCountOf(int argc, char *argv[])
{
    const QByteArray given = argc > 1 ? QByteArray(argv[1]) : qgetenv("PLIMSA_BENCH_FAXES");
    bool ok = false;
    const int count = given.toInt(&ok);
    return ok && count >= 4 ? count : DefaultFaxes;
}

// Watches the GUI thread while the client works: a 1 ms precise timer records the longest
// interval between two of its timeouts (timers fire in nested event loops too, so the
// client's own processEvents calls count as turns), and checks whether a phase has ended
// at each turn, at each change of a folder's row count and at the end of each poll.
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
    }

    int polls() const { return m_polls; }
    double longestGapMs() const { return m_longestGap / 1e6; }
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
    int m_polls = 0;
    std::function<bool()> m_done;
    QEventLoop *m_loop = nullptr;
};

// Rows shown in every tab and stored in the cache, with milestones for the report.
class Completion
{
public:
    Completion(const Driver &driver, const QList<int> &tabRows, qint64 mails, qint64 faxes)
        : m_driver(driver)
        , m_tabRows(tabRows)
        , m_mails(mails)
        , m_faxes(faxes)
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
        // Counting rows reads the database in the GUI thread: not more often than every 5 ms.
        if (!m_stored && m_driver.now() - m_lastCount >= 5000000) {
            m_lastCount = m_driver.now();
            m_stored = countRows(QStringLiteral("mails")) == m_mails && countRows(QStringLiteral("fax")) == m_faxes;
        }
        return m_stored;
    }

    double shownMs() const { return m_driver.atMs(m_shownAt); }

private:
    const Driver &m_driver;
    QList<int> m_tabRows;
    qint64 m_mails;
    qint64 m_faxes;
    qint64 m_shownAt = -1;
    qint64 m_lastCount = -5000000;
    bool m_stored = false;
};

double wireMs(const DovecotServer &server, WireClient &session, const WireWork &work)
{
    bool ok = true;
    std::unique_ptr<WireClient> fresh;
    const double ms = elapsedMs([&] {
        if (work.login) {
            fresh = std::make_unique<WireClient>();
            ok = fresh->open(server);
        }
        WireClient &client = fresh ? *fresh : session;
        for (const QByteArray &command : work.commands)
            ok = ok && client.command(command) >= 0;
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

double medianWireMs(const DovecotServer &server, WireClient &session, const WireWork &work)
{
    QList<double> times;
    for (int run = 0; run < Runs; ++run) {
        const double ms = wireMs(server, session, work);
        if (ms < 0)
            return -1;
        times << ms;
    }
    return median(times);
}

void printPhase(const char *name, double clientMs, double wire)
{
    std::printf("%-36s client %8.1f ms   wire %8.1f ms   ratio %.2f\n", name, clientMs, wire, clientMs / wire);
}

}

int main(int argc, char *argv[])
{
    const int PerFolder = faxCountOf(argc, argv) / 4;
    const int Faxes = 4 * PerFolder;
    MyApplication app(programNameOnly(), argv, false);
    int boxes = 0;
    Prompt::setHandler([&boxes](QWidget *, const Prompt::Box &) {
        ++boxes;
        return QMessageBox::Ok;
    });
    MainWindow *window = MyApplication::mainWindow();
    MailboxModel *model = window ? window->findChild<MailboxModel *>() : nullptr;
    if (!model) {
        std::fprintf(stderr, "no main window: another instance runs (use tests/run-isolated)\n");
        return 1;
    }
    if (countRows(QStringLiteral("mails")) != 0) {
        std::fprintf(stderr, "the cache is not empty (use tests/run-isolated)\n");
        return 1;
    }
    // Until the event loop first runs, the window's first poll waits; everything up to the
    // cold mirror is done without it.
    Driver driver(window, model);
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
    std::printf("seeded %d fax mails (%d per folder) in %lld ms\n", 4 * PerFolder, PerFolder, seeding.elapsed());

    WireWork cold{true, {}};
    WireWork unchanged;
    for (const Folder &folder : folders) {
        const QList<uint> &folderUids = uids[folder.idMbox];
        cold.commands << "SELECT " + QByteArray(folder.name) << flagsCommand
                      << BenchSupport::headerFetchCommand(folderUids.first(), folderUids.last());
        unchanged.commands << "SELECT " + QByteArray(folder.name) << flagsCommand;
    }

    // Dovecot builds its indexes and caches on the first fetches; neither side should pay
    // for that. EXAMINE leaves the mails Recent for the client, as a new account finds them.
    WireClient session;
    if (!session.open(server)) {
        std::fprintf(stderr, "raw TLS client could not log in\n");
        return 1;
    }
    for (const Folder &folder : folders) {
        const QList<uint> &folderUids = uids[folder.idMbox];
        if (session.command("EXAMINE " + QByteArray(folder.name)) < 0 || session.command(flagsCommand) < 0
            || session.command(BenchSupport::headerFetchCommand(folderUids.first(), folderUids.last())) < 0) {
            std::fprintf(stderr, "warming %s failed\n", folder.name);
            return 1;
        }
    }
    // The seeding's and the warm-up's freed memory goes back, so that what follows is the client's.
    malloc_trim(0);
    BenchSupport::resetPeakMemory();
    std::printf("memory before the first poll:      %s\n", BenchSupport::memoryLine().constData());

    // (a) The window's first poll runs as soon as the event loop turns.
    Completion mirrored(driver, {PerFolder, PerFolder, PerFolder, PerFolder}, 4 * PerFolder, 3 * PerFolder);
    const double coldMs = driver.run([] {}, std::ref(mirrored));
    const double coldGapMs = driver.longestGapMs();
    if (coldMs < 0) {
        std::fprintf(stderr, "the cold mirror did not end within %d s\n", PhaseTimeoutMs / 1000);
        return 2;
    }
    const double coldShownMs = mirrored.shownMs();
    if (!driver.polls() && driver.run([] {}, [&driver] { return driver.polls() > 0; }) < 0) {
        std::fprintf(stderr, "the first poll did not end\n");
        return 2;
    }
    const QByteArray loadedMemory = BenchSupport::memoryLine();
    const qint64 residentKb = BenchSupport::memoryKb("VmRSS");
    const double coldWireMs = medianWireMs(server, session, cold);

    // (b) Client and wire runs alternate, so that both meet the server in the same state.
    QList<double> unchangedClient, unchangedWire;
    double unchangedGapMs = 0;
    for (int run = 0; run < Runs; ++run) {
        const int polls = driver.polls();
        const double ms = driver.run([window] { window->pollNow(); }, [&] { return driver.polls() > polls; });
        if (ms < 0) {
            std::fprintf(stderr, "a poll did not end\n");
            return 2;
        }
        unchangedClient << ms;
        unchangedGapMs = std::max(unchangedGapMs, driver.longestGapMs());
        unchangedWire << wireMs(server, session, unchanged);
    }

    // (c) Each delivery is warmed on the server as above, by a session that measures nothing
    // of it, before either side meets it. The warm-up ends by leaving INBOX: only then does
    // Dovecot keep what the session learned of the new mails (without it the client's header
    // fetch parsed them all again, 0.45 s for 100 here).
    QList<double> deliveryClient, deliveryWire, deliveryShown;
    double deliveryGapMs = 0;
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
        const QList<uint> added = server.appendMails(QStringLiteral("INBOX"), mails);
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
        WireWork delivery = unchanged;
        delivery.commands.insert(2, newHeaders);
        for (const auto &client : firstSight)
            deliveryWire << wireMs(server, *client, delivery);
    }

    const double unchangedMs = median(unchangedClient), unchangedWireMs = median(unchangedWire);
    const double deliveryMs = median(deliveryClient), deliveryWireMs = median(deliveryWire);
    if (coldWireMs < 0 || unchangedWire.contains(-1) || deliveryWire.contains(-1)) {
        std::fprintf(stderr, "the raw TLS client failed a command\n");
        return 1;
    }

    std::printf("(a) all rows shown after %.1f ms, stored after %.1f ms\n", coldShownMs, coldMs);
    const QByteArray size = QByteArray::number(Faxes) + " faxes";
    printPhase(("(a) cold mirror, " + size).constData(), coldMs, coldWireMs);
    printPhase("(b) poll, nothing changed", unchangedMs, unchangedWireMs);
    printPhase("(c) poll, 100 new faxes in INBOX", deliveryMs, deliveryWireMs);
    std::printf("(c) new rows shown after %.1f ms (median)\n", median(deliveryShown));
    std::printf("memory with %d faxes loaded: %s\n", Faxes, loadedMemory.constData());
    std::printf("longest GUI gap: (a) %.1f ms, (b) %.1f ms, (c) %.1f ms\n", coldGapMs, unchangedGapMs,
                deliveryGapMs);
    std::printf("wire times: (a) fresh login, each folder's first open paid by both sides; (b), (c) a\n"
                "            session that opened every folder before, as the client's: paid by neither;\n"
                "            (c) %d sessions per delivery, each meeting it first, as the client's\n",
                FirstSightSessions);
    if (boxes)
        std::printf("message boxes answered: %d\n", boxes);

    const struct {
        const char *name;
        bool met;
    } goals[] = {
        {"(a) within 3x wire", coldMs <= 3 * coldWireMs},
        {"(b) under 500 ms and within 2x wire", unchangedMs < 500 && unchangedMs <= 2 * unchangedWireMs},
        {"(c) 100 new faxes within 2x wire", deliveryMs <= 2 * deliveryWireMs},
        {"GUI never blocked over 100 ms in (a)", coldGapMs <= 100},
        {"GUI never blocked over 100 ms in (b)", unchangedGapMs <= 100},
        {"GUI never blocked over 100 ms in (c)", deliveryGapMs <= 100},
        {"resident memory under 150 MB", residentKb > 0 && residentKb < 150 * 1024},
    };
    int missed = 0;
    for (const auto &goal : goals) {
        std::printf("goal %-40s %s\n", goal.name, verdict(goal.met));
        missed += goal.met ? 0 : 1;
    }
    std::printf("%d of %d goals met at %d faxes\n", int(std::size(goals)) - missed, int(std::size(goals)), Faxes);
    return 0;
}
