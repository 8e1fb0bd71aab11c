#pragma once

// Columns of a mail row of the mailbox model. A folder row has two values instead:
// its MailboxId and its IMAP folder name.
namespace MailColumn {
enum Column : int {
    Uid = 0,       // message UID (uint)
    Flags = 1,     // ImapFlag bits (int)
    Date = 2,      // QDateTime for fresh rows, its ISO 8601 text for rows read from the cache
    Recipient = 3, // "to"
    Sender = 4,    // sender number ("from")
    Subject = 5,   // sender's name (received) or document name (sent)
    Pages = 6,     // page count text
    Quality = 7,   // quality text
    JobId = 8,     // provider job id text
    Status = 9,    // error text (failed), scheduled-send or provider status text (in queue)
};
}
