/*
 * Drives the worker's StoreHeaders request and the model's store queue against a temporary cache.
 * init gives each test a fresh directory with faxDb open on ".plimsa.db", and cleanup closes faxDb
 * before deleting the directory. Headers are QMap1 maps from UID to MailHeaders, built by record
 * and failedFax and passed in with storeParams. Results are read back over the fixture's separate
 * connection. Because the worker answers from its own thread, the tests wait for its idle state
 * through answered instead of relying on a signal spy alone. The cases cover the rows written, the
 * busy state while another writer holds the file, destruction in the middle of a store, the UID
 * validity gate, stores that other connections can watch grow, and queued stores dropped after a
 * validity change.
 */
#include "cache_fixture.h"

#include "MailHeaders.h"
#include "MailboxModel.h"
#include "MailboxThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>


namespace {

// Each field name is converted from Latin-1 into a MailHeaders key, in the order given.
MailHeaders record(std::initializer_list<std::pair<const char *, QVariant>> fields)
{
    MailHeaders mail;
    for (const auto &field : fields)
        mail.insert(QString::fromLatin1(field.first), field.second);
    return mail;
}

// n changes every field that varies. For n = 7, "to" is "0033150000007", the job id is 100007, the
// subject is "doc7.pdf" and the date is 7 seconds after 2024-01-01 00:00. The error header "12" is
// what destroyDuringStore counts as errCode '12'.
MailHeaders failedFax(int n)
{
    return record({{"flags", 0},
                   {"from", QStringLiteral("0033140000000")},
                   {"to", QStringLiteral("00331500%1").arg(n, 5, 10, QLatin1Char('0'))},
                   {"subject", QStringLiteral("doc%1.pdf").arg(n)},
                   {"date", QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(n)},
                   {"x-brenk-fax-jobid", QString::number(100000 + n)},
                   {"x-brenk-fax-pages", QStringLiteral("2")},
                   {"x-brenk-fax-quality", QStringLiteral("standard")},
                   {"x-brenk-fax-error", QStringLiteral("12")},
                   {"x-brenk-fax-status", QStringLiteral("Numéro occupé")}});
}

// The UIDs run from 1 to count, so count 0 gives an empty map.
QMap1 failedFaxes(int count)
{
    QMap1 headers;
    for (int n = 1; n <= count; ++n)
        headers.insert(uint(n), failedFax(n));
    return headers;
}

// The parameters of every StoreHeaders request here; uidValidityGate adds a "uidValidity" key to
// them.
QHash<QString, QVariant> storeParams(const QVariant &headers, uint idMbox)
{
    return {{QStringLiteral("headers"), headers}, {QStringLiteral("idMbox"), idMbox}};
}

// Reads the first column of the first row. With no row, value(0) gives an empty string, and toInt
// turns that into 0.
int count(const QString &file, const QString &sql)
{
    return CacheFixture::rows(file, sql).value(0).toInt();
}

// The worker answers from its own thread, often before a spy's wait() would begin: what is
// waited on is its idle state, which it sets together with the answer under its lock.
bool answered(const MailboxThread &worker)
{
    // Polls for up to 30 seconds and processes events meanwhile; it returns false on timeout, so
    // QVERIFY fails instead of hanging.
    return QTest::qWaitFor([&worker] { return worker.isIdle(); }, 30000);
}

// The store queue and the UID validity hooks that synchronisation builds on.
class CacheHooks : public MailboxModel
{
public:
    using MailboxModel::cachedUidValidity;
    using MailboxModel::queueStore;
    using MailboxModel::resetFolderCache;
};

} // namespace

class CacheStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void busyFromHandOverToDone();
    void destroyDuringStore_data();
    void destroyDuringStore();
    void uidValidityGate_data();
    void uidValidityGate();
    void largeStoreShowsItsRowsAsItGoes();
    void changedValidityDropsQueuedStores();

private:
    // Held through a pointer so that init makes a new directory for each test and cleanup deletes
    // it only after faxDb is closed.
    std::unique_ptr<QTemporaryDir> dir;
    QString file;
};

void CacheStoreTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    file = dir->filePath(QStringLiteral(".plimsa.db"));
    // Every test starts with faxDb open on a file that does not exist yet.
    CacheFixture::openFaxDb(file);
}

void CacheStoreTest::cleanup()
{
    // Closes faxDb before the directory and its file are removed.
    CacheFixture::closeFaxDb();
    dir.reset();
}

