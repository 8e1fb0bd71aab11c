/*
 * Edits the client's settings in a dialog that checks a changed account with the provider before
 * accepting it. loadSettings fills the widgets from MainWindow's stored values and the application
 * proxy. On OK the dialog accepts at once when the entries match the last ones a check confirmed;
 * otherwise checkLogin starts a check, and getResponse decides from the answer. Any user edit of
 * the number or password clears the confirmed entries and the alias list.
 */
#include "PreferencesDialog.h"

#include "ClientSettings.h"
#include "MainWindow.h"
#include "Prompt.h"
#include "ProviderEndpoints.h"
#include "ui_PreferencesDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QNetworkProxy>
#include <QShowEvent>
#include <QUrl>

namespace {

// typeCombo rows, in order.
const QNetworkProxy::ProxyType proxyTypes[] = {QNetworkProxy::Socks5Proxy, QNetworkProxy::HttpProxy,
                                               QNetworkProxy::HttpCachingProxy};

// Maps a stored proxy type to its typeCombo row, so HttpProxy gives 1; a type not in proxyTypes,
// NoProxy included, falls back to row 0, the SOCKS5 row.
int proxyTypeIndex(int type)
{
    for (int i = 0; i < 3; ++i)
        if (proxyTypes[i] == type)
            return i;
    return 0;
}

QString link(const QString &path, const QString &text)
{
    const QString url = QStringLiteral("https://") + ProviderEndpoints::faxWebHost() + path;
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

}

PreferencesDialog::PreferencesDialog(bool reseller, const QString &currentLanguage, QWidget *parent)
    : QDialog(parent), ui(new Ui::PreferencesDialog), m_check(new AccountCheck(this)), m_currentLanguage(currentLanguage)
{
    ui->setupUi(this);
    fillEditionTexts(reseller);
    // The dialog keeps the size its layout asks for, so showing or hiding the alias row resizes
    // it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    fillLanguages();
    ui->aliasLabel->hide();
    ui->aliasCombo->hide();
    connect(m_check, &AccountCheck::finished, this, &PreferencesDialog::getResponse);
    // A list fetched for other entries would offer another account's numbers.
    connect(ui->senderFaxEdit, &QLineEdit::textEdited, this, &PreferencesDialog::forgetAliases);
    connect(ui->faxPasswdEdit, &QLineEdit::textEdited, this, &PreferencesDialog::forgetAliases);
}

PreferencesDialog::~PreferencesDialog()
{
    endWaiting();
}

void PreferencesDialog::fillEditionTexts(bool reseller)
{
    // Each text carries a %1 placeholder: a reseller gets a single space, the other edition a
    // padded name, so the surrounding words stay separated either way.
    const QString name = reseller ? QStringLiteral(" ") : QStringLiteral(" Brenk ");
    const int accountIndex = ui->tabWidget->indexOf(ui->accountTab);
    ui->tabWidget->setTabText(accountIndex, ui->tabWidget->tabText(accountIndex).arg(name));
    ui->label->setText(ui->label->text().arg(name));
    ui->label_2->setText(ui->label_2->text().arg(name));
    ui->noAccountLabel->setText(link(QStringLiteral("/compte/identifiants"), tr("Identifiants oubliés ? Cliquez ici"))
                            + QStringLiteral("<br><br>")
                            + link(QStringLiteral("/compte/inscription"), tr("Pas de compte FAX Brenk ? Cliquez ici")));
    ui->noAccountLabel->setVisible(!reseller);
}

void PreferencesDialog::fillLanguages()
{
    // Each line reads display name|language code; without the resource the list stays empty, and
    // with no current item applySettings keeps the language.
    QFile file(QStringLiteral(":/language.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        const QStringList parts = line.split(QLatin1Char('|'));
        if (parts.size() < 2)
            continue;
        auto *item = new QListWidgetItem(parts.at(0), ui->langList);
        item->setData(Qt::UserRole, parts.at(1));
        if (parts.at(1) == m_currentLanguage)
            ui->langList->setCurrentItem(item);
    }
}

void PreferencesDialog::loadSettings()
{
    ui->senderFaxEdit->setText(MainWindow::senderFax());
    ui->faxPasswdEdit->setText(ClientSettings::decodePassword(MainWindow::password()));
    (MainWindow::isHighQuality() ? ui->premiumRadio : ui->standardRadio)->setChecked(true);

    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    (proxy.type() == QNetworkProxy::NoProxy ? ui->directRadio : ui->proxyRadio)->setChecked(true);
    ui->typeCombo->setCurrentIndex(proxyTypeIndex(MainWindow::proxyType()));
    ui->hostEdit->setText(proxy.hostName());
    ui->portSpin->setValue(proxy.port());
    ui->loginEdit->setText(proxy.user());
    ui->passwdEdit->setText(proxy.password());
    ui->authCheck->setChecked(!proxy.user().isEmpty());
    // Ticking the box enabled the login fields; with a direct connection they stay off.
    if (ui->directRadio->isChecked()) {
        ui->loginEdit->setEnabled(false);
        ui->passwdEdit->setEnabled(false);
    }
}

void PreferencesDialog::applySettings()
{
    if (const QListWidgetItem *item = ui->langList->currentItem()) {
        const QString code = item->data(Qt::UserRole).toString();
        if (code != m_currentLanguage) {
            ClientSettings(ClientSettings::Native).setValue(QStringLiteral("lang"), code);
            m_currentLanguage = code;
            emit languageChanged(code);
        }
    }

    const QString number = ui->senderFaxEdit->text();
    const bool numberChanged = number != MainWindow::senderFax();
    if (numberChanged)
        MainWindow::setSenderFax(number);
    // Compared in encoded form, as MainWindow stores it, so an unchanged password is neither
    // written again nor reported through accountChanged.
    const QString password = ClientSettings::encodePassword(ui->faxPasswdEdit->text());
    const bool passwordChanged = password != MainWindow::password();
    if (passwordChanged)
        MainWindow::setPassword(password);

    MainWindow::setHighQuality(ui->premiumRadio->isChecked());

    MainWindow::setDefaultId(number);
    // Without a check that answered for these entries the aliases are unknown: the chosen
    // one stays while the number does.
    if (isVerified() || numberChanged)
        MainWindow::setAliasId(ui->aliasCombo->currentIndex() < 1 ? number : ui->aliasCombo->currentText());

    // qMax keeps the lookup at row 0 when the combo is empty (-1). Login and password go in only
    // while authentication is ticked; host and port are kept even for a direct connection.
    const int type = proxyTypes[qMax(0, ui->typeCombo->currentIndex())];
    MainWindow::setProxyType(type);
    const bool auth = ui->authCheck->isChecked();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(
        ui->proxyRadio->isChecked() ? QNetworkProxy::ProxyType(type) : QNetworkProxy::NoProxy, ui->hostEdit->text(),
        quint16(ui->portSpin->value()), auth ? ui->loginEdit->text() : QString(), auth ? ui->passwdEdit->text() : QString()));

    if (numberChanged || passwordChanged)
        emit accountChanged();
}

void PreferencesDialog::setCheckTimeout(int milliseconds)
{
    m_check->setTimeout(milliseconds);
}

void PreferencesDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show from the window system is skipped, and so is one while a check runs, so only one
    // check is ever in flight.
    if (event->spontaneous() || m_check->isRunning())
        return;
    if (!ui->senderFaxEdit->text().isEmpty() && !ui->faxPasswdEdit->text().isEmpty()) {
        // This check only fetches the alias list; with m_acceptAfterCheck false its answer never
        // closes the dialog.
        m_acceptAfterCheck = false;
        checkLogin();
    }
}

