/*
 * Exercises SyncModel::insertMails and what may happen while it works: fetched rows are announced
 * in growing blocks with the event loop turning between them, and the cache store runs in the
 * background until isCacheIdle reports it done. Each test seeds a cache file in a per-row
 * temporary directory, opens it and builds the model over it. duringInsertion hooks the first
 * countChanged of an insertion so that a call runs from inside that insertion's event processing.
 * With it the reentrancy tests show calls for the busy folder held back until the insertion ends
 * while another folder goes ahead. Other tests queue stores behind each other, mark rows while
 * stores run, and fill the disk to force a rollback and a retry.
 */
#include "cache_fixture.h"
#include "sync_support.h"

#include "ImapFlag.h"
#include "MailboxId.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

#include <functional>
#include <memory>

using namespace SyncSupport;

// Adding fetched mails: blocks, counters, the store request, and calls that arrive while
// an insertion lets events run.
class SyncInsertTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void blocks_data();
    void blocks();
    void newMailCount();
    void rowValues();
    void placement_data();
    void placement();
    void secondStoreWaitsForTheFirst();
    void reentrantCalls_data();
    void reentrantCalls();
    void nestedNewMailCounts();
    void cacheWritesWhileStoresPending();
    void cacheWriteDuringALargeStore();
    void rowsOfARolledBackStoreComeBack();

private:
    // Seeds folder idMbox with the cached rows, opens the file and builds the model, in that
    // order, since the model's rows come from the cache.
    void load(uint idMbox, const QString &cached);
    // Runs action once, from the event processing of the insertion, after its first block.
    void duringInsertion(const std::function<void()> &action);

    std::unique_ptr<QTemporaryDir> dir;
    QString file;
    std::unique_ptr<SyncModel> model;
};

void SyncInsertTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    file = dir->filePath(QStringLiteral(".plimsa.db"));
}

// Waits for every pending store before the model and database go, so no background write is left
// when the file is closed and its directory deleted.
void SyncInsertTest::cleanup()
{
    if (model)
        QTRY_VERIFY(model->isCacheIdle());
    model.reset();
    CacheFixture::closeFaxDb();
    dir.reset();
}

void SyncInsertTest::load(uint idMbox, const QString &cached)
{
    seedCache(file, idMbox, parseRows(cached));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<SyncModel>();
}

// The connection lives in a shared_ptr captured by the lambda, so the lambda can disconnect itself
// on its first call; singleShot(0) defers the action to the next event processing, which
// insertMails lets run after it announces a block.
void SyncInsertTest::duringInsertion(const std::function<void()> &action)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(model.get(), &MailboxModel::countChanged, this, [connection, action] {
        disconnect(*connection);
        QTimer::singleShot(0, action);
    });
}

// Maps every UID from first to last inclusive to the same flags; first greater than last gives an
// empty map.
QMap2 range(uint first, uint last, int flags)
{
    QMap2 result;
    for (uint uid = first; uid <= last; ++uid)
        result.insert(uid, flags);
    return result;
}

void SyncInsertTest::blocks_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QList<int>>("announced");
    QTest::addColumn<int>("countSignals");

    // announced lists block sizes in order; 1,500 entries: five blocks of 100 bring 500 rows, then
    // 500/4 = 125, 625/4 = 156, 781/4 = 195, 976/4 = 244, and the last 1500 − 1220 = 280, less
    // than 1220/4 = 305, form the final block.
    QTest::newRow("250 entries: 100, 100, 50") << 250 << QList<int>{100, 100, 50} << 3;
    QTest::newRow("exactly one block") << 100 << QList<int>{100} << 1;
    // Past 400 rows a block holds a quarter of the rows announced before it.
    QTest::newRow("1,500 entries: blocks grow with the rows shown")
        << 1500 << QList<int>{100, 100, 100, 100, 100, 125, 156, 195, 244, 280} << 10;
    // Worked for 6,000: past 1,220 rows the blocks go on 305, 381, 476, 595, 744, 930, each a
    // quarter of the rows before it, until 4651/4 = 1162 is capped at 1,000 and the last 349
    // follow.
    QTest::newRow("6,000 entries: blocks grow to 1,000 rows at most")
        << 6000 << QList<int>{100, 100, 100, 100, 100, 125, 156, 195, 244, 305, 381, 476, 595, 744, 930, 1000, 349}
        << 17;
    QTest::newRow("one entry") << 1 << QList<int>{1} << 1;
    // An empty map still ends with one countChanged, but no row and no unseenChanged.
    QTest::newRow("empty map: no row, one countChanged") << 0 << QList<int>() << 1;
}

