// The address-book window over real phone-book sources: what the selection enables, which
// number a fax goes to, exactly which contacts a deletion removes, and its menus.
#include "DocumentOpener.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "PhoneBookWindow.h"
#include "PhonebookColumn.h"
#include "ProgramNameOnly.h"
#include "Prompt.h"
#include "SendFaxWindow.h"
#include "TopLevelWindows.h"
#include "WabModel.h"
#include "WinContactsModel.h"

#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace PhonebookColumn;

namespace {

// Exercises the address-book window against a temporary folder of vCard files and a fake
// address-book library. initTestCase writes an INI file naming the contacts folder and that
// library, exports its path in PLIMSA_REGISTRY_FILE, loads French texts and installs prompt
// handlers that answer file dialogs from a queue. Before each test, init rewrites four contacts
// and builds a fresh contacts model. open then builds the window sorted by display name, and
// select picks rows by that name. ReloadingSource wraps a model so a reload runs after every
// removal, which shifts rows under a deletion that is still in progress.
QByteArray vcard(const QByteArray &lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n";
}

// A source whose change notification arrives between two removals, together with a new
// contact that sorts before all others: every row moves down by one.
template <typename Source>
class ReloadingSource : public Source
{
public:
    // The first argument is stored as the change callback, and the rest go unchanged to Source's
    // constructor. An empty callback leaves removeRows behaving exactly like Source's.
    template <typename... Args>
    explicit ReloadingSource(std::function<void()> change, Args &&...args)
        : Source(std::forward<Args>(args)...)
        , m_change(std::move(change))
    {
    }

    // The change runs after the base removal. A deletion that removes one row at a time, using row
    // numbers it computed beforehand, would hit the wrong contact from the second call on.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override
    {
        const bool removed = Source::removeRows(row, count, parent);
        // The check is needed because calling an empty std::function throws
        // std::bad_function_call.
        if (m_change)
            m_change();
        // The base result is returned as it was, even if the callback has since reloaded the
        // model.
        return removed;
    }

private:
    std::function<void()> m_change;
};

// Flattens a menu so it can be compared as a list of strings. Separators become "-", submenus
// become ">" followed by their title, and other actions give their text with the & mnemonic kept.
// For example, a write action with a submenu gives ">Envoyer un &Fax".
QStringList entries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-")
                  : action->menu()      ? QLatin1Char('>') + action->menu()->title()
                                        : action->text());
    return texts;
}

// Counts open send windows, so a test can see whether an action opened one.
QList<SendFaxWindow *> sendWindows()
{
    return topLevelWindows<SendFaxWindow>();
}

}

class TestPhoneBookWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void enabling_data();
    void enabling();
    void writeFax_data();
    void writeFax();
    void deleteRemovesExactlyTheSelected_data();
    void deleteRemovesExactlyTheSelected();
    void contextMenuOnlyOverARow_data();
    void contextMenuOnlyOverARow();
    void editorsOfTheRunningSource();
    void languageChangeRetitlesNumbers();
    void withoutModelEmptyAndUsable();
    void mainWindowOpensAtMostOne();

private:
    QString write(const QString &name, const QByteArray &contents);
    void setHeaders(PhonebookModel *model, const QString &prefix);
    void open(PhonebookModel *model);
    QTableView *view() const { return m_window->findChild<QTableView *>(); }
    QAction *action(const QString &name) const { return m_window->findChild<QAction *>(name); }
    int rowOf(const QString &name) const;
    void select(const QStringList &names);

    // The temporary directory holds the contacts folder, the INI file and the letter PDF, and it
    // is removed when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_folder;
    // This is the path to the fake address-book library, both written to the INI file and loaded
    // directly to read which ids were deleted.
    QString m_library;
    // Recreated in init and destroyed in cleanup, after the window that points to it.
    std::unique_ptr<WinContactsModel> m_contacts;
    std::unique_ptr<PhoneBookWindow> m_window;
    // A queue of file-dialog answers, taken from the front; an empty queue answers with an empty
    // string.
    QStringList m_answers;
};

// Returns an empty string when the file cannot be opened; init ignores the result.
QString TestPhoneBookWindow::write(const QString &name, const QByteArray &contents)
{
    const QString path = m_folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(contents);
    return path;
}

void TestPhoneBookWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Translations are loaded before any window is built, so the menu texts compare against the
    // French strings.
    MyApplication::instance()->loadTranslations(QStringLiteral("fr"));
    m_library = qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/libfakeaddressbook.so");
    m_folder = m_dir.filePath(QStringLiteral("contacts"));
    const QString registry = m_dir.filePath(QStringLiteral("registry.conf"));
    QSettings settings(registry, QSettings::IniFormat);
    settings.setValue(QStringLiteral("HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Explorer/"
                                     "Shell Folders/{56784854-C6CB-462B-8169-88E350ACB882}"), m_folder);
    settings.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/Software/Microsoft/WAB/DLLPath/Default"), m_library);
    // sync writes the INI file to disk before its path is exported, so it is complete when the
    // program reads it.
    settings.sync();
    qputenv("PLIMSA_REGISTRY_FILE", registry.toLocal8Bit());
    // Every message box is answered with Ignore, so no test blocks on a dialog.
    Prompt::setHandler([](QWidget *, const Prompt::Box &) { return QMessageBox::Ignore; });
    Prompt::setFileHandler([this](QWidget *, Prompt::FileDialog, const QString &, const QString &, const QString &) {
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    });
}

void TestPhoneBookWindow::init()
{
    // Removing and recreating the folder gives each test the same four contacts, whatever an
    // earlier deletion removed.
    QDir(m_folder).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
    write(QStringLiteral("none.vcf"), vcard("FN:Sans Numero\r\n"));
    write(QStringLiteral("office.vcf"), vcard("FN:Bureau Seul\r\nTEL;TYPE=WORK,FAX:030 1\r\n"));
    write(QStringLiteral("two.vcf"), vcard("FN:Deux Numeros\r\nTEL;TYPE=HOME,VOICE:01 11\r\nTEL;TYPE=WORK,FAX:030 2\r\n"));
    write(QStringLiteral("mobile.vcf"), vcard("FN:Mobile Seul\r\nTEL;TYPE=CELL:06 12\r\n"));
    m_contacts = std::make_unique<WinContactsModel>();
    QCOMPARE(m_contacts->rowCount(), 4);
    // The number columns get titles such as Col4, and the expected menus compare against these
    // titles.
    setHeaders(m_contacts.get(), QStringLiteral("Col"));
}

void TestPhoneBookWindow::cleanup()
{
    // The window goes before the model it points to; send windows are then closed and waited out
    // until none remain.
    m_window.reset();
    m_contacts.reset();
    for (SendFaxWindow *window : sendWindows())
        window->close();
    QTRY_VERIFY(sendWindows().isEmpty());
    m_answers.clear();
    DocumentOpener::setStarter(nullptr);
}

void TestPhoneBookWindow::setHeaders(PhonebookModel *model, const QString &prefix)
{
    // Only the columns from HomePhone to BusinessFax, inclusive, get titles, and the numberAction
    // texts follow them.
    for (int column = HomePhone; column <= BusinessFax; ++column)
        model->setHeaderData(column, Qt::Horizontal, prefix + QString::number(column), Qt::DisplayRole);
}

void TestPhoneBookWindow::open(PhonebookModel *model)
{
    m_window = std::make_unique<PhoneBookWindow>(model);
    m_window->show();
    // Sorting by name makes row order independent of file order; rowOf reads the view's model,
    // which is what the selection works on.
    view()->sortByColumn(DisplayName, Qt::AscendingOrder);
}

int TestPhoneBookWindow::rowOf(const QString &name) const
{
    // A linear scan of the DisplayName column that returns the first match, or -1 when no row has
    // the name.
    const QAbstractItemModel *model = view()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, DisplayName).data().toString() == name)
            return row;
    return -1;
}

