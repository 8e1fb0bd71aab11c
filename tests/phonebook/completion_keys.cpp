/*
 * Drives PhoneBookCompleter with real key presses and mouse clicks. Each test function gets a
 * fresh window holding a line edit with the completer attached. Edits are wired so that non-empty
 * text rebuilds the entries through setCompletionPrefix and empty text hides the popup. An
 * activated entry replaces the field's text. Keys go to the window handle, with events processed
 * after each one, so an open popup sees them before the field.
 */
#include "ContactTable.h"

#include "ClientResources.h"
#include "PhoneBookCompleter.h"
#include "PhonebookColumn.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// Typing into a recipient field with the completer attached the way the send window does it.
// Keys go to the window as the window system delivers them, so once the popup is open they
// reach it first and it hands the typed characters on to the field.
class CompletionKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typing_data();
    void typing();
    void escapeClosesPopup();
    void clickOnEntryChooses();
    void popupAsWideAsItsLongestEntry_data();
    void popupAsWideAsItsLongestEntry();

private:
    void type(const QString &keys);
    void press(Qt::Key key);

    // A member of the test object, so the contacts outlive each window the completer of that
    // window refers to.
    ContactTable contacts{ContactTable::sample()};
    std::unique_ptr<QWidget> window;
    QLineEdit *field = nullptr;
    PhoneBookCompleter *completer = nullptr;
};

void CompletionKeysTest::initTestCase()
{
    ClientResources::init();
}

void CompletionKeysTest::init()
{
    // init runs before every test function and cleanup destroys the window after it. Popup state,
    // the field's width and the contacts model set by one test therefore never carry into the
    // next.
    window = std::make_unique<QWidget>();
    field = new QLineEdit(window.get());
    auto *layout = new QVBoxLayout(window.get());
    layout->addWidget(field);
    layout->addStretch();
    window->resize(400, 300);
    completer = new PhoneBookCompleter(window.get());
    completer->setWidget(field);
    completer->setContactsModel(&contacts);
    connect(field, &QLineEdit::textEdited, completer, [this](const QString &text) {
        // An empty field hides the popup instead of building entries. An empty prefix would offer
        // every number in the book.
        if (text.isEmpty())
            completer->popup()->hide();
        else
            completer->setCompletionPrefix(text);
    });
    // Choosing an entry, by Return or click, replaces the whole field text with that entry.
    connect(completer, QOverload<const QString &>::of(&QCompleter::activated), field, &QLineEdit::setText);
    window->show();
    window->activateWindow();
    // Keys are sent to the window, so it has to be active and the field focused before any test
    // types.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
}

void CompletionKeysTest::cleanup()
{
    window.reset();
}

void CompletionKeysTest::type(const QString &keys)
{
    for (const QChar key : keys) {
        // Keys are sent as Latin-1 characters, which is enough for the ASCII keys in the test
        // data. Processing events after each key lets the popup open and take the keys that
        // follow.
        QTest::keyClick(window->windowHandle(), key.toLatin1());
        QCoreApplication::processEvents();
    }
}

void CompletionKeysTest::press(Qt::Key key)
{
    QTest::keyClick(window->windowHandle(), key);
    QCoreApplication::processEvents();
}

void CompletionKeysTest::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("downs");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("chosen");

    const QStringList du = {"Jean Dupont <01 11 11 11 11>", "Jean Dupont <01 22 22 22 22>",
                            "Jean Dupont <01 33 33 33 33>", "Jean Dupont <01 44 44 44 44>",
                            "Jean Dupont <06 55 55 55 55>", "Marie Durand <06 12 34 56 78>"};
    // The "du" entries are Dupont's five then Durand's one. One Down highlights the first entry
    // and three Downs the third; Return chooses the highlighted one.
    QTest::newRow("lower-case keys, capitalised names, first entry") << "du" << 1 << du << du.at(0);
    QTest::newRow("upper-case keys, third entry") << "DU" << 3 << du << du.at(2);
    QTest::newRow("third key narrows the list") << "dur" << 1 << QStringList{du.at(5)} << du.at(5);
    // The blank is typed like any other key. "06 1" matches Marie's mobile only, not Dupont's "06
    // 55 55 55 55".
    QTest::newRow("digits as stored, blank included")
        << "06 1" << 1 << QStringList{"Marie Durand <06 12 34 56 78>"} << "Marie Durand <06 12 34 56 78>";
    // With nothing offered, Return has no entry to choose and the typed "zz" stays.
    QTest::newRow("no match keeps the popup shut") << "zz" << 1 << QStringList() << "zz";
}

