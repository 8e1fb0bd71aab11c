// The application object and the main window in process: languages, actions, menus,
// enabling by selection, settings read into the window and the proxy.
#include "ClientSettings.h"
#include "ImapFlag.h"
#include "ImapThread.h"
#include "MailColumn.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "ProgramNameOnly.h"
#include "SendFaxWindow.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

namespace {

// An n of -1 asks for no plural form; a count selects the plural variant of a "%n" text.
QString translated(const char *context, const char *source, int n = -1)
{
    return QCoreApplication::translate(context, source, nullptr, n);
}

// Separators come out as "-", so a menu or tool bar compares as one list of strings in order.
QStringList actionTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Searches every QAction under the window, menus included, for an exact text match, mnemonic
// ampersand and all. Gives the first match, or nullptr when none matches.
QAction *actionNamed(QWidget *window, const QString &text)
{
    for (QAction *action : window->findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

}

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void languages_data();
    void languages();
    void chosenLanguageWinsOverFrench();
    void qtTextsFollowTheLanguage_data();
    void qtTextsFollowTheLanguage();
    void datesFollowTheLanguage_data();
    void datesFollowTheLanguage();
    void actions_data();
    void actions();
    void menusAndToolBar();
    void tabsInMailboxOrder();
    void enablingBySelection_data();
    void enablingBySelection();
    void proxyFromSettings_data();
    void proxyFromSettings();
    void stagedUpdater_data();
    void stagedUpdater();
    void updaterArguments();
    void closeHidesToTray();
    void closeWithoutTrayMinimises();
    void closeNoticeClickTurnsNoticeOff();
    void optionsDialogRetranslatesAtOnce();
    void confirmedOptionsAreStoredAtOnce();
    void newFaxNotice_data();
    void newFaxNotice();
    void headersOfAnOldUidValidity_data();
    void headersOfAnOldUidValidity();

private:
    // The application's one main window, shared by every test function, so language, selection and
    // proxy changes carry over from one function to the next.
    MainWindow *window() const { return MyApplication::mainWindow(); }
};

// Runs after each test function. French is restored and the window retranslated because most rows
// below expect the French source texts.
void TestMainWindow::cleanup()
{
    MyApplication::instance()->loadTranslations(QStringLiteral("fr"));
    MyApplication::mainWindow()->retranslateUi();
}

void TestMainWindow::languages_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("inUse");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("quit");
    // The source strings are French, so French needs no translation to give these texts.
    QTest::newRow("French keeps the source texts") << "fr" << "fr" << "FAX reçus" << "&Quitter";
    QTest::newRow("German") << "de" << "de" << "Empfangene Faxe" << "&Schliessen";
    QTest::newRow("Spanish") << "es" << "es" << "Fax recibidos" << "&Salir";
    QTest::newRow("English") << "en" << "en" << "FAX received" << "&Exit";
    // A regional code finds its language's translation, and currentLanguage reports the bare
    // language.
    QTest::newRow("German of Austria finds German") << "de_AT" << "de" << "Empfangene Faxe" << "&Schliessen";
    QTest::newRow("French of France") << "fr_FR" << "fr" << "FAX reçus" << "&Quitter";
    // Neither a language without a translation nor an empty setting falls back to French; both
    // give English.
    QTest::newRow("Italian falls back to English") << "it_IT" << "en" << "FAX received" << "&Exit";
    QTest::newRow("unset falls back to English") << "" << "en" << "FAX received" << "&Exit";
}

void TestMainWindow::languages()
{
    QFETCH(QString, lang);
    QFETCH(QString, inUse);
    QFETCH(QString, received);
    QFETCH(QString, quit);
    MyApplication::instance()->loadTranslations(lang);
    QCOMPARE(MyApplication::currentLanguage(), inUse);
    QCOMPARE(translated("MainWindow", "FAX reçus"), received);
    // retranslateUi is needed before the action and tab checks; loading a translation alone leaves
    // the window's texts as they were.
    window()->retranslateUi();
    QVERIFY(actionNamed(window(), quit));
    QCOMPARE(window()->findChild<QTabWidget *>()->tabText(0), received);
}

