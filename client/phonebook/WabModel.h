#pragma once

#include "PhonebookModel.h"

#include "AddressBookApi.h"

#include <QLibrary>
#include <QThreadPool>

#include <atomic>

// The phone book over the desktop's address-book service, through the address-book library
// of platform/ loaded at run time. Without the library or the service the model stays
// closed and empty. Every change the service reports reloads the whole personal book.
class WabModel : public PhonebookModel
{
    Q_OBJECT

public:
    explicit WabModel(const QString &fileName, QObject *parent = nullptr);
    ~WabModel() override;

    // The library loaded: the registry stand-in's path, else the default one beside the client.
    static QString libraryPath();
    bool isOpen() const { return m_opened; }

    // Appends every contact of the personal book as a row; the address book's result code.
    // Events are handled meanwhile; a load asked for during a load runs right after it.
    int loadContacts();
    void clear();

    bool removeContacts(const QVariantList &ids) override;
    bool newContact(QWidget *parent) override;
    bool editContact(const QModelIndex &index, QWidget *parent) override;
    bool hasContactEditor() const override;

private:
    static void changed(void *context);
    static int startEditor(void *context, const char *program, const char *const *arguments);

    // The rows of every mail user of the personal book, read away from the GUI thread (and
    // from the model: the steps below touch none of its members).
    static int32_t readContents(const PlimsaAbApi *api, PlimsaAbBook *book, QList<Row> *rows);
    // The row of one entry; false for an entry that is no mail user.
    static bool readRow(const PlimsaAbEntry &entry, Row *row);
    static QString propertyString(const PlimsaAbEntry &entry, uint32_t tag);

    bool m_opened = false;
    QLibrary m_library;
    PlimsaAbBook *m_book = nullptr;
    const PlimsaAbApi *m_api = nullptr;
    bool m_advised = false;
    uint32_t m_connection = 0;
    // Set from whichever thread the library reports in.
    std::atomic<bool> m_reloadQueued{false};
    bool m_loading = false;
    bool m_reloadAfterLoad = false;
    // Deletions, one request after the other, away from the GUI thread.
    QThreadPool m_removals;
};
