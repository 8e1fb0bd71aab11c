#pragma once

#include "MailHeaders.h"

// Turns the provider's description of a fax, in the fetched header fields, into the fields
// the mailbox shows. Received faxes (INBOX) carry the sender as "number (name)" in the
// subject; queued, sent and failed faxes carry recipient, sender, document name, pages and
// quality in "x-brenk-fax-*" fields. Pure functions, safe in any thread.
namespace HeaderRewriter {

// A received fax: "from" the sender's number, "subject" its name (empty when the name is
// the number again); a subject without that ending stays as fetched.
MailHeaders received(MailHeaders record);
// A queued, sent or failed fax: "to", "from", "subject", "x-brenk-fax-pages" and
// "x-brenk-fax-quality" from the fax fields; the target, attention, sender and job tag
// fields they are made from are not kept.
MailHeaders outgoing(MailHeaders record);
// A record of a header fetch of the folder `idMbox` (MailboxId).
MailHeaders rewrite(MailHeaders record, uint idMbox);

}