// Loading a language and then the French fallback must leave the chosen language in front. Under
// German, the MainWindow plural and Qt's own QPlatformTheme and QObject texts are all German. With
// French itself loaded, the plural gives "1 nouveau FAX reçu" for 1 and "3 nouveaux FAX reçus" for
// 3.
void TestMainWindow::chosenLanguageWinsOverFrench()
{
    MyApplication *app = MyApplication::instance();
    const char *plural = "%n nouveau(x) FAX reçu(s)";
    app->loadTranslations(QStringLiteral("fr"));
    app->installFrenchFallback();
    QCOMPARE(translated("MainWindow", plural, 1), QStringLiteral("1 nouveau FAX reçu"));
    QCOMPARE(translated("MainWindow", plural, 3), QStringLiteral("3 nouveaux FAX reçus"));

    app->loadTranslations(QStringLiteral("de"));
    app->installFrenchFallback();
    QCOMPARE(translated("MainWindow", plural, 3), QStringLiteral("3 neue Faxe empfangen"));
    QCOMPARE(translated("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
    QCOMPARE(translated("QObject", "Database Error"), QStringLiteral("Datenbankfehler"));

    // A later load without calling installFrenchFallback again still gives Spanish for this text.
    app->loadTranslations(QStringLiteral("es"));
    QCOMPARE(translated("MainWindow", plural, 1), QStringLiteral("1 nuevo FAX recibido"));
}

void TestMainWindow::qtTextsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("deleteKey");
    QTest::addColumn<QString>("enterKey");
    QTest::newRow("English keeps Qt's own texts") << "en" << "Cancel" << "Del" << "Enter";
    // Even with the French fallback installed, an unknown language keeps Qt's English button and
    // key names.
    QTest::newRow("unknown language falls back to English, not French") << "it" << "Cancel" << "Del" << "Enter";
    QTest::newRow("French") << "fr" << "Annuler" << "Suppr" << "Entrée";
    QTest::newRow("German") << "de" << "Abbrechen" << "Entf" << "Enter";
}

void TestMainWindow::qtTextsFollowTheLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, cancel);
    QFETCH(QString, deleteKey);
    QFETCH(QString, enterKey);
    // As at start: the language first, then the French fallback under it.
    MyApplication::instance()->loadTranslations(lang);
    MyApplication::instance()->installFrenchFallback();
    // The Cancel button's text and the native key names come from Qt's translations, not the
    // application's.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
    QCOMPARE(QKeySequence(QKeySequence::Delete).toString(QKeySequence::NativeText), deleteKey);
    QCOMPARE(QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText), enterKey);
}

void TestMainWindow::datesFollowTheLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("locale");
    QTest::newRow("German") << "de" << "de_DE";
    QTest::newRow("German of Austria keeps its country") << "de_AT" << "de_AT";
    QTest::newRow("Spanish") << "es" << "es_ES";
    QTest::newRow("French") << "fr" << "fr_FR";
    QTest::newRow("Italian is shown in English, with English dates") << "it_IT" << "en_US";
}

// Whatever the system's locale, the deferred send time, its calendar, the folder views and
// numbers take the chosen language's, in windows opened before the choice and after it.
void TestMainWindow::datesFollowTheLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, locale);
    // English first, so one send window is opened under another language before the change and one
    // after it.
    MyApplication::instance()->loadTranslations(QStringLiteral("en"));
    const QString pdf = QDir::temp().filePath(QStringLiteral("dates.pdf"));
    QPointer<SendFaxWindow> before = window()->openSendWindow(pdf, QModelIndex());
    MyApplication::instance()->loadTranslations(lang);
    QPointer<SendFaxWindow> after = window()->openSendWindow(pdf, QModelIndex());

    const QLocale expected(locale);
    // The default QLocale must follow the chosen language, with Italian mapped to en_US as the
    // window is.
    QCOMPARE(QLocale().name(), locale);
    QCOMPARE(QLocale().toString(1234.5), expected.toString(1234.5));
    // Forty days ahead of today at 16:30.
    const QDateTime when = QDateTime(QDate::currentDate().addDays(40), QTime(16, 30));
    for (SendFaxWindow *send : {before.data(), after.data()}) {
        // A window that closed itself in between would leave a null QPointer here and fail the
        // row.
        QVERIFY(send);
        auto *edit = send->findChild<QDateTimeEdit *>(QStringLiteral("scheduleEdit"));
        edit->setDateTime(when);
        // The editor's text must match the expected locale's short date-time format.
        QCOMPARE(edit->text(), expected.toString(when, expected.dateTimeFormat(QLocale::ShortFormat)));
        QCOMPARE(edit->calendarWidget()->locale(), expected);
    }
    // The tree view of each of the four folder tabs must use the same locale.
    for (int tab = 0; tab < 4; ++tab)
        QCOMPARE(window()->findChild<QTabWidget *>()->widget(tab)->findChild<QTreeView *>()->locale(), expected);
    // Deleting through the QPointers does nothing for a window that is already gone.
    delete before;
    delete after;
}

