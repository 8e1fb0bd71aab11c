/*
 * Checks how the sort proxy behind a folder tab orders mail rows: first by calling its comparison
 * directly on two appended rows, then through the orders a whole tab shows. Each test function
 * gets its own cache database, built from the same SQL fixture, and opens it before a fresh
 * MailboxModel is made. The lessThan rows append two mails to the Sent folder and compare them
 * both ways, so a tie shows as false twice. The sort and header tests check the uid order a
 * FolderTab shows after opening, after sortByColumn and after clicks on the header.
 */
#include "cache_fixture.h"
#include "views_fixture.h"

#include "FaxTreeView.h"
#include "FolderTab.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxModel.h"
#include "MyProxyModel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ViewsFixture;

namespace {

// The comparison itself, as a sort applies it.
class ComparingProxy : public MyProxyModel
{
public:
    using MyProxyModel::lessThan;
};

// Noon of the given day by default, in UTC, so row dates compare the same whatever the machine's
// time zone.
QDateTime utc(int day, int hour = 12)
{
    return QDateTime(QDate(2024, 1, day), QTime(hour, 0), Qt::UTC);
}

} // namespace

// How a folder tab orders its rows: the comparison of two rows per column, and the orders
// the user gets from the tab's initial sort and from clicks on the header.
class ViewsSortTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lessThan_data();
    void lessThan();
    void sortByColumn_data();
    void sortByColumn();
    void headerClicks();

private:
    // Holds one database file per test function; it lives as long as the test object, so a file
    // built by init survives between data rows.
    QTemporaryDir dir;
    // Recreated in init and destroyed in cleanup, before the database is closed.
    std::unique_ptr<MailboxModel> model;
    Actions actions;
};

void ViewsSortTest::init()
{
    // Named after the current test function, so every data row of one function reuses the file
    // built for its first row.
    const QString file = dir.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction()));
    if (!QFile::exists(file))
        CacheFixture::build(file, QStringLiteral("model.sql"));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<MailboxModel>();
}

void ViewsSortTest::cleanup()
{
    // The model is released before the database it was opened on is closed.
    model.reset();
    CacheFixture::closeFaxDb();
}

void ViewsSortTest::lessThan_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<QVariant>("leftDate");
    QTest::addColumn<QVariant>("rightDate");
    QTest::addColumn<bool>("leftFirst");
    QTest::addColumn<bool>("rightFirst");

    // An invalid QVariant stands for a missing value or an unknown date.
    const QVariant none;
    const QVariant early = utc(1);
    const QVariant late = utc(2);
    const int flags = MailColumn::Flags;
    const int date = MailColumn::Date;
    const int sender = MailColumn::Sender;
    const int pages = MailColumn::Pages;

    // Column 2: the values are the dates themselves.
    QTest::newRow("date: earlier first") << date << none << none << early << late << true << false;
    QTest::newRow("date: equal dates tie") << date << none << none << early << early << false << false;
    // A date stored as text at 10:00 against a fresh UTC date at 09:00: the row expects the text
    // to compare as a date, so the later text row sorts after, giving false then true.
    QTest::newRow("date: cached text against a fresh date")
        << date << none << none << QVariant(QStringLiteral("2024-01-01T10:00:00")) << QVariant(utc(1, 9))
        << false << true;
    // An invalid date counts as earlier than any date.
    QTest::newRow("date: unknown date first") << date << none << none << none << early << true << false;
    QTest::newRow("date: two unknown dates tie") << date << none << none << none << none << false << false;

    // Column 1: the values are the flag bits.
    QTest::newRow("read state: unread first") << flags << QVariant(0) << QVariant(8) << late << early << true
                                              << false;
    // Both flag sets include bit 8, so both count as read and the earlier date decides: left
    // first.
    QTest::newRow("read state: other bits ignored")
        << flags << QVariant(8 | 2 | 1) << QVariant(8 | 4) << early << late << true << false;
    // Neither value has bit 8, so both are unread; the dates decide and the earlier right row
    // comes first.
    QTest::newRow("read state: both unread, by date") << flags << QVariant(4) << QVariant(0) << late << early
                                                      << false << true;
    QTest::newRow("read state: tie of dates") << flags << QVariant(8) << QVariant(8) << early << early << false
                                              << false;

    // Other columns: their display texts.
    QTest::newRow("uid: numbers") << int(MailColumn::Uid) << QVariant(2u) << QVariant(10u) << late << early
                                  << true << false;
    // Uids compare as numbers (2 before 10, the reverse of a text order); texts compare without
    // case, since the test makes the proxy case-insensitive, so abc sorts before ABD.
    QTest::newRow("text: case ignored") << sender << QVariant(QStringLiteral("abc"))
                                        << QVariant(QStringLiteral("ABD")) << late << early << true << false;
    // Equal texts fall back to dates: the right row is earlier, so only the reverse comparison is
    // true.
    QTest::newRow("text: same text by date") << sender << QVariant(QStringLiteral("0140"))
                                             << QVariant(QStringLiteral("0140")) << late << early << false << true;
    // The Pages values stay text, so 12 sorts before 3, character by character.
    QTest::newRow("text: numbers kept as text") << pages << QVariant(QStringLiteral("12"))
                                                << QVariant(QStringLiteral("3")) << late << early << true << false;
    QTest::newRow("text: missing value first") << sender << none << QVariant(QStringLiteral("a")) << late
                                               << early << true << false;
    // A missing value and an empty string count as equal, so the earlier date of the right row
    // decides.
    QTest::newRow("text: missing and empty text by date")
        << sender << none << QVariant(QString()) << late << early << false << true;
    // Two missing values also fall back to dates; here the left row is earlier.
    QTest::newRow("text: both missing by date") << sender << none << none << early << late << true << false;
}

