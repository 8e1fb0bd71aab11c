#pragma once

// IMAP system flags of one message as a bit set; the same int is kept in the cache's
// flags column and in column 1 of the mailbox model.
namespace ImapFlag {
enum Flag : int {
    Answered = 1,
    Deleted = 2,
    Recent = 4,
    Seen = 8,
};
}
