/*
 * Test helpers that write folder contents as "uid:flags" text and read them back, seed a cache
 * file with such rows, and read the same text back from a model or from the cache so a test can
 * compare the two. They also build the header records and fetch ranges that a synchronisation
 * would produce. parseRows and formatRows convert between text and a UID-ordered map. headerRange
 * picks UIDs out of a server's key list, and fetch returns the server records that fall inside
 * that range.
 */
#include "sync_support.h"

#include "cache_fixture.h"

#include "ImapFlag.h"
#include "MailColumn.h"
#include "MailboxId.h"

#include <QDateTime>
#include <QStringList>

namespace SyncSupport {

QMap2 parseRows(const QString &rows)
{
    QMap2 result;
    // Each space-separated token splits at its colons into UID and flags. A repeated UID keeps its
    // last value, and a token without a colon gets flags 0.
    for (const QString &row : rows.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result.insert(row.section(QLatin1Char(':'), 0, 0).toUInt(), row.section(QLatin1Char(':'), 1, 1).toInt());
    return result;
}

QString formatRows(const QMap2 &rows)
{
    QStringList result;
    // QMap iterates in ascending key order, so "10:0 3:8" parsed and formatted again comes back as
    // "3:8 10:0".
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        result << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    return result.join(QLatin1Char(' '));
}

void seedCache(const QString &file, uint idMbox, const QMap2 &rows)
{
    CacheFixture::openFaxDb(file);
    {
        // The model is built and destroyed while the connection is open and before any row goes
        // in. The braces end it before closeFaxDb.
        MailboxModel schema;
    }
    CacheFixture::closeFaxDb();
    // The %2 placeholder appears twice, so UID 7 gets the document name doc7. %1 is the folder and
    // %3 the flags.
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        CacheFixture::rows(file, QStringLiteral("INSERT INTO mails VALUES(%1, %2, 'doc%2', %3, '0140000000', NULL, "
                                                "'2024-01-01T10:00:00', NULL)")
                                     .arg(idMbox)
                                     .arg(it.key())
                                     .arg(it.value()));
        // Only folders other than INBOX get a row in the fax table, with the UID in both its
        // second and third places.
        if (idMbox != MailboxId::Inbox)
            CacheFixture::rows(file, QStringLiteral("INSERT INTO fax VALUES(%1, %2, %2, 1, 'standard', NULL, NULL)")
                                         .arg(idMbox)
                                         .arg(it.key()));
    }
}

QString modelRows(const SyncModel &model, uint idMbox)
{
    const QModelIndex folder = model.mailboxIndex(idMbox);
    QStringList result;
    // Rows come in the model's order, not sorted by UID, and rows whose Qt::UserRole data is true
    // are left out. cacheRows orders by UID instead.
    for (int row = 0; row < model.rowCount(folder); ++row) {
        const QModelIndex index = model.index(row, 0, folder);
        if (!index.data(Qt::UserRole).toBool())
            result << QStringLiteral("%1:%2").arg(index.data().toUInt()).arg(model.flagsOf(index));
    }
    return result.join(QLatin1Char(' '));
}

QString cacheRows(const QString &file, uint idMbox)
{
    QStringList result;
    for (const QString &row : CacheFixture::rows(
             file, QStringLiteral("SELECT uid || ':' || flags FROM mails WHERE idMbox=%1 ORDER BY uid").arg(idMbox)))
        result << row;
    return result.join(QLatin1Char(' '));
}

int unreadRows(const SyncModel &model, uint idMbox)
{
    const QModelIndex folder = model.mailboxIndex(idMbox);
    int unread = 0;
    for (int row = 0; row < model.rowCount(folder); ++row) {
        const QModelIndex index = model.index(row, 0, folder);
        // A row counts as unread when its Qt::UserRole data is false and the Seen bit of its flags
        // is clear.
        if (!index.data(Qt::UserRole).toBool() && !(model.flagsOf(index) & ImapFlag::Seen))
            ++unread;
    }
    return unread;
}

QModelIndex rowOf(const MailboxModel &model, uint idMbox, uint uid, int column)
{
    const QModelIndex folder = model.mailboxIndex(idMbox);
    for (int row = 0; row < model.rowCount(folder); ++row) {
        const QModelIndex index = model.index(row, 0, folder);
        // The match is on column 0's display value, and the returned index is in the requested
        // column of that row.
        if (!index.data(Qt::UserRole).toBool() && index.data().toUInt() == uid)
            return index.sibling(row, column);
    }
    return QModelIndex();
}

// Records as the worker hands them over after rewriting: sender, recipient, document name
// and fax details for folders 2 to 4, sender and name for INBOX.
MailHeaders record(uint idMbox, uint uid, int flags)
{
    MailHeaders mail;
    mail.insert(QStringLiteral("flags"), flags);
    // Adding the UID in seconds to a fixed time makes a higher UID a later date; for example, UID
    // 30 gives 08:00:30.
    mail.insert(QStringLiteral("date"), QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC).addSecs(uid));
    // The UID is zero-padded to six digits, so UID 42 gives "0140000042".
    mail.insert(QStringLiteral("from"), QStringLiteral("0140%1").arg(uid, 6, 10, QLatin1Char('0')));
    if (idMbox == MailboxId::Inbox) {
        mail.insert(QStringLiteral("subject"), QStringLiteral("Expéditeur %1").arg(uid));
        return mail;
    }
    mail.insert(QStringLiteral("to"), QStringLiteral("0033150%1").arg(uid, 6, 10, QLatin1Char('0')));
    mail.insert(QStringLiteral("subject"), QStringLiteral("doc%1.pdf").arg(uid));
    mail.insert(QStringLiteral("x-brenk-fax-pages"), QStringLiteral("2"));
    mail.insert(QStringLiteral("x-brenk-fax-quality"), QStringLiteral("standard"));
    mail.insert(QStringLiteral("x-brenk-fax-jobid"), QString::number(500000 + uid));
    // Only the Failed folder's records carry the error and status headers.
    if (idMbox == MailboxId::Failed) {
        mail.insert(QStringLiteral("x-brenk-fax-error"), QStringLiteral("12"));
        mail.insert(QStringLiteral("x-brenk-fax-status"), QStringLiteral("Numéro occupé"));
    }
    return mail;
}

