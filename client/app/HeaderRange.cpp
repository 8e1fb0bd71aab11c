#include "HeaderRange.h"

HeaderRange HeaderRange::after(const QList<uint> &keys, uint lastUid, int newCount)
{
    HeaderRange range;
    int first = 0;
    if (lastUid != 0) {
        first = keys.indexOf(lastUid) + 1;
        // A lastUid the server no longer has counts as if it stood before every key.
        if (first == keys.size() && first > 0)
            return range;
    }
    if (keys.isEmpty() || first >= keys.size())
        return range;
    const int last = newCount > 0 ? qMin(first + newCount, int(keys.size())) - 1 : int(keys.size()) - 1;
    range.uidBegin = keys.at(first);
    range.uidEnd = keys.at(last);
    range.count = uint(last - first + 1);
    range.atInsertPos = newCount > 0;
    return range;
}
