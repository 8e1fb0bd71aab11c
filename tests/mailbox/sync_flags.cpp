/*
 * Drives SyncModel against a cache database seeded in a fresh temporary directory for every data
 * row, and checks the model's rows, its unseen counters, its countChanged and unseenChanged
 * signals and the cache file after each call. Each test seeds the file with seedCache, opens it
 * with openFaxDb and only then builds the model, whose rows come from that cache. The tables
 * describe a folder as a space-separated list of uid:flags entries. parseRows turns such a list
 * into a map, and modelRows and cacheRows print rows back in the same form, so one string compares
 * expectation, model and cache. cleanup tears everything down in reverse order.
 */
#include "cache_fixture.h"
#include "sync_support.h"

#include "ImapFlag.h"
#include "MailboxId.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace SyncSupport;

// Merging the server's flags into a folder, dropping a folder whose UID validity changed,
// and the user's marks, each seen in the rows, the counters, the signals and the cache.
class SyncFlagsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void syncFlags_data();
    void syncFlags();
    void checkUidValidity_data();
    void checkUidValidity();
    void flagOperations_data();
    void flagOperations();

private:
    // Seeds folder idMbox with the cached rows and builds the model over them; the file must be
    // seeded and opened first, since the model's rows come from it.
    void load(uint idMbox, const QString &cached);

    // Recreated by init for every data row, so no row sees the cache file or the model of the row
    // before it.
    std::unique_ptr<QTemporaryDir> dir;
    QString file;
    std::unique_ptr<SyncModel> model;
};

// QtTest calls init before every data row, so each row starts in an empty directory with a path to
// a file that does not exist yet.
void SyncFlagsTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    file = dir->filePath(QStringLiteral(".plimsa.db"));
}

// Order matters: the model goes before the database it reads is closed, and the database is closed
// before its directory is deleted.
void SyncFlagsTest::cleanup()
{
    model.reset();
    CacheFixture::closeFaxDb();
    dir.reset();
}

void SyncFlagsTest::load(uint idMbox, const QString &cached)
{
    seedCache(file, idMbox, parseRows(cached));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<SyncModel>();
}