void SyncInsertTest::blocks()
{
    QFETCH(int, entries);
    QFETCH(QList<int>, announced);
    QFETCH(int, countSignals);

    load(MailboxId::Failed, QString());
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy counts(model.get(), &MailboxModel::countChanged);
    QSignalSpy unseen(model.get(), &MailboxModel::unseenChanged);
    // The ticker fires on each turn of the event loop; insertMails is synchronous, so every turn
    // counted happened inside it.
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
    ticker.start(0);

    const QMap2 server = entries ? range(1, uint(entries), 0) : QMap2();
    model->insertMails(records(MailboxId::Failed, server), MailboxId::Failed, -1);
    ticker.stop();

    QList<int> sizes;
    for (const QList<QVariant> &arguments : inserted)
        sizes << arguments.at(2).toInt() - arguments.at(1).toInt() + 1;
    QCOMPARE(sizes, announced);
    QCOMPARE(counts.count(), countSignals);
    // One unseenChanged is expected per block.
    QCOMPARE(unseen.count(), announced.size());
    // Events ran while the rows went in, not only once at the end: before the first row and
    // after every block but the last.
    QVERIFY(turns >= announced.size());
    QCOMPARE(model->unseenCount(model->mailboxIndex(MailboxId::Failed)), entries);
    QCOMPARE(model->newMailCount(), 0);
    QCOMPARE(modelRows(*model, MailboxId::Failed), formatRows(server));
    QTRY_VERIFY(model->isCacheIdle());
    QCOMPARE(cacheRows(file, MailboxId::Failed), formatRows(server));
    // The test expects one fax row per entry, each carrying that error text.
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=4 AND errMsg='Numéro occupé'")),
             QStringList{QString::number(entries)});
}

void SyncInsertTest::newMailCount()
{
    load(MailboxId::Inbox, QStringLiteral("1:8"));
    const QModelIndex inbox = model->mailboxIndex(MailboxId::Inbox);
    QSignalSpy unseen(model.get(), &MailboxModel::unseenChanged);
    const int recentUnseen = ImapFlag::Recent;
    const int recentSeen = ImapFlag::Recent | ImapFlag::Seen;
    // UIDs 5 and 6 carry Recent, so newMailCount is 2 whatever Seen says; the unseen counter ends
    // at 1 and changes in one signal.
    model->insertMails(records(MailboxId::Inbox, {{5, recentUnseen}, {6, recentSeen}, {7, ImapFlag::Seen}}),
                       MailboxId::Inbox, -1);
    QCOMPARE(model->newMailCount(), 2);
    QCOMPARE(model->unseenCount(inbox), 1);
    QCOMPARE(unseen.count(), 1);

    // Recent mails of other folders are not new faxes; the count is that of the last call.
    model->insertMails(records(MailboxId::Sent, {{5, recentUnseen}}), MailboxId::Sent, -1);
    QCOMPARE(model->newMailCount(), 0);
}

