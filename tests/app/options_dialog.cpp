/*
 * Tests PreferencesDialog: its form and texts per edition and language, loading from and applying
 * to the stored settings, and the login check it runs against a SoapTestPeer when shown with a
 * stored account and when OK is pressed. The Prompt handler records each message box as a line of
 * text and answers Ok, so m_prompts shows which boxes appeared and in what order. init resets the
 * stored account, quality, proxy type, application proxy and prompts, and starts a fresh peer for
 * every test. cleanup checks that no override cursor is left behind. makeDialog loads settings as
 * it builds the dialog, so each test stores its values before calling it.
 */
#include "ClientResources.h"
#include "ClientSettings.h"
#include "MainWindow.h"
#include "PreferencesDialog.h"
#include "Prompt.h"
#include "SoapTestPeer.h"
#include "TestCertificates.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(SoapTestPeer::Answer)

namespace {

// Suffix the alias combo adds to the account's own number in its first entry, as built in items in
// checkStates_data.
const QString principal = QStringLiteral(" (identité principale)");
// Expected handler lines: the W: texts are the warnings for the TooManyAttempts and WrongLogin
// answers, the I: text the box shown when OK finds aliases.
const QString warn451 = QStringLiteral("W:Vous avez dépassé le nombre de tentatives de connexion avec de mauvais "
                                       "identifiants. Veuillez réessayer ultérieurement.");
const QString warn202 = QStringLiteral("W:Vous avez saisi un mauvais numéro de FAX ou un mauvais mot de passe.");
const QString infoAliases = QStringLiteral(
    "I:Vous disposez de plusieurs numéros expéditeurs pour l'émission de vos FAX. Vous avez donc la possibilité "
    "de définir un autre numéro expéditeur pour l'émission de vos FAX.");

// Stores an account the way the dialog loads it; the password goes through ClientSettings encoding
// because tests read it back with decodePassword. The default id is always the number itself.
void setStoredAccount(const QString &number, const QString &password, const QString &aliasId)
{
    MainWindow::setSenderFax(number);
    MainWindow::setPassword(ClientSettings::encodePassword(password));
    MainWindow::setDefaultId(number);
    MainWindow::setAliasId(aliasId);
}

}

// Receives the links the dialog hands to the desktop.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    // Links in the order they were opened.
    QList<QUrl> urls;
public slots:
    // Named "open" because links() registers it with setUrlHandler under that name.
    void open(const QUrl &url) { urls.append(url); }
};

class OptionsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void editionTexts_data();
    void editionTexts();
    void languageList();
    void links();
    void loading_data();
    void loading();
    void proxyEnablingSequences();
    void apply_data();
    void apply();
    void language_data();
    void language();

    void checkStates_data();
    void checkStates();
    void numberNormalisedInFieldAndOnWire();
    void chosenAliasBecomesAliasId_data();
    void chosenAliasBecomesAliasId();
    void editingForgetsTheAliasList();
    void storedAliasKeptWithoutList_data();
    void storedAliasKeptWithoutList();
    void cursorRestoredWhenDialogGoes();
    void untrustedPeerAcceptsUnverified();

private:
    // reseller picks the edition, language the one the dialog treats as in use.
    std::unique_ptr<PreferencesDialog> makeDialog(bool reseller = false, const QString &language = "fr");
    // Waits until no check is in flight.
    bool waitIdle(PreferencesDialog &dialog);
    void pressOk(PreferencesDialog &dialog);
    // Looks a child up by object name; qFatal ends the run on a missing name, so a renamed widget
    // fails at once instead of being dereferenced as null.
    template <class T> static T *child(QObject &dialog, const char *name);

    std::unique_ptr<SoapTestPeer> m_peer;
    QStringList m_prompts;
};

