#pragma once

#include <stdint.h>

// The interface of the address-book library that the phone book loads at run time (the
// desktop's address-book service, or a fake in tests). A plain C interface, so the library
// can be built, replaced or missing without the client being rebuilt.
//
// Results are 0 or positive on success, negative on failure. Every entry of the personal
// address book comes with its object type, its entry id and its properties; a property tag
// holds the property identifier in its upper 16 bits and the value's type in the lower 16.
#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLIMSA_AB_PT_I2 = 0x0002,
    PLIMSA_AB_PT_LONG = 0x0003,
    PLIMSA_AB_PT_R4 = 0x0004,
    PLIMSA_AB_PT_DOUBLE = 0x0005,
    PLIMSA_AB_PT_BOOLEAN = 0x000B,
    PLIMSA_AB_PT_STRING8 = 0x001E,
    PLIMSA_AB_PT_UNICODE = 0x001F,
    PLIMSA_AB_PT_BINARY = 0x0102,
    PLIMSA_AB_PT_MV_STRING8 = 0x101E,
    PLIMSA_AB_PT_MV_UNICODE = 0x101F
};

enum {
    PLIMSA_AB_MAILUSER = 6,
    PLIMSA_AB_DISTLIST = 8
};

enum {
    PLIMSA_AB_ID_DISPLAY_NAME = 0x3001,
    PLIMSA_AB_ID_BUSINESS_TELEPHONE = 0x3A08,
    PLIMSA_AB_ID_GIVEN_NAME = 0x3A06,
    PLIMSA_AB_ID_HOME_TELEPHONE = 0x3A09,
    PLIMSA_AB_ID_SURNAME = 0x3A11,
    PLIMSA_AB_ID_MOBILE_TELEPHONE = 0x3A1C,
    PLIMSA_AB_ID_BUSINESS_FAX = 0x3A24,
    PLIMSA_AB_ID_HOME_FAX = 0x3A25
};

enum {
    PLIMSA_AB_E_FAIL = -1,
    PLIMSA_AB_E_NOT_FOUND = -2,
    PLIMSA_AB_E_NO_EDITOR = -3
};

typedef struct PlimsaAbProperty {
    uint32_t tag;
    int32_t integer;             /* PT_I2, PT_LONG, PT_R4, PT_DOUBLE, PT_BOOLEAN */
    const char *string8;         /* PT_STRING8, zero-terminated, Latin-1 */
    const uint16_t *unicode;     /* PT_UNICODE, zero-terminated UTF-16 */
    uint32_t count;              /* PT_BINARY: bytes; PT_MV_*: values */
    const void *data;            /* PT_BINARY: the bytes */
    const char *const *strings8; /* PT_MV_STRING8 */
    const uint16_t *const *unicodes; /* PT_MV_UNICODE */
} PlimsaAbProperty;

typedef struct PlimsaAbEntry {
    uint32_t objectType;
    uint32_t entryIdSize;
    const unsigned char *entryId;
    uint32_t propertyCount;
    const PlimsaAbProperty *properties;
} PlimsaAbEntry;

// One entry id, as the entries carry them.
typedef struct PlimsaAbEntryId {
    uint32_t size;
    const unsigned char *bytes;
} PlimsaAbEntryId;

typedef struct PlimsaAbBook PlimsaAbBook;

// Called by the library for every change it reports: in the thread that opened the book, or
// from inside a call of another thread (deleteEntries) in which the change was made.
typedef void (*PlimsaAbNotify)(void *context);

// Starts a program detached with zero-terminated arguments; nonzero when it started. The
// library decides which program edits its entries; the client decides how it is started.
typedef int (*PlimsaAbStarter)(void *context, const char *program, const char *const *arguments);

typedef struct PlimsaAbApi {
    uint32_t size;
    // The entries of the personal address book, in its order. Valid until freeContents.
    // May come from another thread than the one that opened the book.
    int32_t (*contents)(PlimsaAbBook *book, PlimsaAbEntry **entries, uint32_t *count);
    void (*freeContents)(PlimsaAbBook *book, PlimsaAbEntry *entries, uint32_t count);
    // Deletes the entries in one request. May come from another thread, as contents does.
    int32_t (*deleteEntries)(PlimsaAbBook *book, const PlimsaAbEntryId *entryIds, uint32_t count);
    int32_t (*newEntry)(PlimsaAbBook *book, uint64_t window);
    int32_t (*details)(PlimsaAbBook *book, uint64_t window, const unsigned char *entryId,
                       uint32_t entryIdSize);
    int32_t (*advise)(PlimsaAbBook *book, PlimsaAbNotify notify, void *context, uint32_t *connection);
    int32_t (*unadvise)(PlimsaAbBook *book, uint32_t connection);
    void (*close)(PlimsaAbBook *book);
    // 1 when newEntry and details have a program to start, else 0 (they then fail with
    // PLIMSA_AB_E_NO_EDITOR).
    int32_t (*hasEditor)(PlimsaAbBook *book);
} PlimsaAbApi;

// The library's one exported function: opens the personal address book of the file (the
// user's default book when empty). On failure nothing is to be closed.
typedef int32_t (*PlimsaAbOpenFunction)(const char *fileName, PlimsaAbStarter starter,
                                        void *starterContext, PlimsaAbBook **book,
                                        const PlimsaAbApi **api);
#define PLIMSA_AB_OPEN_NAME "PlimsaAbOpen"

#ifdef __cplusplus
}
#endif
