/*
 * Reads the contacts of an address-book service reached through a library loaded at run time. The
 * constructor opens the book, subscribes to its change reports and runs the first load; each later
 * report clears the rows and loads again. A load runs the service's listing and the row conversion
 * in a background thread, and deletions run on a one-thread pool.
 */
#include "WabModel.h"

#include "DocumentOpener.h"
#include "ParallelBatches.h"
#include "PhonebookColumn.h"
#include "Registry.h"

#include <QCoreApplication>
#include <QWidget>

#include <vector>

namespace {

const char *const libraryKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WAB\\DLLPath";
const char *const defaultLibraryName = "libplimsa-addressbook.so";

// capitalized chooses capitalize for the text, otherwise phoneNumber.
struct TagColumn {
    uint16_t identifier;
    int column;
    bool capitalized;
};

// Contacts per batch of the rows read on all cores.
const size_t entriesPerBatch = 64;

// Matched on the identifier half of a property tag only, whatever its value type.
const TagColumn tagColumns[] = {
    {PLIMSA_AB_ID_GIVEN_NAME, PhonebookColumn::GivenName, true},
    {PLIMSA_AB_ID_SURNAME, PhonebookColumn::FamilyName, true},
    {PLIMSA_AB_ID_HOME_TELEPHONE, PhonebookColumn::HomePhone, false},
    {PLIMSA_AB_ID_HOME_FAX, PhonebookColumn::HomeFax, false},
    {PLIMSA_AB_ID_MOBILE_TELEPHONE, PhonebookColumn::MobilePhone, false},
    {PLIMSA_AB_ID_BUSINESS_TELEPHONE, PhonebookColumn::BusinessPhone, false},
    {PLIMSA_AB_ID_BUSINESS_FAX, PhonebookColumn::BusinessFax, false},
};

QString fromUtf16(const uint16_t *text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const char16_t *>(text)) : QString();
}

}

WabModel::WabModel(const QString &fileName, QObject *parent)
    : PhonebookModel(parent)
    , m_library(libraryPath())
{
    const auto open = reinterpret_cast<PlimsaAbOpenFunction>(m_library.resolve(PLIMSA_AB_OPEN_NAME));
    // m_opened stays false on every early return, and the methods below then fail at once.
    if (!open)
        return;
    // The library is never unloaded: the object system it brings in cannot be torn down.
    if (open(fileName.toLocal8Bit().constData(), &WabModel::startEditor, this, &m_book, &m_api) < 0
        || !m_api || !m_book)
        return;
    // A library made for an older client lacks calls this one makes.
    if (m_api->size < sizeof(PlimsaAbApi)) {
        m_api->close(m_book);
        return;
    }
    m_opened = true;
    // One thread, so deletions queued by successive removeContacts calls never overlap.
    m_removals.setMaxThreadCount(1);
    // Remembered so that the destructor unsubscribes only when a subscription was made.
    m_advised = m_api->advise(m_book, &WabModel::changed, this, &m_connection) >= 0;
    clear();
    // The first load returns only once its rows are in, while events keep running meanwhile.
    loadContacts();
}

WabModel::~WabModel()
{
    // Pending deletions and a running load both use m_api and m_book.
    m_removals.waitForDone();
    endBackgroundWork();
    if (!m_opened)
        return;
    if (m_advised)
        m_api->unadvise(m_book, m_connection);
    m_api->close(m_book);
}

QString WabModel::libraryPath()
{
    const QString configured = Registry::value(QLatin1String(libraryKey), QStringLiteral("Default")).toString();
    // An empty or missing value falls back to the default library in the application's directory.
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(defaultLibraryName);
}