void PreferencesDialog::done(int result)
{
    // Ending the wait here keeps the wait cursor pushed by checkLogin from outliving the dialog,
    // whatever closes it.
    m_check->abort();
    endWaiting();
    QDialog::done(result);
}

void PreferencesDialog::on_buttonBox_accepted()
{
    // Set before any check starts, so getResponse knows OK was pressed and may accept.
    m_acceptAfterCheck = true;
    if (isVerified())
        accept();
    else
        checkLogin();
}

void PreferencesDialog::checkLogin()
{
    // Disabling the whole dialog keeps the entries fixed while the check runs. setText does not
    // emit textEdited, so normalising the number keeps the alias list, and the normalised text is
    // what getResponse records and isVerified compares.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_waiting = true;
    ui->senderFaxEdit->setText(ClientSettings::normalizeFaxNumber(ui->senderFaxEdit->text()));
    m_check->start(ui->senderFaxEdit->text(), ui->faxPasswdEdit->text());
}

void PreferencesDialog::endWaiting()
{
    // Override cursors stack, and endWaiting runs from getResponse, done and the destructor; the
    // flag restores only the one checkLogin set, once.
    if (m_waiting) {
        QApplication::restoreOverrideCursor();
        m_waiting = false;
    }
    setEnabled(true);
}

