/*
 * Checks how PhoneBookCompleter turns contacts into recipient entries. formatCompletion builds
 * "name <number>" text and quotes names that need it. completions gives, for one contact's row, a
 * list of entry texts and a matching list of icon resource paths. numberModel puts the same
 * entries into an IconStringListModel, and setCompletionPrefix rebuilds the completer's own model
 * over a whole contacts model. Icons are never compared as objects: each is rendered at 32x32 and
 * matched against the image of each known resource.
 */
#include "ContactTable.h"

#include "ClientResources.h"
#include "IconStringListModel.h"
#include "PhoneBookCompleter.h"
#include "PhonebookColumn.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

namespace {

// The five kinds of number in the order entries come: home fax, business fax, home phone, business
// phone, mobile. This is the order of allKinds and of dupontEntries.
const QString homeFax = QStringLiteral(":/fax_home.png");
const QString businessFax = QStringLiteral(":/fax_business.png");
const QString homePhone = QStringLiteral(":/phone_home.png");
const QString businessPhone = QStringLiteral(":/phone_business.png");
const QString mobile = QStringLiteral(":/mobile.png");

// Two icons loaded separately from the same resource give equal images, so this comparison works
// across separate QIcon objects.
QImage imageOf(const QVariant &decoration)
{
    return qvariant_cast<QIcon>(decoration).pixmap(QSize(32, 32)).toImage();
}

QStringList rowTexts(const QAbstractItemModel &model)
{
    // Only column 0 and the display role are read, which is all the completion models provide.
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, 0).data(Qt::DisplayRole).toString();
    return texts;
}

// The icon of each row, told by the resource whose picture it shows.
QStringList rowIcons(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QImage shown = imageOf(model.index(row, 0).data(Qt::DecorationRole));
        // "?" stands for a row with no icon, or one whose picture matches none of the five. If two
        // resources rendered the same, the later one would win.
        QString name = QStringLiteral("?");
        for (const QString &resource : {homeFax, businessFax, homePhone, businessPhone, mobile}) {
            if (shown == QIcon(resource).pixmap(QSize(32, 32)).toImage())
                name = resource;
        }
        names << name;
    }
    return names;
}

// Sample row 0's five numbers, one per kind, in kind order.
const QStringList dupontEntries = {
    QStringLiteral("Jean Dupont <01 11 11 11 11>"), QStringLiteral("Jean Dupont <01 22 22 22 22>"),
    QStringLiteral("Jean Dupont <01 33 33 33 33>"), QStringLiteral("Jean Dupont <01 44 44 44 44>"),
    QStringLiteral("Jean Dupont <06 55 55 55 55>")};
const QStringList allKinds = {homeFax, businessFax, homePhone, businessPhone, mobile};

} // namespace

// The recipient entries offered for a typed text, one contact at a time and over the whole
// phone book, with the icon of each kind of number.
class CompletionEntriesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entryText_data();
    void entryText();
    void emptyNumberGivesNoEntry();
    void contactEntries_data();
    void contactEntries();
    void numberModelCarriesIcons();
    void iconsFollowCopyAndAppend();
    void rebuild_data();
    void rebuild();
    void emptyPrefixChangesNothing();
    void rebuildReplacesOwnedModel();
    void noContactsModelGivesNoEntries();
};

void CompletionEntriesTest::initTestCase()
{
    // The resources must be registered before any QIcon can load them. A null icon here means the
    // resource is missing, and then every icon check below would fail.
    ClientResources::init();
    for (const QString &resource : allKinds)
        QVERIFY2(!QIcon(resource).isNull(), qPrintable(resource));
}