void SyncInsertTest::rowValues()
{
    load(MailboxId::InQueue, QString());
    // Row 9 comes from the record helper plus a schedule header; row 10 carries nothing but flags.
    MailHeaders deferred = record(MailboxId::InQueue, 9, ImapFlag::Seen);
    deferred.insert(QStringLiteral("x-brenk-fax-date-schedule"), QStringLiteral("2024-01-15T10:30:00"));
    MailHeaders partial;
    partial.insert(QStringLiteral("flags"), ImapFlag::Seen);
    model->insertMails({{9, deferred}, {10, partial}}, MailboxId::InQueue, -1);

    const QModelIndex row = rowOf(*model, MailboxId::InQueue, 9);
    QVERIFY(row.isValid());
    const MailboxItem *item = static_cast<const MailboxItem *>(row.internalPointer());
    QVERIFY(item->isScheduled());
    QCOMPARE(item->data(MailColumn::Date).toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(8, 0, 9), Qt::UTC));
    QCOMPARE(item->data(MailColumn::Recipient).toString(), QStringLiteral("0033150000009"));
    QCOMPARE(item->data(MailColumn::Sender).toString(), QStringLiteral("0140000009"));
    QCOMPARE(item->data(MailColumn::Subject).toString(), QStringLiteral("doc9.pdf"));
    QCOMPARE(item->data(MailColumn::Pages).toString(), QStringLiteral("2"));
    QCOMPARE(item->data(MailColumn::Quality).toString(), QStringLiteral("standard"));
    QCOMPARE(item->data(MailColumn::JobId).toString(), QStringLiteral("500009"));
    // The expected status reads the header's time as UTC and shows it in local time in the
    // locale's short format.
    QCOMPARE(item->data(MailColumn::Status).toString(),
             MailboxModel::tr("Envoi planifié le %1")
                 .arg(QLocale().toString(QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC).toLocalTime(),
                                         QLocale::ShortFormat)));
    const MailboxItem *bare = static_cast<const MailboxItem *>(rowOf(*model, MailboxId::InQueue, 10).internalPointer());
    QVERIFY(!bare->isScheduled());
    // With no headers besides flags, every column from Date to Status must be invalid rather than
    // an empty value.
    for (int column = MailColumn::Date; column <= MailColumn::Status; ++column)
        QVERIFY2(!bare->data(column).isValid(), qPrintable(QString::number(column)));
}

void SyncInsertTest::placement_data()
{
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<QString>("cached");
    QTest::addColumn<QString>("fetched");
    QTest::addColumn<int>("insertPos");
    QTest::addColumn<QString>("rows");

    QTest::newRow("in front of row 10 (folder 3, position 0)") << 3u << "10:8" << "5:0" << 0 << "5:0 10:8";
    QTest::newRow("INBOX: after the sub-folder rows (position 3)") << 1u << "10:8" << "5:0" << 3 << "5:0 10:8";
    QTest::newRow("appended") << 3u << "1:8" << "2:0 3:0" << -1 << "1:8 2:0 3:0";
    // A position past the last row appends, here after the single row 1.
    QTest::newRow("position past the rows: appended") << 3u << "1:8" << "2:0" << 7 << "1:8 2:0";
    // Position 3 would put 5 after 9; the row goes between 2 and 9 instead, keeping the UID order.
    QTest::newRow("stale position that would break the order") << 3u << "1:8 2:8 9:8" << "5:0" << 3
                                                                << "1:8 2:8 5:0 9:8";
    // Position 0 in INBOX would land among the sub-folder rows; the mail goes after them, at the
    // first mail row.
    QTest::newRow("INBOX position among the sub-folder rows") << 1u << "9:8" << "5:0" << 0 << "5:0 9:8";
    // Rows 2 and 4 keep their cached flags; only 1, 3 and 5 are added around them.
    QTest::newRow("UIDs already held are not added twice") << 3u << "2:8 4:8" << "1:0 2:0 3:0 4:0 5:0" << 0
                                                          << "1:0 2:8 3:0 4:8 5:0";
}

void SyncInsertTest::placement()
{
    QFETCH(uint, idMbox);
    QFETCH(QString, cached);
    QFETCH(QString, fetched);
    QFETCH(int, insertPos);
    QFETCH(QString, rows);

    load(idMbox, cached);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    model->insertMails(records(idMbox, parseRows(fetched)), idMbox, insertPos);
    QCOMPARE(modelRows(*model, idMbox), rows);
    QCOMPARE(model->unseenCount(model->mailboxIndex(idMbox)), unreadRows(*model, idMbox));
    if (idMbox == MailboxId::Inbox)
        QVERIFY(model->index(2, 0, model->mailboxIndex(idMbox)).data(Qt::UserRole).toBool());
    QTRY_VERIFY(model->isCacheIdle());
    QCOMPARE(cacheRows(file, idMbox), rows);
}

void SyncInsertTest::secondStoreWaitsForTheFirst()
{
    load(MailboxId::Failed, QString());
    model->insertMails(records(MailboxId::Failed, range(1, 3000, 8)), MailboxId::Failed, -1);
    model->insertMails(records(MailboxId::Failed, range(3001, 3010, 8)), MailboxId::Failed, -1);
    // The first store of 3,000 rows is still running when the second is queued behind it.
    QVERIFY(!model->isCacheIdle());
    QTRY_VERIFY(model->isCacheIdle());
    // Both stores reach the cache: 3,010 rows from 1 to 3010, the columns joined by '|'.
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT count(*), min(uid), max(uid) FROM mails WHERE idMbox=4")),
             QStringList{QStringLiteral("3010|1|3010")});
}