// The service reports from the GUI thread or from inside a deletion in the removal thread:
// the reload always runs later, from the GUI thread's event loop, and reports that arrive
// before it has run share it.
void WabModel::changed(void *context)
{
    auto *model = static_cast<WabModel *>(context);
    // exchange returns the old flag: the first report sets it and queues one reload, and later
    // ones return until that reload clears it.
    if (model->m_reloadQueued.exchange(true))
        return;
    // A report during a load's background wait runs this lambda inside that wait, and loadContacts
    // then only asks for another pass.
    QMetaObject::invokeMethod(model, [model] {
        model->m_reloadQueued = false;
        model->clear();
        model->loadContacts();
    }, Qt::QueuedConnection);
}

int WabModel::startEditor(void *, const char *program, const char *const *arguments)
{
    QStringList list;
    // The argument array ends at a null pointer; a null array gives no arguments.
    for (const char *const *argument = arguments; argument && *argument; ++argument)
        list.append(QString::fromLocal8Bit(*argument));
    return DocumentOpener::start(QString::fromLocal8Bit(program), list) ? 1 : 0;
}

int WabModel::loadContacts()
{
    if (!m_opened)
        return PLIMSA_AB_E_FAIL;
    // Re-entered from inside a running load's wait: only another pass is asked for, and that load
    // performs it.
    if (m_loading) {
        m_reloadAfterLoad = true;
        return 0;
    }
    int32_t result = 0;
    do {
        m_loading = true;
        m_reloadAfterLoad = false;
        // The service's answer can take a good part of a second for a large book, and so can
        // reading it: both run away from the GUI thread, which goes on with its events.
        QList<Row> rows;
        const PlimsaAbApi *api = m_api;
        PlimsaAbBook *book = m_book;
        // False means the model was deleted during the wait, so nothing of it may be touched.
        if (!runInBackground([api, book, &result, &rows] { result = readContents(api, book, &rows); }))
            return PLIMSA_AB_E_FAIL;
        insertAllRows(std::move(rows));
        m_loading = false;
        // A report that came during the load finds the rows it changed already read or not:
        // read everything once more.
        if (m_reloadAfterLoad)
            clear();
    } while (m_reloadAfterLoad);
    return result;
}

int32_t WabModel::readContents(const PlimsaAbApi *api, PlimsaAbBook *book, QList<Row> *rows)
{
    PlimsaAbEntry *entries = nullptr;
    uint32_t count = 0;
    const int32_t result = api->contents(book, &entries, &count);
    if (result < 0)
        return result;
    // Each batch appends only to its own list, so running batches share no list, and the lists are
    // joined in batch-index order.
    std::vector<QList<Row>> batches(ParallelBatches::batchCount(count, entriesPerBatch));
    ParallelBatches::run(count, entriesPerBatch, [&](size_t batch, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Row row;
            if (readRow(entries[i], &row))
                batches[batch].append(std::move(row));
        }
    });
    // Freed only after every batch has copied what it needs into Qt strings and byte arrays.
    api->freeContents(book, entries, count);
    // Entries that are not contacts are skipped, so fewer rows than count may follow.
    rows->reserve(int(count));
    for (const QList<Row> &batch : batches)
        rows->append(batch);
    return result;
}

bool WabModel::readRow(const PlimsaAbEntry &entry, Row *row)
{
    if (entry.objectType != PLIMSA_AB_MAILUSER || !entry.entryId || entry.entryIdSize == 0)
        return false;
    // The raw entry id bytes, which editContact and removeContacts hand back to the service.
    row->insert(PhonebookColumn::Id, QByteArray(reinterpret_cast<const char *>(entry.entryId), int(entry.entryIdSize)));
    // A tag holds the property identifier in its high 16 bits and the value type in its low 16:
    // identifier 2 with type 3 would be 0x00020003.
    const uint32_t displayName = (uint32_t(PLIMSA_AB_ID_DISPLAY_NAME) << 16) | PLIMSA_AB_PT_UNICODE;
    row->insert(PhonebookColumn::DisplayName, capitalize(propertyString(entry, displayName)));
    for (uint32_t i = 0; i < entry.propertyCount; ++i) {
        const uint32_t tag = entry.properties[i].tag;
        for (const TagColumn &tagColumn : tagColumns) {
            // A later property with the same identifier but another type overwrites the column.
            if (tag >> 16 != tagColumn.identifier)
                continue;
            const QString text = propertyString(entry, tag);
            row->insert(tagColumn.column, tagColumn.capitalized ? capitalize(text) : phoneNumber(text));
        }
    }
    return true;
}

