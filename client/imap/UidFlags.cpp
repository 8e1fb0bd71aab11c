/*
 * Keeps the flags in one vector sorted by UID: insert appends when the UID is above the last one
 * and otherwise places it through lowerBound's binary search, and constFind, value, contains and
 * remove all rely on that search, so the ascending order is the invariant every method needs.
 */
#include "UidFlags.h"

#include <algorithm>

UidFlags::UidFlags(std::initializer_list<std::pair<uint, int>> entries)
{
    m_entries.reserve(int(entries.size()));
    for (const auto &entry : entries)
        insert(entry.first, entry.second);
}

void UidFlags::insert(uint uid, int flags)
{
    // With UIDs 5 and 9 held, inserting 12 appends, while inserting 7 goes through lowerBound and
    // lands at index 1.
    if (m_entries.isEmpty() || m_entries.constLast().uid < uid) {
        m_entries.append({uid, flags});
        return;
    }
    // A UID answered again (an update the server sent unasked) or out of order.
    const int at = int(lowerBound(uid) - constBegin());
    // at is always a valid index here: the last UID is not below uid, so lowerBound stops at an
    // entry.
    if (m_entries.at(at).uid == uid)
        m_entries[at].flags = flags;
    else
        m_entries.insert(at, {uid, flags});
}

int UidFlags::remove(uint uid)
{
    const const_iterator found = constFind(uid);
    if (found == constEnd())
        return 0;
    // Removing shifts every later entry down one place, linear in what follows.
    m_entries.remove(int(found - constBegin()));
    return 1;
}

QList<uint> UidFlags::keys() const
{
    QList<uint> uids;
    uids.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        uids << entry.uid;
    return uids;
}

int UidFlags::value(uint uid, int fallback) const
{
    const const_iterator found = constFind(uid);
    return found == constEnd() ? fallback : *found;
}

UidFlags::const_iterator UidFlags::lowerBound(uint uid) const
{
    return const_iterator(std::lower_bound(m_entries.constBegin(), m_entries.constEnd(), uid,
                                           [](const Entry &entry, uint key) { return entry.uid < key; }));
}

UidFlags::const_iterator UidFlags::constFind(uint uid) const
{
    const const_iterator found = lowerBound(uid);
    // lowerBound alone gives the first entry at or above uid; the key check turns that into an
    // exact match.
    return found != constEnd() && found.key() == uid ? found : constEnd();
}

UidFlags::const_iterator UidFlags::upperBound(uint uid) const
{
    return const_iterator(std::upper_bound(m_entries.constBegin(), m_entries.constEnd(), uid,
                                           [](uint key, const Entry &entry) { return key < entry.uid; }));
}