void SyncFlagsTest::syncFlags_data()
{
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<QString>("cached");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("rows");
    // lastUid, newCount and insertPos are syncFlags' outputs: the UID of the row just before the
    // first run of UIDs missing from the model (or of the last row when no run exists, 0 when no
    // row precedes), the length of that run, and where its rows go, with -1 for no run.
    QTest::addColumn<uint>("lastUid");
    QTest::addColumn<int>("newCount");
    QTest::addColumn<int>("insertPos");
    QTest::addColumn<bool>("countSignal");
    QTest::addColumn<bool>("unseenSignal");

    QTest::newRow("same UIDs and flags: nothing changes")
        << 3u << "1:8 2:8 3:0" << "1:8 2:8 3:0" << "1:8 2:8 3:0" << 3u << 0 << -1 << false << false;
    // Worked: 3 and 5 are gone from the server, while 6 and 7 lie above the last kept row 4, so
    // lastUid is 4 and newCount 0, leaving them to a fetch of everything after UID 4.
    QTest::newRow("rows 3 and 5 vanish, 6 and 7 left to the fetch after lastUid")
        << 3u << "1:8 2:8 3:8 4:8 5:0" << "1:8 2:8 4:8 6:0 7:0" << "1:8 2:8 4:8" << 4u << 0 << -1 << true << true;
    QTest::newRow("missing UID in front of the first row")
        << 3u << "10:8 20:8" << "5:0 10:8 20:8" << "10:8 20:8" << 0u << 1 << 0 << false << false;
    QTest::newRow("INBOX: missing UID after the three sub-folder rows")
        << 1u << "10:8 20:8" << "5:0 10:8 20:8" << "10:8 20:8" << 0u << 1 << 3 << false << false;
    // Worked: cached 1 and 4 with server 1 to 5 leaves 2 and 3 missing before row 4, so newCount
    // is 2, insertPos 1 (after row 1) and lastUid 1; UID 5 lies above every row and is not
    // counted.
    QTest::newRow("gap after the first row, counting stops at the next match")
        << 3u << "1:8 4:8" << "1:8 2:0 3:0 4:8 5:0" << "1:8 4:8" << 1u << 2 << 1 << false << false;
    QTest::newRow("only the first missing run is counted")
        << 3u << "2:8 4:8 6:8" << "1:0 2:8 3:0 4:8 5:0 6:8" << "2:8 4:8 6:8" << 0u << 1 << 0 << false << false;
    // Row 3 is removed first, so 5 and 7 go in at position 0 in front of row 10, not at position
    // 1.
    QTest::newRow("vanished row before the missing ones: position after its removal")
        << 3u << "3:8 10:8" << "5:0 7:0 10:8" << "10:8" << 0u << 2 << 0 << true << false;
    // The same case in INBOX: the position is shifted by the three sub-folder rows, from 0 to 3.
    QTest::newRow("INBOX: vanished row before the missing ones")
        << 1u << "3:0 10:8" << "5:0 7:0 10:8" << "10:8" << 0u << 2 << 3 << true << true;
    QTest::newRow("two vanished rows, the row behind the last server UID stays this time")
        << 3u << "3:8 10:8 30:8" << "5:0 20:0" << "30:8" << 0u << 2 << 0 << true << false;
    QTest::newRow("server UIDs above every row are not counted")
        << 4u << "1:8" << "1:8 2:0 3:0" << "1:8" << 1u << 0 << -1 << false << false;
    QTest::newRow("server sets Seen: flags become the server's")
        << 3u << "1:0 2:8" << "1:9 2:8" << "1:9 2:8" << 2u << 0 << -1 << false << true;
    QTest::newRow("server clears Seen")
        << 2u << "1:8" << "1:0" << "1:0" << 1u << 0 << -1 << false << true;
    QTest::newRow("server clears Deleted: no unseen signal")
        << 4u << "1:10" << "1:8" << "1:8" << 1u << 0 << -1 << false << false;
    QTest::newRow("server sets Deleted and Seen at once")
        << 4u << "1:0" << "1:10" << "1:10" << 1u << 0 << -1 << false << true;
    QTest::newRow("Answered and Recent only: row left as it is")
        << 3u << "1:8 2:0" << "1:13 2:5" << "1:8 2:0" << 2u << 0 << -1 << false << false;
    // With no server UIDs every mail row is removed, and both signals fire once for the folder.
    QTest::newRow("empty server list: every mail row of folder 4 goes")
        << 4u << "1:0 2:8 3:0" << "" << "" << 0u << 0 << -1 << true << true;
    // Only INBOX's mail rows go; its three sub-folder rows stay, which the rowCount check in
    // syncFlags confirms.
    QTest::newRow("empty server list: INBOX keeps its sub-folder rows")
        << 1u << "1:8 2:8" << "" << "" << 0u << 0 << -1 << true << false;
    QTest::newRow("empty server list, folder without rows: nothing")
        << 3u << "" << "" << "" << 0u << 0 << -1 << false << false;
    QTest::newRow("empty folder, server has mails: all left to the fetch")
        << 1u << "" << "1:0 2:0" << "" << 0u << 0 << -1 << false << false;
    // UIDs past 2147483647 must order above smaller ones: 2147483648 vanishes and 2147483649 is
    // missing in front of 4294967295, so it goes at position 0 with lastUid 0.
    QTest::newRow("largest UIDs compare unsigned")
        << 3u << "2147483648:8 4294967295:8" << "2147483649:0 4294967295:8" << "4294967295:8" << 0u << 1 << 0 << true
        << false;
}

