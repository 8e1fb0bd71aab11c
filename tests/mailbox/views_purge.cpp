/*
 * Checks FolderTab::purgeDeleted on INBOX. Flag bits are set through the model, the purge runs,
 * and the test compares what the tab shows, what the cache file holds, the unseen count and the
 * row counts of the other folders. Each data row gets a freshly built cache file, so one row's
 * flag changes never reach the next. A second test fires the purge from a zero timer while
 * insertMails adds fetched rows. It checks that the purge finishes while row 9 still shows and
 * that the end state holds both the kept and the fetched rows.
 */
#include "cache_fixture.h"
#include "views_fixture.h"

#include "FolderTab.h"
#include "ImapFlag.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxModel.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace ViewsFixture;

namespace {

// The flag bits of INBOX's rows by UID: 9 is cached Seen and Deleted, 5 unread, 2 Recent.
using Flags = QMap<uint, int>;

} // namespace

// Dropping the rows of a folder that an expunge removed from the server: only the rows
// flagged Deleted go, from the tab, the model and the cache.
class ViewsPurgeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void purgeDeleted_data();
    void purgeDeleted();
    void purgeWhileTheFolderFills();

private:
    QModelIndex inboxRow(uint uid) const;
    QStringList cachedUids(uint idMbox) const;

    QString file;
    QTemporaryDir dir;
    std::unique_ptr<MailboxModel> model;
    Actions actions;
};

void ViewsPurgeTest::init()
{
    file = dir.filePath(QStringLiteral("%1-%2.db").arg(QTest::currentTestFunction()).arg(QTest::currentDataTag()));
    CacheFixture::build(file, QStringLiteral("model.sql"));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<MailboxModel>();
}

void ViewsPurgeTest::cleanup()
{
    model.reset();
    CacheFixture::closeFaxDb();
}

QModelIndex ViewsPurgeTest::inboxRow(uint uid) const
{
    const QModelIndex inbox = model->mailboxIndex(MailboxId::Inbox);
    for (int row = 0; row < model->rowCount(inbox); ++row) {
        // The index is taken in the Flags column, so setData on it replaces the row's whole flag
        // value. The UID is read from its Uid sibling.
        const QModelIndex index = model->index(row, MailColumn::Flags, inbox);
        if (!index.data(Qt::UserRole).toBool() && index.sibling(row, MailColumn::Uid).data().toUInt() == uid)
            return index;
    }
    return QModelIndex();
}

QStringList ViewsPurgeTest::cachedUids(uint idMbox) const
{
    // The UIDs come back as text in the order SQL sorts them; the expected lists follow numeric
    // order, as in 4, 6, 8, 10.
    return CacheFixture::rows(file, QStringLiteral("SELECT uid FROM mails WHERE idMbox=%1 ORDER BY uid").arg(idMbox));
}

void ViewsPurgeTest::purgeDeleted_data()
{
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<QList<uint>>("kept");
    QTest::addColumn<QStringList>("cached");
    QTest::addColumn<int>("unseen");

    const int seen = ImapFlag::Seen;
    const int deleted = ImapFlag::Deleted;
    const int recent = ImapFlag::Recent;
    // Marking 5 Deleted beside the already Deleted 9 removes both and keeps 2. UID 2 is only
    // Recent, so one row stays unseen.
    QTest::newRow("two adjacent deleted rows") << Flags{{5, deleted}} << QList<uint>{2} << QStringList{"2"} << 1;
    // UID 9 is reset to just Seen, which drops its Deleted bit, and 2 becomes Deleted. So 9 and 5
    // remain, with 5 unseen.
    QTest::newRow("deleted last row") << Flags{{9, seen}, {2, recent | deleted}} << QList<uint>{9, 5}
                                      << QStringList{"5", "9"} << 1;
    QTest::newRow("deleted rows around a kept one") << Flags{{2, deleted}} << QList<uint>{5}
                                                    << QStringList{"5"} << 1;
    // With 9 reset to Seen, nothing is Deleted, and the unseen rows are 5 and 2.
    QTest::newRow("nothing deleted") << Flags{{9, seen}} << QList<uint>{9, 5, 2} << QStringList{"2", "5", "9"}
                                     << 2;
    QTest::newRow("everything deleted") << Flags{{5, deleted}, {2, deleted}} << QList<uint>{} << QStringList{}
                                        << 0;
}

