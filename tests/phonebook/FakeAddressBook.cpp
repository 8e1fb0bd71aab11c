// An address-book library for tests, loaded the way the client loads the real one: a fixed
// personal book with every property type, deletions recorded (and reported to the client at
// once, from inside the call and its thread, as a service may), and test hooks to read the
// record.
#include "AddressBookApi.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct PlimsaAbBook {
    // Set by advise and cleared by unadvise. deleteEntries calls it, with context, after every
    // deletion.
    PlimsaAbNotify notify = nullptr;
    void *context = nullptr;
};

namespace {

// Deletions come from the client's removal thread, reads from its GUI thread.
std::mutex lock;
// Every deleted id, each followed by ";", in the order the requests came. With the lock held, it
// grows only in deleteEntries and is read only by fakeAddressBookDeleted.
std::string deleted;
// Ids that contents leaves out of every later listing. Deleting "list" hides the distribution list
// from the next contents call onward.
std::vector<std::string> removedIds;
// Counts calls to deleteEntries, not ids: one call deleting "typed" and "last" adds 1 here and two
// ids above.
int deleteRequests = 0;

// A contents call can be held at its start until the test lets it go on.
std::mutex holdLock;
std::condition_variable holdChanged;
// Set and cleared by fakeAddressBookHoldContents. While it is true, every contents call waits at
// its start.
bool holding = false;
// True only while a contents call is waiting because holding was set, which is what
// fakeAddressBookWaitUntilHeld waits for.
bool held = false;

const char16_t unicodeName[] = u"żaneta ŁUKASZ";
const char16_t secondSurname[] = u"SECOND";
// 8-bit strings for a multi-valued property, with a count of 2 set in build.
const char *const strings8[] = {"caf\xe9", "b"};
const char16_t first16[] = u"one";
const char16_t second16[] = u"two";
// The char16_t literals are handed over as uint16_t pointers, the element type of the property's
// unicode fields.
const uint16_t *const unicodes[] = {reinterpret_cast<const uint16_t *>(first16),
                                    reinterpret_cast<const uint16_t *>(second16)};
const unsigned char bytes[] = {1, 2, 3};

// Puts the identifier in the high 16 bits and the type in the low 16. For example, identifier 2
// and type 3 give 0x00020003.
uint32_t tag(uint16_t identifier, uint16_t type)
{
    return (uint32_t(identifier) << 16) | type;
}

std::vector<PlimsaAbProperty> typed;
std::vector<PlimsaAbProperty> plain;
std::vector<PlimsaAbEntry> entries;
// Each entry id is one of these string literals. Its size is the literal's length without the
// terminating null, so "typed" gives 5.
const unsigned char typedId[] = "typed";
const unsigned char listId[] = "list";
const unsigned char plainId[] = "plain";
const unsigned char lastId[] = "last";

PlimsaAbProperty property(uint16_t identifier, uint16_t type)
{
    // Zero-initialised, so every value field the caller does not set stays null or zero.
    PlimsaAbProperty p = {};
    p.tag = tag(identifier, type);
    return p;
}

void build()
{
    // Rebuilt on every contents call, so the listing always starts from the same fixed book. Only
    // removedIds carries over from earlier calls.
    typed.clear();
    typed.push_back(property(PLIMSA_AB_ID_DISPLAY_NAME, PLIMSA_AB_PT_UNICODE));
    typed.back().unicode = reinterpret_cast<const uint16_t *>(unicodeName);
    typed.push_back(property(PLIMSA_AB_ID_GIVEN_NAME, PLIMSA_AB_PT_STRING8));
    typed.back().string8 = "jos\xe9";
    typed.push_back(property(PLIMSA_AB_ID_HOME_TELEPHONE, PLIMSA_AB_PT_LONG));
    typed.back().integer = 4711;
    typed.push_back(property(PLIMSA_AB_ID_HOME_FAX, PLIMSA_AB_PT_BINARY));
    typed.back().count = sizeof bytes;
    typed.back().data = bytes;
    typed.push_back(property(PLIMSA_AB_ID_MOBILE_TELEPHONE, PLIMSA_AB_PT_MV_STRING8));
    typed.back().count = 2;
    typed.back().strings8 = strings8;
    typed.push_back(property(PLIMSA_AB_ID_BUSINESS_TELEPHONE, PLIMSA_AB_PT_MV_UNICODE));
    typed.back().count = 2;
    typed.back().unicodes = unicodes;
    // A business fax in a type none of the other properties use, with no value set.
    typed.push_back(property(PLIMSA_AB_ID_BUSINESS_FAX, 0x0040));
    // A later property of the same identifier (in another type) wins.
    typed.push_back(property(PLIMSA_AB_ID_SURNAME, PLIMSA_AB_PT_STRING8));
    typed.back().string8 = "first";
    typed.push_back(property(PLIMSA_AB_ID_SURNAME, PLIMSA_AB_PT_UNICODE));
    typed.back().unicode = reinterpret_cast<const uint16_t *>(secondSurname);
    plain.clear();
    plain.push_back(property(PLIMSA_AB_ID_BUSINESS_FAX, PLIMSA_AB_PT_STRING8));
    plain.back().string8 = "030 1";

    entries.clear();
    // entries keeps pointers into typed and plain, so these vectors must not change size while a
    // listing is in use.
    auto add = [](uint32_t type, const unsigned char *id, const std::vector<PlimsaAbProperty> &properties) {
        PlimsaAbEntry entry = {};
        entry.objectType = type;
        entry.entryId = id;
        entry.entryIdSize = uint32_t(std::char_traits<char>::length(reinterpret_cast<const char *>(id)));
        entry.propertyCount = uint32_t(properties.size());
        entry.properties = properties.data();
        entries.push_back(entry);
    };
    // Four entries: the mail user with every property type, a distribution list, and two plain
    // mail users whose only property is the business fax "030 1".
    add(PLIMSA_AB_MAILUSER, typedId, typed);
    add(PLIMSA_AB_DISTLIST, listId, plain);
    add(PLIMSA_AB_MAILUSER, plainId, plain);
    add(PLIMSA_AB_MAILUSER, lastId, plain);
}

int32_t contents(PlimsaAbBook *, PlimsaAbEntry **result, uint32_t *count)
{
    {
        std::unique_lock<std::mutex> locker(holdLock);
        // Records whether this call is being held and wakes fakeAddressBookWaitUntilHeld. The call
        // then waits, and held is cleared once the test releases it.
        held = holding;
        holdChanged.notify_all();
        holdChanged.wait(locker, [] { return !holding; });
        held = false;
    }
    // Taken only after the hold is over, so a held call blocks no deletions or reads of the
    // record.
    const std::lock_guard<std::mutex> locker(lock);
    build();
    // Static, so the array handed out stays valid after the call returns, until the next contents
    // call refills it. That is why freeContents has nothing to release.
    static std::vector<PlimsaAbEntry> handedOut;
    std::vector<PlimsaAbEntry> *kept = &handedOut;
    kept->clear();
    for (const PlimsaAbEntry &entry : entries) {
        bool gone = false;
        for (const std::string &id : removedIds)
            gone = gone || id == std::string(reinterpret_cast<const char *>(entry.entryId), entry.entryIdSize);
        if (!gone)
            kept->push_back(entry);
    }
    *count = uint32_t(kept->size());
    *result = kept->data();
    return 0;
}

void freeContents(PlimsaAbBook *, PlimsaAbEntry *, uint32_t) {}

int32_t deleteEntries(PlimsaAbBook *book, const PlimsaAbEntryId *ids, uint32_t count)
{
    {
        // The ids are copied into strings here, so the caller's id buffers need not outlive the
        // call.
        const std::lock_guard<std::mutex> locker(lock);
        for (uint32_t i = 0; i < count; ++i) {
            removedIds.emplace_back(reinterpret_cast<const char *>(ids[i].bytes), ids[i].size);
            deleted += removedIds.back() + ";";
        }
        ++deleteRequests;
    }
    // The notification is sent after the lock is released and on the caller's thread. A callback
    // that calls contents or the test hooks from there therefore does not block on the
    // non-recursive mutex.
    if (book->notify)
        book->notify(book->context);
    return 0;
}

int32_t newEntry(PlimsaAbBook *, uint64_t)
{
    // Both editor calls refuse with the same error, consistent with hasEditor reporting 0.
    return PLIMSA_AB_E_NO_EDITOR;
}

int32_t details(PlimsaAbBook *, uint64_t, const unsigned char *, uint32_t)
{
    return PLIMSA_AB_E_NO_EDITOR;
}

int32_t advise(PlimsaAbBook *book, PlimsaAbNotify notify, void *context, uint32_t *connection)
{
    // A second advise replaces the first callback; only one is kept at a time.
    book->notify = notify;
    book->context = context;
    *connection = 7;
    return 0;
}

int32_t unadvise(PlimsaAbBook *book, uint32_t)
{
    // Later deletions report nothing. The stored context is left as it was.
    book->notify = nullptr;
    return 0;
}

void closeBook(PlimsaAbBook *book)
{
    // Frees the book that PlimsaAbOpen allocated with new.
    delete book;
}

int32_t hasEditor(PlimsaAbBook *)
{
    return 0;
}

// The first member is the table's own size. The functions must follow in the order of
// PlimsaAbApi's fields, since aggregate initialisation fills them by position.
const PlimsaAbApi api = {sizeof(PlimsaAbApi), contents, freeContents, deleteEntries, newEntry, details,
                         advise, unadvise, closeBook, hasEditor};

}

