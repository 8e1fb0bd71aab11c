#pragma once

#include "MailboxThread.h"

#include <QHash>
#include <QString>
#include <QVariant>

// One cache job waiting in the model's store queue until the worker is idle. For
// StoreHeaders the params hold "headers" (QMap1), "idMbox" (uint) and "uidValidity" (uint,
// the folder's UID validity when the headers were fetched, 0 when unknown).
struct MailboxRequest
{
    MailboxThread::MethodName method = MailboxThread::StoreHeaders;
    QHash<QString, QVariant> params;
};
