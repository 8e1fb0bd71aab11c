#pragma once

#include <QString>

class QAbstractItemModel;
class QAction;
class QMenu;
class QWidget;

// What a send window needs of the application around it: the address book, the shared
// actions and help menu, the options dialog and the settings the window reads and keeps.
// The main window provides it; tests provide their own.
class SendWindowHost
{
public:
    virtual ~SendWindowHost() = default;

    // May be null: the window then works over an empty address book.
    virtual QAbstractItemModel *phonebookModel() const = 0;
    virtual QAction *sharedPhoneBookAction() const = 0;
    virtual QAction *sharedSettingsAction() const = 0;
    // A new menu; the caller takes it over.
    virtual QMenu *newHelpMenu() = 0;
    // The options dialog, modal over parent, where the account is entered.
    virtual void openSettings(QWidget *parent) = 0;

    virtual QString senderFax() const = 0;
    virtual QString password() const = 0;
    // The account password in clear, for the upload form only.
    virtual QString decodedPassword() const = 0;
    // The account the upload names, and the number shown to the recipient.
    virtual QString defaultId() const = 0;
    virtual QString aliasId() const = 0;
    virtual bool isHighQuality() const = 0;
    virtual QString saveDir() const = 0;
    virtual void setSaveDir(const QString &dir) = 0;
    virtual bool isContactDockVisible() const = 0;
    virtual void setContactDockVisible(bool visible) = 0;
};
