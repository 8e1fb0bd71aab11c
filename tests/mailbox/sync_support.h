#pragma once

#include "MailColumn.h"
#include "MailHeaders.h"
#include "MailboxItem.h"
#include "MailboxModel.h"

#include <QList>
#include <QString>

// Helpers of the synchronisation tests: folder contents written as "uid:flags uid:flags",
// records as the header rewriting leaves them, and the header range that the main window
// derives from the outputs of syncFlags.
namespace SyncSupport {

// The model with its test hooks.
class SyncModel : public MailboxModel
{
public:
    using MailboxModel::isCacheIdle;
    using MailboxModel::isStoring;
    using MailboxModel::isStoreRetryPending;
    // Column 1 holds the flags, though its display value is empty.
    int flagsOf(const QModelIndex &index) const { return itemFor(index)->data(MailColumn::Flags).toInt(); }
};

// "3:8 10:0" -> {3: 8, 10: 0}; an empty text is an empty folder.
QMap2 parseRows(const QString &rows);
QString formatRows(const QMap2 &rows);

// An empty cache with the four folders, then the given rows in the cache tables (with a
// fax row for folders 2 to 4).
void seedCache(const QString &file, uint idMbox, const QMap2 &rows);
// Mail rows of a folder in row order, and the same folder read from the cache file
// through a connection of its own.
QString modelRows(const SyncModel &model, uint idMbox);
QString cacheRows(const QString &file, uint idMbox);
int unreadRows(const SyncModel &model, uint idMbox);
// The row of a mail of a folder; invalid when the folder lacks it.
QModelIndex rowOf(const MailboxModel &model, uint idMbox, uint uid, int column = 0);

MailHeaders record(uint idMbox, uint uid, int flags);
QMap1 records(uint idMbox, const QMap2 &flags);

struct HeaderRange
{
    bool found = false;
    uint uidBegin = 0;
    uint uidEnd = 0;
    int count = 0;
    bool withInsertPos = false;
};
HeaderRange headerRange(const QList<uint> &keys, uint lastUid, int newCount);

// Server records of the range, as "UID FETCH begin:end" returns them.
QMap1 fetch(uint idMbox, const QMap2 &server, const HeaderRange &range);

} // namespace SyncSupport
