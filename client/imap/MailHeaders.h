#pragma once

#include <QHash>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include "UidFlags.h"

// One fetched mail: lower-case header names, "flags", "date", "from", "to", "subject" and
// the fax headers (FaxField).
using MailHeaders = QHash<QString, QVariant>;

// The two fetch results, as they travel through queued signals and QVariants:
// fetched records by UID, and ImapFlag bits by UID.
using QMap1 = QMap<uint, MailHeaders>;
using QMap2 = UidFlags;
// The worker registers these names as aliases of the types' metatypes.