void TestMainWindow::actions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("enabled");
    // Texts carry their mnemonic ampersands, since actionNamed compares them exactly.
    QTest::newRow("open pdf") << "&Ouvrir un fichier PDF..." << true << QKeySequence(QKeySequence::Open) << true;
    // The application showed the window, which disables its show action.
    QTest::newRow("show, window shown") << "Afficher" << false << QKeySequence() << false;
    QTest::newRow("quit") << "&Quitter" << false << QKeySequence() << true;
    QTest::newRow("refresh") << "&Actualiser" << true << QKeySequence() << true;
    // Document, receipt, forward and delete start disabled because nothing is selected, as the
    // zero-row case of enablingBySelection also expects.
    QTest::newRow("document") << "Afficher le &document" << true << QKeySequence(Qt::Key_Enter) << false;
    QTest::newRow("receipt") << "Afficher l'accusé de &réception" << true
                             << QKeySequence(Qt::AltModifier | Qt::Key_Enter) << false;
    QTest::newRow("forward") << "Trans&férer / Réémettre" << true << QKeySequence() << false;
    QTest::newRow("purge") << "&Vider la corbeille" << false << QKeySequence() << true;
    QTest::newRow("delete") << "&Supprimer le message" << true << QKeySequence(QKeySequence::Delete) << false;
    QTest::newRow("address book") << "Carnet d'&adresses" << false << QKeySequence(Qt::ControlModifier | Qt::Key_B) << true;
    QTest::newRow("options") << "&Options..." << false << QKeySequence() << true;
    QTest::newRow("update") << "Rec&hercher des mises à jour..." << false << QKeySequence() << true;
    QTest::newRow("about") << "A propos de Plimsa" << false << QKeySequence() << true;
    QTest::newRow("about Qt") << "A propos de Qt" << false << QKeySequence() << true;
}

void TestMainWindow::actions()
{
    QFETCH(QString, text);
    QFETCH(bool, hasIcon);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, enabled);
    // Makes sure the texts are those of the French loaded by cleanup before the action is looked
    // up.
    window()->retranslateUi();
    const QAction *action = actionNamed(window(), text);
    QVERIFY2(action, qPrintable(text));
    QCOMPARE(!action->icon().isNull(), hasIcon);
    QCOMPARE(action->shortcut(), shortcut);
    QCOMPARE(action->isEnabled(), enabled);
}

