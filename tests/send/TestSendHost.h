/*
 * Stands in for SendWindowHost with overrides that just return or store public members. A test
 * sets the host's state by assigning fields and reads back what a send window did, such as each
 * parent passed to openSettings or the folder given to setSaveDir. The address book is a
 * QStandardItemModel of PhonebookColumn::Count columns, filled through addContact. Setting
 * withContacts to false makes phonebookModel return null.
 */
#pragma once

#include "PhonebookColumn.h"
#include "SendWindowHost.h"

#include <QAction>
#include <QMenu>
#include <QStandardItemModel>
#include <QWidget>

// A send window's surroundings for tests: its own shared actions, settings kept in members,
// the options dialog recorded instead of shown, and an address book the test fills.
class TestSendHost : public SendWindowHost
{
public:
    TestSendHost() : contacts(0, PhonebookColumn::Count) {}

    // contacts is mutable so that this const override can return a non-const model pointer.
    QAbstractItemModel *phonebookModel() const override { return withContacts ? &contacts : nullptr; }
    // Both actions are members of the host, so every window built on one host gets the same two
    // actions.
    QAction *sharedPhoneBookAction() const override { return const_cast<QAction *>(&phoneBook); }
    QAction *sharedSettingsAction() const override { return const_cast<QAction *>(&settings); }
    // A new parentless menu on each call.
    QMenu *newHelpMenu() override { return new QMenu; }
    // No dialog is shown; each call adds its parent, so a test can count the calls and check which
    // window asked.
    void openSettings(QWidget *parent) override { settingsParents << parent; }
    QString senderFax() const override { return sender; }
    QString password() const override { return secret; }
    QString decodedPassword() const override { return clearSecret; }
    QString defaultId() const override { return account; }
    QString aliasId() const override { return alias; }
    bool isHighQuality() const override { return highQuality; }
    QString saveDir() const override { return folder; }
    void setSaveDir(const QString &dir) override { folder = dir; }
    bool isContactDockVisible() const override { return dockVisible; }
    void setContactDockVisible(bool visible) override { dockVisible = visible; }

    // One contact row: display name, given name, family name, then the numbers by column.
    void addContact(const QString &name, const QMap<int, QString> &numbers)
    {
        // Every column gets an item, so columns that numbers leaves out hold empty text instead of
        // a null item.
        QList<QStandardItem *> row;
        for (int column = 0; column < PhonebookColumn::Count; ++column)
            row << new QStandardItem;
        row[PhonebookColumn::DisplayName]->setText(name);
        for (auto it = numbers.begin(); it != numbers.end(); ++it)
            row[it.key()]->setText(it.value());
        contacts.appendRow(row);
    }

    mutable QStandardItemModel contacts;
    bool withContacts = true;
    QAction phoneBook;
    QAction settings;
    QList<QWidget *> settingsParents;
    // sender and account hold the same number, and alias a different one; a test tells defaultId
    // and aliasId apart by that.
    QString sender = QStringLiteral("0033123456789");
    QString secret = QStringLiteral("scrambled");
    // Differs from secret, so a test can see whether the window used password or decodedPassword.
    QString clearSecret = QStringLiteral("s3cr\u00e9t&=x");
    QString account = QStringLiteral("0033123456789");
    QString alias = QStringLiteral("0033987654321");
    bool highQuality = true;
    QString folder;
    bool dockVisible = false;
};