void CacheStoreTest::roundTrip_data()
{
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<QString>("cached");
    QTest::addColumn<QVariant>("headers");
    QTest::addColumn<QStringList>("mails");
    QTest::addColumn<QStringList>("fax");

    // The 678 ms are expected to be dropped: the stored text is "2024-03-05T14:07:09".
    const QDateTime withMilliseconds(QDate(2024, 3, 5), QTime(14, 7, 9, 678));
    // Folder 1 stores a NULL recipient even when "to" is given, and it writes no fax row despite a
    // pages header. A UID above 2^31 (4000000000) is stored unchanged, and an invalid QDateTime
    // becomes a NULL date.
    QTest::newRow("folder 1: recipient NULL, no fax rows, dates to the second")
        << 1u << QString()
        << QVariant::fromValue(QMap1{
               {11u, record({{"flags", 8}, {"from", QStringLiteral("0140000011")}, {"to", QStringLiteral("0033150000000")},
                             {"subject", QStringLiteral("Martin")}, {"date", withMilliseconds},
                             {"x-brenk-fax-pages", QStringLiteral("3")}})},
               {4000000000u, record({{"flags", 0}, {"from", QStringLiteral("0140000012")},
                                     {"subject", QStringLiteral("Bernard")}, {"date", QDateTime()}})},
           })
        << QStringList{QStringLiteral("1|11|Martin|8|0140000011|NULL|2024-03-05T14:07:09|NULL"),
                       QStringLiteral("1|4000000000|Bernard|0|0140000012|NULL|NULL|NULL")}
        << QStringList();

    // With no x-brenk-fax-error header, errCode is NULL, while the status text still goes to
    // errMsg.
    QTest::newRow("folder 4 without an error header: errCode NULL")
        << 4u << QString()
        << QVariant::fromValue(QMap1{
               {3u, record({{"flags", 0}, {"from", QStringLiteral("0033140000000")}, {"to", QStringLiteral("0033150000003")},
                            {"subject", QStringLiteral("relance.pdf")}, {"date", withMilliseconds},
                            {"x-brenk-fax-jobid", QStringLiteral("7003")}, {"x-brenk-fax-pages", QStringLiteral("2")},
                            {"x-brenk-fax-quality", QStringLiteral("fine")},
                            {"x-brenk-fax-status", QStringLiteral("Numéro occupé")}})},
           })
        << QStringList{QStringLiteral("4|3|relance.pdf|0|0033140000000|0033150000003|2024-03-05T14:07:09|NULL")}
        << QStringList{QStringLiteral("4|3|7003|2|fine|NULL|Numéro occupé")};

    // The schedule header goes into dateSchedule, and a fax row is written holding only the job
    // id, with NULL for the rest.
    QTest::newRow("folder 2: deferred send stored as received")
        << 2u << QString()
        << QVariant::fromValue(QMap1{
               {5u, record({{"flags", 8}, {"from", QStringLiteral("0033140000000")}, {"to", QStringLiteral("0033150000005")},
                            {"subject", QStringLiteral("offre.pdf")}, {"date", withMilliseconds},
                            {"x-brenk-fax-date-schedule", QStringLiteral("2024-03-06T08:00:00")},
                            {"x-brenk-fax-jobid", QStringLiteral("7005")}})},
           })
        << QStringList{QStringLiteral("2|5|offre.pdf|8|0033140000000|0033150000005|2024-03-05T14:07:09|2024-03-06T08:00:00")}
        << QStringList{QStringLiteral("2|5|7005|NULL|NULL|NULL|NULL")};

    // UID 2 is already cached, so its mails and fax rows keep their old values, and the new
    // headers for UID 2 are ignored. UIDs 1 and 3 are inserted, with NULL for every header not
    // given.
    QTest::newRow("folder 3: a UID already cached keeps its row")
        << 3u
        << QStringLiteral("INSERT INTO mails VALUES(3, 2, 'old.pdf', 8, 'a', 'b', '2020-01-01T00:00:00', NULL);"
                          "INSERT INTO fax VALUES(3, 2, 1, 1, 'fine', NULL, NULL)")
        << QVariant::fromValue(QMap1{
               {1u, record({{"flags", 8}, {"subject", QStringLiteral("one.pdf")}, {"x-brenk-fax-pages", QStringLiteral("1")}})},
               {2u, record({{"flags", 0}, {"subject", QStringLiteral("new.pdf")}, {"x-brenk-fax-pages", QStringLiteral("9")}})},
               {3u, record({{"flags", 8}, {"subject", QStringLiteral("three.pdf")}, {"x-brenk-fax-pages", QStringLiteral("3")}})},
           })
        << QStringList{QStringLiteral("3|1|one.pdf|8|NULL|NULL|NULL|NULL"),
                       QStringLiteral("3|2|old.pdf|8|a|b|2020-01-01T00:00:00|NULL"),
                       QStringLiteral("3|3|three.pdf|8|NULL|NULL|NULL|NULL")}
        << QStringList{QStringLiteral("3|1|NULL|1|NULL|NULL|NULL"), QStringLiteral("3|2|1|1|fine|NULL|NULL"),
                       QStringLiteral("3|3|NULL|3|NULL|NULL|NULL")};

    // An empty map and a non-map value both still get one answer (checked in roundTrip), but no
    // row is written.
    QTest::newRow("empty headers: nothing stored") << 4u << QString() << QVariant::fromValue(QMap1()) << QStringList()
                                                   << QStringList();
    QTest::newRow("headers of another type: nothing stored")
        << 4u << QString() << QVariant(QStringLiteral("not a map")) << QStringList() << QStringList();
}