void TestMainWindow::menusAndToolBar()
{
    window()->retranslateUi();
    const QList<QAction *> menus = window()->menuBar()->actions();
    // The menu bar must hold exactly these four menus, in this order.
    QCOMPARE(actionTexts(menus), (QStringList{"&Fichier", "&Messages", "&Outils", "&?"}));
    QCOMPARE(actionTexts(menus.at(0)->menu()->actions()),
             (QStringList{"&Ouvrir un fichier PDF...", "&Quitter"}));
    QCOMPARE(actionTexts(menus.at(1)->menu()->actions()),
             (QStringList{"&Actualiser", "-", "Afficher le &document", "Afficher l'accusé de &réception", "-",
                          "Trans&férer / Réémettre", "-", "&Vider la corbeille", "&Supprimer le message"}));
    QCOMPARE(actionTexts(menus.at(2)->menu()->actions()),
             (QStringList{"Carnet d'&adresses", "-", "&Options..."}));
    QCOMPARE(actionTexts(menus.at(3)->menu()->actions()),
             (QStringList{"Rec&hercher des mises à jour...", "-", "A propos de Plimsa", "A propos de Qt"}));

    // Takes the first tool bar found under the window.
    const QToolBar *toolBar = window()->findChild<QToolBar *>();
    QCOMPARE(toolBar->windowTitle(), QStringLiteral("Barre d'ou&til"));
    QVERIFY(!toolBar->isMovable());
    QCOMPARE(actionTexts(toolBar->actions()),
             (QStringList{"&Ouvrir un fichier PDF...", "-", "&Actualiser", "Afficher le &document",
                          "Afficher l'accusé de &réception", "-", "Trans&férer / Réémettre", "-",
                          "&Supprimer le message"}));

    // Every call makes a new menu over the same actions, for the other windows' menu bars.
    std::unique_ptr<QMenu> first(window()->createHelpMenu());
    std::unique_ptr<QMenu> second(window()->createHelpMenu());
    // Two calls must give two distinct menu objects.
    QVERIFY(first != second);
    QCOMPARE(actionTexts(first->actions()), actionTexts(second->actions()));
    // Both menus must hold the very same QAction objects, not copies.
    QCOMPARE(first->actions().first(), second->actions().first());
    QCOMPARE(first->actions().last(), second->actions().last());
    QCOMPARE(first->title(), QString());
    // The menu has no parent, so the caller owns it; the unique_ptrs delete both menus.
    QCOMPARE(first->parent(), nullptr);
}

