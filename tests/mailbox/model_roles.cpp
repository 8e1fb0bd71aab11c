/*
 * Checks MailboxModel's data(), setData() and flags() against a cache database built from
 * model.sql. init() gives each test function its own database file in a temporary directory, opens
 * it through CacheFixture and creates a fresh model. cleanup() undoes these steps in reverse
 * order. cell() finds a cell by folder id and UID by scanning the folder's rows. Each data-driven
 * test reads its rows from the matching _data table.
 */
#include "cache_fixture.h"

#include "ImapFlag.h"
#include "MailColumn.h"
#include "MailboxItem.h"
#include "MailboxModel.h"

#include <QFile>
#include <QFont>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What the views get from data(), and what setData() and flags() accept and announce.
class ModelRolesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void data_data();
    void data();
    void freshDateIsShownAsItIs();
    void setData_data();
    void setData();
    void flags();

private:
    // Column `column` of the mail `uid` of a folder, or of the folder row itself (uid 0).
    QModelIndex cell(uint idMbox, uint uid, int column) const;

    // The directory lives as long as the test object, so every test function and data row puts its
    // database here.
    QTemporaryDir dir;
    std::unique_ptr<MailboxModel> model;
};

void ModelRolesTest::init()
{
    // The file is named after the test function, so it is built once per function; later data rows
    // of the same function reopen the existing file.
    const QString file = dir.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction()));
    if (!QFile::exists(file))
        CacheFixture::build(file, QStringLiteral("model.sql"));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<MailboxModel>();
}

void ModelRolesTest::cleanup()
{
    // The model is destroyed while the database is still open, in the reverse order of init().
    model.reset();
    CacheFixture::closeFaxDb();
}

QModelIndex ModelRolesTest::cell(uint idMbox, uint uid, int column) const
{
    const QModelIndex folder = model->mailboxIndex(idMbox);
    // For uid 0 the folder's own row is returned, moved to the asked column.
    if (uid == 0)
        return folder.sibling(folder.row(), column);
    for (int row = 0; row < model->rowCount(folder); ++row) {
        const QModelIndex index = model->index(row, column, folder);
        // Rows whose UserRole is true are folder rows holding a folder id in column 0. Skipping
        // them keeps, for example, uid 2 in INBOX from matching the INBOX.InQueue row, whose
        // column 0 also reads 2.
        if (!index.data(Qt::UserRole).toBool() && index.sibling(row, 0).data().toUInt() == uid)
            return index;
    }
    // An invalid index means no mail row carries the UID, and the test's isValid check then fails.
    return QModelIndex();
}

void ModelRolesTest::data_data()
{
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<uint>("uid");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    QFont bold;
    bold.setWeight(QFont::Bold);
    QFont struckOut;
    struckOut.setStrikeOut(true);
    const QVariant none;
    // Icons are compared by type only, so an empty QIcon is enough.
    const QVariant icon = QIcon();

    // The expected value is an unsigned int, because data() compares the variant type before the
    // value.
    QTest::newRow("uid") << 1u << 5u << 0 << int(Qt::DisplayRole) << QVariant(5u);
    QTest::newRow("flags cell shows no text") << 1u << 5u << 1 << int(Qt::DisplayRole) << none;
    QTest::newRow("cached date is a QDateTime")
        << 1u << 5u << 2 << int(Qt::DisplayRole) << QVariant(QDateTime(QDate(2024, 1, 15), QTime(10, 30, 5)));
    QTest::newRow("subject") << 1u << 5u << 5 << int(Qt::DisplayRole) << QVariant(QStringLiteral("Martin"));
    // Column 9 lies beyond the values of the mail row, yet cell() still yields a valid index and
    // data() returns an empty variant.
    QTest::newRow("past the row's values") << 1u << 5u << 9 << int(Qt::DisplayRole) << none;
    QTest::newRow("folder row id") << 4u << 0u << 0 << int(Qt::DisplayRole) << QVariant(4u);
    QTest::newRow("folder row name in column 1")
        << 4u << 0u << 1 << int(Qt::DisplayRole) << QVariant(QStringLiteral("INBOX.Failed"));
    QTest::newRow("flags cell has an icon (unseen)") << 1u << 5u << 1 << int(Qt::DecorationRole) << icon;
    QTest::newRow("flags cell has an icon (seen, deleted)") << 1u << 9u << 1 << int(Qt::DecorationRole) << icon;
    QTest::newRow("other cells have no icon") << 1u << 5u << 0 << int(Qt::DecorationRole) << none;
    QTest::newRow("folder name has no icon") << 1u << 0u << 1 << int(Qt::DecorationRole) << none;
    // The font follows the row's flags whatever column is asked: column 3 here, column 0 for uid
    // 2.
    QTest::newRow("flags 0: bold") << 1u << 5u << 3 << int(Qt::FontRole) << QVariant(bold);
    QTest::newRow("flags 4 (recent, unseen): bold") << 1u << 2u << 0 << int(Qt::FontRole) << QVariant(bold);
    QTest::newRow("flags 8: normal") << 2u << 4u << 8 << int(Qt::FontRole) << QVariant(QFont());
    QTest::newRow("flags 10: normal weight, struck out") << 1u << 9u << 5 << int(Qt::FontRole) << QVariant(struckOut);
    QTest::newRow("user role of a folder row") << 2u << 0u << 0 << int(Qt::UserRole) << QVariant(true);
    QTest::newRow("user role of a mail row") << 2u << 4u << 3 << int(Qt::UserRole) << QVariant(false);
    QTest::newRow("edit role gives nothing") << 1u << 5u << 5 << int(Qt::EditRole) << none;
    QTest::newRow("tool tip role gives nothing") << 1u << 5u << 5 << int(Qt::ToolTipRole) << none;
}