// The worker alone writes: faxDb is gone before the store, and a second connection reads.
void CacheStoreTest::roundTrip()
{
    QFETCH(uint, idMbox);
    QFETCH(QString, cached);
    QFETCH(QVariant, headers);
    QFETCH(QStringList, mails);
    QFETCH(QStringList, fax);

    // The worker is built while faxDb is open; closing it next leaves the worker as the only
    // writer.
    MailboxThread worker;
    CacheFixture::closeFaxDb();
    // Splits on every ';', so a cached statement must not contain ';' inside a string. rows() runs
    // any SQL, and its result is ignored here.
    for (const QString &statement : cached.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        CacheFixture::rows(file, statement);
    QVERIFY(worker.isIdle());

    QSignalSpy done(&worker, &MailboxThread::requestDone);
    worker.doRequest(MailboxThread::StoreHeaders, storeParams(headers, idMbox));
    QVERIFY(answered(worker));
    QCOMPARE(done.count(), 1);
    // The answer carries an empty value first and the request's method name second.
    QCOMPARE(done.at(0).at(0), QVariant());
    QCOMPARE(done.at(0).at(1).value<MailboxThread::MethodName>(), MailboxThread::StoreHeaders);

    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT * FROM mails ORDER BY idMbox, uid")), mails);
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT * FROM fax ORDER BY idMbox, uid")), fax);
    // Reopened so that cleanup finds faxDb as init left it.
    CacheFixture::openFaxDb(file);
}

// Held by another writer, the cache keeps the store from finishing: the worker counts as
// busy from the hand-over on, and only its answer makes it idle again.
void CacheStoreTest::busyFromHandOverToDone()
{
    MailboxThread worker;
    QSignalSpy done(&worker, &MailboxThread::requestDone);
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherWriter"));
        writer.setDatabaseName(file);
        QVERIFY(writer.open());
        QSqlQuery lock(writer);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so the worker's store cannot commit
        // until the rollback.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        worker.doRequest(MailboxThread::StoreHeaders, storeParams(QVariant::fromValue(failedFaxes(3)), 4));
        // The worker counts as busy as soon as doRequest returns, before any write has gone
        // through.
        QVERIFY(!worker.isIdle());
        QVERIFY(done.isEmpty());
        // Releasing the lock lets the store finish. The three rows expected below show that the
        // worker waits for the lock instead of giving up the store.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    // Removed only after the block has destroyed the query and the handle that use this
    // connection.
    QSqlDatabase::removeDatabase(QStringLiteral("otherWriter"));
    QVERIFY(answered(worker));
    QCOMPARE(done.count(), 1);
    QVERIFY(worker.lastRequestStored());
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=4")), 3);
}

void CacheStoreTest::destroyDuringStore_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("destroyed right after the hand-over") << 0;
    QTest::newRow("destroyed while storing") << 5;
}

void CacheStoreTest::destroyDuringStore()
{
    QFETCH(int, delayMs);
    {
        MailboxThread worker;
        // 5000 faxes, so that the worker is still storing when it is destroyed. With delay 0 it is
        // destroyed straight after the hand-over, and with 5 ms it is destroyed in the middle of
        // the store.
        worker.doRequest(MailboxThread::StoreHeaders, storeParams(QVariant::fromValue(failedFaxes(5000)), 4));
        if (delayMs)
            QThread::msleep(ulong(delayMs));
    }
    // All 5000 rows are expected in both tables, so destroying the worker lets the handed-over
    // store finish rather than cutting it short.
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=4")), 5000);
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=4 AND errCode='12'")), 5000);
}

