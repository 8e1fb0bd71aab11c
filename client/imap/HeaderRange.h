#pragma once

#include "MailHeaders.h"

// The one range of headers fetched after a folder's flags: the UIDs that follow the last
// mail the cache already had in order (lastUid, 0 for none), newCount of them when the
// model found a gap (then the rows are inserted at its position), else all the rest.
struct HeaderRange
{
    bool isEmpty() const { return count == 0; }

    uint uidBegin = 0;
    uint uidEnd = 0;
    uint count = 0;
    // The rows go before the model's insert position rather than after the folder's last row.
    bool atInsertPos = false;

    // flags: the server's UIDs (with their flags) of the folder; read in place, since a
    // list of them would be a large allocation in the GUI thread at every poll.
    static HeaderRange after(const QMap2 &flags, uint lastUid, int newCount);
    // Every UID above knownLastUid: what a poll's worker fetches on the folder's selection
    // before the window has merged its flags, so that it need not wait for the merge.
    static HeaderRange above(const QMap2 &flags, uint knownLastUid);

    bool operator==(const HeaderRange &other) const
    {
        return uidBegin == other.uidBegin && uidEnd == other.uidEnd && count == other.count
            && atInsertPos == other.atInsertPos;
    }
};