void SyncFlagsTest::syncFlags()
{
    QFETCH(uint, idMbox);
    QFETCH(QString, cached);
    QFETCH(QString, server);
    QFETCH(QString, rows);
    QFETCH(uint, lastUid);
    QFETCH(int, newCount);
    QFETCH(int, insertPos);
    QFETCH(bool, countSignal);
    QFETCH(bool, unseenSignal);

    load(idMbox, cached);
    // The tester fails the test as soon as the model emits a change that breaks
    // QAbstractItemModel's rules, such as a removal announced with wrong bounds.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QStringList cacheBefore = CacheFixture::dump(file);
    QSignalSpy counts(model.get(), &MailboxModel::countChanged);
    QSignalSpy unseen(model.get(), &MailboxModel::unseenChanged);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

    // The outputs start at 99, a value no row expects, so an output that syncFlags leaves unset
    // fails its comparison.
    uint outLastUid = 99;
    int outNewCount = 99;
    int outInsertPos = 99;
    QVERIFY(model->syncFlags(parseRows(server), idMbox, outLastUid, outNewCount, outInsertPos));

    QCOMPARE(outLastUid, lastUid);
    QCOMPARE(outNewCount, newCount);
    QCOMPARE(outInsertPos, insertPos);
    QCOMPARE(modelRows(*model, idMbox), rows);
    // The folder's counter must equal the unread rows actually shown, whatever the call removed or
    // changed.
    QCOMPARE(model->unseenCount(model->mailboxIndex(idMbox)), unreadRows(*model, idMbox));
    QCOMPARE(cacheRows(file, idMbox), rows);
    // When no row changes, the whole cache dump must equal the one taken before the call.
    if (rows == cached)
        QCOMPARE(CacheFixture::dump(file), cacheBefore);
    // No fax row of the folder may outlive its mail row after vanished rows are removed.
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=%1 AND uid NOT IN "
                                                     "(SELECT uid FROM mails WHERE idMbox=%1)")
                                          .arg(idMbox)),
             QStringList{QStringLiteral("0")});
    // INBOX's children are its mail rows plus three more; rows.count(' ') + 1 counts the uid:flags
    // entries, e.g. 2 for "10:8 20:8".
    if (idMbox == MailboxId::Inbox)
        QCOMPARE(model->rowCount(model->mailboxIndex(idMbox)) - (rows.isEmpty() ? 0 : rows.count(QLatin1Char(' ')) + 1),
                 3);

    // Each signal fires at most once per call, and every emission carries the folder's id as its
    // first argument.
    QCOMPARE(counts.count(), countSignal ? 1 : 0);
    QCOMPARE(unseen.count(), unseenSignal ? 1 : 0);
    for (const QSignalSpy *spy : {&counts, &unseen})
        for (const QList<QVariant> &arguments : *spy)
            QCOMPARE(arguments.at(0).toUInt(), idMbox);
    // One removal per run of vanished rows: never more than the runs this table holds.
    QVERIFY(removed.count() <= 2);
}

void SyncFlagsTest::checkUidValidity_data()
{
    QTest::addColumn<QString>("mailbox");
    // cachedValidity is written into the mailbox table before the model loads: an invalid QVariant
    // writes NULL, and the "unreadable" string marks the case whose table vanishes after loading.
    QTest::addColumn<QVariant>("cachedValidity");
    QTest::addColumn<uint>("serverValidity");
    QTest::addColumn<bool>("dropped");

    QTest::newRow("unchanged validity") << "INBOX.Sent" << QVariant(3333) << 3333u << false;
    QTest::newRow("changed validity") << "INBOX.Sent" << QVariant(3333) << 3334u << true;
    QTest::newRow("first selection (NULL cached)") << "INBOX.Sent" << QVariant() << 77u << true;
    QTest::newRow("largest validity kept unsigned") << "INBOX.Sent" << QVariant(4294967295LL) << 4294967295u << false;
    // A validity of 0 from the server leaves the folder as it is.
    QTest::newRow("server reported none") << "INBOX.Sent" << QVariant(3333) << 0u << false;
    // Only the mirrored folder's name triggers a drop, whatever the validity.
    QTest::newRow("folder we do not mirror") << "INBOX.Trash" << QVariant(3333) << 1u << false;
    QTest::newRow("cached validity unreadable: rows and cache kept")
        << "INBOX.Sent" << QVariant(QStringLiteral("unreadable")) << 3334u << false;
}