void PreferencesDialog::getResponse(AccountCheck::Outcome outcome, const QStringList &aliases)
{
    endWaiting();
    switch (outcome) {
    case AccountCheck::Failed:
        // No usable answer: after OK the entries are accepted unverified; otherwise nothing is
        // recorded and the next OK checks again.
        if (m_acceptAfterCheck)
            accept();
        return;
    case AccountCheck::TooManyAttempts:
        // Both refusals leave the dialog open and the confirmed entries untouched, so the next OK
        // checks again.
        Prompt::warning(this, tr("Erreur"),
                        tr("Vous avez dépassé le nombre de tentatives de connexion avec de mauvais "
                           "identifiants. Veuillez réessayer ultérieurement."));
        return;
    case AccountCheck::WrongCredentials:
        Prompt::warning(this, tr("Erreur"), tr("Vous avez saisi un mauvais numéro de FAX ou un mauvais mot de passe."));
        return;
    case AccountCheck::LoginAccepted:
        break;
    }

    m_verifiedNumber = ui->senderFaxEdit->text();
    m_verifiedPassword = ui->faxPasswdEdit->text();
    ui->aliasCombo->clear();
    if (aliases.isEmpty()) {
        ui->aliasLabel->hide();
        ui->aliasCombo->hide();
        if (m_acceptAfterCheck)
            accept();
        return;
    }
    ui->aliasCombo->addItem(ui->senderFaxEdit->text() + QLatin1Char(' ') + tr("(identité principale)"));
    ui->aliasCombo->addItems(aliases);
    ui->aliasLabel->show();
    ui->aliasCombo->show();
    const int stored = ui->aliasCombo->findText(MainWindow::aliasId(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (stored >= 0)
        ui->aliasCombo->setCurrentIndex(stored);
    // With several identities OK does not accept yet: the user may pick one, and the next OK
    // accepts at once since the entries now count as verified.
    if (m_acceptAfterCheck)
        Prompt::information(this, tr("Erreur"),
                            tr("Vous disposez de plusieurs numéros expéditeurs pour l'émission de vos FAX. "
                               "Vous avez donc la possibilité de définir un autre numéro expéditeur pour "
                               "l'émission de vos FAX."));
}

void PreferencesDialog::on_noAccountLabel_linkActivated(const QString &link)
{
    QDesktopServices::openUrl(QUrl(link));
}

void PreferencesDialog::on_proxyRadio_clicked()
{
    if (ui->authCheck->isChecked()) {
        ui->loginEdit->setEnabled(true);
        ui->passwdEdit->setEnabled(true);
    }
}

void PreferencesDialog::forgetAliases()
{
    // Clearing the confirmed entries makes the next OK check the account again.
    m_verifiedNumber.clear();
    m_verifiedPassword.clear();
    ui->aliasCombo->clear();
    ui->aliasLabel->hide();
    ui->aliasCombo->hide();
}

bool PreferencesDialog::isVerified() const
{
    // Both empty at first: a dialog left without an account closes without a check.
    return ui->senderFaxEdit->text() == m_verifiedNumber && ui->faxPasswdEdit->text() == m_verifiedPassword;
}