void TestMainWindow::tabsInMailboxOrder()
{
    window()->retranslateUi();
    const QTabWidget *tabs = window()->findChild<QTabWidget *>();
    // Tab indexes follow the mailbox order: 0 received, 1 sent, 2 failed, 3 in queue.
    // enablingBySelection and the header test rely on these indexes.
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->tabText(0), QStringLiteral("FAX reçus"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("FAX transmis"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("FAX en échec"));
    QCOMPARE(tabs->tabText(3), QStringLiteral("FAX en cours"));
    QCOMPARE(window()->windowTitle(), QStringLiteral("Plimsa"));
    // Fixed at 600 by 400 because main sets Qt::AA_Use96Dpi.
    QCOMPARE(window()->sizeHint(), QSize(600, 400));
}

void TestMainWindow::enablingBySelection_data()
{
    // The rows expect the receipt action only for exactly one row in the sent or failed tab. They
    // expect document and forward for exactly one row in any tab, and delete for any non-zero
    // count.
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("doc");
    QTest::addColumn<bool>("ar");
    QTest::addColumn<bool>("fwd");
    QTest::addColumn<bool>("del");
    QTest::newRow("received, none") << 0 << 0 << false << false << false << false;
    QTest::newRow("received, one: no receipt") << 0 << 1 << true << false << true << true;
    QTest::newRow("received, two") << 0 << 2 << false << false << false << true;
    QTest::newRow("sent, one: receipt") << 1 << 1 << true << true << true << true;
    QTest::newRow("failed, one: receipt") << 2 << 1 << true << true << true << true;
    QTest::newRow("failed, three") << 2 << 3 << false << false << false << true;
    QTest::newRow("in queue, one: no receipt") << 3 << 1 << true << false << true << true;
}

void TestMainWindow::enablingBySelection()
{
    QFETCH(int, tab);
    QFETCH(int, rows);
    QFETCH(bool, doc);
    QFETCH(bool, ar);
    QFETCH(bool, fwd);
    QFETCH(bool, del);
    MainWindow *w = window();
    w->findChild<QTabWidget *>()->setCurrentIndex(tab);
    // The slot is invoked by name with a row count, as a view's selection would report it.
    QVERIFY(QMetaObject::invokeMethod(w, "on_selectionChanged", Q_ARG(int, rows)));
    QCOMPARE(w->docAction->isEnabled(), doc);
    QCOMPARE(w->arAction->isEnabled(), ar);
    QCOMPARE(w->fwdAction->isEnabled(), fwd);
    QCOMPARE(w->delAction->isEnabled(), del);
    // Clears the selection and returns to the first tab so that later functions start with nothing
    // selected.
    QVERIFY(QMetaObject::invokeMethod(w, "on_selectionChanged", Q_ARG(int, 0)));
    w->findChild<QTabWidget *>()->setCurrentIndex(0);
}

void TestMainWindow::proxyFromSettings_data()
{
    QTest::addColumn<QVariant>("enabled");
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<int>("proxyInUse");
    QTest::addColumn<int>("proxyType");
    // The proxyType column is what MainWindow::proxyType() reports. The rows expect 1 when no type
    // is stored, and the stored type even while the proxy is disabled.
    QTest::newRow("nothing stored") << QVariant() << QVariant() << int(QNetworkProxy::NoProxy) << 1;
    // Qt turns an application proxy of the default type into no proxy.
    QTest::newRow("enabled without type") << QVariant(true) << QVariant() << int(QNetworkProxy::NoProxy) << 1;
    QTest::newRow("enabled SOCKS 5") << QVariant(true) << QVariant(1) << int(QNetworkProxy::Socks5Proxy) << 1;
    // The stored types 1, 3 and 4 are the values of QNetworkProxy's Socks5Proxy, HttpProxy and
    // HttpCachingProxy.
    QTest::newRow("enabled HTTP") << QVariant(true) << QVariant(3) << int(QNetworkProxy::HttpProxy) << 3;
    QTest::newRow("enabled caching HTTP") << QVariant(true) << QVariant(4)
                                          << int(QNetworkProxy::HttpCachingProxy) << 4;
    QTest::newRow("disabled keeps the chosen type") << QVariant(false) << QVariant(4)
                                                    << int(QNetworkProxy::NoProxy) << 4;
}

void TestMainWindow::proxyFromSettings()
{
    QFETCH(QVariant, enabled);
    QFETCH(QVariant, type);
    QFETCH(int, proxyInUse);
    QFETCH(int, proxyType);
    {
        ClientSettings settings;
        // Removing the whole "proxy" group keeps an earlier row's keys from leaking into this one.
        settings.remove(QStringLiteral("proxy"));
        if (enabled.isValid())
            settings.setValue(QStringLiteral("proxy/enabled"), enabled);
        if (type.isValid())
            settings.setValue(QStringLiteral("proxy/type"), type);
        settings.setValue(QStringLiteral("proxy/host"), QStringLiteral("proxy.example"));
        // A port that is not a number must read back as 0.
        settings.setValue(QStringLiteral("proxy/port"), QStringLiteral("not a number"));
        settings.setValue(QStringLiteral("proxy/user"), QStringLiteral("jean"));
        // The password is stored encoded and must read back decoded, non-ASCII letter included.
        settings.setValue(QStringLiteral("proxy/password"), ClientSettings::encodePassword(QStringLiteral("pé")));
    }
    // Building a window reads the proxy settings and applies them as the application proxy.
    const MainWindow fresh;
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(int(proxy.type()), proxyInUse);
    QCOMPARE(MainWindow::proxyType(), proxyType);
    // With the default type, Qt gives no proxy at all, so host, port and credentials are not
    // compared.
    if (enabled.toBool() && !type.isValid())
        return;
    QCOMPARE(proxy.hostName(), QStringLiteral("proxy.example"));
    QCOMPARE(proxy.port(), quint16(0));
    QCOMPARE(proxy.user(), QStringLiteral("jean"));
    QCOMPARE(proxy.password(), QStringLiteral("pé"));
}

// Rows expect the staged file to replace the updater and disappear. When the old updater cannot be
// deleted, the old one and the staged file must both stay.
void TestMainWindow::stagedUpdater_data()
{
    QTest::addColumn<bool>("oldExists");
    QTest::addColumn<bool>("oldLocked");
    QTest::addColumn<bool>("stagedExists");
    QTest::addColumn<QByteArray>("updaterAfter");
    QTest::addColumn<bool>("stagedAfter");
    QTest::newRow("new one replaces the old") << true << false << true << QByteArray("new") << false;
    QTest::newRow("new one without an old") << false << false << true << QByteArray("new") << false;
    QTest::newRow("old one that cannot be deleted stays") << true << true << true << QByteArray() << true;
    QTest::newRow("nothing staged") << true << false << false << QByteArray("old") << false;
}

void TestMainWindow::stagedUpdater()
{
    QFETCH(bool, oldExists);
    QFETCH(bool, oldLocked);
    QFETCH(bool, stagedExists);
    QFETCH(QByteArray, updaterAfter);
    QFETCH(bool, stagedAfter);
    QTemporaryDir dir;
    const QString updater = dir.filePath(QStringLiteral("updater"));
    const QString staged = dir.filePath(QStringLiteral("updater-new"));
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    if (oldLocked) {
        // A folder that is not empty cannot be removed like a file, even by root.
        QVERIFY(QDir().mkpath(updater + QStringLiteral("/busy")));
    } else if (oldExists) {
        write(updater, "old");
    }
    if (stagedExists)
        write(staged, "new");
    // installStagedUpdater takes the updater's path first, then the staged file's.
    MyApplication::installStagedUpdater(updater, staged);
    QCOMPARE(QFile::exists(staged), stagedAfter);
    // An empty updaterAfter stands for the case of the undeletable folder.
    if (!updaterAfter.isEmpty()) {
        QFile file(updater);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), updaterAfter);
    } else {
        QVERIFY(QFileInfo(updater).isDir());
    }
}

