/*
 * Checks the shape of MailboxModel's tree and the MailboxItem nodes behind it. It covers column
 * counts per folder, index and parent round trips, lookup by folder id, row insertion and removal
 * with their signals, child and column operations on a standalone node, and per-folder header
 * labels. Header retranslation is tested through MarkingTranslator. Each test function gets its
 * own database file, built from model.sql on first use, opened before the model is created and
 * closed after the model is destroyed.
 */
#include "cache_fixture.h"

#include "MailColumn.h"
#include "MailboxItem.h"
#include "MailboxModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// Stands in for a compiled catalogue: every text of the model's context gets a mark.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // Returning an empty string for any other context leaves those texts untranslated.
        if (qstrcmp(context, "MailboxModel") != 0)
            return QString();
        // For example, "Erreur" becomes "[Erreur]".
        return QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText));
    }
    // No catalogue is ever loaded, so the base class would report the translator as empty.
    bool isEmpty() const override { return false; }
};

} // namespace

// Shape of the tree as the views and the folder tabs see it, node operations and their
// ranges, and the per-folder column titles.
class ModelStructureTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void columnCounts_data();
    void columnCounts();
    void indexes_data();
    void indexes();
    void mailboxIndexes();
    void modelRowOperations_data();
    void modelRowOperations();
    void nodeOperations_data();
    void nodeOperations();
    void nodeRows();
    void headerLabels_data();
    void headerLabels();
    void headerLabelsFollowLanguage();
    void itemModelContract();

private:
    QTemporaryDir dir;
    std::unique_ptr<MailboxModel> model;
};

void ModelStructureTest::init()
{
    // Named after the test function, so the data rows of one function share one file.
    const QString file = dir.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction()));
    if (!QFile::exists(file))
        CacheFixture::build(file, QStringLiteral("model.sql"));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<MailboxModel>();
}

void ModelStructureTest::cleanup()
{
    // The model goes before the database is closed.
    model.reset();
    CacheFixture::closeFaxDb();
}

void ModelStructureTest::columnCounts_data()
{
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("columnsFor");

    // Folder id 0 has no index, so the model is asked about the invisible root.
    QTest::newRow("top level (invalid parent)") << 0u << 9 << 9;
    QTest::newRow("INBOX") << 1u << 9 << 9;
    QTest::newRow("INBOX.InQueue") << 2u << 10 << 10;
    QTest::newRow("INBOX.Sent") << 3u << 10 << 10;
    QTest::newRow("INBOX.Failed") << 4u << 10 << 10;
    // mailboxIndex(5) is invalid, so the model falls back to the root's 9 columns. columnCountFor
    // knows no such folder and gives 0.
    QTest::newRow("unknown folder id") << 5u << 9 << 0;
}

void ModelStructureTest::columnCounts()
{
    QFETCH(uint, idMbox);
    QFETCH(int, columns);
    QFETCH(int, columnsFor);

    QCOMPARE(model->columnCount(model->mailboxIndex(idMbox)), columns);
    QCOMPARE(MailboxModel::columnCountFor(idMbox), columnsFor);
}

void ModelStructureTest::indexes_data()
{
    QTest::addColumn<int>("parentRow");
    QTest::addColumn<int>("parentColumn");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("valid");

    // parentRow -1: the invisible root; otherwise a row of the top level (INBOX is row 0).
    QTest::newRow("INBOX at the top") << -1 << 0 << 0 << 0 << true;
    // The root has only the INBOX row.
    QTest::newRow("nothing beside INBOX") << -1 << 0 << 1 << 0 << false;
    QTest::newRow("negative row") << -1 << 0 << -1 << 0 << false;
    QTest::newRow("negative column") << -1 << 0 << 0 << -1 << false;
    // INBOX has 6 children, so row 5 is the last one.
    QTest::newRow("last INBOX mail") << 0 << 0 << 5 << 0 << true;
    QTest::newRow("past the INBOX children") << 0 << 0 << 6 << 0 << false;
    // Only column 0 of a row has children, so a parent taken at column 3 yields no valid child.
    QTest::newRow("parent of column 3") << 0 << 3 << 0 << 0 << false;
}