void SyncFlagsTest::checkUidValidity()
{
    QFETCH(QString, mailbox);
    QFETCH(QVariant, cachedValidity);
    QFETCH(uint, serverValidity);
    QFETCH(bool, dropped);

    // The unreadable case still writes 3333, so the model loads normally; the table is renamed
    // only after the model exists.
    const bool unreadable = cachedValidity == QStringLiteral("unreadable");
    seedCache(file, MailboxId::Sent, parseRows(QStringLiteral("1:0 2:8 3:0")));
    CacheFixture::rows(file, QStringLiteral("UPDATE mailbox SET uidValidity=%1 WHERE idMbox=3")
                                 .arg(unreadable ? QStringLiteral("3333")
                                                 : cachedValidity.isValid() ? cachedValidity.toString()
                                                                            : QStringLiteral("NULL")));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<SyncModel>();
    // The folder table goes once the model is loaded: every later read of it fails.
    if (unreadable)
        CacheFixture::rows(file, QStringLiteral("ALTER TABLE mailbox RENAME TO mailbox_unreadable"));
    // Two of the three seeded rows count as unseen before anything else happens.
    QCOMPARE(model->unseenCount(model->mailboxIndex(MailboxId::Sent)), 2);
    // Stores of the old UIDs, one of them queued behind the first.
    model->insertMails(records(MailboxId::Sent, parseRows(QStringLiteral("5:0 6:0"))), MailboxId::Sent, -1);
    // The two insertMails calls leave stores pending, so the check below runs while the cache is
    // still busy.
    model->insertMails(records(MailboxId::Sent, parseRows(QStringLiteral("7:0"))), MailboxId::Sent, -1);
    QSignalSpy counts(model.get(), &MailboxModel::countChanged);
    QSignalSpy unseen(model.get(), &MailboxModel::unseenChanged);

    // isCacheIdle is awaited before the checks, so both the queued stores and any drop have
    // reached the file.
    model->checkUidValidity(mailbox, serverValidity);
    QTRY_VERIFY(model->isCacheIdle());

    const QModelIndex sent = model->mailboxIndex(MailboxId::Sent);
    // Kept: the three seeded rows plus the three stored ones, five of them unseen, and no signal
    // at all.
    if (!dropped) {
        QCOMPARE(modelRows(*model, MailboxId::Sent), QStringLiteral("1:0 2:8 3:0 5:0 6:0 7:0"));
        QCOMPARE(cacheRows(file, MailboxId::Sent), QStringLiteral("1:0 2:8 3:0 5:0 6:0 7:0"));
        QCOMPARE(model->unseenCount(sent), 5);
        QCOMPARE(counts.count() + unseen.count(), 0);
        return;
    }
    // Dropped: the folder is emptied in the model and in both cache tables, one signal of each
    // kind names folder 3, and the server's validity replaces the cached one.
    QCOMPARE(model->rowCount(sent), 0);
    QCOMPARE(model->unseenCount(sent), 0);
    QCOMPARE(unseen.count(), 1);
    QCOMPARE(unseen.at(0).at(0).toUInt(), 3u);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=3")),
             QStringList{QStringLiteral("0")});
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT count(*) FROM fax WHERE idMbox=3")),
             QStringList{QStringLiteral("0")});
    QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT uidValidity FROM mailbox WHERE idMbox=3")),
             QStringList{QString::number(serverValidity)});
}

void SyncFlagsTest::flagOperations_data()
{
    // flags is the starting flags of row 2, expected its flags afterwards, unreadDelta the change
    // of the folder's unseen counter, the signal columns how often each fires, and rowRepainted
    // whether one dataChanged covers the row.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("expected"); // -1: the row is gone
    QTest::addColumn<int>("unreadDelta");
    QTest::addColumn<int>("countSignals");
    QTest::addColumn<int>("unseenSignals");
    QTest::addColumn<bool>("rowRepainted");

    QTest::newRow("setSeen on an unseen row") << "setSeen" << 0 << 8 << -1 << 0 << 1 << true;
    QTest::newRow("setSeen on a seen row: nothing") << "setSeen" << 9 << 9 << 0 << 0 << 0 << false;
    QTest::newRow("setUnseen on a seen row") << "setUnseen" << 10 << 2 << 1 << 0 << 1 << true;
    QTest::newRow("setUnseen on an unseen row: nothing") << "setUnseen" << 0 << 0 << 0 << 0 << 0 << false;
    QTest::newRow("setDeleted") << "setDeleted" << 8 << 10 << 0 << 0 << 0 << true;
    // Even when the flags do not change, setDeleted repaints the row once.
    QTest::newRow("setDeleted on a deleted row keeps it") << "setDeleted" << 2 << 2 << 0 << 0 << 0 << true;
    QTest::newRow("toggleDeleted sets") << "toggleDeleted" << 8 << 10 << 0 << 0 << 0 << true;
    QTest::newRow("toggleDeleted clears") << "toggleDeleted" << 10 << 8 << 0 << 0 << 0 << true;
    // Removing an unread row lowers the counter by one and fires both signals once; no repaint is
    // expected since the row is gone.
    QTest::newRow("removeMail of an unread deleted row") << "removeMail" << 2 << -1 << -1 << 1 << 1 << false;
    QTest::newRow("removeMail of a seen row") << "removeMail" << 8 << -1 << 0 << 1 << 0 << false;
}