void CacheStoreTest::uidValidityGate_data()
{
    QTest::addColumn<QVariant>("cached");
    QTest::addColumn<QVariant>("requested");
    QTest::addColumn<bool>("stored");

    // With no validity in the request, nothing is compared and the rows are stored whatever the
    // folder holds.
    QTest::newRow("no validity in the request") << QVariant(5) << QVariant() << true;
    // A requested 0 matches a NULL cached validity, and the rows are stored.
    QTest::newRow("never selected, fetched with none") << QVariant() << QVariant(0u) << true;
    QTest::newRow("unchanged validity") << QVariant(5) << QVariant(5u) << true;
    // The cached value is bound as a 64-bit integer and the requested one is an unsigned int, so
    // the match must hold over the full unsigned range.
    QTest::newRow("largest unsigned validity") << QVariant(4294967295LL) << QVariant(4294967295u) << true;
    QTest::newRow("validity changed since the fetch") << QVariant(6) << QVariant(5u) << false;
    // A requested 0 no longer matches once the folder has a validity (7 here), and nothing is
    // stored.
    QTest::newRow("first selection came after the fetch") << QVariant(7) << QVariant(0u) << false;
    // A NULL cached validity does not match a nonzero request (7 here), and nothing is stored.
    QTest::newRow("folder reset after the fetch") << QVariant() << QVariant(7u) << false;
}

void CacheStoreTest::uidValidityGate()
{
    QFETCH(QVariant, cached);
    QFETCH(QVariant, requested);
    QFETCH(bool, stored);

    MailboxThread worker;
    QSqlQuery update(QSqlDatabase::database(QStringLiteral("faxDb")));
    update.prepare(QStringLiteral("UPDATE mailbox SET uidValidity=:v WHERE idMbox=3"));
    // An invalid cached value is bound as a typed null, so uidValidity becomes NULL.
    update.bindValue(QStringLiteral(":v"), cached.isValid() ? cached : QVariant(QVariant::LongLong));
    QVERIFY(update.exec());

    QHash<QString, QVariant> params = storeParams(QVariant::fromValue(failedFaxes(3)), 3);
    if (requested.isValid())
        params.insert(QStringLiteral("uidValidity"), requested);
    worker.doRequest(MailboxThread::StoreHeaders, params);
    QVERIFY(answered(worker));
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=3")), stored ? 3 : 0);
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=3")), stored ? 3 : 0);
}

// A folder's worth of rows goes in by parts: other connections (the GUI thread's) see them
// arrive, rather than wait for one transaction that locks the file once it outgrows
// SQLite's page cache.
void CacheStoreTest::largeStoreShowsItsRowsAsItGoes()
{
    const int rows = 20000;
    MailboxThread worker;
    QSignalSpy done(&worker, &MailboxThread::requestDone);
    worker.doRequest(MailboxThread::StoreHeaders, storeParams(QVariant::fromValue(failedFaxes(rows)), 4));
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("faxDb")));
    bool partSeen = false;
    QDeadlineTimer guard(120000);
    while (done.isEmpty() && !guard.hasExpired()) {
        if (query.exec(QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=4")) && query.next()) {
            const int stored = query.value(0).toInt();
            partSeen = partSeen || (stored > 0 && stored < rows);
        }
        // finish() resets the statement, so this reader holds no SQLite read lock between polls
        // that could stand in the worker's way.
        query.finish();
        // Lets the spy receive the worker's queued signal, which the loop condition checks.
        QCoreApplication::processEvents();
    }
    QVERIFY2(!done.isEmpty(), "the store did not end");
    QVERIFY(partSeen);
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=4")), rows);
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=4")), rows);
}

// A changed UID validity drops the folder's queued stores and keeps a store already handed
// over from writing old UIDs back; other folders' stores go on in order.
void CacheStoreTest::changedValidityDropsQueuedStores()
{
    CacheHooks model;
    // A fresh cache has a NULL uidValidity for folder 3, which reads back as 0.
    QCOMPARE(model.cachedUidValidity(3), 0u);
    model.queueStore(failedFaxes(3000), 3);
    model.queueStore(failedFaxes(10), 3);
    model.queueStore(failedFaxes(20), 4);
    // Resets folder 3 after three stores are queued. Even the 3000-row store, which may already be
    // handed over, must leave no folder 3 rows.
    model.resetFolderCache(3, 4000000000u);
    QCOMPARE(model.cachedUidValidity(3), 4000000000u);

    // Waits up to 30 seconds for folder 4's store, queued after folder 3's; once it lands, the
    // folder 3 stores ahead of it have either been dropped or finished.
    QTRY_COMPARE_WITH_TIMEOUT(count(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=4")), 20, 30000);
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=3")), 0);
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=3")), 0);

    // A store queued after the reset is stored normally, so the reset does not block later stores
    // for the folder.
    model.queueStore(failedFaxes(5), 3);
    QTRY_COMPARE_WITH_TIMEOUT(count(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=3")), 5, 30000);
    QCOMPARE(count(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=3")), 5);
}

QTEST_GUILESS_MAIN(CacheStoreTest)
#include "cache_store.moc"