void ModelStructureTest::indexes()
{
    QFETCH(int, parentRow);
    QFETCH(int, parentColumn);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, valid);

    // The parent index is taken at the asked column, which lets the column 3 case be built.
    const QModelIndex parent = parentRow < 0 ? QModelIndex() : model->index(parentRow, parentColumn);
    QCOMPARE(parentRow < 0 || parent.isValid(), true);
    const QModelIndex index = model->index(row, column, parent);
    QCOMPARE(index.isValid(), valid);
    if (valid)
        QCOMPARE(model->parent(index), parentRow < 0 ? QModelIndex() : parent.sibling(parent.row(), 0));
}

void ModelStructureTest::mailboxIndexes()
{
    const QModelIndex inbox = model->mailboxIndex(1);
    QCOMPARE(inbox, model->index(0, 0));
    QCOMPARE(model->parent(inbox), QModelIndex());
    for (uint id = 2; id <= 4; ++id) {
        const QModelIndex folder = model->mailboxIndex(id);
        // Folders 2 to 4 are INBOX rows 0 to 2 in id order, and each shows its id in column 0.
        QCOMPARE(folder.row(), int(id) - 2);
        QCOMPARE(folder.data().toUInt(), id);
        QCOMPARE(model->parent(folder), inbox);
        const QModelIndex mail = model->index(0, 3, folder);
        QCOMPARE(model->parent(mail), folder);
    }
    QVERIFY(!model->mailboxIndex(0).isValid());
    QVERIFY(!model->mailboxIndex(5).isValid());
    // Three folder rows followed by the INBOX mails give 6.
    QCOMPARE(model->rowCount(inbox), 6);
    QCOMPARE(model->rowCount(inbox.sibling(0, 1)), 0);
    QCOMPARE(model->rowCount(), 1);
    // Row 3 of INBOX is a mail and has no children.
    QCOMPARE(model->rowCount(model->index(3, 0, inbox)), 0);
}

void ModelStructureTest::modelRowOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("announced");
    QTest::addColumn<int>("rowsAfter");

    // Folder 4 starts with one row. Two rows inserted in one call are announced by a single
    // rowsInserted.
    QTest::newRow("insert 2 in front of the failed folder's mail") << "insert" << 4u << 0 << 2 << true << 1 << 3;
    // Row 6 equals INBOX's row count, so it appends.
    QTest::newRow("insert after the last INBOX row") << "insert" << 1u << 6 << 1 << true << 1 << 7;
    QTest::newRow("insert past the end") << "insert" << 4u << 2 << 1 << false << 0 << 1;
    QTest::newRow("insert at a negative row") << "insert" << 4u << -1 << 1 << false << 0 << 1;
    // Zero rows succeeds but sends no signal.
    QTest::newRow("insert nothing") << "insert" << 4u << 1 << 0 << true << 0 << 1;
    QTest::newRow("remove the in-queue mails") << "remove" << 2u << 0 << 4 << true << 1 << 0;
    // Folder 2 has 4 rows, so asking for 5 is refused and removes nothing.
    QTest::newRow("remove one more than there is") << "remove" << 2u << 0 << 5 << false << 0 << 4;
    QTest::newRow("remove from a negative row") << "remove" << 2u << -1 << 1 << false << 0 << 4;
}

void ModelStructureTest::modelRowOperations()
{
    QFETCH(QString, operation);
    QFETCH(uint, idMbox);
    QFETCH(int, position);
    QFETCH(int, rows);
    QFETCH(bool, result);
    QFETCH(int, announced);
    QFETCH(int, rowsAfter);

    const QModelIndex folder = model->mailboxIndex(idMbox);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    const bool insert = operation == QLatin1String("insert");
    QCOMPARE(insert ? model->insertRows(position, rows, folder) : model->removeRows(position, rows, folder), result);
    // announced counts the signals of the operation being run only.
    QCOMPARE((insert ? inserted : removed).count(), announced);
    QCOMPARE(model->rowCount(folder), rowsAfter);
    if (insert && result && rows > 0) {
        // New rows have every column of their folder, ready to be filled.
        const auto *row = static_cast<const MailboxItem *>(model->index(position, 0, folder).internalPointer());
        QCOMPARE(row->valueCount(), MailboxModel::columnCountFor(idMbox));
        // Setting the last column proves the new row is sized to its folder, for example column 9
        // of a folder 4 row with its 10 values.
        QVERIFY(model->setData(model->index(position, MailboxModel::columnCountFor(idMbox) - 1, folder), 1));
    }
}

