/*
 * Checks what each folder tab shows of one MailboxModel: the header titles and hidden sections,
 * which mail uids appear and in what order, and the row and unseen counts. init builds or reuses a
 * cache database for each test function, then makes the model and one FolderTab for each of four
 * fax folders. cleanup destroys the tabs, then the model, then closes the database. Further tests
 * append a mail or touch a folder row and check that every tab still shows only its own rows, and
 * that an empty folder copes with every action.
 */
#include "cache_fixture.h"
#include "views_fixture.h"

#include "FaxTreeView.h"
#include "FolderTab.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxModel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ViewsFixture;

// What each folder tab shows of the shared mailbox model: its columns and titles, only its
// own mail rows, newest first, and its counts.
class ViewsTabTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void folderView_data();
    void folderView();
    void rowsStayInTheirFolder_data();
    void rowsStayInTheirFolder();
    void emptyFolder();

private:
    // Looks a tab up by folder id; std::map::at throws for an id that init made no tab for.
    FolderTab *tab(uint idMbox);

    QTemporaryDir dir;
    std::unique_ptr<MailboxModel> model;
    Actions actions;
    // Keyed by folder id; each tab is given a pointer to model, so the tabs are cleared before the
    // model is freed.
    std::map<uint, std::unique_ptr<FolderTab>> tabs;
};

void ViewsTabTest::init()
{
    // Named after the current test function, so the data rows of one function share the file built
    // for their first row.
    const QString file = dir.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction()));
    if (!QFile::exists(file))
        CacheFixture::build(file, QStringLiteral("model.sql"));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<MailboxModel>();
    // In the main window's order, so that each tab meets the others' mappings.
    for (uint id : {MailboxId::Inbox, MailboxId::Sent, MailboxId::Failed, MailboxId::InQueue})
        tabs[id] = std::make_unique<FolderTab>(model.get(), model->mailboxIndex(id), &actions);
}

void ViewsTabTest::cleanup()
{
    // The tabs go before the model they show, and the model goes before the database it reads.
    tabs.clear();
    model.reset();
    CacheFixture::closeFaxDb();
}

FolderTab *ViewsTabTest::tab(uint idMbox)
{
    return tabs.at(idMbox).get();
}

void ViewsTabTest::folderView_data()
{
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<QStringList>("titles"); // of every column; "-" for a hidden one
    QTest::addColumn<QList<uint>>("uids");
    QTest::addColumn<int>("unseen");

    const QString date = QStringLiteral("Date");
    const QString to = QStringLiteral("Destinataire");
    const QString from = QStringLiteral("Numéro Expéditeur");
    const QString doc = QStringLiteral("Nom document");
    const QString pages = QStringLiteral("Pages");
    const QString quality = QStringLiteral("Qualité");
    const QString hidden = QStringLiteral("-");

    // INBOX has nine sections and the other folders ten; the second section shows with an empty
    // title everywhere, and the tenth holds Erreur in Failed and Etat in InQueue and is hidden in
    // Sent.
    QTest::newRow("INBOX: received faxes, no sub-folder rows")
        << uint(MailboxId::Inbox)
        << QStringList{hidden, QString(), date, hidden, from, QStringLiteral("Nom Expéditeur"), hidden, hidden, hidden}
        << QList<uint>{9, 5, 2} << 2;
    QTest::newRow("INBOX.Sent: no state column")
        << uint(MailboxId::Sent)
        << QStringList{hidden, QString(), date, to, from, doc, pages, quality, hidden, hidden}
        << QList<uint>{4000000000u} << 0;
    QTest::newRow("INBOX.Failed: error column")
        << uint(MailboxId::Failed)
        << QStringList{hidden, QString(), date, to, from, doc, pages, quality, hidden, QStringLiteral("Erreur")}
        << QList<uint>{3} << 1;
    QTest::newRow("INBOX.InQueue: state column")
        << uint(MailboxId::InQueue)
        << QStringList{hidden, QString(), date, to, from, doc, pages, quality, hidden, QStringLiteral("Etat")}
        << QList<uint>{10, 8, 6, 4} << 1;
}

void ViewsTabTest::folderView()
{
    QFETCH(uint, idMbox);
    QFETCH(QStringList, titles);
    QFETCH(QList<uint>, uids);
    QFETCH(int, unseen);

    FolderTab *folder = tab(idMbox);
    // Shown, so that the header has laid out its sections before they are read.
    folder->resize(900, 300);
    folder->show();
    QVERIFY(QTest::qWaitForWindowExposed(folder));
    const FaxTreeView *view = viewOf(*folder);
    const QHeaderView *header = view->header();

    QCOMPARE(header->count(), titles.size());
    QStringList shown;
    for (int section = 0; section < header->count(); ++section) {
        // The view and the header have to agree on the hidden state of each section.
        QCOMPARE(view->isColumnHidden(section), header->isSectionHidden(section));
        shown << (header->isSectionHidden(section)
                      ? QStringLiteral("-")
                      : view->model()->headerData(section, Qt::Horizontal).toString());
        // Every section sizes to its contents.
        QCOMPARE(header->sectionResizeMode(section), QHeaderView::ResizeToContents);
    }
    QCOMPARE(shown, titles);
    // No vertical header data, and no initial sort order for the Date section.
    QVERIFY(!view->model()->headerData(0, Qt::Vertical).isValid());
    QVERIFY(!view->model()->headerData(2, Qt::Horizontal, Qt::InitialSortOrderRole).isValid());

    // The uid list and rowCount have to agree: the tab counts only its own mail rows, no
    // sub-folder rows.
    QCOMPARE(uidsShown(*folder), uids);
    QCOMPARE(folder->rowCount(), uids.size());
    QCOMPARE(folder->unseenCount(), unseen);
    // Sorted newest first, yet no visible section carries the sort arrow.
    QVERIFY(header->isSectionHidden(header->sortIndicatorSection()));
}