void CompletionEntriesTest::entryText_data()
{
    // The rows spell out the rule. Letters, accented ones included, digits, blanks, hyphens and
    // apostrophes leave the name bare. Any other listed character wraps the whole name in quotes,
    // with backslashes and quotes escaped inside.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("entry");

    QTest::newRow("plain name") << "Jean Dupont" << "01 23 45 67 89" << "Jean Dupont <01 23 45 67 89>";
    QTest::newRow("hyphen, apostrophe and digits stay bare")
        << "Jean-Pierre O'Brien 2" << "0123" << "Jean-Pierre O'Brien 2 <0123>";
    QTest::newRow("accented letters stay bare") << "Hélène Müller" << "0123" << "Hélène Müller <0123>";
    QTest::newRow("ampersand and dot quoted") << "Smith & Co." << "0123" << "\"Smith & Co.\" <0123>";
    // Builds one row per special character, naming the name "a", the character, then "b". For '@',
    // the name a@b becomes "\"a@b\" <0123>".
    for (const char special : QByteArray("\"()[]\\@$%<>,;.!")) {
        const QString name = QStringLiteral("a%1b").arg(QLatin1Char(special));
        QString escaped = name;
        // Backslashes must be doubled before quotes are escaped. Otherwise the backslash added in
        // front of each quote would be doubled too, and a\"b would not come out as row 522
        // expects.
        escaped.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
        QTest::addRow("quoted for %c", special) << name << "0123" << "\"" + escaped + "\" <0123>";
    }
    QTest::newRow("quote inside escaped") << "Le \"Patron\"" << "0123" << "\"Le \\\"Patron\\\"\" <0123>";
    QTest::newRow("backslash doubled") << "A\\B" << "0123" << "\"A\\\\B\" <0123>";
    QTest::newRow("backslash doubled before quote escaped") << "a\\\"b" << "0123" << "\"a\\\\\\\"b\" <0123>";
    // The blank before "<" stays even when there is no name to separate.
    QTest::newRow("empty name starts with the blank") << "" << "0123" << " <0123>";
    // Neither the number nor the name is trimmed or normalised. The leading and trailing blanks of
    // the number appear inside the angle brackets.
    QTest::newRow("number kept exactly") << "X" << " +33 (0)1-23 " << "X < +33 (0)1-23 >";
}

void CompletionEntriesTest::entryText()
{
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(QString, entry);
    QCOMPARE(PhoneBookCompleter::formatCompletion(name, number), entry);
}

void CompletionEntriesTest::emptyNumberGivesNoEntry()
{
    // An empty or null number gives a null QString, not just an empty one, whatever the name.
    QVERIFY(PhoneBookCompleter::formatCompletion(QStringLiteral("Jean Dupont"), QString()).isNull());
    QVERIFY(PhoneBookCompleter::formatCompletion(QStringLiteral("Jean Dupont"), QStringLiteral("")).isNull());
    QVERIFY(PhoneBookCompleter::formatCompletion(QString(), QString()).isNull());
}

void CompletionEntriesTest::contactEntries_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("icons");

    QTest::newRow("family name in lower case: every number in kind order")
        << 0 << "dup" << dupontEntries << allKinds;
    QTest::newRow("given name") << 0 << "JEA" << dupontEntries << allKinds;
    QTest::newRow("display name past the given name") << 0 << "jean d" << dupontEntries << allKinds;
    QTest::newRow("empty prefix: all numbers") << 0 << "" << dupontEntries << allKinds;
    QTest::newRow("name match with a mobile only")
        << 1 << "dur" << QStringList{"Marie Durand <06 12 34 56 78>"} << QStringList{mobile};
    // "01 3" matches only the home phone "01 33 33 33 33". "0133" matches nothing, because the
    // stored blanks are not removed before comparing.
    QTest::newRow("digits with the stored blanks") << 0 << "01 3" << QStringList{dupontEntries.at(2)}
                                                    << QStringList{homePhone};
    QTest::newRow("digits without the stored blanks") << 0 << "0133" << QStringList() << QStringList();
    // Row 4's "0123" matches the ungrouped business fax "0123456789" but not the dotted home phone
    // "01.23.45.67.89".
    QTest::newRow("digits against dotted and ungrouped numbers")
        << 4 << "0123" << QStringList{"Paul Martin <0123456789>"} << QStringList{businessFax};
    QTest::newRow("dots typed as stored") << 4 << "01.2" << QStringList{"Paul Martin <01.23.45.67.89>"}
                                          << QStringList{homePhone};
    QTest::newRow("plus sign, quoted name")
        << 2 << "+33" << QStringList{"\"Smith & Co.\" <+33 1 23 45 67 89>"} << QStringList{businessFax};
    // Zoé has no display name, so her entry starts with the blank of an empty name even though the
    // given name matched.
    QTest::newRow("given name without display name") << 3 << "zo" << QStringList{" <0498765432>"}
                                                      << QStringList{homeFax};
    QTest::newRow("no match") << 0 << "xyz" << QStringList() << QStringList();
    // Names match only at their start, so "pont" inside "Dupont" finds nothing.
    QTest::newRow("name inside, not at the start") << 0 << "pont" << QStringList() << QStringList();
}

