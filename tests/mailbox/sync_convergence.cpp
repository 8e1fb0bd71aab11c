#include "cache_fixture.h"
#include "sync_support.h"

#include "ImapFlag.h"
#include "MailboxId.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace SyncSupport;

namespace {

constexpr int seenOrDeleted = ImapFlag::Seen | ImapFlag::Deleted;

int randomFlags(QRandomGenerator &random)
{
    return int(random.bounded(16u));
}

// Runs of server UIDs that the cache lacks, each ended by a cached UID or the end: the
// poll fetches one run, so this many polls bring the rows over.
int missingRuns(const QMap2 &cached, const QMap2 &server)
{
    int runs = 0;
    bool inRun = false;
    for (auto it = server.constBegin(); it != server.constEnd(); ++it) {
        const bool missing = !cached.contains(it.key());
        if (missing && !inRun)
            ++runs;
        inRun = missing;
    }
    return runs;
}

// Matching rows keep the bits the server does not make them follow.
QString visible(const QString &rows)
{
    QMap2 result = parseRows(rows);
    for (int &flags : result)
        flags &= seenOrDeleted;
    return formatRows(result);
}

} // namespace

// Random cached and server folders, polled as the main window polls them: syncFlags, the
// header range it derives, insertMails, until the rows are the server's.
class SyncConvergenceTest : public QObject
{
    Q_OBJECT

private slots:
    void converges_data();
    void converges();
};

void SyncConvergenceTest::converges_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("appendOnly");

    // appendOnly: the server lost some cached mails and got new ones after them, as
    // between two polls; otherwise any two sets.
    for (quint32 seed = 1; seed <= 12; ++seed) {
        QTest::addRow("append, seed %u", seed) << seed << true;
        QTest::addRow("any sets, seed %u", seed) << seed << false;
    }
}

void SyncConvergenceTest::converges()
{
    QFETCH(quint32, seed);
    QFETCH(bool, appendOnly);

    QRandomGenerator random(seed * 7919u + (appendOnly ? 1u : 0u));
    const uint idMbox = 1 + random.bounded(4u);
    QMap2 cached;
    QMap2 server;
    const uint top = 20 + random.bounded(60u);
    for (uint uid = 1; uid <= top; ++uid) {
        const bool inCache = random.bounded(3u) != 0;
        if (inCache)
            cached.insert(uid, randomFlags(random));
        if (appendOnly ? inCache && random.bounded(4u) != 0 : random.bounded(2u) != 0)
            server.insert(uid, inCache && random.bounded(2u) ? cached.value(uid) : randomFlags(random));
    }
    if (appendOnly) {
        const uint extra = random.bounded(30u);
        for (uint uid = top + 1; uid <= top + extra; ++uid)
            server.insert(uid, randomFlags(random));
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral(".plimsa.db"));
    seedCache(file, idMbox, cached);
    CacheFixture::openFaxDb(file);
    {
        SyncModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int allowed = appendOnly ? 2 : missingRuns(cached, server) + 1;
        for (int polls = 1;; ++polls) {
            uint lastUid = 0;
            int newCount = 0;
            int insertPos = 0;
            QVERIFY(model.syncFlags(server, idMbox, lastUid, newCount, insertPos));
            const HeaderRange range = headerRange(server.keys(), lastUid, newCount);
            if (range.found)
                model.insertMails(fetch(idMbox, server, range), idMbox, range.withInsertPos ? insertPos : -1);

            const QMap2 rows = parseRows(modelRows(model, idMbox));
            QCOMPARE(formatRows(rows), modelRows(model, idMbox)); // ascending, each UID once
            QCOMPARE(model.unseenCount(model.mailboxIndex(idMbox)), unreadRows(model, idMbox));
            QTRY_VERIFY(model.isCacheIdle());
            QCOMPARE(cacheRows(file, idMbox), modelRows(model, idMbox));
            if (visible(modelRows(model, idMbox)) == visible(formatRows(server)))
                break;
            QVERIFY2(polls < allowed,
                     qPrintable(QStringLiteral("after %1 polls: %2").arg(polls).arg(modelRows(model, idMbox))));

            // The server's flags move on between polls.
            for (auto it = server.begin(); it != server.end(); ++it)
                if (random.bounded(10u) == 0)
                    it.value() = randomFlags(random);
        }
        if (idMbox == MailboxId::Inbox)
            QVERIFY(model.index(2, 0, model.mailboxIndex(idMbox)).data(Qt::UserRole).toBool());

        // A poll with nothing changed leaves rows and cache alone.
        const QStringList before = CacheFixture::dump(file);
        uint lastUid = 0;
        int newCount = 0;
        int insertPos = 0;
        QVERIFY(model.syncFlags(server, idMbox, lastUid, newCount, insertPos));
        QVERIFY(!headerRange(server.keys(), lastUid, newCount).found);
        QCOMPARE(CacheFixture::dump(file), before);
    }
    CacheFixture::closeFaxDb();
}

QTEST_GUILESS_MAIN(SyncConvergenceTest)
#include "sync_convergence.moc"