void ViewsTabTest::rowsStayInTheirFolder_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<QList<uint>>("inbox");
    QTest::addColumn<QList<uint>>("sent");
    QTest::addColumn<QList<uint>>("failed");
    QTest::addColumn<QList<uint>>("inQueue");

    // The lists every tab shows before any change.
    const QList<uint> inbox{9, 5, 2};
    const QList<uint> sent{4000000000u};
    const QList<uint> failed{3};
    const QList<uint> inQueue{10, 8, 6, 4};

    // A new row is not sorted in: it stays where the model put it until the next sort.
    QTest::newRow("newest fax appended to INBOX") << "append" << uint(MailboxId::Inbox)
                                                  << QList<uint>{9, 5, 2, 20} << sent << failed << inQueue;
    // An append reaches only the chosen folder's tab; the others keep their lists.
    QTest::newRow("fax appended to INBOX.Sent") << "append" << uint(MailboxId::Sent) << inbox
                                                << QList<uint>{4000000000u, 20} << failed << inQueue;
    QTest::newRow("fax appended to INBOX.InQueue") << "append" << uint(MailboxId::InQueue) << inbox << sent
                                                   << failed << QList<uint>{10, 8, 6, 4, 20};
    // Changing a folder row leaves every tab's list as it was.
    QTest::newRow("INBOX.Sent folder row changed") << "folder" << uint(MailboxId::Sent) << inbox << sent << failed
                                                   << inQueue;
    QTest::newRow("INBOX folder row changed") << "folder" << uint(MailboxId::Inbox) << inbox << sent << failed
                                              << inQueue;
}

void ViewsTabTest::rowsStayInTheirFolder()
{
    QFETCH(QString, change);
    QFETCH(uint, idMbox);
    QFETCH(QList<uint>, inbox);
    QFETCH(QList<uint>, sent);
    QFETCH(QList<uint>, failed);
    QFETCH(QList<uint>, inQueue);

    // Baseline sizes before the change, the same for every data row.
    QCOMPARE(uidsShown(*tab(MailboxId::Inbox)).size(), 3);
    QCOMPARE(uidsShown(*tab(MailboxId::Sent)).size(), 1);
    QCOMPARE(uidsShown(*tab(MailboxId::Failed)).size(), 1);
    QCOMPARE(uidsShown(*tab(MailboxId::InQueue)).size(), 4);

    if (change == QLatin1String("append")) {
        // Uid 20 is unread and newer than every fixture row, so its place at the end shows it was
        // not sorted in.
        appendMail(*model, idMbox,
                   {{MailColumn::Uid, 20u},
                    {MailColumn::Flags, 0},
                    {MailColumn::Date, QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC)},
                    {MailColumn::Sender, QStringLiteral("0140000020")}});
    } else {
        // Announces columns 0 to 4 of the folder row: the proxy must not drop or re-filter it.
        const QModelIndex folder = model->mailboxIndex(idMbox);
        // Writes column 1's own value back, so the data stays the same and only the change is
        // announced; setData has to accept it.
        QVERIFY(model->setData(folder.sibling(folder.row(), 1), folder.sibling(folder.row(), 1).data()));
    }

    QCOMPARE(uidsShown(*tab(MailboxId::Inbox)), inbox);
    QCOMPARE(uidsShown(*tab(MailboxId::Sent)), sent);
    QCOMPARE(uidsShown(*tab(MailboxId::Failed)), failed);
    QCOMPARE(uidsShown(*tab(MailboxId::InQueue)), inQueue);
    // rowCount still follows the visible rows after the change.
    QCOMPARE(tab(idMbox)->rowCount(), uidsShown(*tab(idMbox)).size());
}

void ViewsTabTest::emptyFolder()
{
    // Closes the database init opened for this function before a different file is opened.
    cleanup();
    const QString file = dir.filePath(QStringLiteral("empty.db"));
    CacheFixture::build(file, QStringLiteral("model.sql"));
    // Only the mails table is emptied; the INBOX index is still looked up after it.
    CacheFixture::rows(file, QStringLiteral("DELETE FROM mails"));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<MailboxModel>();
    // A local tab, destroyed when the function returns, before the framework's cleanup frees the
    // model.
    FolderTab folder(model.get(), model->mailboxIndex(MailboxId::Inbox), &actions);
    QSignalSpy activated(&folder, &FolderTab::itemActivated);

    QCOMPARE(folder.rowCount(), 0);
    QCOMPARE(folder.unseenCount(), 0);
    QCOMPARE(folder.selectedCount(), 0);
    QVERIFY(folder.selectedIndexes().isEmpty());
    // Activating, alt-activating and purging with no row has to emit no itemActivated and leave
    // the count at zero.
    folder.activateCurrent();
    folder.altActivateCurrent();
    folder.purgeDeleted();
    QCOMPARE(activated.count(), 0);
    QCOMPARE(folder.rowCount(), 0);
}

QTEST_MAIN(ViewsTabTest)
#include "views_tab.moc"