void CompletionEntriesTest::contactEntries()
{
    QFETCH(int, row);
    QFETCH(QString, prefix);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, icons);

    ContactTable contacts(ContactTable::sample());
    // Any column of the contact's row will do.
    for (const int column : {int(PhonebookColumn::Id), int(PhonebookColumn::MobilePhone)}) {
        const QList<QStringList> found = PhoneBookCompleter::completions(contacts.index(row, column), prefix);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0), entries);
        QCOMPARE(found.at(1), icons);
    }
}

void CompletionEntriesTest::numberModelCarriesIcons()
{
    ContactTable contacts(ContactTable::sample());
    // The model comes back by value with no QObject parent, so it belongs to whoever holds the
    // value. An empty prefix gives all of row 0's numbers.
    const IconStringListModel numbers = PhoneBookCompleter::numberModel(contacts.index(0, 0), QString());
    QVERIFY(!numbers.QObject::parent());
    QCOMPARE(rowTexts(numbers), dupontEntries);
    QCOMPARE(rowIcons(numbers), allKinds);
}

void CompletionEntriesTest::iconsFollowCopyAndAppend()
{
    const QIcon icon(homeFax);
    IconStringListModel first(QStringList{"a", "b"});
    // The first model gets an icon on row 0 only. Rows 1 to 3 of the appended result expect none
    // except the one brought in from the second model.
    first.setData(first.index(0), icon, Qt::DecorationRole);
    IconStringListModel second(QStringList{"c", "d"});
    QSignalSpy changed(&second, &QAbstractItemModel::dataChanged);
    // Setting an icon succeeds but emits no dataChanged, as the spy's count of 0 shows.
    QVERIFY(second.setData(second.index(1), QIcon(mobile), Qt::DecorationRole));
    QCOMPARE(changed.count(), 0);

    // A copy carries both the strings and the icons, row for row.
    const IconStringListModel copy(second);
    QCOMPARE(copy.stringList(), second.stringList());
    QVERIFY(!copy.data(copy.index(0), Qt::DecorationRole).isValid());
    QCOMPARE(rowIcons(copy).at(1), mobile);

    QSignalSpy reset(&first, &QAbstractItemModel::modelReset);
    // append returns the model it was called on and emits a single reset. The second model's icons
    // move with their rows: its row 1 (mobile) becomes row 3 here.
    QCOMPARE(&first.append(second), &first);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(first.stringList(), (QStringList{"a", "b", "c", "d"}));
    QCOMPARE(rowIcons(first), (QStringList{homeFax, "?", "?", mobile}));
    QVERIFY(!first.data(first.index(1), Qt::DecorationRole).isValid());
    QVERIFY(!first.data(first.index(2), Qt::DecorationRole).isValid());
    // Text edits go to the strings; the icons stay where they are.
    QVERIFY(first.setData(first.index(0), QStringLiteral("z"), Qt::EditRole));
    QCOMPARE(first.stringList().at(0), QStringLiteral("z"));
    QCOMPARE(rowIcons(first).at(0), homeFax);
}