void TestMainWindow::updaterArguments()
{
    const MyApplication *app = MyApplication::instance();
    const QStringList automatic = app->updaterArguments(false);
    // The four arguments are the program name, its version, an https address of the update feed
    // and the running executable's path.
    QCOMPARE(automatic.size(), 4);
    QCOMPARE(automatic.at(0), QStringLiteral("Plimsa"));
    QCOMPARE(automatic.at(1), QStringLiteral("1.1.3"));
    QVERIFY(automatic.at(2).startsWith(QStringLiteral("https://")));
    QVERIFY(automatic.at(2).endsWith(QStringLiteral("/update/plimsa.xml")));
    QCOMPARE(automatic.at(3), QCoreApplication::applicationFilePath());
    // Passing true gives the same list with "--no-update-notif" appended.
    QCOMPARE(app->updaterArguments(true), automatic + QStringList{QStringLiteral("--no-update-notif")});
}

void TestMainWindow::closeHidesToTray()
{
    // Stubs the tray check so the close behaviour does not depend on the desktop running the
    // tests.
    MainWindow::setTrayAvailability([] { return true; });
    MainWindow *w = window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // close() reports success although the window is only hidden.
    QVERIFY(w->close());
    QVERIFY(w->isHidden());
    QVERIFY2(MyApplication::mainWindow(), "closing only hides the window");
    // The show action is enabled only while the window is hidden.
    QVERIFY(actionNamed(w, QStringLiteral("Afficher"))->isEnabled());
    w->show();
    QVERIFY(!actionNamed(w, QStringLiteral("Afficher"))->isEnabled());
}

void TestMainWindow::closeWithoutTrayMinimises()
{
    // Without a tray, closing is refused and the window is minimised, so the show action stays
    // disabled.
    MainWindow::setTrayAvailability([] { return false; });
    MainWindow *w = window();
    w->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY2(!w->close(), "without a tray the window must stay reachable");
    QVERIFY(w->isVisible());
    QVERIFY(w->isMinimized());
    QVERIFY(!actionNamed(w, QStringLiteral("Afficher"))->isEnabled());
    w->showNormal();
    // Puts the tray back as available for the functions that follow.
    MainWindow::setTrayAvailability([] { return true; });
}

void TestMainWindow::closeNoticeClickTurnsNoticeOff()
{
    // The notice setting must still be on, or absent and so read as true, before the click.
    QVERIFY(ClientSettings().value(QStringLiteral("minimizeMsg"), true).toBool());
    // trayMessageClicked is invoked by name, as the tray's message would trigger it.
    QVERIFY(QMetaObject::invokeMethod(window(), "trayMessageClicked"));
    QCOMPARE(ClientSettings().value(QStringLiteral("minimizeMsg")).toBool(), false);
    QVERIFY2(window()->isVisible(), "a click on the close notice leaves the window as it was");
}