void TestPhoneBookWindow::select(const QStringList &names)
{
    // Whole rows are added to an emptied selection. A failed QVERIFY only leaves this helper, so
    // the caller goes on.
    view()->clearSelection();
    for (const QString &name : names) {
        const int row = rowOf(name);
        QVERIFY2(row >= 0, qPrintable(name));
        view()->selectionModel()->select(view()->model()->index(row, DisplayName),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Edit and write need exactly one selected contact, and write also needs a number. Two numbers
// turn the write entry into a submenu listing them in column order; for "Deux Numeros" that is
// Col4, then Col8.
void TestPhoneBookWindow::enabling_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<bool>("modify");
    QTest::addColumn<bool>("writeFax");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("writeEntry");
    QTest::addColumn<QStringList>("buttonMenu");
    const QString plain = QStringLiteral("Envoyer un &Fax");
    const QString submenu = QStringLiteral(">Envoyer un &Fax");
    QTest::newRow("nothing selected") << QStringList() << false << false << false << plain << QStringList();
    QTest::newRow("contact without numbers: edit and delete only")
        << QStringList{"Sans Numero"} << true << false << true << plain << QStringList();
    QTest::newRow("only a business fax: plain action")
        << QStringList{"Bureau Seul"} << true << true << true << plain << QStringList();
    QTest::newRow("home phone and business fax: submenu in column order")
        << QStringList{"Deux Numeros"} << true << true << true << submenu << QStringList{"Col4", "Col8"};
    QTest::newRow("two contacts: delete only")
        << QStringList{"Bureau Seul", "Deux Numeros"} << false << false << true << plain << QStringList();
    QTest::newRow("all four contacts: delete only")
        << QStringList{"Sans Numero", "Bureau Seul", "Deux Numeros", "Mobile Seul"} << false << false << true << plain
        << QStringList();
}

void TestPhoneBookWindow::enabling()
{
    QFETCH(QStringList, selected);
    QFETCH(bool, modify);
    QFETCH(bool, writeFax);
    QFETCH(bool, remove);
    QFETCH(QString, writeEntry);
    QFETCH(QStringList, buttonMenu);
    open(m_contacts.get());
    // From a submenu state back, so every row also checks that the state is undone.
    select({QStringLiteral("Deux Numeros")});
    select(selected);
    QCOMPARE(action(QStringLiteral("modifyAction"))->isEnabled(), modify);
    QCOMPARE(action(QStringLiteral("writeAction"))->isEnabled(), writeFax);
    QCOMPARE(action(QStringLiteral("delAction"))->isEnabled(), remove);
    // The first menu of the menu bar is checked whole, with the write entry between two
    // separators.
    QCOMPARE(entries(m_window->menuBar()->actions().at(0)->menu()),
             (QStringList{"&Nouveau contact", "&Modifier le contact", "&Supprimer le contact", "-", writeEntry, "-",
                          "Fermer"}));
    auto *toolBar = m_window->findChild<QToolBar *>(QStringLiteral("toolBar"));
    auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(action(QStringLiteral("writeAction"))));
    QVERIFY(button);
    // The button pops up at once even when it has no menu, as in the rows that expect an empty
    // list.
    QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(button->menu() ? entries(button->menu()) : QStringList(), buttonMenu);
    // An empty selection must also leave no current index.
    if (selected.isEmpty())
        QVERIFY(!view()->currentIndex().isValid());
}

// The plain action takes the first non-empty number column. For "Deux Numeros", the home number 01
// 11 comes before the business fax 030 2. The menu entries numberAction4 and numberAction8 each
// pick their own column.
void TestPhoneBookWindow::writeFax_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("recipient");
    QTest::newRow("business fax only, plain action")
        << "Bureau Seul" << "writeAction" << "Bureau Seul <030 1>";
    QTest::newRow("mobile only, plain action takes that column")
        << "Mobile Seul" << "writeAction" << "Mobile Seul <06 12>";
    QTest::newRow("two numbers, plain action takes the first non-empty")
        << "Deux Numeros" << "writeAction" << "Deux Numeros <01 11>";
    QTest::newRow("two numbers, business fax entry of the menu")
        << "Deux Numeros" << "numberAction8" << "Deux Numeros <030 2>";
    QTest::newRow("two numbers, home phone entry of the menu")
        << "Deux Numeros" << "numberAction4" << "Deux Numeros <01 11>";
}

