/*
 * Checks what constructing a MailboxThread does to the cache files left by earlier starts. The
 * fixture scripts give no file, a params table with no version row, and versions 1, 2 and 3. start
 * opens faxDb on the file, creates and destroys one worker, closes faxDb and dumps the file
 * through the fixture's own connection. rebuiltOrUpgraded checks the version row, the folder rows,
 * the column order of mails and fax and the rows kept. It also checks that a second start leaves
 * the dump exactly as the first did. keptAsItIs checks that versions 2 and 3 dump the same before
 * the first start and after each of two starts.
 */
#include "cache_fixture.h"

#include "MailboxThread.h"

#include <QTemporaryDir>
#include <QTest>

// The schema step of the cache worker's constructor, over caches left by earlier starts.
class CacheSchemaTest : public QObject
{
    Q_OBJECT

private slots:
    void rebuiltOrUpgraded_data();
    void rebuiltOrUpgraded();
    void keptAsItIs_data();
    void keptAsItIs();

private:
    // Runs the schema step the way a start of the client does, and returns the dump after.
    static QStringList start(const QString &file);
};

QStringList CacheSchemaTest::start(const QString &file)
{
    CacheFixture::openFaxDb(file);
    {
        // The worker exists only in this block, so its constructor's work on the file is done and
        // the worker is gone before faxDb is closed and the file is dumped.
        MailboxThread worker;
    }
    CacheFixture::closeFaxDb();
    return CacheFixture::dump(file);
}

// The four folder rows expected in a created or rebuilt cache: INBOX has no parent and is the
// parent (id 1) of the other three, and every uidValidity is NULL.
static const QStringList freshFolders = {
    QStringLiteral("1|NULL|INBOX|NULL"),
    QStringLiteral("2|1|INBOX.InQueue|NULL"),
    QStringLiteral("3|1|INBOX.Sent|NULL"),
    QStringLiteral("4|1|INBOX.Failed|NULL"),
};

void CacheSchemaTest::rebuiltOrUpgraded_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("mails");
    QTest::addColumn<QStringList>("fax");

    // A null script makes build return without creating a file, so the worker starts from nothing.
    QTest::newRow("no cache file: every table created") << QString() << freshFolders << QStringList() << QStringList();
    QTest::newRow("params without version row: rebuilt empty")
        << QStringLiteral("cache-noversion.sql") << freshFolders << QStringList() << QStringList();
    // An upgrade from version 1 keeps every folder's uidValidity, including 4294967295, the
    // largest 32-bit unsigned value. It also keeps the mails and fax rows, and the new
    // dateSchedule column is appended as NULL.
    QTest::newRow("version 1: dateSchedule added, rows kept")
        << QStringLiteral("cache-v1.sql")
        << QStringList{QStringLiteral("1|NULL|INBOX|1111"), QStringLiteral("2|1|INBOX.InQueue|2222"),
                       QStringLiteral("3|1|INBOX.Sent|3333"), QStringLiteral("4|1|INBOX.Failed|4294967295")}
        << QStringList{QStringLiteral("1|7|Dupont|8|0140000000|NULL|2023-11-02T09:15:00|NULL"),
                       QStringLiteral("3|12|devis.pdf|8|0033140000000|0033150000000|2023-11-03T10:00:00|NULL")}
        << QStringList{QStringLiteral("3|12|5001|2|standard|NULL|NULL")};
}

void CacheSchemaTest::rebuiltOrUpgraded()
{
    QFETCH(QString, script);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, mails);
    QFETCH(QStringList, fax);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral(".plimsa.db"));
    CacheFixture::build(file, script);
    const QStringList afterFirst = start(file);

    // Checked for every row, so the version is set to "2" even where the version row was missing.
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT value FROM params")), QStringList{QStringLiteral("2")});
    // The version row must be the only params row left.
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT key FROM params")), QStringList{QStringLiteral("version")});
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT idMbox, parentMbox, mailboxName, uidValidity "
                                                     "FROM mailbox ORDER BY idMbox")),
             folders);
    // group_concat lists names in table order, so this checks the column order as well and shows
    // that dateSchedule comes last.
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('mails')")),
             QStringList{QStringLiteral("idMbox,uid,subject,flags,sender,recipient,date,dateSchedule")});
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('fax')")),
             QStringList{QStringLiteral("idMbox,uid,jobid,pages,quality,errCode,errMsg")});
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT * FROM mails ORDER BY idMbox, uid")), mails);
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT * FROM fax ORDER BY idMbox, uid")), fax);

    // A second start must give the same dump as the first.
    QCOMPARE(start(file), afterFirst);
}

void CacheSchemaTest::keptAsItIs_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("version 2") << QStringLiteral("cache-v2.sql");
    QTest::newRow("version 3: nothing dropped, altered or created") << QStringLiteral("cache-v3.sql");
}

void CacheSchemaTest::keptAsItIs()
{
    QFETCH(QString, script);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral(".plimsa.db"));
    CacheFixture::build(file, script);
    const QStringList before = CacheFixture::dump(file);
    // Makes sure the fixture produced tables, since two empty dumps would compare equal without
    // testing anything.
    QVERIFY(!before.isEmpty());

    QCOMPARE(start(file), before);
    // A second start must not change the file either.
    QCOMPARE(start(file), before);
}

QTEST_GUILESS_MAIN(CacheSchemaTest)
#include "cache_schema.moc"