template <class T> T *OptionsDialogTest::child(QObject &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

void OptionsDialogTest::initTestCase()
{
    ClientResources::init();
    TestCertificates::instance().trustTestCa();
    // Every box of the check is titled "Erreur"; another title shows in the recorded text.
    Prompt::setHandler([this](QWidget *, const Prompt::Box &box) {
        // The recorded line is "W:" for a warning icon, "I:" otherwise, then the optional
        // "title|", then the box text.
        const QString title = box.title == QLatin1String("Erreur") ? QString() : box.title + QLatin1Char('|');
        m_prompts.append((box.icon == QMessageBox::Warning ? "W:" : "I:") + title + box.text);
        return QMessageBox::Ok;
    });
}

void OptionsDialogTest::init()
{
    // Reset per test because loading() and apply() change the application proxy.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // An empty stored account means showing the dialog starts no check.
    setStoredAccount(QString(), QString(), QString());
    MainWindow::setHighQuality(true);
    MainWindow::setProxyType(1);
    m_prompts.clear();
    // A fresh peer per test, so request counts and calls never carry over.
    m_peer.reset(new SoapTestPeer);
    QVERIFY(m_peer->listen());
}

void OptionsDialogTest::cleanup()
{
    // The peer goes first; a cursor still set afterwards means a check left its busy cursor
    // behind.
    m_peer.reset();
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

std::unique_ptr<PreferencesDialog> OptionsDialogTest::makeDialog(bool reseller, const QString &language)
{
    auto dialog = std::make_unique<PreferencesDialog>(reseller, language);
    // A short timeout keeps the Silence cases quick; cursorRestoredWhenDialogGoes raises it to 60
    // s.
    dialog->setCheckTimeout(500);
    dialog->loadSettings();
    return dialog;
}

bool OptionsDialogTest::waitIdle(PreferencesDialog &dialog)
{
    QElapsedTimer timer;
    timer.start();
    // While a check runs the dialog is disabled and an override cursor is set; polls every 10 ms
    // for up to 10 s and reports whether it went idle.
    while ((!dialog.isEnabled() || QApplication::overrideCursor()) && timer.elapsed() < 10000)
        QTest::qWait(10);
    return dialog.isEnabled() && !QApplication::overrideCursor();
}

void OptionsDialogTest::pressOk(PreferencesDialog &dialog)
{
    // Clicking the real OK button goes through the dialog's own accept path, which is where the
    // check runs.
    child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
}

void OptionsDialogTest::form()
{
    const auto dialog = makeDialog();
    QCOMPARE(dialog->objectName(), QStringLiteral("PreferencesDialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dialog->layout()->sizeConstraint(), QLayout::SetFixedSize);

    auto *tabs = child<QTabWidget>(*dialog, "tabWidget");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("langTab"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("accountTab"));
    QCOMPARE(tabs->widget(2)->objectName(), QStringLiteral("proxyTab"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Langue"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Proxy"));
    // The account tab is the one open at first.
    QCOMPARE(tabs->currentIndex(), 1);

    const QList<QPair<const char *, QString>> texts = {
        {"label_3", "Votre mot de &passe :"}, {"aliasLabel", "Numéro expéditeur :"},
        {"label_4", "Qualité par défaut :"}, {"typeLabel", "&Type :"}, {"hostLabel", "&Hôte :"},
        {"portLabel", "Po&rt :"}, {"loginLabel", "&Login :"}, {"passwordLabel", "Pass&word :"}};
    for (const auto &text : texts)
        QCOMPARE(child<QLabel>(*dialog, text.first)->text(), text.second);
    const QList<QPair<const char *, QString>> buttons = {
        {"premiumRadio", "Premium"}, {"standardRadio", "Standard"}, {"directRadio", "Connexion &directe à Internet"},
        {"proxyRadio", "Connexion à travers un &proxy"}, {"authCheck", "Le proxy requiert une &authentification"}};
    for (const auto &text : buttons)
        QCOMPARE(child<QAbstractButton>(*dialog, text.first)->text(), text.second);

    // Each label's buddy is the field its mnemonic focuses.
    const QList<QPair<const char *, const char *>> buddies = {
        {"label_2", "senderFaxEdit"}, {"label_3", "faxPasswdEdit"}, {"typeLabel", "typeCombo"},
        {"hostLabel", "hostEdit"}, {"portLabel", "portSpin"}, {"loginLabel", "loginEdit"},
        {"passwordLabel", "passwdEdit"}};
    for (const auto &buddy : buddies)
        QCOMPARE(child<QLabel>(*dialog, buddy.first)->buddy(), child<QWidget>(*dialog, buddy.second));

    QCOMPARE(child<QLineEdit>(*dialog, "faxPasswdEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(*dialog, "passwdEdit")->echoMode(), QLineEdit::Password);
    QVERIFY(child<QLabel>(*dialog, "label")->wordWrap());
    // isHidden rather than isVisible: the dialog is never shown here, so isVisible would be false
    // for every widget.
    QVERIFY(child<QLabel>(*dialog, "aliasLabel")->isHidden());
    QVERIFY(child<QComboBox>(*dialog, "aliasCombo")->isHidden());
    QCOMPARE(child<QComboBox>(*dialog, "aliasCombo")->sizeAdjustPolicy(), QComboBox::AdjustToContentsOnFirstShow);
    QVERIFY(child<QLabel>(*dialog, "noAccountLabel")->alignment() & Qt::AlignHCenter);

    auto *type = child<QComboBox>(*dialog, "typeCombo");
    QCOMPARE(type->count(), 3);
    QCOMPARE(type->itemText(0), QStringLiteral("SOCKS 5"));
    QCOMPARE(type->itemText(1), QStringLiteral("Transparent HTTP"));
    QCOMPARE(type->itemText(2), QStringLiteral("Caching HTTP"));
    QCOMPARE(child<QSpinBox>(*dialog, "portSpin")->minimum(), 0);
    QCOMPARE(child<QSpinBox>(*dialog, "portSpin")->maximum(), 65535);
    QCOMPARE(child<QDialogButtonBox>(*dialog, "buttonBox")->standardButtons(),
             QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

void OptionsDialogTest::editionTexts_data()
{
    QTest::addColumn<bool>("reseller");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("numberLabel");
    QTest::addColumn<QString>("intro");
    QTest::addColumn<bool>("linksShown");

    // The reseller edition drops the product name from its texts and hides the account links.
    QTest::newRow("product edition") << false << "Compte FAX Brenk " << "Votre &numéro de FAX Brenk :"
                                     << "Veuillez saisir votre numéro de FAX Brenk et votre mot de passe afin de "
                                        "vous authentifier sur notre serveur de FAX."
                                     << true;
    QTest::newRow("second edition") << true << "Compte FAX " << "Votre &numéro de FAX :"
                                    << "Veuillez saisir votre numéro de FAX et votre mot de passe afin de vous "
                                       "authentifier sur notre serveur de FAX."
                                    << false;
}

void OptionsDialogTest::editionTexts()
{
    QFETCH(bool, reseller);
    QFETCH(QString, tab);
    QFETCH(QString, numberLabel);
    QFETCH(QString, intro);
    QFETCH(bool, linksShown);

    const auto dialog = makeDialog(reseller);
    QCOMPARE(child<QTabWidget>(*dialog, "tabWidget")->tabText(1), tab);
    QCOMPARE(child<QLabel>(*dialog, "label_2")->text(), numberLabel);
    QCOMPARE(child<QLabel>(*dialog, "label")->text(), intro);
    QCOMPARE(!child<QLabel>(*dialog, "noAccountLabel")->isHidden(), linksShown);
}

void OptionsDialogTest::languageList()
{
    // "es" in use selects row 2 of the list, which runs in the order Deutsch, English, Español,
    // Français.
    const auto dialog = makeDialog(false, "es");
    auto *list = child<QListWidget>(*dialog, "langList");
    QStringList names, codes;
    for (int i = 0; i < list->count(); ++i) {
        names << list->item(i)->text();
        codes << list->item(i)->data(Qt::UserRole).toString();
    }
    QCOMPARE(names, QStringList({"Deutsch", "English", "Español", "Français"}));
    QCOMPARE(codes, QStringList({"de", "en", "es", "fr"}));
    QCOMPARE(list->currentRow(), 2);
}

void OptionsDialogTest::links()
{
    LinkRecorder recorder;
    // https links go to the recorder instead of the desktop; the handler is removed right after
    // the emit so later tests open nothing through it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    const auto dialog = makeDialog();
    auto *label = child<QLabel>(*dialog, "noAccountLabel");
    QVERIFY(label->text().contains(QStringLiteral(">Identifiants oubliés ? Cliquez ici</a>")));
    QVERIFY(label->text().contains(QStringLiteral(">Pas de compte FAX Brenk ? Cliquez ici</a>")));

    // Emits the label's signal directly, as a click on a link would.
    emit label->linkActivated(QStringLiteral("https://example.org/compte"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(recorder.urls, QList<QUrl>({QUrl("https://example.org/compte")}));
}

void OptionsDialogTest::loading_data()
{
    QTest::addColumn<bool>("highQuality");
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<QNetworkProxy>("proxy");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<bool>("auth");

    // Stored proxy types map to combo rows: 1 to row 0, 3 to row 1, 4 to row 2, and the unknown 7
    // falls back to row 0. The dialog is direct only when the application proxy is NoProxy, and
    // auth is ticked when the proxy has a user.
    const QNetworkProxy none(QNetworkProxy::NoProxy);
    QTest::newRow("direct, premium, SOCKS 5 kept") << true << 1 << none << true << 0 << false;
    QTest::newRow("direct, standard, caching HTTP kept") << false << 4 << none << true << 2 << false;
    QTest::newRow("HTTP proxy with a login")
        << true << 3 << QNetworkProxy(QNetworkProxy::HttpProxy, "proxy.lan", 3128, "bob", "pw") << false << 1 << true;
    QTest::newRow("SOCKS 5 proxy, unknown stored type")
        << true << 7 << QNetworkProxy(QNetworkProxy::Socks5Proxy, "h", 1) << false << 0 << false;
}

void OptionsDialogTest::loading()
{
    QFETCH(bool, highQuality);
    QFETCH(int, proxyType);
    QFETCH(QNetworkProxy, proxy);
    QFETCH(bool, direct);
    QFETCH(int, typeIndex);
    QFETCH(bool, auth);

    // The password holds XML characters and a non-ASCII letter, to show they survive the encode
    // and decode round.
    setStoredAccount("0033123456789", "é<&>\"", "0033123456789");
    MainWindow::setHighQuality(highQuality);
    MainWindow::setProxyType(proxyType);
    QNetworkProxy::setApplicationProxy(proxy);
    const auto dialog = makeDialog();

    QCOMPARE(child<QLineEdit>(*dialog, "senderFaxEdit")->text(), QStringLiteral("0033123456789"));
    QCOMPARE(child<QLineEdit>(*dialog, "faxPasswdEdit")->text(), QStringLiteral("é<&>\""));
    QCOMPARE(child<QRadioButton>(*dialog, "premiumRadio")->isChecked(), highQuality);
    QCOMPARE(child<QRadioButton>(*dialog, "standardRadio")->isChecked(), !highQuality);
    QCOMPARE(child<QRadioButton>(*dialog, "directRadio")->isChecked(), direct);
    QCOMPARE(child<QRadioButton>(*dialog, "proxyRadio")->isChecked(), !direct);
    QCOMPARE(child<QComboBox>(*dialog, "typeCombo")->currentIndex(), typeIndex);
    QCOMPARE(child<QLineEdit>(*dialog, "hostEdit")->text(), proxy.hostName());
    QCOMPARE(child<QSpinBox>(*dialog, "portSpin")->value(), int(proxy.port()));
    QCOMPARE(child<QLineEdit>(*dialog, "loginEdit")->text(), proxy.user());
    QCOMPARE(child<QLineEdit>(*dialog, "passwdEdit")->text(), proxy.password());
    QCOMPARE(child<QCheckBox>(*dialog, "authCheck")->isChecked(), auth);
    // The proxy fields are enabled only with the proxy choice, the login fields only when auth is
    // ticked as well.
    for (const char *field : {"typeCombo", "hostEdit", "portSpin", "authCheck"})
        QCOMPARE(child<QWidget>(*dialog, field)->isEnabled(), !direct);
    for (const char *field : {"loginEdit", "passwdEdit"})
        QCOMPARE(child<QWidget>(*dialog, field)->isEnabled(), !direct && auth);
}

void OptionsDialogTest::proxyEnablingSequences()
{
    const auto dialog = makeDialog();
    // Shown so focus can be checked; with no stored account no check runs, and waitIdle returns at
    // once.
    dialog->show();
    QVERIFY(waitIdle(*dialog));
    child<QTabWidget>(*dialog, "tabWidget")->setCurrentIndex(2);
    const QStringList proxyFields = {"typeCombo", "hostEdit", "portSpin", "authCheck"};
    const QStringList loginFields = {"loginEdit", "passwdEdit"};
    const auto enabled = [&](const QStringList &names) {
        QList<bool> states;
        for (const QString &name : names)
            states << child<QWidget>(*dialog, name.toLatin1().constData())->isEnabled();
        return states;
    };
    const QList<bool> on4 = {true, true, true, true}, off4 = {false, false, false, false};
    const QList<bool> on2 = {true, true}, off2 = {false, false};

    QCOMPARE(enabled(proxyFields), off4);
    QCOMPARE(enabled(loginFields), off2);

    child<QRadioButton>(*dialog, "proxyRadio")->click();
    QCOMPARE(enabled(proxyFields), on4);
    QCOMPARE(enabled(loginFields), off2);
    // Choosing the proxy moves focus to the host field, and ticking auth moves it to the login
    // field.
    QCOMPARE(dialog->focusWidget(), child<QWidget>(*dialog, "hostEdit"));

    child<QCheckBox>(*dialog, "authCheck")->click();
    QCOMPARE(enabled(loginFields), on2);
    QCOMPARE(dialog->focusWidget(), child<QWidget>(*dialog, "loginEdit"));

    child<QRadioButton>(*dialog, "directRadio")->click();
    QCOMPARE(enabled(proxyFields), off4);
    QCOMPARE(enabled(loginFields), off2);
    // The tick stays while the box is disabled, so returning to the proxy choice enables the login
    // fields again.
    QVERIFY(child<QCheckBox>(*dialog, "authCheck")->isChecked());

    child<QRadioButton>(*dialog, "proxyRadio")->click();
    QCOMPARE(enabled(proxyFields), on4);
    QCOMPARE(enabled(loginFields), on2);

    child<QCheckBox>(*dialog, "authCheck")->click();
    QCOMPARE(enabled(loginFields), off2);
    dialog->reject();
}

void OptionsDialogTest::apply_data()
{
    // proxyType is the stored type and applicationProxyType the int of the resulting QNetworkProxy
    // type: SOCKS 5 is 1, NoProxy 2, HTTP 3, caching HTTP 4.
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("premium");
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<bool>("auth");
    QTest::addColumn<bool>("accountChanged");
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<int>("applicationProxyType");

    const QString number = "0033123456789", password = "pw";
    QTest::newRow("nothing changed, direct") << number << password << true << false << 0 << false << false << 1 << 2;
    QTest::newRow("standard quality") << number << password << false << false << 0 << false << false << 1 << 2;
    QTest::newRow("new number") << "0033999999999" << password << true << false << 0 << false << true << 1 << 2;
    QTest::newRow("new password") << number << "other" << true << false << 0 << false << true << 1 << 2;
    QTest::newRow("SOCKS 5 proxy") << number << password << true << true << 0 << true << false << 1 << 1;
    QTest::newRow("HTTP proxy") << number << password << true << true << 1 << false << false << 3 << 3;
    QTest::newRow("caching HTTP proxy") << number << password << true << true << 2 << true << false << 4 << 4;
    // Going direct still stores the type picked in the combo (row 2 gives 4), while the
    // application proxy becomes NoProxy.
    QTest::newRow("direct keeps the chosen type") << number << password << true << false << 2 << true << false << 4 << 2;
}

void OptionsDialogTest::apply()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(bool, premium);
    QFETCH(bool, viaProxy);
    QFETCH(int, typeIndex);
    QFETCH(bool, auth);
    QFETCH(bool, accountChanged);
    QFETCH(int, proxyType);
    QFETCH(int, applicationProxyType);

    // All rows start from the same stored account, so accountChanged is expected only when the
    // number or the password differs.
    setStoredAccount("0033123456789", "pw", "0033123456789");
    const auto dialog = makeDialog();
    QSignalSpy account(dialog.get(), &PreferencesDialog::accountChanged);
    QSignalSpy language(dialog.get(), &PreferencesDialog::languageChanged);
    child<QLineEdit>(*dialog, "senderFaxEdit")->setText(number);
    child<QLineEdit>(*dialog, "faxPasswdEdit")->setText(password);
    child<QRadioButton>(*dialog, premium ? "premiumRadio" : "standardRadio")->setChecked(true);
    child<QRadioButton>(*dialog, viaProxy ? "proxyRadio" : "directRadio")->setChecked(true);
    child<QComboBox>(*dialog, "typeCombo")->setCurrentIndex(typeIndex);
    child<QLineEdit>(*dialog, "hostEdit")->setText("proxy.lan");
    child<QSpinBox>(*dialog, "portSpin")->setValue(8080);
    child<QCheckBox>(*dialog, "authCheck")->setChecked(auth);
    child<QLineEdit>(*dialog, "loginEdit")->setText("bob");
    child<QLineEdit>(*dialog, "passwdEdit")->setText("secret");

    // Called directly, without OK, so no check runs and only the writing of settings is tested.
    dialog->applySettings();

    QCOMPARE(MainWindow::senderFax(), number);
    QCOMPARE(ClientSettings::decodePassword(MainWindow::password()), password);
    QCOMPARE(MainWindow::isHighQuality(), premium);
    // Without an alias list both the default id and the alias id become the number.
    QCOMPARE(MainWindow::defaultId(), number);
    QCOMPARE(MainWindow::aliasId(), number);
    QCOMPARE(MainWindow::proxyType(), proxyType);
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(int(proxy.type()), applicationProxyType);
    // Host and port are written even when the connection is direct.
    QCOMPARE(proxy.hostName(), QStringLiteral("proxy.lan"));
    QCOMPARE(proxy.port(), quint16(8080));
    // The login and password reach the proxy only with auth ticked.
    QCOMPARE(proxy.user(), auth ? QStringLiteral("bob") : QString());
    QCOMPARE(proxy.password(), auth ? QStringLiteral("secret") : QString());
    QCOMPARE(account.size(), accountChanged ? 1 : 0);
    QCOMPARE(language.size(), 0);
}

void OptionsDialogTest::language_data()
{
    QTest::addColumn<QString>("inUse");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("written");

    // Row 0 is "de", which differs from "fr" in use, so it is written; row 1 is "en", the language
    // in use; -1 selects no row.
    QTest::newRow("another language is written and announced") << "fr" << 0 << "de";
    QTest::newRow("the language in use writes nothing") << "en" << 1 << QString();
    QTest::newRow("no row chosen writes nothing") << "it" << -1 << QString();
}

void OptionsDialogTest::language()
{
    QFETCH(QString, inUse);
    QFETCH(int, row);
    QFETCH(QString, written);

    // Removed first, so an empty value read back means nothing was written.
    ClientSettings(ClientSettings::Native).remove(QStringLiteral("lang"));
    const auto dialog = makeDialog(false, inUse);
    auto *list = child<QListWidget>(*dialog, "langList");
    list->setCurrentRow(row);
    // The spies come after setCurrentRow, so they count only what applySettings emits.
    QSignalSpy language(dialog.get(), &PreferencesDialog::languageChanged);
    QSignalSpy account(dialog.get(), &PreferencesDialog::accountChanged);
    // The language comes first: "lang" is on disk when the signal arrives.
    QString onDisk;
    connect(dialog.get(), &PreferencesDialog::languageChanged, this, [&] {
        onDisk = ClientSettings(ClientSettings::Native).value(QStringLiteral("lang")).toString();
    });
    // The stored number now differs from the loaded field, so applySettings emits accountChanged
    // in every row.
    MainWindow::setSenderFax("changed so that the account signal comes too");

    dialog->applySettings();

    QCOMPARE(ClientSettings(ClientSettings::Native).value(QStringLiteral("lang")).toString(), written);
    QCOMPARE(language.size(), written.isEmpty() ? 0 : 1);
    if (!written.isEmpty()) {
        QCOMPARE(language.first().first().toString(), written);
        QCOMPARE(onDisk, written);
    }
    QCOMPARE(account.size(), 1);
}

// Each row: the stored account (shown at opening), what the user types, the peer's answer
// and how many times OK is pressed; then the requests the peer received, whether the dialog
// was accepted (-1: at least one, as the network layer resends a request whose connection
// dropped), the boxes shown and the alias list offered.
void OptionsDialogTest::checkStates_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<SoapTestPeer::Answer>("answer");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<int>("okPresses");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<QStringList>("aliasItems");
    QTest::addColumn<QString>("aliasChosen");

    using A = SoapTestPeer::Answer;
    const QString n = "0033123456789";
    const QStringList two = {"0033222222222", "0033333333333"};
    // The principal entry comes first, followed by the aliases in the service's order.
    const QStringList items = {n + principal, two.at(0), two.at(1)};

    // Rows starting "silent check" have a stored account, so showing the dialog alone sends the
    // request.
    QTest::newRow("silent check: aliases shown, stored alias chosen, no box")
        << n << QString() << A::Aliases << two << 0 << 1 << false << QStringList() << items << two.at(1);
    QTest::newRow("silent check: wrong login warns at once")
        << n << QString() << A::WrongLogin << QStringList() << 0 << 1 << false << QStringList({warn202})
        << QStringList() << QString();
    QTest::newRow("silent check: too many attempts warns")
        << n << QString() << A::TooManyAttempts << QStringList() << 0 << 1 << false << QStringList({warn451})
        << QStringList() << QString();
    QTest::newRow("silent check: fault says nothing")
        << n << QString() << A::Fault << QStringList() << 0 << 1 << false << QStringList() << QStringList()
        << QString();
    // OK reuses the good result of the silent check, so the request count stays at 1.
    QTest::newRow("OK after a good silent check accepts without a request")
        << n << QString() << A::Aliases << QStringList() << 1 << 1 << true << QStringList() << QStringList()
        << QString();
    // A failed silent check is not kept: OK sends a second request, and the fault then lets the
    // dialog accept.
    QTest::newRow("OK after a failed silent check checks again, then accepts unverified")
        << n << QString() << A::Fault << QStringList() << 1 << 2 << true << QStringList() << QStringList()
        << QString();
    // WrongLogin is never seen because no request goes out.
    QTest::newRow("no stored account: no silent check, OK accepts at once")
        << QString() << QString() << A::WrongLogin << QStringList() << 1 << 0 << true << QStringList()
        << QStringList() << QString();
    QTest::newRow("OK: good login without aliases accepts")
        << QString() << n << A::Aliases << QStringList() << 1 << 1 << true << QStringList() << QStringList()
        << QString();
    QTest::newRow("OK: aliases keep the dialog open with the box")
        << QString() << n << A::Aliases << two << 1 << 1 << false << QStringList({infoAliases}) << items
        << two.at(1);
    QTest::newRow("OK: aliases, then a second OK accepts without a request")
        << QString() << n << A::Aliases << two << 2 << 1 << true << QStringList({infoAliases}) << items
        << two.at(1);
    QTest::newRow("OK: wrong login stays open")
        << QString() << n << A::WrongLogin << QStringList() << 1 << 1 << false << QStringList({warn202})
        << QStringList() << QString();
    // A wrong login is not remembered either: each OK asks again and warns again.
    QTest::newRow("OK: wrong login twice asks twice")
        << QString() << n << A::WrongLogin << QStringList() << 2 << 2 << false << QStringList({warn202, warn202})
        << QStringList() << QString();
    QTest::newRow("OK: too many attempts stays open")
        << QString() << n << A::TooManyAttempts << QStringList() << 1 << 1 << false << QStringList({warn451})
        << QStringList() << QString();
    QTest::newRow("OK: fault accepts unverified")
        << QString() << n << A::Fault << QStringList() << 1 << 1 << true << QStringList() << QStringList()
        << QString();
    QTest::newRow("OK: answer without return value accepts unverified")
        << QString() << n << A::NoReturnValue << QStringList() << 1 << 1 << true << QStringList() << QStringList()
        << QString();
    QTest::newRow("OK: malformed answer accepts unverified")
        << QString() << n << A::Malformed << QStringList() << 1 << 1 << true << QStringList() << QStringList()
        << QString();
    QTest::newRow("OK: dropped connection accepts unverified")
        << QString() << n << A::Drop << QStringList() << 1 << -1 << true << QStringList() << QStringList()
        << QString();
    // Ends through the 500 ms timeout set in makeDialog.
    QTest::newRow("OK: no answer times out and accepts unverified")
        << QString() << n << A::Silence << QStringList() << 1 << 1 << true << QStringList() << QStringList()
        << QString();
}

void OptionsDialogTest::checkStates()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(SoapTestPeer::Answer, answer);
    QFETCH(QStringList, aliases);
    QFETCH(int, okPresses);
    QFETCH(int, requests);
    QFETCH(bool, accepted);
    QFETCH(QStringList, prompts);
    QFETCH(QStringList, aliasItems);
    QFETCH(QString, aliasChosen);

    // The stored alias "0033333333333" is two.at(1), which is why rows with aliases expect it
    // chosen; the password is stored only with a number.
    setStoredAccount(stored, stored.isEmpty() ? QString() : "pw", "0033333333333");
    m_peer->setAnswer(answer, aliases);
    const auto dialog = makeDialog();
    QSignalSpy acceptedSpy(dialog.get(), &QDialog::accepted);
    dialog->show();
    // Waits out the silent check, if there is one, before typing.
    QVERIFY(waitIdle(*dialog));
    if (!typed.isEmpty()) {
        // Rows that type have no stored account, so the typed text is the fields' whole content.
        QTest::keyClicks(child<QLineEdit>(*dialog, "senderFaxEdit"), typed);
        QTest::keyClicks(child<QLineEdit>(*dialog, "faxPasswdEdit"), "pw");
    }
    // The loop stops once the dialog is accepted, so okPresses is an upper bound on the presses.
    for (int i = 0; i < okPresses && acceptedSpy.isEmpty(); ++i) {
        pressOk(*dialog);
        QVERIFY(waitIdle(*dialog));
    }

    if (requests < 0)
        QVERIFY(m_peer->server().requestCount() >= 1);
    else
        QCOMPARE(m_peer->server().requestCount(), requests);
    QCOMPARE(acceptedSpy.size(), accepted ? 1 : 0);
    QCOMPARE(m_prompts, prompts);
    auto *combo = child<QComboBox>(*dialog, "aliasCombo");
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, aliasItems);
    // The combo and its label are shown only when there are entries.
    QCOMPARE(!combo->isHidden(), !aliasItems.isEmpty());
    QCOMPARE(!child<QLabel>(*dialog, "aliasLabel")->isHidden(), !aliasItems.isEmpty());
    QCOMPARE(combo->currentText(), aliasChosen);
}

void OptionsDialogTest::numberNormalisedInFieldAndOnWire()
{
    m_peer->setAnswer(SoapTestPeer::Answer::Aliases);
    const auto dialog = makeDialog();
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    dialog->show();
    const QString password = QStringLiteral("<&>\"é");
    // A spaced national number is typed, and both the field and the request must hold it as
    // "0033123456789".
    QTest::keyClicks(child<QLineEdit>(*dialog, "senderFaxEdit"), "01 23 45 67 89");
    child<QLineEdit>(*dialog, "faxPasswdEdit")->setText(password);

    pressOk(*dialog);
    QVERIFY(waitIdle(*dialog));

    QCOMPARE(child<QLineEdit>(*dialog, "senderFaxEdit")->text(), QStringLiteral("0033123456789"));
    QCOMPARE(m_peer->calls().size(), 1);
    QCOMPARE(m_peer->calls().first().values, QStringList({"0033123456789", password}));
    // The Aliases answer, given no list, accepts after a single press.
    QCOMPARE(accepted.size(), 1);
    dialog->applySettings();
    QCOMPARE(MainWindow::senderFax(), QStringLiteral("0033123456789"));
    QCOMPARE(ClientSettings::decodePassword(MainWindow::password()), password);
}

void OptionsDialogTest::chosenAliasBecomesAliasId_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("aliasId");
    // Index 2 is the second alias; index 0, the principal entry, stores the account number itself.
    QTest::newRow("an alias") << 2 << "0033333333333";
    QTest::newRow("the principal entry") << 0 << "0033123456789";
}

void OptionsDialogTest::chosenAliasBecomesAliasId()
{
    QFETCH(int, index);
    QFETCH(QString, aliasId);

    setStoredAccount("0033123456789", "pw", "0033222222222");
    m_peer->setAnswer(SoapTestPeer::Answer::Aliases, {"0033222222222", "0033333333333"});
    const auto dialog = makeDialog();
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    dialog->show();
    QVERIFY(waitIdle(*dialog));
    auto *combo = child<QComboBox>(*dialog, "aliasCombo");
    // The stored alias "0033222222222" is preselected at index 1, right after the principal entry.
    QCOMPARE(combo->currentIndex(), 1);
    combo->setCurrentIndex(index);
    pressOk(*dialog);
    // OK accepts without a new request, because the silent check already succeeded (one request in
    // all).
    QCOMPARE(accepted.size(), 1);

    QSignalSpy account(dialog.get(), &PreferencesDialog::accountChanged);
    dialog->applySettings();
    QCOMPARE(MainWindow::aliasId(), aliasId);
    QCOMPARE(MainWindow::defaultId(), QStringLiteral("0033123456789"));
    // Choosing another alias alone does not count as an account change.
    QCOMPARE(account.size(), 0);
    QCOMPARE(m_peer->server().requestCount(), 1);
}

void OptionsDialogTest::editingForgetsTheAliasList()
{
    setStoredAccount("0033123456789", "pw", "0033222222222");
    m_peer->setAnswer(SoapTestPeer::Answer::Aliases, {"0033222222222"});
    const auto dialog = makeDialog();
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    dialog->show();
    QVERIFY(waitIdle(*dialog));
    auto *combo = child<QComboBox>(*dialog, "aliasCombo");
    QCOMPARE(combo->count(), 2);

    // Typing a character and taking it back leaves the same entries, but the list went.
    auto *password = child<QLineEdit>(*dialog, "faxPasswdEdit");
    // Any edit of the account fields drops the alias list, even one that is undone at once.
    QTest::keyClick(password, Qt::Key_X);
    QTest::keyClick(password, Qt::Key_Backspace);
    QCOMPARE(combo->count(), 0);
    QVERIFY(combo->isHidden());
    QVERIFY(child<QLabel>(*dialog, "aliasLabel")->isHidden());

    // So OK asks again, and the list is back with the box.
    pressOk(*dialog);
    QVERIFY(waitIdle(*dialog));
    // The second request is the one OK sent after the list was dropped.
    QCOMPARE(m_peer->server().requestCount(), 2);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(m_prompts, QStringList({infoAliases}));
    // With aliases found, OK keeps the dialog open and shows the box, as in checkStates.
    QCOMPARE(accepted.size(), 0);
}

void OptionsDialogTest::storedAliasKeptWithoutList_data()
{
    QTest::addColumn<QString>("typedNumber");
    QTest::addColumn<QString>("aliasId");
    QTest::newRow("same number: the stored alias stays") << QString() << "0033222222222";
    QTest::newRow("new number: the alias follows it") << "0033999999999" << "0033999999999";
}

void OptionsDialogTest::storedAliasKeptWithoutList()
{
    QFETCH(QString, typedNumber);
    QFETCH(QString, aliasId);

    setStoredAccount("0033123456789", "pw", "0033222222222");
    // A fault gives no alias list, and OK then accepts unverified.
    m_peer->setAnswer(SoapTestPeer::Answer::Fault);
    const auto dialog = makeDialog();
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    dialog->show();
    QVERIFY(waitIdle(*dialog));
    if (!typedNumber.isEmpty())
        child<QLineEdit>(*dialog, "senderFaxEdit")->setText(typedNumber);
    pressOk(*dialog);
    QVERIFY(waitIdle(*dialog));
    QCOMPARE(accepted.size(), 1);

    dialog->applySettings();
    // With the same number the stored alias stays; with a new number the alias id follows the
    // number.
    QCOMPARE(MainWindow::aliasId(), aliasId);
}

void OptionsDialogTest::cursorRestoredWhenDialogGoes()
{
    setStoredAccount("0033123456789", "pw", "0033123456789");
    m_peer->setAnswer(SoapTestPeer::Answer::Silence);

    auto dialog = makeDialog();
    // 60 s, so the timeout cannot end the check while the test runs.
    dialog->setCheckTimeout(60000);
    dialog->show();
    // Once the request has arrived the check is in flight: the cursor is set and the dialog is
    // disabled.
    QVERIFY(m_peer->server().waitForRequests(1));
    QVERIFY(QApplication::overrideCursor());
    QVERIFY(!dialog->isEnabled());
    // Destroying the dialog in the middle of a check must restore the cursor.
    dialog.reset();
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Closed while waiting: the late answer is dropped with the check.
    dialog = makeDialog();
    dialog->setCheckTimeout(60000);
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    dialog->show();
    // 2 counts the requests of both dialogs, since they share one peer.
    QVERIFY(m_peer->server().waitForRequests(2));
    // Rejecting in the middle of a check restores the cursor and the enabled state at once.
    dialog->reject();
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(dialog->isEnabled());
    // Leaves time for anything still pending from the dropped check to surface as an accepted().
    QTest::qWait(100);
    QCOMPARE(accepted.size(), 0);
}

void OptionsDialogTest::untrustedPeerAcceptsUnverified()
{
    // This peer's certificate does not verify; the dialog's connections reach it both when it is
    // shown and on OK.
    SoapTestPeer stranger(HttpsTestServer::Certificate::Untrusted);
    QVERIFY(stranger.listen());
    setStoredAccount("0033123456789", "pw", "0033222222222");
    const auto dialog = makeDialog();
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    dialog->show();
    QVERIFY(waitIdle(*dialog));
    pressOk(*dialog);
    QVERIFY(waitIdle(*dialog));

    QCOMPARE(accepted.size(), 1);
    QCOMPARE(m_prompts, QStringList());
    QCOMPARE(stranger.server().requestCount(), 0);
    // At least two connections but no request and no password bytes: each check stopped at the
    // handshake, and OK still accepted without a box.
    QVERIFY(stranger.server().connectionCount() >= 2);
    QVERIFY(!stranger.server().received().contains("pw"));
}

// Full application main, since the tests build widgets.
QTEST_MAIN(OptionsDialogTest)
#include "options_dialog.moc"
