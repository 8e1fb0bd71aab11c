#pragma once

#include "PhonebookModel.h"

#include <QTimer>

#include <memory>

class DirectoryChangesThread;

// The phone book over the user's folder of contact files: one vCard per .vcf file, in
// subfolders per address book. A change in the folder reloads everything a second after
// the last notice. Deleting a contact removes its file; new and edited contacts come from
// the desktop's own editor and reach the model through the folder watch.
class WinContactsModel : public PhonebookModel
{
    Q_OBJECT

public:
    explicit WinContactsModel(QObject *parent = nullptr);
    ~WinContactsModel() override;

    // The folder read: the registry stand-in's value, else ~/.contacts.
    static QString defaultFolder();
    QString contactsFolder() const { return m_folder; }

    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool newContact(QWidget *parent) override;
    bool editContact(const QModelIndex &index, QWidget *parent) override;

public Q_SLOTS:
    void fsChange();
    void loadContacts();

private:
    QString contactPath(const QString &id) const;

    QString m_folder;
    std::unique_ptr<DirectoryChangesThread> m_watcher;
    bool m_loading = false;
    bool m_pending = false;
    QTimer *m_reloadTimer;
};
