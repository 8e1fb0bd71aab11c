#pragma once

#include "AccountCheck.h"
#include <QDialog>

#include <memory>

namespace Ui {
class PreferencesDialog;
}

// The options dialog: interface language, fax account, sender number among the account's
// aliases, default quality and network proxy. A changed account is checked with the
// provider before OK accepts it; a check that gets no usable answer accepts the entries
// unverified. Message boxes go through Prompt.
//
// Use (MainWindow::settings): construct, connect the two signals, loadSettings(), exec(),
// and applySettings() when accepted.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    // reseller: the second edition (no provider links, no provider name in the texts);
    // currentLanguage: the code of the language in use.
    PreferencesDialog(bool reseller, const QString &currentLanguage, QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    // Fills the entries from the client's settings values and the application proxy.
    void loadSettings();
    // Applies the accepted entries, in this order: language (writes "lang", then emits
    // languageChanged), account number and password, quality, sender identities, proxy,
    // and last accountChanged when the number or the password changed.
    void applySettings();

    // How long a check waits for the provider before it counts as failed.
    void setCheckTimeout(int milliseconds);

signals:
    // The user chose another language; "lang" is already written. The receiver loads the
    // catalogues and retranslates the main window.
    void languageChanged(const QString &code);
    // The account number or password changed; the receiver starts a refresh.
    void accountChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private slots:
    void getResponse(AccountCheck::Outcome outcome, const QStringList &aliases);
    void on_buttonBox_accepted();
    void on_noAccountLabel_linkActivated(const QString &link);
    void on_proxyRadio_clicked();

private:
    void fillEditionTexts(bool reseller);
    void fillLanguages();
    void checkLogin();
    void endWaiting();
    void forgetAliases();
    bool isVerified() const;

    std::unique_ptr<Ui::PreferencesDialog> ui;
    AccountCheck *m_check;
    QString m_currentLanguage;
    QString m_verifiedNumber;
    QString m_verifiedPassword;
    bool m_acceptAfterCheck = false;
    bool m_waiting = false;
};
