#pragma once

#include <QtGlobal>

// Ids of the four mirrored folders: the idMbox of the cache tables, of the cache and IMAP
// requests and of the model's signals. The three sub-folders are children of INBOX.
namespace MailboxId {
enum Id : uint {
    Inbox = 1,   // "INBOX": received faxes
    InQueue = 2, // "INBOX.InQueue": faxes still waiting at the provider
    Sent = 3,    // "INBOX.Sent"
    Failed = 4,  // "INBOX.Failed"
};
}