void SyncInsertTest::reentrantCalls_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("sent");   // folder 3 at the end
    QTest::addColumn<QString>("failed"); // folder 4 at the end

    // Folder 3 holds 1:0 and 1000:8 and receives 2..250 (unseen) between them.
    const QString inserted = formatRows(range(2, 250, 0));
    // Each expected list is folder 3 after both the insertion and the held-back call have run.
    QTest::newRow("setSeen of a row of the folder")
        << "setSeen" << QStringLiteral("1:8 %1 1000:8").arg(inserted) << "";
    QTest::newRow("setDeleted of a row of the folder")
        << "setDeleted" << QStringLiteral("1:2 %1 1000:8").arg(inserted) << "";
    QTest::newRow("removeMail of a row of the folder") << "removeMail" << QStringLiteral("%1 1000:8").arg(inserted) << "";
    QTest::newRow("second insertMails of the folder")
        << "insertMails" << QStringLiteral("1:0 %1 251:8 252:8 1000:8").arg(inserted) << "";
    // syncFlags waits: after the insertion 201 to 250 and 1000 are gone and row 1 has taken the
    // server's flags.
    QTest::newRow("syncFlags of the folder: waits, then removes vanished rows")
        << "syncFlags" << QStringLiteral("1:8 %1").arg(formatRows(range(2, 200, 0))) << "";
    // The validity changes during the insertion; the folder ends empty in the model and in the
    // cache.
    QTest::newRow("changed UID validity of the folder: dropped after the insertion") << "checkUidValidity" << "" << "";
    QTest::newRow("mails fetched under the old UID validity, after the change: not added")
        << "staleInsertMails" << "" << "";
    // After the change 251 and 252 go in under 3334, and the flags read under 3333 are not merged,
    // so those two rows are all that remain.
    QTest::newRow("flags read under the old UID validity, after the change: not merged")
        << "staleSyncFlags" << "251:8 252:8" << "";
    // 3333 matches the validity the cache holds for the folder, so 251 and 252 go in once the
    // insertion ends.
    QTest::newRow("mails fetched under the folder's own UID validity: added")
        << "currentInsertMails" << QStringLiteral("1:0 %1 251:8 252:8 1000:8").arg(inserted) << "";
    QTest::newRow("another folder is not held back") << "otherFolder" << QStringLiteral("1:0 %1 1000:8").arg(inserted)
                                                     << "1:0 2:8";
}