void TestPhoneBookWindow::writeFax()
{
    QFETCH(QString, contact);
    QFETCH(QString, trigger);
    QFETCH(QString, recipient);
    open(m_contacts.get());
    select({contact});
    const QString pdf = m_dir.filePath(QStringLiteral("letter.pdf"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<< /Type /Page /MediaBox [0 0 595 842] >>\n");
    file.close();
    // The small .pdf file is queued as the file dialog's answer, so the send window opens with it.
    m_answers << pdf;
    action(trigger)->trigger();
    QCOMPARE(sendWindows().size(), 1);
    // The recipient field reads "Name <number>", for example "Bureau Seul <030 1>".
    QCOMPARE(sendWindows().first()->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"))->text(), recipient);
}

void TestPhoneBookWindow::deleteRemovesExactlyTheSelected_data()
{
    QTest::addColumn<bool>("addressBook");
    QTest::addColumn<bool>("reloadBetween");
    QTest::newRow("contact files") << false << false;
    QTest::newRow("contact files, a reload and a new contact between two removals") << false << true;
    QTest::newRow("address-book service, a reload between two removals") << true << true;
}

void TestPhoneBookWindow::deleteRemovesExactlyTheSelected()
{
    QFETCH(bool, addressBook);
    QFETCH(bool, reloadBetween);
    if (addressBook) {
        std::unique_ptr<ReloadingSource<WabModel>> book;
        // The callback captures book by reference; book is assigned before any removal can run it.
        // Each removal then clears the service model and reloads it.
        book = std::make_unique<ReloadingSource<WabModel>>([&book] { book->clear(); book->loadContacts(); }, QString());
        QVERIFY(book->isOpen());
        open(book.get());
        view()->sortByColumn(Id, Qt::AscendingOrder);
        // Ids: last, plain, typed; the first and the last are selected.
        view()->selectionModel()->select(view()->model()->index(0, Id), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view()->selectionModel()->select(view()->model()->index(2, Id), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        action(QStringLiteral("delAction"))->trigger();
        // The library reports deleted ids as one ';'-separated string. SkipEmptyParts drops a
        // trailing empty piece, and sorting makes the comparison independent of deletion order.
        const auto deleted = reinterpret_cast<const char *(*)()>(QLibrary(m_library).resolve("fakeAddressBookDeleted"));
        QVERIFY(deleted);
        QStringList ids = QString::fromLatin1(deleted()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        ids.sort();
        QCOMPARE(ids, (QStringList{"last", "typed"}));
        // The window is reset while book still exists, and the return skips the contact-file
        // branch.
        m_window.reset();
        return;
    }
    std::unique_ptr<ReloadingSource<WinContactsModel>> folder;
    // With a reload, "Aaron Premier" is written and sorts before every other contact, so after the
    // first removal every row moves down by one.
    folder = std::make_unique<ReloadingSource<WinContactsModel>>([&] {
        if (!reloadBetween)
            return;
        write(QStringLiteral("aaron.vcf"), vcard("FN:Aaron Premier\r\n"));
        folder->loadContacts();
    });
    setHeaders(folder.get(), QStringLiteral("Col"));
    open(folder.get());
    select({QStringLiteral("Deux Numeros"), QStringLiteral("Bureau Seul")});
    action(QStringLiteral("delAction"))->trigger();
    // The listing is sorted by name, so aaron.vcf goes at the front of the expected list when it
    // was written.
    QStringList left = QDir(m_folder).entryList(QDir::Files, QDir::Name);
    QStringList expected{"mobile.vcf", "none.vcf"};
    if (reloadBetween)
        expected.prepend(QStringLiteral("aaron.vcf"));
    QCOMPARE(left, expected);
    m_window.reset();
}

void TestPhoneBookWindow::contextMenuOnlyOverARow_data()
{
    QTest::addColumn<bool>("overRow");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("over a contact with one number")
        << true << "Bureau Seul" << QStringList{"&Modifier le contact", "Envoyer un &Fax", "-", "&Supprimer le contact"};
    QTest::newRow("over a contact with two numbers: write submenu")
        << true << "Deux Numeros" << QStringList{"&Modifier le contact", ">Envoyer un &Fax", "-", "&Supprimer le contact"};
    QTest::newRow("below the last row: no menu") << false << "Bureau Seul" << QStringList();
}

void TestPhoneBookWindow::contextMenuOnlyOverARow()
{
    QFETCH(bool, overRow);
    QFETCH(QString, contact);
    QFETCH(QStringList, menu);
    open(m_contacts.get());
    select({contact});
    const QRect rect = view()->visualRect(view()->model()->index(rowOf(contact), DisplayName));
    // Below the last row means two pixels above the bottom of the viewport; the next check
    // confirms no row lies there.
    const QPoint pos = overRow ? rect.center() : QPoint(rect.center().x(), view()->viewport()->height() - 2);
    QVERIFY(overRow || !view()->indexAt(pos).isValid());
    QStringList shown;
    bool popped = false;
    bool looked = false;
    // If the window shows the menu modally, the emit returns only after the menu closes. The timer
    // fires inside that loop, records the entries and closes the popup.
    QTimer::singleShot(50, this, [&] {
        if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            popped = true;
            shown = entries(popup);
            popup->close();
        }
        looked = true;
    });
    emit view()->customContextMenuRequested(pos);
    // The wait covers the case with no popup too, because the timer still sets looked.
    QTRY_VERIFY(looked);
    QCOMPARE(popped, overRow);
    QCOMPARE(shown, menu);
}

void TestPhoneBookWindow::editorsOfTheRunningSource()
{
    QStringList started;
    // Launches are recorded instead of started, and true reports success.
    DocumentOpener::setStarter([&started](const QString &, const QStringList &arguments) {
        started << arguments;
        return true;
    });
    open(m_contacts.get());
    action(QStringLiteral("newAction"))->trigger();
    select({QStringLiteral("Mobile Seul")});
    emit view()->activated(view()->model()->index(rowOf(QStringLiteral("Mobile Seul")), DisplayName));
    // A new contact opens the folder, and activating a row opens that contact's file.
    QCOMPARE(started, (QStringList{m_folder, m_folder + QStringLiteral("/mobile.vcf")}));
}

void TestPhoneBookWindow::languageChangeRetitlesNumbers()
{
    open(m_contacts.get());
    QCOMPARE(action(QStringLiteral("numberAction6"))->text(), QStringLiteral("Col6"));
    setHeaders(m_contacts.get(), QStringLiteral("Header"));
    // The event goes to the window directly, so it retitles from the current headers without
    // loading other translations.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(m_window.get(), &change);
    for (int column = HomePhone; column <= BusinessFax; ++column)
        QCOMPARE(action(QStringLiteral("numberAction%1").arg(column))->text(),
                 QStringLiteral("Header%1").arg(column));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Carnet d'adresses"));
}

void TestPhoneBookWindow::withoutModelEmptyAndUsable()
{
    // With no model, the view still has an empty model. Triggering every action and the context
    // menu must open nothing and leave delete disabled.
    open(nullptr);
    QCOMPARE(view()->model()->rowCount(), 0);
    for (const char *name : {"newAction", "modifyAction", "writeAction", "delAction", "numberAction8"})
        action(QLatin1String(name))->trigger();
    emit view()->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(sendWindows().isEmpty());
    QVERIFY(!action(QStringLiteral("delAction"))->isEnabled());
}

void TestPhoneBookWindow::mainWindowOpensAtMostOne()
{
    // A pointer to the template function, called each time so the list of windows is taken afresh.
    const auto windows = topLevelWindows<PhoneBookWindow>;
    MainWindow *main = MyApplication::mainWindow();
    QVERIFY(main);
    main->phoneBookAction->trigger();
    // A second trigger still leaves a single window.
    main->phoneBookAction->trigger();
    QCOMPARE(windows().size(), 1);
    QPointer<PhoneBookWindow> window = windows().first();
    QVERIFY(window->isVisible());
    window->setGeometry(40, 50, 500, 300);
    window->close();
    // QPointer turns null once the closed window is deleted, which is what the wait checks.
    QTRY_VERIFY(!window);
    main->phoneBookAction->trigger();
    QCOMPARE(windows().size(), 1);
    // The reopened window has the size given before closing, 500 by 300.
    QCOMPARE(windows().first()->size(), QSize(500, 300));
    windows().first()->close();
    QTRY_VERIFY(windows().isEmpty());
}

int main(int argc, char **argv)
{
    MyApplication app(programNameOnly(), argv, false);
    TestPhoneBookWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_phonebookwindow.moc"
