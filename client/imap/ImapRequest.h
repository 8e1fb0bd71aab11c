#pragma once

#include "ImapThread.h"

#include <QHash>
#include <QVariant>

// One queued IMAP job: what to do, its parameters ("mailbox", "uid", "uidBegin", "uidEnd")
// and the callback that comes back unchanged with the result.
struct ImapRequest
{
    ImapThread::MethodName method;
    QHash<QString, QVariant> params;
    QHash<QString, QVariant> callback;
};