QMap1 records(uint idMbox, const QMap2 &flags)
{
    QMap1 result;
    for (auto it = flags.constBegin(); it != flags.constEnd(); ++it)
        result.insert(it.key(), record(idMbox, it.key(), it.value()));
    return result;
}

HeaderRange headerRange(const QList<uint> &keys, uint lastUid, int newCount)
{
    // A default HeaderRange has found false, which fetch treats as nothing to fetch. That is the
    // result for an empty key list or when lastUid is the last key.
    HeaderRange range;
    if (keys.isEmpty())
        return range;
    if (lastUid != 0) {
        // A lastUid that is not in keys gives -1, so the range then starts at the first key, as it
        // does for lastUid 0.
        const int i = keys.indexOf(lastUid);
        if (i == keys.size() - 1)
            return range;
        range.uidBegin = keys.at(i + 1);
        // With newCount set, the range covers the next newCount keys after lastUid and asks for an
        // insert position; without it, the range covers every key after lastUid. For example, keys
        // 2, 5, 9 with lastUid 2 give 5 to 9 and count 2, or 5 to 5 and count 1 when newCount is
        // 1.
        if (newCount != 0) {
            range.uidEnd = keys.at(i + newCount);
            range.count = newCount;
            range.withInsertPos = true;
        } else {
            range.uidEnd = keys.last();
            range.count = keys.size() - i - 1;
        }
    } else {
        range.uidBegin = keys.first();
        if (newCount != 0) {
            // Example: keys 2, 5, 9 with newCount 2 give the range 2 to 5 with count 2.
            range.uidEnd = keys.at(newCount - 1);
            range.count = newCount;
            range.withInsertPos = true;
        } else {
            range.uidEnd = keys.last();
            range.count = keys.size();
        }
    }
    range.found = true;
    return range;
}

QMap1 fetch(uint idMbox, const QMap2 &server, const HeaderRange &range)
{
    QMap1 result;
    if (!range.found)
        return result;
    // lowerBound starts at the first server UID not below uidBegin, and the end is inclusive, so
    // server UIDs lying between the range's keys are returned too.
    for (auto it = server.lowerBound(range.uidBegin); it != server.constEnd() && it.key() <= range.uidEnd; ++it)
        result.insert(it.key(), record(idMbox, it.key(), it.value()));
    return result;
}

} // namespace SyncSupport