void ViewsPurgeTest::purgeDeleted()
{
    QFETCH(Flags, flags);
    QFETCH(QList<uint>, kept);
    QFETCH(QStringList, cached);
    QFETCH(int, unseen);

    std::map<uint, std::unique_ptr<FolderTab>> tabs;
    // Tabs are open for all four folders so the test can see that the purge leaves the others
    // alone.
    for (uint id : {MailboxId::Inbox, MailboxId::Sent, MailboxId::Failed, MailboxId::InQueue})
        tabs[id] = std::make_unique<FolderTab>(model.get(), model->mailboxIndex(id), &actions);
    FolderTab &inbox = *tabs.at(MailboxId::Inbox);
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        QVERIFY(model->setData(inboxRow(it.key()), it.value()));
    // Setting Deleted removes no row by itself; all three rows are still shown until the purge.
    QCOMPARE(uidsShown(inbox), (QList<uint>{9, 5, 2}));

    inbox.purgeDeleted();

    QCOMPARE(uidsShown(inbox), kept);
    QCOMPARE(cachedUids(MailboxId::Inbox), cached);
    QCOMPARE(inbox.unseenCount(), unseen);
    QCOMPARE(inbox.rowCount(), kept.size());
    // The other folders' rows, and their deleted ones, are not this purge's business.
    QCOMPARE(tabs.at(MailboxId::Sent)->rowCount(), 1);
    QCOMPARE(tabs.at(MailboxId::InQueue)->rowCount(), 4);
    QCOMPARE(cachedUids(MailboxId::InQueue), (QStringList{"4", "6", "8", "10"}));
}

void ViewsPurgeTest::purgeWhileTheFolderFills()
{
    FolderTab inbox(model.get(), model->mailboxIndex(MailboxId::Inbox), &actions);
    QCOMPARE(uidsShown(inbox), (QList<uint>{9, 5, 2}));
    QMap1 fetched;
    for (uint uid : {20u, 21u, 22u}) {
        MailHeaders mail;
        mail.insert(QStringLiteral("flags"), int(ImapFlag::Seen));
        mail.insert(QStringLiteral("date"), QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC).addSecs(uid));
        mail.insert(QStringLiteral("from"), QStringLiteral("0140%1").arg(uid));
        mail.insert(QStringLiteral("subject"), QStringLiteral("Expéditeur %1").arg(uid));
        fetched.insert(uid, mail);
    }

    // An expunge's completion that arrives while the fetched rows go in: the model holds
    // the removal of row 9 back until the folder is filled, and the purge must not wait
    // for it.
    bool purged = false;
    bool heldBack = false;
    // No event loop runs between insertMails and the checks below, so purged is true only if this
    // timer fired inside insertMails.
    QTimer::singleShot(0, this, [&] {
        inbox.purgeDeleted();
        purged = true;
        heldBack = uidsShown(inbox).contains(9);
    });
    model->insertMails(fetched, MailboxId::Inbox, -1);

    QVERIFY(purged);
    QVERIFY(heldBack);
    QList<uint> shown = uidsShown(inbox);
    // The list is sorted because only the set of rows is checked, not where the fetched ones land.
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, (QList<uint>{2, 5, 20, 21, 22}));
    // QTRY_COMPARE keeps processing events until the cache matches or the timeout passes, so a
    // cache write that lands after insertMails returns still counts.
    QTRY_COMPARE(cachedUids(MailboxId::Inbox), (QStringList{"2", "5", "20", "21", "22"}));
}

QTEST_MAIN(ViewsPurgeTest)
#include "views_purge.moc"