void WabModel::clear()
{
    removeAllRows();
}

QString WabModel::propertyString(const PlimsaAbEntry &entry, uint32_t tag)
{
    const PlimsaAbProperty *property = nullptr;
    for (uint32_t i = 0; i < entry.propertyCount && !property; ++i)
        if (entry.properties[i].tag == tag)
            property = &entry.properties[i];
    if (!property)
        return QString();
    QString text;
    switch (tag & 0xFFFF) {
    case PLIMSA_AB_PT_I2:
    case PLIMSA_AB_PT_LONG:
    case PLIMSA_AB_PT_R4:
    case PLIMSA_AB_PT_DOUBLE:
    case PLIMSA_AB_PT_BOOLEAN:
        return QString::number(property->integer);
    case PLIMSA_AB_PT_STRING8:
        return property->string8 ? QString::fromLatin1(property->string8) : QString();
    case PLIMSA_AB_PT_UNICODE:
        return fromUtf16(property->unicode);
    case PLIMSA_AB_PT_BINARY:
        return QStringLiteral("Binary data");
    case PLIMSA_AB_PT_MV_STRING8:
        // Each value is followed by CRLF, so "a" and "b" give "a\r\nb\r\n".
        for (uint32_t i = 0; property->strings8 && i < property->count; ++i)
            text += QString::fromLatin1(property->strings8[i]) + QStringLiteral("\r\n");
        return text;
    case PLIMSA_AB_PT_MV_UNICODE:
        for (uint32_t i = 0; property->unicodes && i < property->count; ++i)
            text += fromUtf16(property->unicodes[i]) + QStringLiteral("\r\n");
        return text;
    default:
        return QStringLiteral("Unrecognized or undisplayable data");
    }
}

bool WabModel::removeContacts(const QVariantList &ids)
{
    if (!m_opened)
        return false;
    QList<QByteArray> entryIds;
    // Ids without bytes are dropped; if none remain, the call succeeds without sending a request.
    for (const QVariant &id : ids)
        if (!id.toByteArray().isEmpty())
            entryIds.append(id.toByteArray());
    if (entryIds.isEmpty())
        return true;
    // A large book takes seconds to delete many contacts; the rows go with the service's report.
    m_removals.start([this, entryIds] {
        std::vector<PlimsaAbEntryId> list;
        list.reserve(size_t(entryIds.size()));
        for (const QByteArray &id : entryIds)
            list.push_back({uint32_t(id.size()), reinterpret_cast<const unsigned char *>(id.constData())});
        // The result is not checked: the rows change only when the service reports the deletion.
        m_api->deleteEntries(m_book, list.data(), uint32_t(list.size()));
    });
    return true;
}

bool WabModel::newContact(QWidget *parent)
{
    if (!m_opened)
        return false;
    return m_api->newEntry(m_book, parent ? uint64_t(parent->effectiveWinId()) : 0) >= 0;
}

bool WabModel::editContact(const QModelIndex &index, QWidget *parent)
{
    if (!m_opened || !index.isValid())
        return false;
    // Read from the Id column of the same row, whatever column the index points at.
    const QByteArray entryId = index.sibling(index.row(), PhonebookColumn::Id).data().toByteArray();
    if (entryId.isEmpty())
        return false;
    return m_api->details(m_book, parent ? uint64_t(parent->effectiveWinId()) : 0,
                          reinterpret_cast<const unsigned char *>(entryId.constData()),
                          uint32_t(entryId.size())) >= 0;
}

bool WabModel::hasContactEditor() const
{
    return m_opened && m_api->hasEditor(m_book) > 0;
}
