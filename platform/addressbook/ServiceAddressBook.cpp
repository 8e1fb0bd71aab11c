// The address-book library over the desktop's address-book service: the personal book is
// the service's built-in address book; the change report is a view over all its contacts.
#include "AddressBookApi.h"
#include "ParallelBatches.h"

#include <libebook/libebook.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct PlimsaAbBook {
    ESourceRegistry *registry = nullptr;
    EBookClient *client = nullptr;
    PlimsaAbStarter starter = nullptr;
    void *starterContext = nullptr;
    struct Advice {
        EBookClientView *view;
        PlimsaAbNotify notify;
        void *context;
    };
    std::map<uint32_t, std::unique_ptr<Advice>> advices;
    uint32_t nextConnection = 1;
};

namespace {

// Every contact: the query a client uses to ask for the whole book.
std::string allContactsQuery()
{
    EBookQuery *query = e_book_query_any_field_contains("");
    gchar *text = e_book_query_to_string(query);
    std::string result = text;
    g_free(text);
    e_book_query_unref(query);
    return result;
}

struct PropertySource {
    EContactField field;
    uint16_t identifier;
};

const PropertySource propertySources[] = {
    {E_CONTACT_FULL_NAME, PLIMSA_AB_ID_DISPLAY_NAME},
    {E_CONTACT_GIVEN_NAME, PLIMSA_AB_ID_GIVEN_NAME},
    {E_CONTACT_FAMILY_NAME, PLIMSA_AB_ID_SURNAME},
    {E_CONTACT_PHONE_HOME, PLIMSA_AB_ID_HOME_TELEPHONE},
    {E_CONTACT_PHONE_HOME_FAX, PLIMSA_AB_ID_HOME_FAX},
    {E_CONTACT_PHONE_MOBILE, PLIMSA_AB_ID_MOBILE_TELEPHONE},
    {E_CONTACT_PHONE_BUSINESS, PLIMSA_AB_ID_BUSINESS_TELEPHONE},
    {E_CONTACT_PHONE_BUSINESS_FAX, PLIMSA_AB_ID_BUSINESS_FAX},
};
const size_t propertiesPerEntry = sizeof propertySources / sizeof propertySources[0];

// The storage that the entries made from one batch of contacts point into: reserved up
// front for the batch, so that nothing moves once an entry points at it.
struct Batch {
    std::vector<PlimsaAbProperty> properties;
    std::vector<std::string> ids;
    std::vector<std::u16string> texts;
};

// What one contents call hands out, kept alive until freeContents: an entry per contact.
struct Contents {
    std::vector<Batch> batches;
    std::vector<PlimsaAbEntry> entries;
};

// Contents may be fetched in one thread and freed in another.
std::mutex liveContentsLock;
std::map<PlimsaAbEntry *, std::unique_ptr<Contents>> liveContents;

// Contacts per batch of the contacts read on all cores.
const size_t contactsPerBatch = 64;

PlimsaAbEntry readEntry(EContact *contact, Batch *batch)
{
    const char *uid = static_cast<const char *>(e_contact_get_const(contact, E_CONTACT_UID));
    PlimsaAbEntry entry = {};
    entry.objectType = GPOINTER_TO_INT(e_contact_get(contact, E_CONTACT_IS_LIST)) ? PLIMSA_AB_DISTLIST
                                                                                   : PLIMSA_AB_MAILUSER;
    batch->ids.emplace_back(uid ? uid : "");
    entry.entryId = reinterpret_cast<const unsigned char *>(batch->ids.back().data());
    entry.entryIdSize = uint32_t(batch->ids.back().size());
    entry.properties = batch->properties.data() + batch->properties.size();
    for (const PropertySource &source : propertySources) {
        const char *value = static_cast<const char *>(e_contact_get_const(contact, source.field));
        if (!value)
            continue;
        // Text that is not UTF-8 cannot be read: the property is left out.
        glong length = 0;
        gunichar2 *utf16 = g_utf8_to_utf16(value, -1, nullptr, &length, nullptr);
        if (!utf16)
            continue;
        batch->texts.emplace_back(reinterpret_cast<const char16_t *>(utf16), size_t(length));
        g_free(utf16);
        PlimsaAbProperty property = {};
        property.tag = (uint32_t(source.identifier) << 16) | PLIMSA_AB_PT_UNICODE;
        property.unicode = reinterpret_cast<const uint16_t *>(batch->texts.back().c_str());
        batch->properties.push_back(property);
        ++entry.propertyCount;
    }
    return entry;
}

// The service hands its contacts over unread: each is parsed on its first question, and that
// and letting it go again cost more than the query itself. The contacts are independent
// objects, read and released on all cores at once.
int32_t contents(PlimsaAbBook *book, PlimsaAbEntry **entries, uint32_t *count)
{
    *entries = nullptr;
    *count = 0;
    GSList *contacts = nullptr;
    if (!e_book_client_get_contacts_sync(book->client, allContactsQuery().c_str(), &contacts, nullptr, nullptr))
        return PLIMSA_AB_E_FAIL;
    std::vector<EContact *> list;
    list.reserve(g_slist_length(contacts));
    for (GSList *item = contacts; item; item = item->next)
        list.push_back(E_CONTACT(item->data));
    g_slist_free(contacts);
    auto result = std::make_unique<Contents>();
    // Every contact gives one entry: each batch writes its own in place, with no copy after.
    result->entries.resize(list.size());
    result->batches.resize(ParallelBatches::batchCount(list.size(), contactsPerBatch));
    ParallelBatches::run(list.size(), contactsPerBatch, [&](size_t index, size_t begin, size_t end) {
        Batch &batch = result->batches[index];
        batch.properties.reserve((end - begin) * propertiesPerEntry);
        batch.ids.reserve(end - begin);
        batch.texts.reserve((end - begin) * propertiesPerEntry);
        for (size_t i = begin; i < end; ++i) {
            result->entries[i] = readEntry(list[i], &batch);
            g_object_unref(list[i]);
        }
    });
    *count = uint32_t(result->entries.size());
    *entries = result->entries.data();
    const std::lock_guard<std::mutex> locker(liveContentsLock);
    liveContents[*entries] = std::move(result);
    return 0;
}

void freeContents(PlimsaAbBook *, PlimsaAbEntry *entries, uint32_t)
{
    const std::lock_guard<std::mutex> locker(liveContentsLock);
    liveContents.erase(entries);
}

int32_t deleteEntries(PlimsaAbBook *book, const PlimsaAbEntryId *entryIds, uint32_t count)
{
    std::vector<std::string> uids;
    uids.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        if (entryIds[i].bytes && entryIds[i].size > 0)
            uids.emplace_back(reinterpret_cast<const char *>(entryIds[i].bytes), entryIds[i].size);
    if (uids.empty())
        return PLIMSA_AB_E_NOT_FOUND;
    GSList *list = nullptr;
    for (auto uid = uids.rbegin(); uid != uids.rend(); ++uid)
        list = g_slist_prepend(list, const_cast<char *>(uid->c_str()));
    const gboolean removed = e_book_client_remove_contacts_sync(book->client, list, E_BOOK_OPERATION_FLAG_NONE,
                                                                nullptr, nullptr);
    g_slist_free(list);
    return removed ? 0 : PLIMSA_AB_E_FAIL;
}

// The service has no dialogs of its own: the desktop's contacts application shows the book.
// Evolution opens one contact's editor from a contacts: URI naming the book and the contact;
// GNOME Contacts knows contacts by ids of its own, so it is shown the contact's name to find.
enum class Editor { None, Evolution, GnomeContacts };

Editor installedEditor(std::string *program)
{
    for (const auto &candidate : {std::make_pair("evolution", Editor::Evolution),
                                  std::make_pair("gnome-contacts", Editor::GnomeContacts)}) {
        gchar *found = g_find_program_in_path(candidate.first);
        if (found) {
            *program = found;
            g_free(found);
            return candidate.second;
        }
    }
    return Editor::None;
}

int32_t start(PlimsaAbBook *book, const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<const char *> list;
    for (const std::string &argument : arguments)
        list.push_back(argument.c_str());
    list.push_back(nullptr);
    const int started = book->starter ? book->starter(book->starterContext, program.c_str(), list.data()) : 0;
    return started ? 0 : PLIMSA_AB_E_NO_EDITOR;
}

std::string uriEscaped(const char *text)
{
    gchar *escaped = g_uri_escape_string(text, nullptr, FALSE);
    std::string result = escaped;
    g_free(escaped);
    return result;
}

int32_t newEntry(PlimsaAbBook *book, uint64_t)
{
    std::string program;
    switch (installedEditor(&program)) {
    case Editor::Evolution:
        return start(book, program, {"--component=contacts"});
    case Editor::GnomeContacts:
        return start(book, program, {});
    case Editor::None:
        break;
    }
    return PLIMSA_AB_E_NO_EDITOR;
}

int32_t details(PlimsaAbBook *book, uint64_t, const unsigned char *entryId, uint32_t size)
{
    if (!entryId || size == 0)
        return PLIMSA_AB_E_NOT_FOUND;
    const std::string uid(reinterpret_cast<const char *>(entryId), size);
    std::string program;
    switch (installedEditor(&program)) {
    case Editor::Evolution: {
        const char *source = e_source_get_uid(e_client_get_source(E_CLIENT(book->client)));
        return start(book, program, {"contacts:?source-uid=" + uriEscaped(source)
                                         + "&contact-uid=" + uriEscaped(uid.c_str())});
    }
    case Editor::GnomeContacts: {
        EContact *contact = nullptr;
        if (!e_book_client_get_contact_sync(book->client, uid.c_str(), &contact, nullptr, nullptr))
            return PLIMSA_AB_E_NOT_FOUND;
        const char *name = static_cast<const char *>(e_contact_get_const(contact, E_CONTACT_FULL_NAME));
        const std::vector<std::string> arguments = name && *name ? std::vector<std::string>{"--search", name}
                                                                 : std::vector<std::string>{};
        g_object_unref(contact);
        return start(book, program, arguments);
    }
    case Editor::None:
        break;
    }
    return PLIMSA_AB_E_NO_EDITOR;
}

int32_t hasEditor(PlimsaAbBook *)
{
    std::string program;
    return installedEditor(&program) == Editor::None ? 0 : 1;
}

void onObjects(EBookClientView *, gpointer, gpointer data)
{
    const auto *advice = static_cast<PlimsaAbBook::Advice *>(data);
    advice->notify(advice->context);
}

int32_t advise(PlimsaAbBook *book, PlimsaAbNotify notify, void *context, uint32_t *connection)
{
    EBookClientView *view = nullptr;
    if (!e_book_client_get_view_sync(book->client, allContactsQuery().c_str(), &view, nullptr, nullptr))
        return PLIMSA_AB_E_FAIL;
    // Only changes: the contacts already there were read by the load.
    e_book_client_view_set_flags(view, E_BOOK_CLIENT_VIEW_FLAGS_NONE, nullptr);
    auto advice = std::make_unique<PlimsaAbBook::Advice>(PlimsaAbBook::Advice{view, notify, context});
    for (const char *signal : {"objects-added", "objects-modified", "objects-removed"})
        g_signal_connect(view, signal, G_CALLBACK(onObjects), advice.get());
    GError *error = nullptr;
    e_book_client_view_start(view, &error);
    if (error) {
        g_error_free(error);
        g_signal_handlers_disconnect_by_data(view, advice.get());
        g_object_unref(view);
        return PLIMSA_AB_E_FAIL;
    }
    *connection = book->nextConnection++;
    book->advices[*connection] = std::move(advice);
    return 0;
}

void endAdvice(PlimsaAbBook::Advice &advice)
{
    g_signal_handlers_disconnect_by_data(advice.view, &advice);
    e_book_client_view_stop(advice.view, nullptr);
    g_object_unref(advice.view);
}

int32_t unadvise(PlimsaAbBook *book, uint32_t connection)
{
    const auto found = book->advices.find(connection);
    if (found == book->advices.end())
        return PLIMSA_AB_E_NOT_FOUND;
    endAdvice(*found->second);
    book->advices.erase(found);
    return 0;
}

void closeBook(PlimsaAbBook *book)
{
    for (auto &advice : book->advices)
        endAdvice(*advice.second);
    g_clear_object(&book->client);
    g_clear_object(&book->registry);
    delete book;
}

const PlimsaAbApi api = {
    sizeof(PlimsaAbApi), contents, freeContents, deleteEntries, newEntry, details, advise, unadvise, closeBook,
    hasEditor,
};

}

extern "C" __attribute__((visibility("default"))) int32_t PlimsaAbOpen(
    const char *, PlimsaAbStarter starter, void *starterContext, PlimsaAbBook **book, const PlimsaAbApi **result)
{
    *book = nullptr;
    *result = nullptr;
    auto opened = std::make_unique<PlimsaAbBook>();
    opened->starter = starter;
    opened->starterContext = starterContext;
    opened->registry = e_source_registry_new_sync(nullptr, nullptr);
    if (!opened->registry)
        return PLIMSA_AB_E_FAIL;
    ESource *source = e_source_registry_ref_builtin_address_book(opened->registry);
    if (!source) {
        g_clear_object(&opened->registry);
        return PLIMSA_AB_E_FAIL;
    }
    // Not waiting for the backend to go online: it is the local book, and the wait only ends
    // in a main loop that the caller is not running.
    opened->client = E_BOOK_CLIENT(e_book_client_connect_sync(source, guint32(-1), nullptr, nullptr));
    g_object_unref(source);
    if (!opened->client) {
        g_clear_object(&opened->registry);
        return PLIMSA_AB_E_FAIL;
    }
    *book = opened.release();
    *result = &api;
    return 0;
}