void ModelStructureTest::nodeOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("childrenAfter");
    QTest::addColumn<int>("valuesAfter");

    // A node with three values and three children of three values each.
    QTest::newRow("insert children at the child count + 1") << "insertChildren" << 4 << 1 << false << 3 << 3;
    QTest::newRow("insert children at a negative position") << "insertChildren" << -1 << 1 << false << 3 << 3;
    QTest::newRow("insert no children") << "insertChildren" << 3 << 0 << true << 3 << 3;
    // The new children get 4 values each, the third argument of insertChildren.
    QTest::newRow("insert two children in front") << "insertChildren" << 0 << 2 << true << 5 << 3;
    // Removing 4 children of 3 is refused as a whole.
    QTest::newRow("remove the child count + 1 children") << "removeChildren" << 0 << 4 << false << 3 << 3;
    QTest::newRow("remove from a negative position") << "removeChildren" << -1 << 1 << false << 3 << 3;
    QTest::newRow("remove the two last children") << "removeChildren" << 1 << 2 << true << 1 << 3;
    // Position 4 is beyond the 3 values; position 3 would append.
    QTest::newRow("insert columns past the values") << "insertColumns" << 4 << 1 << false << 3 << 3;
    // The two columns are added to the node and to each child, so all of them end with 5 values.
    QTest::newRow("insert two columns in front") << "insertColumns" << 0 << 2 << true << 3 << 5;
    // Positions 2 and 3 would be removed, but only values 0 to 2 exist.
    QTest::newRow("remove columns past the values") << "removeColumns" << 2 << 2 << false << 3 << 3;
    QTest::newRow("remove two columns") << "removeColumns" << 1 << 2 << true << 3 << 1;
}