void SyncInsertTest::reentrantCalls()
{
    QFETCH(QString, call);
    QFETCH(QString, sent);
    QFETCH(QString, failed);

    // Folder 3 starts with rows 1 and 1000 and validity 3333, the value the stale and current
    // cases compare against.
    load(MailboxId::Sent, QStringLiteral("1:0 1000:8"));
    CacheFixture::rows(file, QStringLiteral("UPDATE mailbox SET uidValidity=3333 WHERE idMbox=3"));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A persistent index stays on row 1 while blocks go in behind it.
    const QPersistentModelIndex first = rowOf(*model, MailboxId::Sent, 1);
    bool ran = false;
    bool heldBack = false;
    duringInsertion([&] {
        ran = true;
        const QString before = modelRows(*model, MailboxId::Sent);
        if (call == QLatin1String("setSeen")) {
            model->setSeen(first);
        } else if (call == QLatin1String("setDeleted")) {
            model->setDeleted(first);
        } else if (call == QLatin1String("removeMail")) {
            model->removeMail(first);
        } else if (call == QLatin1String("insertMails")) {
            model->insertMails(records(MailboxId::Sent, range(251, 252, 8)), MailboxId::Sent, -1);
        } else if (call == QLatin1String("syncFlags")) {
            QMap2 server = range(2, 200, 0);
            server.insert(1, ImapFlag::Seen);
            uint lastUid = 0;
            int newCount = -1;
            int insertPos = 0;
            // While the folder's insertion runs, syncFlags returns false instead of merging.
            QVERIFY(!model->syncFlags(server, MailboxId::Sent, lastUid, newCount, insertPos));
            // Nothing to fetch: the range after lastUid is empty.
            QVERIFY(!headerRange(server.keys(), lastUid, newCount).found);
        } else if (call == QLatin1String("checkUidValidity")) {
            model->checkUidValidity(QStringLiteral("INBOX.Sent"), 3334);
        } else if (call == QLatin1String("staleInsertMails")) {
            model->checkUidValidity(QStringLiteral("INBOX.Sent"), 3334);
            model->insertMails(records(MailboxId::Sent, range(251, 252, 8)), MailboxId::Sent, -1, 3333);
        } else if (call == QLatin1String("staleSyncFlags")) {
            model->checkUidValidity(QStringLiteral("INBOX.Sent"), 3334);
            model->insertMails(records(MailboxId::Sent, range(251, 252, 8)), MailboxId::Sent, -1, 3334);
            uint lastUid = 0;
            int newCount = -1;
            int insertPos = 0;
            // The old session's flags hold none of the new rows: merged, they would go.
            QVERIFY(!model->syncFlags(range(1, 3, 0), MailboxId::Sent, lastUid, newCount, insertPos, 3333));
            QVERIFY(!headerRange(range(1, 3, 0).keys(), lastUid, newCount).found);
        } else if (call == QLatin1String("currentInsertMails")) {
            model->insertMails(records(MailboxId::Sent, range(251, 252, 8)), MailboxId::Sent, -1, 3333);
        } else {
            // Folder 4 is not busy, so its rows must be there as soon as the call returns.
            model->insertMails(records(MailboxId::Failed, {{1, 0}, {2, 8}}), MailboxId::Failed, -1);
            QCOMPARE(modelRows(*model, MailboxId::Failed), QStringLiteral("1:0 2:8"));
        }
        // heldBack: the call made no visible change to folder 3 while its insertion was still
        // running.
        heldBack = modelRows(*model, MailboxId::Sent) == before;
    });

    // 249 rows go in after row 1, in blocks of 100, 100 and 49, so the call lands while blocks
    // remain.
    model->insertMails(records(MailboxId::Sent, range(2, 250, 0)), MailboxId::Sent, 1);
    QVERIFY(ran);
    QVERIFY(heldBack);
    QCOMPARE(modelRows(*model, MailboxId::Sent), sent);
    QCOMPARE(modelRows(*model, MailboxId::Failed), failed);
    // Whatever ran in between, each counter must match the unread rows shown.
    for (const uint idMbox : {uint(MailboxId::Sent), uint(MailboxId::Failed)})
        QCOMPARE(model->unseenCount(model->mailboxIndex(idMbox)), unreadRows(*model, idMbox));
    QTRY_VERIFY(model->isCacheIdle());
    QCOMPARE(cacheRows(file, MailboxId::Sent), sent);
    QCOMPARE(cacheRows(file, MailboxId::Failed), failed);
}

// Each caller reads newMailCount right after its own call returns.
void SyncInsertTest::nestedNewMailCounts()
{
    load(MailboxId::Inbox, QString());
    const int recent = ImapFlag::Recent;
    int nestedInbox = -1;
    int nestedSent = -1;
    duringInsertion([&] {
        // Both nested reads are 0: folder 3 mails are never counted as new, and the INBOX call is
        // held back behind the running one.
        model->insertMails(records(MailboxId::Sent, {{1, recent}}), MailboxId::Sent, -1);
        nestedSent = model->newMailCount();
        model->insertMails(records(MailboxId::Inbox, {{300, recent}, {301, 0}}), MailboxId::Inbox, -1);
        nestedInbox = model->newMailCount();
    });
    // 150 Recent rows go in as blocks of 100 and 50, leaving room for the nested calls between
    // them.
    model->insertMails(records(MailboxId::Inbox, range(1, 150, recent)), MailboxId::Inbox, -1);
    QCOMPARE(nestedSent, 0);
    QCOMPARE(nestedInbox, 0);
    // The held-back INBOX mails went in during this call and count for it.
    QCOMPARE(model->newMailCount(), 151);
    // Three sub-folder rows, 150 rows from the outer call, and 300 and 301 from the held-back one.
    QCOMPARE(model->rowCount(model->mailboxIndex(MailboxId::Inbox)), 3 + 152);
}

