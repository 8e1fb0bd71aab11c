/*
 * Builds one UID range from a folder's flag map, read in place: after starts past lastUid and
 * takes newCount keys or all the rest, and above takes every key past a known UID.
 */
#include "HeaderRange.h"

#include <iterator>

HeaderRange HeaderRange::after(const QMap2 &flags, uint lastUid, int newCount)
{
    HeaderRange range;
    auto first = flags.constBegin();
    if (lastUid != 0) {
        // A lastUid the server no longer has counts as if it stood before every key.
        const auto last = flags.constFind(lastUid);
        if (last != flags.constEnd())
            first = std::next(last);
    }
    if (first == flags.constEnd())
        return range;
    auto last = first;
    uint count = 1;
    // With keys 5, 7, 9, 12 and first at 5, newCount 3 stops the loop at 9 with count 3; a
    // newCount of 0 or below takes every remaining key.
    for (auto next = std::next(first); next != flags.constEnd() && (newCount <= 0 || int(count) < newCount); ++next) {
        last = next;
        ++count;
    }
    range.uidBegin = first.key();
    range.uidEnd = last.key();
    range.count = count;
    range.atInsertPos = newCount > 0;
    return range;
}

HeaderRange HeaderRange::above(const QMap2 &flags, uint knownLastUid)
{
    HeaderRange range;
    const auto first = flags.upperBound(knownLastUid);
    if (first == flags.constEnd())
        return range;
    range.uidBegin = first.key();
    range.uidEnd = flags.lastKey();
    range.count = uint(std::distance(first, flags.constEnd()));
    return range;
}
