#pragma once

#include "PhonebookModel.h"

#include <QThreadPool>
#include <QTimer>

#include <memory>

class DirectoryChangesThread;

// The phone book over the user's folder of contact files: .vcf files of one or more cards, in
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

    bool removeContacts(const QVariantList &ids) override;
    bool newContact(QWidget *parent) override;
    bool editContact(const QModelIndex &index, QWidget *parent) override;
    bool hasContactEditor() const override;

public Q_SLOTS:
    void fsChange();
    void loadContacts();

private:
    // The file of a contact, and in `card` its card's place there (-1: the whole file); empty
    // for an id that names no file below the folder.
    QString contactPath(const QString &id, int *card) const;

    QString m_folder;
    std::unique_ptr<DirectoryChangesThread> m_watcher;
    bool m_loading = false;
    bool m_pending = false;
    QTimer *m_reloadTimer;
    // Deletions, one request after the other, away from the GUI thread.
    QThreadPool m_removals;
};