// Ignores its name, starter and context arguments. Each call allocates a fresh book with no
// callback, and every book shares the single api table.
extern "C" __attribute__((visibility("default"))) int32_t PlimsaAbOpen(
    const char *, PlimsaAbStarter, void *, PlimsaAbBook **book, const PlimsaAbApi **result)
{
    *book = new PlimsaAbBook;
    *result = &api;
    return 0;
}

// The ids deleted so far, each followed by ";", and the number of requests they came in.
extern "C" __attribute__((visibility("default"))) const char *fakeAddressBookDeleted()
{
    const std::lock_guard<std::mutex> locker(lock);
    // The record is copied into a static string under the lock, so the returned pointer does not
    // point into the text the removal thread appends to. It stays valid until the next call.
    static std::string copy;
    copy = deleted;
    return copy.c_str();
}

extern "C" __attribute__((visibility("default"))) int fakeAddressBookDeleteRequests()
{
    const std::lock_guard<std::mutex> locker(lock);
    return deleteRequests;
}

// While held, the next contents calls wait at their start; the release lets them go on.
extern "C" __attribute__((visibility("default"))) void fakeAddressBookHoldContents(int hold)
{
    const std::lock_guard<std::mutex> locker(holdLock);
    // Clearing the hold wakes every waiting contents call; setting it affects only calls that
    // start afterwards.
    holding = hold != 0;
    holdChanged.notify_all();
}

// Waits until a contents call is held.
extern "C" __attribute__((visibility("default"))) void fakeAddressBookWaitUntilHeld()
{
    std::unique_lock<std::mutex> locker(holdLock);
    // Returns at once if a call is already held; otherwise it sleeps until a contents call starts
    // while holding is set.
    holdChanged.wait(locker, [] { return held; });
}