void ViewsSortTest::lessThan()
{
    QFETCH(int, column);
    QFETCH(QVariant, left);
    QFETCH(QVariant, right);
    QFETCH(QVariant, leftDate);
    QFETCH(QVariant, rightDate);
    QFETCH(bool, leftFirst);
    QFETCH(bool, rightFirst);

    // Appends uid 100, then 101, both read and with the row's dates; for the Date column the
    // tested values are those dates.
    for (const auto &[uid, value, when] :
         {std::tuple(100u, left, leftDate), std::tuple(101u, right, rightDate)}) {
        QMap<int, QVariant> values{{MailColumn::Uid, uid}, {MailColumn::Flags, 8}, {MailColumn::Date, when}};
        // For Flags or Uid, the row's value replaces the default set just above.
        if (column != MailColumn::Date)
            values[column] = value;
        appendMail(*model, MailboxId::Sent, values);
    }
    const QModelIndex folder = model->mailboxIndex(MailboxId::Sent);
    const int rows = model->rowCount(folder);
    // The two appended mails are the folder's last two rows: left, then right.
    const QModelIndex leftIndex = model->index(rows - 2, column, folder);
    const QModelIndex rightIndex = model->index(rows - 1, column, folder);

    // lessThan is called directly with source indexes, so each result is the bare comparison of
    // those two rows.
    ComparingProxy proxy;
    proxy.setSourceModel(model.get());
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    // Both directions are checked, so a tie has to give false each way.
    QCOMPARE(proxy.lessThan(leftIndex, rightIndex), leftFirst);
    QCOMPARE(proxy.lessThan(rightIndex, leftIndex), rightFirst);
}

void ViewsSortTest::sortByColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QList<uint>>("uids");

    // INBOX: 2 unread (14th), 5 unread (15th), 9 read (16th), plus 20 read (13th, same sender
    // as 5) and 21 unread (17th).
    QTest::newRow("as opened: newest first") << -1 << Qt::DescendingOrder << QList<uint>{21, 9, 5, 2, 20};
    // Unread 2, 5 and 21 by ascending date, then read 20 before 9; descending reverses the whole
    // list, tie-break dates included.
    QTest::newRow("read state ascending: unread first, oldest first")
        << int(MailColumn::Flags) << Qt::AscendingOrder << QList<uint>{2, 5, 21, 20, 9};
    QTest::newRow("read state descending: read first, newest first")
        << int(MailColumn::Flags) << Qt::DescendingOrder << QList<uint>{9, 20, 21, 5, 2};
    // Uids 20 and 5 share a sender, so their dates decide: 20 from day 13 goes before 5 from day
    // 15.
    QTest::newRow("sender ascending: same sender oldest first")
        << int(MailColumn::Sender) << Qt::AscendingOrder << QList<uint>{2, 20, 5, 9, 21};
    QTest::newRow("sender descending: same sender newest first")
        << int(MailColumn::Sender) << Qt::DescendingOrder << QList<uint>{21, 9, 5, 20, 2};
}

void ViewsSortTest::sortByColumn()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QList<uint>, uids);

    // Adds uid 20, read, older than every fixture row and with the sender of 5, and uid 21, unread
    // and the newest.
    appendMail(*model, MailboxId::Inbox,
               {{MailColumn::Uid, 20u},
                {MailColumn::Flags, 8},
                {MailColumn::Date, utc(13)},
                {MailColumn::Sender, QStringLiteral("0140000005")}});
    appendMail(*model, MailboxId::Inbox,
               {{MailColumn::Uid, 21u},
                {MailColumn::Flags, 0},
                {MailColumn::Date, utc(17)},
                {MailColumn::Sender, QStringLiteral("0140000021")}});
    FolderTab tab(model.get(), model->mailboxIndex(MailboxId::Inbox), &actions);
    // A column of -1 keeps the order the tab applies when it opens.
    if (column >= 0)
        viewOf(tab)->sortByColumn(column, order);
    QCOMPARE(uidsShown(tab), uids);
}

void ViewsSortTest::headerClicks()
{
    FolderTab tab(model.get(), model->mailboxIndex(MailboxId::Inbox), &actions);
    // Shown at a fixed size so the header sections have real positions for the clicks.
    tab.resize(900, 300);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QHeaderView *header = viewOf(tab)->header();
    // Clicks the middle of a section; both coordinates come from the header's geometry.
    const auto clickSection = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    };
    // Opening order: newest first.
    QCOMPARE(uidsShown(tab), (QList<uint>{9, 5, 2}));

    // A fax that arrives now keeps the place the model gave it, until the next sort.
    appendMail(*model, MailboxId::Inbox, {{MailColumn::Uid, 20u}, {MailColumn::Flags, 0}, {MailColumn::Date, utc(20)}});
    QCOMPARE(uidsShown(tab), (QList<uint>{9, 5, 2, 20}));

    // The first click on Date sorts ascending, which places the appended 20, the newest, last.
    clickSection(MailColumn::Date);
    QCOMPARE(uidsShown(tab), (QList<uint>{2, 5, 9, 20}));
    QCOMPARE(header->sortIndicatorSection(), int(MailColumn::Date));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // A second click on the same section flips the order to descending.
    clickSection(MailColumn::Date);
    QCOMPARE(uidsShown(tab), (QList<uint>{20, 9, 5, 2}));

    // A click on another section starts ascending again: unread 2, 5 and 20 by date, then read 9.
    clickSection(MailColumn::Flags);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(uidsShown(tab), (QList<uint>{2, 5, 20, 9}));
}

QTEST_MAIN(ViewsSortTest)
#include "views_sort.moc"