void TestMainWindow::optionsDialogRetranslatesAtOnce()
{
    bool answered = false;
    // The single-shot fires inside the modal dialog's event loop that settings() runs below. It
    // picks Deutsch and confirms with OK. A failing QVERIFY here returns only from the lambda,
    // leaving answered false, so the check after settings() reports the failure.
    QTimer::singleShot(0, this, [&answered] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        auto *languages = dialog->findChild<QListWidget *>(QStringLiteral("langList"));
        QVERIFY(languages);
        const QList<QListWidgetItem *> german = languages->findItems(QStringLiteral("Deutsch"), Qt::MatchExactly);
        QCOMPARE(german.size(), 1);
        languages->setCurrentItem(german.first());
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        answered = true;
    });
    const QTreeView *view = window()->findChild<QTabWidget *>()->widget(0)->findChild<QTreeView *>();
    // The header spy is set on the received tab's model before the dialog opens, so a repaint of
    // the column titles is caught.
    QSignalSpy headersChanged(view->model(), &QAbstractItemModel::headerDataChanged);
    window()->settings();
    QVERIFY(answered);
    QVERIFY2(!headersChanged.isEmpty(), "the tabs' column titles are repainted in the new language");
    QCOMPARE(MyApplication::currentLanguage(), QStringLiteral("de"));
    QCOMPARE(window()->findChild<QTabWidget *>()->tabText(0), QStringLiteral("Empfangene Faxe"));
    QCOMPARE(view->model()->headerData(MailColumn::Date, Qt::Horizontal).toString(), QStringLiteral("Datum"));
    // The language must land in the native store under "lang" as soon as OK is clicked.
    QCOMPARE(ClientSettings(ClientSettings::Native).value(QStringLiteral("lang")).toString(), QStringLiteral("de"));
    // No modal dialog may be left open once settings() returns.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMainWindow::confirmedOptionsAreStoredAtOnce()
{
    // Precondition: the host to be typed must not already be stored, or the check below would
    // prove nothing.
    QVERIFY(ClientSettings().value(QStringLiteral("proxy/host")).toString() != QStringLiteral("proxy.confirmed.example"));
    bool answered = false;
    QTimer::singleShot(0, this, [&answered] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        // Checking the proxy radio button must store proxy/enabled as true together with the host.
        dialog->findChild<QRadioButton *>(QStringLiteral("proxyRadio"))->setChecked(true);
        dialog->findChild<QLineEdit *>(QStringLiteral("hostEdit"))->setText(QStringLiteral("proxy.confirmed.example"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        answered = true;
    });
    window()->settings();
    QVERIFY(answered);
    // Read back from the store as the update program would, the client still running.
    const ClientSettings stored;
    QCOMPARE(stored.value(QStringLiteral("proxy/host")).toString(), QStringLiteral("proxy.confirmed.example"));
    QCOMPARE(stored.value(QStringLiteral("proxy/enabled")).toBool(), true);
    // Resets the application proxy so later functions do not run behind the confirmed one.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestMainWindow::newFaxNotice_data()
{
    // Rows expect a tooltip notice only when some fetched mail carries the Recent flag.
    QTest::addColumn<int>("recent");
    QTest::addColumn<int>("old");
    QTest::newRow("one new fax") << 1 << 0;
    QTest::newRow("three new faxes") << 3 << 0;
    QTest::newRow("only mails that are not recent: no notice") << 0 << 2;
}

void TestMainWindow::newFaxNotice()
{
    QFETCH(int, recent);
    QFETCH(int, old);
    // Static so that each row fetches UIDs from 1000 upward that no earlier row used in the shared
    // window.
    static uint nextUid = 1000;
    QMap1 headers;
    for (int i = 0; i < recent + old; ++i) {
        // Only the first recent mails carry ImapFlag::Recent; the rest have no flags.
        headers.insert(nextUid++, {{QStringLiteral("flags"), i < recent ? int(ImapFlag::Recent) : 0},
                                   {QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
                                   {QStringLiteral("from"), QStringLiteral("0145678901")},
                                   {QStringLiteral("subject"), QStringLiteral("Fax")}});
    }
    using Callback = QHash<QString, QVariant>;
    // idMbox 1 routes the headers to the received folder.
    const Callback callback{{QStringLiteral("idMbox"), 1}};
    QSystemTrayIcon *tray = window()->findChild<QSystemTrayIcon *>();
    // Clears the tooltip so a notice left by an earlier row cannot satisfy this one.
    tray->setToolTip(QString());
    // The callback goes through a hand-built QGenericArgument because the comma in
    // QHash<QString,QVariant> would split the Q_ARG macro's arguments.
    QVERIFY(QMetaObject::invokeMethod(window(), "on_thread_requestDone", Q_ARG(QVariant, QVariant::fromValue(headers)),
                                      Q_ARG(ImapThread::MethodName, ImapThread::FetchHeaders),
                                      QGenericArgument("QHash<QString,QVariant>", &callback)));
    // Built from the same plural source text with the recent count and the program name. With no
    // recent mail the tooltip must stay empty.
    const QString expected = recent
        ? QCoreApplication::translate("MainWindow", "%1 - %n nouveau(x) FAX reçu(s)", nullptr, recent).arg(QStringLiteral("Plimsa"))
        : QString();
    QCOMPARE(tray->toolTip(), expected);
    if (recent)
        QVERIFY(tray->toolTip().contains(QString::number(recent)));
}

// Rows fetch headers under one UID validity and report another from a second worker in between.
// The rows expect the headers kept when both values match and dropped when they differ.
void TestMainWindow::headersOfAnOldUidValidity_data()
{
    QTest::addColumn<uint>("fetchedUnder");
    QTest::addColumn<uint>("meanwhile");
    QTest::addColumn<int>("rows");
    QTest::newRow("folder unchanged: the fetched mails are shown") << 6001u << 6001u << 2;
    QTest::newRow("folder renumbered by another worker in between: dropped") << 7001u << 7002u << 0;
}

// Worker 0 reads the flags of the sent folder and goes on to fetch their headers on the
// same selection; worker 2 meanwhile selects that folder and finds it renumbered.
void TestMainWindow::headersOfAnOldUidValidity()
{
    QFETCH(uint, fetchedUnder);
    QFETCH(uint, meanwhile);
    QFETCH(int, rows);
    // Both workers are found by object name among the window's children.
    auto *first = window()->findChild<ImapThread *>(QStringLiteral("imapWorker0"));
    auto *other = window()->findChild<ImapThread *>(QStringLiteral("imapWorker2"));
    QVERIFY(first && other);
    // Waits until worker 0 is idle, so the requests played here are not mixed with work it already
    // has.
    QTRY_VERIFY(first->isIdle());
    const QString sent = QStringLiteral("INBOX.Sent");
    using Callback = QHash<QString, QVariant>;

    QSignalSpy answers(first, &ImapThread::requestDone);
    // Emits the worker's own signals to play a selection that reported this UID validity.
    emit first->uidValidity(sent, fetchedUnder);
    // A flags answer for idMbox 3, the sent folder, which must make the window queue a header
    // fetch on the same worker.
    emit first->requestDone(QVariant::fromValue(QMap2{{1, 0}, {2, 0}}), ImapThread::FetchFlags,
                            Callback{{QStringLiteral("idMbox"), 3}});
    // The window must have turned worker 0 to FetchHeaders.
    QCOMPARE(first->methodName(), ImapThread::FetchHeaders);
    // The callback is kept so the header answer below can be played with it.
    const Callback headersCallback = first->callback();
    // Another worker now reports the same folder under this row's second validity.
    emit other->uidValidity(sent, meanwhile);

    QMap1 headers;
    for (uint uid : {1u, 2u})
        headers.insert(uid, {{QStringLiteral("flags"), 0}, {QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
                             {QStringLiteral("to"), QStringLiteral("0145678901")}});
    emit first->requestDone(QVariant::fromValue(headers), ImapThread::FetchHeaders, headersCallback);
    // Tab 1 is the sent folder, so the fetched rows must appear there or nowhere.
    QTreeView *view = window()->findChild<QTabWidget *>()->widget(1)->findChild<QTreeView *>();
    QCOMPARE(view->model()->rowCount(view->rootIndex()), rows);
    // The worker's own answer (its login fails here), after the two played here, changes
    // nothing. The window's queued call was posted before the spy heard it.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, 20000);
    // Runs the window's queued call so that the second count sees its effect.
    QCoreApplication::processEvents();
    QCOMPARE(view->model()->rowCount(view->rootIndex()), rows);
}

int main(int argc, char **argv)
{
    MyApplication app(programNameOnly(), argv, false);
    // A fixed 96 DPI keeps size hints such as 600 by 400 the same on every display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