void CompletionEntriesTest::rebuild_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("icons");

    // "du" matches Dupont and Durand by family name. Jean Dupont's five entries come first, then
    // Marie's mobile.
    QTest::newRow("two contacts by family name, in row order")
        << "du" << false << (dupontEntries + QStringList{"Marie Durand <06 12 34 56 78>"})
        << (allKinds + QStringList{mobile});
    // Sorting by display name in descending order puts Marie Durand before Jean Dupont, and the
    // entries follow that order.
    QTest::newRow("follows the proxy's order")
        << "du" << true << (QStringList{"Marie Durand <06 12 34 56 78>"} + dupontEntries)
        << (QStringList{mobile} + allKinds);
    // "01" matches Dupont's four numbers starting with 01, but not his 06 mobile. Then come Paul
    // Martin's business fax before his home phone, by kind order. The other numbers start with
    // +33, 06 or 049.
    QTest::newRow("digits across contacts")
        << "01" << false
        << (dupontEntries.mid(0, 4) + QStringList{"Paul Martin <0123456789>", "Paul Martin <01.23.45.67.89>"})
        << (allKinds.mid(0, 4) + QStringList{businessFax, homePhone});
    QTest::newRow("nothing matches") << "qq" << false << QStringList() << QStringList();
}

void CompletionEntriesTest::rebuild()
{
    QFETCH(QString, prefix);
    QFETCH(bool, descending);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, icons);

    ContactTable contacts(ContactTable::sample());
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&contacts);
    if (descending)
        proxy.sort(PhonebookColumn::DisplayName, Qt::DescendingOrder);
    QLineEdit field;
    PhoneBookCompleter completer;
    completer.setWidget(&field);
    completer.setContactsModel(&proxy);
    field.show();

    // The completer builds a model holding only the matching entries, then leaves its own
    // completion prefix empty. As a result, every row of that model is offered.
    completer.setCompletionPrefix(prefix);
    QCOMPARE(completer.completionPrefix(), QString());
    QCOMPARE(rowTexts(*completer.completionModel()), entries);
    QCOMPARE(rowIcons(*completer.completionModel()), icons);
    // The popup opens only when something matched. Its icon size is fixed at 34 by 16 whatever the
    // result.
    QCOMPARE(completer.popup()->isVisible(), !entries.isEmpty());
    QCOMPARE(completer.popup()->iconSize(), QSize(34, 16));
}

void CompletionEntriesTest::emptyPrefixChangesNothing()
{
    ContactTable contacts(ContactTable::sample());
    PhoneBookCompleter completer;
    completer.setContactsModel(&contacts);
    // "du" builds six entries: Dupont's five and Durand's one. An empty prefix afterwards must
    // keep that model and its rows, not rebuild.
    completer.setCompletionPrefix(QStringLiteral("du"));
    QAbstractItemModel *built = completer.model();
    completer.setCompletionPrefix(QString());
    QCOMPARE(completer.model(), built);
    QCOMPARE(completer.completionModel()->rowCount(), 6);
}

void CompletionEntriesTest::rebuildReplacesOwnedModel()
{
    ContactTable contacts(ContactTable::sample());
    PhoneBookCompleter completer;
    completer.setContactsModel(&contacts);
    completer.setCompletionPrefix(QStringLiteral("d"));
    // Each rebuild installs a new model parented to the completer and destroys the previous one,
    // which the QPointer shows by going null.
    const QPointer<QAbstractItemModel> previous = completer.model();
    QCOMPARE(previous->QObject::parent(), &completer);
    completer.setCompletionPrefix(QStringLiteral("du"));
    QVERIFY(previous.isNull());
    QCOMPARE(completer.model()->QObject::parent(), &completer);
}

void CompletionEntriesTest::noContactsModelGivesNoEntries()
{
    QLineEdit field;
    PhoneBookCompleter completer;
    completer.setWidget(&field);
    field.show();
    completer.setCompletionPrefix(QStringLiteral("du"));
    // With no contacts model set, a prefix builds an empty model and the popup stays shut.
    QCOMPARE(completer.completionModel()->rowCount(), 0);
    QVERIFY(!completer.popup()->isVisible());

    // The contacts model may go away before the window does (the application's, at exit).
    auto *contacts = new ContactTable(ContactTable::sample());
    completer.setContactsModel(contacts);
    // Deleting the model after it was set must not leave the completer reading it. The next prefix
    // finds no contacts and builds nothing.
    delete contacts;
    completer.setCompletionPrefix(QStringLiteral("du"));
    QCOMPARE(completer.completionModel()->rowCount(), 0);
}

QTEST_MAIN(CompletionEntriesTest)
#include "completion_entries.moc"
