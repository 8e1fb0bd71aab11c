#pragma once

#include "SendWindowHost.h"

// The main window as the send windows see it: its shared actions, help menu, options dialog
// and settings values. It reaches the window anew at every call, so a send window that
// outlives the main window at quit finds nothing instead of a dangling window.
class MainWindowSendHost : public SendWindowHost
{
public:
    static MainWindowSendHost *instance();

    QAbstractItemModel *phonebookModel() const override;
    QAction *sharedPhoneBookAction() const override;
    QAction *sharedSettingsAction() const override;
    QMenu *newHelpMenu() override;
    void openSettings(QWidget *parent) override;
    QString senderFax() const override;
    QString password() const override;
    QString decodedPassword() const override;
    QString defaultId() const override;
    QString aliasId() const override;
    bool isHighQuality() const override;
    QString saveDir() const override;
    void setSaveDir(const QString &dir) override;
    bool isContactDockVisible() const override;
    void setContactDockVisible(bool visible) override;
};