void SyncFlagsTest::flagOperations()
{
    QFETCH(QString, operation);
    QFETCH(int, flags);
    QFETCH(int, expected);
    QFETCH(int, unreadDelta);
    QFETCH(int, countSignals);
    QFETCH(int, unseenSignals);
    QFETCH(bool, rowRepainted);

    // Each data row runs for INBOX and folder 4, each pass with its own cache file and model, torn
    // down at the end of the loop body because cleanup runs only once per row.
    for (const uint idMbox : {uint(MailboxId::Inbox), uint(MailboxId::Failed)}) {
        seedCache(file, idMbox, parseRows(QStringLiteral("1:8 2:%1 3:0").arg(flags)));
        CacheFixture::openFaxDb(file);
        model = std::make_unique<SyncModel>();
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex folder = model->mailboxIndex(idMbox);
        const int unreadBefore = model->unseenCount(folder);
        QSignalSpy counts(model.get(), &MailboxModel::countChanged);
        QSignalSpy unseen(model.get(), &MailboxModel::unseenChanged);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

        // The toggle passes the clicked flags cell, the actions column 0.
        const QModelIndex row = rowOf(*model, idMbox, 2, operation == QLatin1String("setUnseen") ? 1 : 0);
        QVERIFY(row.isValid());
        // With a context object in this thread and the default connection, invokeMethod runs the
        // lambda at once, so the checks below see its effect.
        QMetaObject::invokeMethod(model.get(), [&] {
            if (operation == QLatin1String("setSeen"))
                model->setSeen(row);
            else if (operation == QLatin1String("setUnseen"))
                model->setUnseen(row);
            else if (operation == QLatin1String("setDeleted"))
                model->setDeleted(row);
            else if (operation == QLatin1String("toggleDeleted"))
                model->toggleDeleted(row);
            else
                model->removeMail(row);
        });

        // Expected rows with row 2 set to its expected flags or dropped; simplified() removes the
        // double space a dropped row leaves, e.g. "1:8  3:0" becomes "1:8 3:0".
        const QString others = QStringLiteral("1:8 %1 3:0")
                                   .arg(expected < 0 ? QString() : QStringLiteral("2:%1").arg(expected))
                                   .simplified();
        QCOMPARE(modelRows(*model, idMbox), others);
        QCOMPARE(cacheRows(file, idMbox), others);
        // Only folder 4 keeps a fax row for uid 2, and only while that row exists; in INBOX no fax
        // row is expected.
        QCOMPARE(CacheFixture::rows(file, QStringLiteral("SELECT count(*) FROM fax WHERE uid=2")),
                 QStringList{QString::number(expected < 0 || idMbox == MailboxId::Inbox ? 0 : 1)});
        QCOMPARE(model->unseenCount(folder), unreadBefore + unreadDelta);
        QCOMPARE(model->unseenCount(folder), unreadRows(*model, idMbox));
        QCOMPARE(counts.count(), countSignals);
        QCOMPARE(unseen.count(), unseenSignals);
        for (const QSignalSpy *spy : {&counts, &unseen})
            for (const QList<QVariant> &arguments : *spy)
                QCOMPARE(arguments.at(0).toUInt(), idMbox);
        // A repaint covers the whole row, columns 0 through 4, in a single dataChanged.
        QCOMPARE(changed.count(), rowRepainted ? 1 : 0);
        if (rowRepainted) {
            const QModelIndex topLeft = changed.at(0).at(0).toModelIndex();
            const QModelIndex bottomRight = changed.at(0).at(1).toModelIndex();
            QCOMPARE(topLeft.row(), row.row());
            QCOMPARE(topLeft.column(), 0);
            QCOMPARE(bottomRight.column(), 4);
        }
        // The file is removed so the next folder's seedCache starts from an empty file at the same
        // path.
        model.reset();
        CacheFixture::closeFaxDb();
        QFile::remove(file);
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so event loops and QTRY waits work
// without a display.
QTEST_GUILESS_MAIN(SyncFlagsTest)
#include "sync_flags.moc"