void CompletionKeysTest::typing()
{
    QFETCH(QString, keys);
    QFETCH(int, downs);
    QFETCH(QStringList, offered);
    QFETCH(QString, chosen);

    QSignalSpy highlighted(completer, QOverload<const QString &>::of(&QCompleter::highlighted));
    type(keys);
    QCOMPARE(field->text(), keys);
    QTRY_COMPARE(completer->popup()->isVisible(), !offered.isEmpty());
    QStringList shown;
    for (int row = 0; row < completer->completionModel()->rowCount(); ++row)
        shown << completer->completionModel()->index(row, 0).data().toString();
    QCOMPARE(shown, offered);

    for (int n = 0; n < downs; ++n)
        press(Qt::Key_Down);
    // highlighted is only emitted while the popup is open and an entry is moved to.
    if (!offered.isEmpty())
        QCOMPARE(highlighted.last().at(0).toString(), chosen);
    press(Qt::Key_Return);
    QCOMPARE(field->text(), chosen);
    QTRY_VERIFY(!completer->popup()->isVisible());
}

void CompletionKeysTest::escapeClosesPopup()
{
    QSignalSpy activated(completer, QOverload<const QString &>::of(&QCompleter::activated));
    type(QStringLiteral("ma"));
    QTRY_VERIFY(completer->popup()->isVisible());
    // Escape closes the popup without activating anything, so the typed text stays.
    press(Qt::Key_Escape);
    QTRY_VERIFY(!completer->popup()->isVisible());
    QCOMPARE(field->text(), QStringLiteral("ma"));
    QCOMPARE(activated.count(), 0);
    // Typing goes on into the field, and the popup opens again.
    type(QStringLiteral("r"));
    QCOMPARE(field->text(), QStringLiteral("mar"));
    QTRY_VERIFY(completer->popup()->isVisible());
    // "mar" matches Marie Durand by given name (her mobile) and Paul Martin by family name (his
    // two numbers): three entries.
    QCOMPARE(completer->completionModel()->rowCount(), 3);
}

void CompletionKeysTest::clickOnEntryChooses()
{
    type(QStringLiteral("paul"));
    QAbstractItemView *popup = completer->popup();
    QTRY_VERIFY(popup->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    const QModelIndex second = popup->model()->index(1, 0);
    // "paul" offers Paul Martin's business fax first and his home phone second, in kind order.
    // Clicking row 1 must therefore put the dotted home phone into the field.
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, popup->visualRect(second).center());
    QCOMPARE(field->text(), QStringLiteral("Paul Martin <01.23.45.67.89>"));
    QTRY_VERIFY(!popup->isVisible());
}

void CompletionKeysTest::popupAsWideAsItsLongestEntry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keys");
    // The first row keeps the sample contacts. The second swaps in one contact whose 400-'w'
    // display name makes its entries wider than the screen.
    QTest::newRow("entries wider than a narrow field") << QString() << "du";
    QTest::newRow("a name wider than the screen") << QString(400, QLatin1Char('w')) << "ww";
}

void CompletionKeysTest::popupAsWideAsItsLongestEntry()
{
    QFETCH(QString, name);
    QFETCH(QString, keys);
    // Only the display name and two numbers are set, so "ww" offers exactly two entries, one per
    // number.
    ContactTable wide({{{PhonebookColumn::DisplayName, name}, {PhonebookColumn::BusinessFax, "+33 1 23 45 67 89"},
                        {PhonebookColumn::MobilePhone, "+33 6 12 34 56 78"}}});
    if (!name.isEmpty())
        completer->setContactsModel(&wide);
    // A 120-pixel field is narrower than any entry. The popup must grow wider than the field yet
    // stay inside the screen's available area.
    field->setFixedWidth(120);
    window->adjustSize();
    type(keys);
    QAbstractItemView *popup = completer->popup();
    QTRY_VERIFY(popup->isVisible());
    const QRect screen = field->screen()->availableGeometry();
    QVERIFY(popup->width() > field->width());
    QVERIFY2(screen.contains(popup->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(popup->x())
                                                               .arg(popup->y()).arg(popup->width()).arg(popup->height())));
    // An entry wider than the screen cannot fit the list, so for that row only the on-screen check
    // applies.
    if (!name.isEmpty())
        return;
    // No entry is cut short: each fits the list's width.
    for (int row = 0; row < popup->model()->rowCount(); ++row) {
        const QModelIndex entry = popup->model()->index(row, 0);
        QVERIFY2(popup->sizeHintForIndex(entry).width() <= popup->viewport()->width(), qPrintable(entry.data().toString()));
    }
}

QTEST_MAIN(CompletionKeysTest)
#include "completion_keys.moc"