void ModelStructureTest::nodeOperations()
{
    QFETCH(QString, operation);
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(bool, result);
    QFETCH(int, childrenAfter);
    QFETCH(int, valuesAfter);

    MailboxItem node({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QVERIFY(node.insertChildren(0, 3, 3));
    for (int row = 0; row < 3; ++row)
        node.child(row)->setData(0, row);

    bool done = false;
    // The last argument is the number of values each new child gets.
    if (operation == QLatin1String("insertChildren"))
        done = node.insertChildren(position, count, 4);
    else if (operation == QLatin1String("removeChildren"))
        done = node.removeChildren(position, count);
    else if (operation == QLatin1String("insertColumns"))
        done = node.insertColumns(position, count);
    else
        done = node.removeColumns(position, count);

    QCOMPARE(done, result);
    QCOMPARE(node.childCount(), childrenAfter);
    QCOMPARE(node.valueCount(), valuesAfter);
    for (int row = 0; row < node.childCount(); ++row) {
        MailboxItem *child = node.child(row);
        QCOMPARE(child->parent(), &node);
        QCOMPARE(child->row(), row);
        // New children get the asked number of values; columns change in the whole subtree.
        const bool isNew = operation == QLatin1String("insertChildren") && result && row < position + count
                           && row >= position;
        QCOMPARE(child->valueCount(), isNew ? 4 : valuesAfter);
    }
    // Rows outside 0 to childCount - 1 give nullptr.
    QCOMPARE(node.child(-1), nullptr);
    QCOMPARE(node.child(node.childCount()), nullptr);
}

void ModelStructureTest::nodeRows()
{
    MailboxItem parent({});
    // stray names parent but is not among parent's children, so its row is -1, while a node
    // without a parent is row 0.
    MailboxItem stray({}, &parent);
    QCOMPARE(parent.row(), 0);
    QCOMPARE(stray.row(), -1);
    // The column count is 9 even though the node holds no values.
    QCOMPARE(parent.columnCount(), 9);
    // A node without values refuses to store into column 0 and returns an empty variant for it.
    QVERIFY(!parent.setData(0, 1));
    QCOMPARE(parent.data(0), QVariant());
}

void ModelStructureTest::headerLabels_data()
{
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("label");

    QTest::newRow("INBOX 0") << 1u << 0 << "Uid";
    // Column 1 holds the flag icon and has no title.
    QTest::newRow("INBOX 1 (icon column)") << 1u << 1 << "";
    QTest::newRow("INBOX 2") << 1u << 2 << "Date";
    QTest::newRow("INBOX 3 (no recipient)") << 1u << 3 << "";
    QTest::newRow("INBOX 4") << 1u << 4 << "Numéro Expéditeur";
    QTest::newRow("INBOX 5") << 1u << 5 << "Nom Expéditeur";
    QTest::newRow("INBOX 8") << 1u << 8 << "";
    // INBOX has only 9 columns, so section 9 has no title, unlike the subfolders.
    QTest::newRow("INBOX 9 (no section)") << 1u << 9 << "";
    QTest::newRow("in queue 3") << 2u << 3 << "Destinataire";
    QTest::newRow("in queue 5") << 2u << 5 << "Nom document";
    QTest::newRow("in queue 6") << 2u << 6 << "Pages";
    QTest::newRow("in queue 7") << 2u << 7 << "Qualité";
    QTest::newRow("in queue 8") << 2u << 8 << "Job Id";
    QTest::newRow("in queue 9") << 2u << 9 << "Etat";
    // The sent folder has 10 columns but no titles for its last two.
    QTest::newRow("sent 8") << 3u << 8 << "";
    QTest::newRow("sent 9") << 3u << 9 << "";
    QTest::newRow("failed 8") << 4u << 8 << "Job Id";
    QTest::newRow("failed 9") << 4u << 9 << "Erreur";
    // Section 10 is past the 10 columns of the in-queue folder.
    QTest::newRow("section past the end") << 2u << 10 << "";
    QTest::newRow("negative section") << 2u << -1 << "";
    // Folder ids 0 and 5 have no header set, so every section is empty.
    QTest::newRow("folder id 0") << 0u << 0 << "";
    QTest::newRow("unknown folder id") << 5u << 2 << "";
}

void ModelStructureTest::headerLabels()
{
    QFETCH(uint, idMbox);
    QFETCH(int, section);
    QFETCH(QString, label);
    QCOMPARE(MailboxModel::headerLabel(idMbox, section), label);
}

void ModelStructureTest::headerLabelsFollowLanguage()
{
    QStringList french;
    // Records folder 4's current labels, the untranslated French ones, as the reference.
    for (int section = 0; section < 10; ++section)
        french << MailboxModel::headerLabel(4, section);

    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // initHeaders builds the labels through the translator installed at that moment. They stay
    // marked after the translator is removed, so they are not translated again at lookup.
    MailboxModel::initHeaders();
    QCoreApplication::removeTranslator(&translator);
    for (int section = 0; section < 10; ++section) {
        const QString label = MailboxModel::headerLabel(4, section);
        // Empty labels and the Uid label come back unmarked, so they do not pass through the
        // model's translation context.
        if (french.at(section).isEmpty() || section == MailColumn::Uid)
            QCOMPARE(label, french.at(section));
        else
            QCOMPARE(label, QStringLiteral("[%1]").arg(french.at(section)));
    }
    // Rebuilding the labels leaves the column counts unchanged.
    QCOMPARE(MailboxModel::columnCountFor(1), 9);

    // headerLabel is static, so the labels are shared by the whole process. Rebuilding without a
    // translator restores the French labels the other tests expect.
    MailboxModel::initHeaders();
    for (int section = 0; section < 10; ++section)
        QCOMPARE(MailboxModel::headerLabel(4, section), french.at(section));
}

void ModelStructureTest::itemModelContract()
{
    // The tester checks every signal and index the model produces during the calls below and fails
    // the test on any inconsistency.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Inserting at row 1 needs folder 3 to already hold at least one row.
    QVERIFY(model->insertRows(1, 2, model->mailboxIndex(3)));
    QVERIFY(model->removeRows(0, 1, model->mailboxIndex(4)));
    // Setting the flags cell sends the dataChanged range over columns 0 to 4, which the tester
    // also checks.
    QVERIFY(model->setData(model->index(0, 1, model->mailboxIndex(3)), 8));
}

QTEST_MAIN(ModelStructureTest)
#include "model_structure.moc"