// Marks and removals of rows whose store has not reached the cache yet end in the cache.
void SyncInsertTest::cacheWritesWhileStoresPending()
{
    load(MailboxId::Failed, QString());
    model->insertMails(records(MailboxId::Failed, range(1, 3000, 0)), MailboxId::Failed, -1);
    model->insertMails(records(MailboxId::Failed, range(3001, 3003, 0)), MailboxId::Failed, -1);
    // The marks and the removal hit rows whose stores are still queued: 2 in the first store, 3002
    // in the second.
    model->setSeen(rowOf(*model, MailboxId::Failed, 2));
    model->setSeen(rowOf(*model, MailboxId::Failed, 3002));
    model->removeMail(rowOf(*model, MailboxId::Failed, 3));
    // The server's view matches the user's changes, drops 3001 and changes 3003; 3003 − 2 = 3001
    // entries must end in the model, the cache and the fax table alike.
    QMap2 server = range(1, 3003, 0);
    server.remove(3001);
    server.remove(3);
    server.insert(2, ImapFlag::Seen);
    server.insert(3002, ImapFlag::Seen);
    server.insert(3003, ImapFlag::Seen | ImapFlag::Deleted);
    uint lastUid = 0;
    int newCount = 0;
    int insertPos = 0;
    QVERIFY(model->syncFlags(server, MailboxId::Failed, lastUid, newCount, insertPos));
    QCOMPARE(modelRows(*model, MailboxId::Failed), formatRows(server));
    QTRY_VERIFY(model->isCacheIdle());
    QCOMPARE(cacheRows(file, MailboxId::Failed), formatRows(server));
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=4")),
             QStringList{QString::number(server.size())});
}

// main is generated here; the slots defined below are declared in the class, so QtTest still finds
// and runs them.
QTEST_GUILESS_MAIN(SyncInsertTest)

// The user's mark on a row goes into the cache between two transactions of a large store,
// not once the whole store is done: the window waits for it.
void SyncInsertTest::cacheWriteDuringALargeStore()
{
    load(MailboxId::Failed, QString());
    const uint rows = 40000;
    model->insertMails(records(MailboxId::Failed, range(1, rows, 0)), MailboxId::Failed, -1);
    // Waits until a first transaction has committed, so the mark below lands while the store is
    // still writing, as isStoring then confirms.
    QTRY_VERIFY(CacheFixture::rows(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=4")).value(0).toUInt() > 0);
    model->setSeen(rowOf(*model, MailboxId::Failed, rows));
    QVERIFY(model->isStoring());
    QTRY_VERIFY(model->isCacheIdle());
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT flags FROM mails WHERE idMbox=4 AND uid=%1").arg(rows)),
             QStringList{QString::number(ImapFlag::Seen)});
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=4")),
             QStringList{QString::number(rows)});
}

// A full disk rolls the store back while the rows are shown already: once there is room
// again, they reach the cache without another fetch.
void SyncInsertTest::rowsOfARolledBackStoreComeBack()
{
    load(MailboxId::Sent, QStringLiteral("1:8"));
    QMap2 fetched;
    // 800 fetched rows, UIDs 2 through 801.
    for (uint uid = 2; uid <= 801; ++uid)
        fetched.insert(uid, 8);
    const QString all = QStringLiteral("1:8 ") + formatRows(fetched);

    // No file of this process may grow: writes beyond its size fail as on a full disk.
    rlimit unlimited;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process;
    // the old handler is kept for restoring.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = unlimited;
    // The limit is the file's present size, so any growth of the file fails.
    full.rlim_cur = rlim_t(QFileInfo(file).size());
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
    model->insertMails(records(MailboxId::Sent, fetched), MailboxId::Sent, -1);
    // Waits until the store has failed and a retry is scheduled.
    QTRY_VERIFY_WITH_TIMEOUT(model->isStoreRetryPending(), 15000);
    // Read while the limit still holds: only the seeded row is in the cache.
    const QString duringFull = cacheRows(file, MailboxId::Sent);
    // Limit and handler are restored before any comparison, so a failing check cannot leave the
    // process unable to write.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(duringFull, QStringLiteral("1:8"));
    QCOMPARE(modelRows(*model, MailboxId::Sent), all);
    // The retry has not run yet: the fetched rows exist only in the model.
    QVERIFY(!model->isCacheIdle());
    // Once writes succeed again the retry stores all 801 rows without another insertMails.
    QTRY_COMPARE_WITH_TIMEOUT(cacheRows(file, MailboxId::Sent), all, 15000);
    QTRY_VERIFY(model->isCacheIdle());
}

#include "sync_insert.moc"