void ModelRolesTest::data()
{
    QFETCH(uint, idMbox);
    QFETCH(uint, uid);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    const QModelIndex index = cell(idMbox, uid, column);
    QVERIFY(index.isValid());
    const QVariant actual = model->data(index, role);
    // Comparing the types first makes, for example, an int 5 fail where a uint 5 is expected, even
    // though QVariant could convert one to the other.
    QCOMPARE(actual.userType(), expected.userType());
    // Only weight and strike-out are part of the expected font; other attributes are not compared.
    if (role == Qt::FontRole) {
        QCOMPARE(actual.value<QFont>().weight(), expected.value<QFont>().weight());
        QCOMPARE(actual.value<QFont>().strikeOut(), expected.value<QFont>().strikeOut());
    } else if (role != Qt::DecorationRole) {
        QCOMPARE(actual, expected);
    }
    // An invalid index gives an empty variant for every role.
    QCOMPARE(model->data(QModelIndex(), role), QVariant());
}

void ModelRolesTest::freshDateIsShownAsItIs()
{
    const QModelIndex folder = model->mailboxIndex(3);
    // A new empty row in folder 3 holds values only through setData.
    QVERIFY(model->insertRows(0, 1, folder));
    const QDateTime date(QDate(2024, 5, 6), QTime(7, 8, 9, 500));
    QVERIFY(model->setData(model->index(0, MailColumn::Date, folder), date));
    // The date set keeps its 500 ms and comes back unchanged.
    QCOMPARE(model->index(0, MailColumn::Date, folder).data(), QVariant(date));
    QVERIFY(model->setData(model->index(0, MailColumn::Flags, folder), int(ImapFlag::Seen)));
    // The flags cell shows no text even after a value is stored in it.
    QCOMPARE(model->index(0, MailColumn::Flags, folder).data(), QVariant());
    QCOMPARE(model->index(0, MailColumn::Date, folder).data(Qt::FontRole).value<QFont>().weight(), int(QFont::Normal));
}

void ModelRolesTest::setData_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("firstChanged");
    QTest::addColumn<int>("lastChanged");

    // Setting the flags cell sends a single dataChanged covering columns 0 to 4 of the row.
    QTest::newRow("flags cell announces columns 0 to 4") << 1 << int(Qt::DisplayRole) << true << 0 << 4;
    QTest::newRow("another cell announces itself") << 5 << int(Qt::DisplayRole) << true << 5 << 5;
    QTest::newRow("edit role refused") << 5 << int(Qt::EditRole) << false << -1 << -1;
    QTest::newRow("user role refused") << 1 << int(Qt::UserRole) << false << -1 << -1;
    QTest::newRow("past the row's values refused") << 9 << int(Qt::DisplayRole) << false << -1 << -1;
}

void ModelRolesTest::setData()
{
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(bool, accepted);
    QFETCH(int, firstChanged);
    QFETCH(int, lastChanged);

    const QModelIndex index = cell(1, 5, column);
    QVERIFY(index.isValid());
    // The stored value is read from the item itself, bypassing data(). This is why the flags cell
    // can be seen holding 10 here.
    const auto *item = static_cast<const MailboxItem *>(index.internalPointer());
    const QVariant before = item->data(column);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    QCOMPARE(model->setData(index, 10, role), accepted);
    // A refused call leaves the stored value as it was.
    QCOMPARE(item->data(column), accepted ? QVariant(10) : before);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    if (accepted) {
        const QModelIndex first = changed.at(0).at(0).toModelIndex();
        const QModelIndex last = changed.at(0).at(1).toModelIndex();
        QCOMPARE(first, index.sibling(index.row(), firstChanged));
        QCOMPARE(last, index.sibling(index.row(), lastChanged));
    }
    QVERIFY(!model->setData(QModelIndex(), 10, Qt::DisplayRole));
}

void ModelRolesTest::flags()
{
    // Mail rows and folder rows report the same flags. Neither is editable, although setData
    // accepts DisplayRole.
    QCOMPARE(model->flags(cell(1, 5, 3)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model->flags(model->mailboxIndex(2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model->flags(QModelIndex()), Qt::NoItemFlags);
}

QTEST_MAIN(ModelRolesTest)
#include "model_roles.moc"
