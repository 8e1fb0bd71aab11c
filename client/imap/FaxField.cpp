/*
 * Keeps one table of the fax field names and derives both lookups from it: lower-case record keys
 * by Id, and the space-separated list the header fetch sends.
 */
#include "FaxField.h"

#include <array>

namespace FaxField {
namespace {

// In the order of Id, spelled as the header fetch has always sent them.
constexpr std::array<const char *, count> fetchedNames = {
    "X-Brenk-Fax-Pages", "X-Brenk-Fax-Quality", "X-Brenk-Fax-Target", "X-Brenk-Fax-Target-Attn",
    "X-Brenk-Fax-Jobid", "X-Brenk-Fax-jobtag",  "X-Brenk-Fax-Error",  "X-Brenk-Fax-Status",
    "X-Brenk-Fax-From",  "X-Brenk-Fax-Date-Schedule",
};

}

const QString &key(Id id)
{
    // Built once, on first use, from fetchedNames in Id order, so key(Pages) gives
    // "x-brenk-fax-pages".
    static const std::array<QString, count> keys = [] {
        std::array<QString, count> lower;
        for (int i = 0; i < count; ++i)
            lower[size_t(i)] = QString::fromLatin1(fetchedNames[size_t(i)]).toLower();
        return lower;
    }();
    return keys[size_t(id)];
}

const QByteArray &fetchList()
{
    static const QByteArray list = [] {
        QByteArray joined;
        // A space goes between names only, never before the first one.
        for (const char *name : fetchedNames)
            joined.append(joined.isEmpty() ? "" : " ").append(name);
        return joined;
    }();
    return list;
}

}
