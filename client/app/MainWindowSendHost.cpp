/*
 * Presents the main window and the application to send windows through the SendWindowHost
 * interface. Each call that needs the window looks up MyApplication::mainWindow() anew and keeps
 * nothing, so once the window is gone these calls give null, false or a bare menu, or do nothing.
 * Settings values go through MainWindow's static accessors, so they are read whether or not a
 * window exists.
 */
#include "MainWindowSendHost.h"

#include "ClientSettings.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "PhonebookModel.h"

#include <QMenu>

MainWindowSendHost *MainWindowSendHost::instance()
{
    // A function-local static, built on the first call and shared by every later caller in the
    // process.
    static MainWindowSendHost host;
    return &host;
}

QAbstractItemModel *MainWindowSendHost::phonebookModel() const
{
    const MyApplication *app = MyApplication::instance();
    return app ? app->phonebookModel() : nullptr;
}

QAction *MainWindowSendHost::sharedPhoneBookAction() const
{
    const MainWindow *window = MyApplication::mainWindow();
    return window ? window->phoneBookAction : nullptr;
}

QAction *MainWindowSendHost::sharedSettingsAction() const
{
    const MainWindow *window = MyApplication::mainWindow();
    return window ? window->settingsAction : nullptr;
}

QMenu *MainWindowSendHost::newHelpMenu()
{
    MainWindow *window = MyApplication::mainWindow();
    // The fallback is an empty menu with no parent, so the caller always gets a menu to place or
    // to own.
    return window ? window->createHelpMenu() : new QMenu;
}

void MainWindowSendHost::openSettings(QWidget *parent)
{
    if (MainWindow *window = MyApplication::mainWindow())
        window->settings(parent);
}

QString MainWindowSendHost::senderFax() const
{
    return MainWindow::senderFax();
}

QString MainWindowSendHost::password() const
{
    return MainWindow::password();
}

QString MainWindowSendHost::decodedPassword() const
{
    // password() hands back MainWindow::password() as it is; this one passes that value through
    // ClientSettings::decodePassword first.
    return ClientSettings::decodePassword(MainWindow::password());
}

QString MainWindowSendHost::defaultId() const
{
    return MainWindow::defaultId();
}

QString MainWindowSendHost::aliasId() const
{
    return MainWindow::aliasId();
}

bool MainWindowSendHost::isHighQuality() const
{
    return MainWindow::isHighQuality();
}

QString MainWindowSendHost::saveDir() const
{
    return MainWindow::saveDir();
}

void MainWindowSendHost::setSaveDir(const QString &dir)
{
    MainWindow::setSaveDir(dir);
}

bool MainWindowSendHost::isContactDockVisible() const
{
    const MainWindow *window = MyApplication::mainWindow();
    return window && window->isContactDockVisible();
}

void MainWindowSendHost::setContactDockVisible(bool visible)
{
    if (MainWindow *window = MyApplication::mainWindow())
        window->setContactDockVisible(visible);
}
