#include "MailboxModel.h"

#include "FaxField.h"
#include "HeapTrim.h"
#include "ImapFlag.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxItem.h"
#include "Pace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimerEvent>

#include <algorithm>
#include <vector>

QHash<uint, QStringList> MailboxModel::headerLabels;

namespace {

// NULL columns become invalid values, as the keys a fetched record lacks do.
QVariant cachedValue(const QVariant &value)
{
    return value.isNull() ? QVariant() : value;
}

// Numbers of the fax table are kept as the text they arrive as in fresh headers.
QVariant cachedText(const QVariant &value)
{
    return value.isNull() ? QVariant() : QVariant(value.toString());
}

// Rows announced to the views at once while fetched mails are inserted: blocks of 100 at
// first, then a quarter of the rows the insertion has announced so far, up to 1,000. Each
// announcement costs the views a layout, a measure of their columns and a repaint, which
// grow with the folder, and the GUI thread does it in one go: a large mirror then shows its
// rows in a few dozen steps rather than hundreds, none of which holds up the window long.
constexpr int insertBlock = 100;
constexpr int insertBlockGrowth = 4;
constexpr int largestInsertBlock = 1000;

// What an insertion gives when the model was destroyed while it let events run.
constexpr int modelDestroyed = -1;

// Stored headers after which their freed memory is handed back.
constexpr int trimAfterHeaders = 1000;

// Wait before a store that the cache refused is tried again.
constexpr int storeRetryMs = 3000;

uint uidAt(const MailboxItem *folder, int row)
{
    return folder->child(row)->uid();
}

int flagsAt(const MailboxItem *folder, int row)
{
    return folder->child(row)->flags();
}

// Folder rows stand before the mail rows (INBOX begins with its three sub-folders).
int firstMailRow(const MailboxItem *folder)
{
    int row = 0;
    while (row < folder->childCount() && folder->child(row)->isMailbox())
        ++row;
    return row;
}

// The first mail row whose UID is not below uid; mail rows stand in ascending UID order.
int lowerBound(const MailboxItem *folder, uint uid)
{
    int low = firstMailRow(folder);
    int high = folder->childCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (uidAt(folder, middle) < uid)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Several statements of one call: one transaction, taken with the write lock up front and
// between two transactions of the worker, so that a store running there is waited for
// rather than deadlocked against.
class CacheTransaction
{
public:
    CacheTransaction(const QSqlDatabase &db, const MailboxThread &worker)
        : pause(worker)
        , query(db)
        , open(query.exec(QStringLiteral("BEGIN IMMEDIATE")))
    {
    }
    ~CacheTransaction()
    {
        if (open && !query.exec(QStringLiteral("COMMIT")))
            query.exec(QStringLiteral("ROLLBACK"));
    }
    CacheTransaction(const CacheTransaction &) = delete;
    CacheTransaction &operator=(const CacheTransaction &) = delete;

private:
    MailboxThread::Pause pause;
    QSqlQuery query;
    bool open;
};

// One fetched mail as the values of its row, built before its block is announced.
struct NewRow
{
    QVector<QVariant> values;
    bool scheduled = false;
    bool unread = false;
};

} // namespace

MailboxModel::MailboxModel(QObject *parent)
    : QAbstractItemModel(parent)
    , database(QSqlDatabase::database(QStringLiteral("faxDb")))
    , rootItem(new MailboxItem({}))
{
    if (headerLabels.isEmpty())
        initHeaders();
    setupModelData(rootItem);
    connect(&worker, &MailboxThread::requestDone, this, &MailboxModel::storeDone);
}

MailboxModel::~MailboxModel()
{
    delete rootItem;
}

void MailboxModel::setupModelData(MailboxItem *parent)
{
    QHash<uint, MailboxItem *> folders;
    {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        query.exec(QStringLiteral("SELECT idMbox, parentMbox, mailboxName FROM mailbox ORDER BY idMBox"));
        while (query.next()) {
            MailboxItem *folderParent = query.value(1).isNull() ? parent : folders.value(query.value(1).toUInt());
            if (!folderParent)
                continue;
            const uint id = query.value(0).toUInt();
            const QString name = query.value(2).toString();
            folderParent->insertChildren(folderParent->childCount(), 1, 2);
            MailboxItem *folder = folderParent->child(folderParent->childCount() - 1);
            folder->setData(0, id);
            folder->setData(1, name);
            folder->setMailbox(true);
            folderIndex.insert(name, id);
            folders.insert(id, folder);
        }
    }

    // The fax rows are read in the same order as the mails, beside them: a lookup per mail
    // cost as much as the rest of the load.
    QSqlQuery fax(database);
    fax.setForwardOnly(true);
    bool faxRow = fax.exec(QStringLiteral("SELECT idMbox, uid, pages, quality, jobid, errMsg FROM fax "
                                          "ORDER BY idMbox, uid"))
                  && fax.next();
    const auto faxKey = [&fax] { return qMakePair(fax.value(0).toLongLong(), fax.value(1).toLongLong()); };
    QSqlQuery query(database);
    query.setForwardOnly(true);
    query.exec(QStringLiteral("SELECT uid, subject, flags, sender, recipient, date, idMbox, dateSchedule "
                              "FROM mails ORDER BY idMbox, uid"));
    while (query.next()) {
        const uint idMbox = query.value(6).toUInt();
        MailboxItem *folder = folders.value(idMbox);
        if (!folder)
            continue;
        folder->insertChildren(folder->childCount(), 1, folder->columnCount());
        MailboxItem *mail = folder->child(folder->childCount() - 1);
        const auto put = [this, mail](int column, const QVariant &value) {
            mail->setData(column, rowTexts.kept(column, value));
        };
        const int flags = query.value(2).toInt();
        put(MailColumn::Uid, query.value(0).toUInt());
        put(MailColumn::Subject, cachedValue(query.value(1)));
        put(MailColumn::Flags, flags);
        put(MailColumn::Sender, cachedValue(query.value(3)));
        put(MailColumn::Recipient, cachedValue(query.value(4)));
        put(MailColumn::Date, cachedValue(query.value(5)));
        if (!(flags & ImapFlag::Seen))
            ++unreadCounters[idMbox];
        if (idMbox == MailboxId::Inbox)
            continue;

        const auto mailKey = qMakePair(qint64(idMbox), query.value(0).toLongLong());
        while (faxRow && faxKey() < mailKey)
            faxRow = fax.next();
        const bool hasFax = faxRow && faxKey() == mailKey;
        put(MailColumn::Pages, hasFax ? cachedText(fax.value(2)) : QVariant());
        put(MailColumn::Quality, hasFax ? cachedValue(fax.value(3)) : QVariant());
        put(MailColumn::JobId, hasFax ? cachedText(fax.value(4)) : QVariant());
        if (idMbox == MailboxId::Failed && hasFax)
            put(MailColumn::Status, cachedValue(fax.value(5)));
        const QVariant dateSchedule = query.value(7);
        if (idMbox == MailboxId::InQueue && !dateSchedule.isNull()) {
            mail->setScheduled(true);
            put(MailColumn::Status, scheduleText(dateSchedule));
        }
    }
}

QString MailboxModel::scheduleText(const QVariant &dateSchedule)
{
    const QString text = dateSchedule.toString();
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // A value without zone is UTC; one that names its offset keeps it.
    if (date.timeSpec() == Qt::LocalTime)
        date.setTimeSpec(Qt::UTC);
    const QString when = date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat) : text;
    return tr("Envoi planifié le %1").arg(when);
}

MailboxItem *MailboxModel::itemFor(const QModelIndex &index) const
{
    if (index.isValid() && index.internalPointer())
        return static_cast<MailboxItem *>(index.internalPointer());
    return rootItem;
}

QModelIndex MailboxModel::index(int row, int column, const QModelIndex &parent) const
{
    if ((parent.isValid() && parent.column() != 0) || column < 0)
        return QModelIndex();
    MailboxItem *child = itemFor(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex MailboxModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    MailboxItem *parentItem = itemFor(index)->parent();
    if (!parentItem || parentItem == rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int MailboxModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, as index() and every proxy over this model expect.
    if (parent.column() > 0)
        return 0;
    return itemFor(parent)->childCount();
}

int MailboxModel::columnCount(const QModelIndex &parent) const
{
    return itemFor(parent)->columnCount();
}

QVariant MailboxModel::shownDate(const QVariant &stored)
{
    if (!stored.isValid() || stored.userType() == QMetaType::QDateTime)
        return stored;
    return QDateTime::fromString(stored.toString(), Qt::ISODate);
}

QVariant MailboxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const MailboxItem *item = itemFor(index);
    const int column = index.column();
    const bool mailFlagsCell = column == MailColumn::Flags && !item->isMailbox();
    switch (role) {
    case Qt::DisplayRole: {
        if (mailFlagsCell)
            return QVariant();
        const QVariant value = item->data(column);
        return column == MailColumn::Date ? shownDate(value) : value;
    }
    case Qt::DecorationRole: {
        if (!mailFlagsCell)
            return QVariant();
        // Built once: an icon made from its file decodes the image, and views ask for this
        // cell of every row they measure.
        const bool seen = item->value(MailColumn::Flags).toInt() & ImapFlag::Seen;
        QIcon &icon = seen ? seenIcon : unseenIcon;
        if (icon.isNull())
            icon = QIcon(seen ? QStringLiteral(":/seen.png") : QStringLiteral(":/unseen.png"));
        return icon;
    }
    case Qt::FontRole: {
        const int flags = item->value(MailColumn::Flags).toInt();
        QFont font;
        if (!(flags & ImapFlag::Seen))
            font.setWeight(QFont::Bold);
        if (flags & ImapFlag::Deleted)
            font.setStrikeOut(true);
        return font;
    }
    case Qt::UserRole:
        return item->isMailbox();
    default:
        return QVariant();
    }
}

bool MailboxModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::DisplayRole || !itemFor(index)->setData(index.column(), rowTexts.kept(index.column(), value)))
        return false;
    // The flags cell decides the icon and the font of the row's first columns.
    if (index.column() == MailColumn::Flags)
        emit dataChanged(index.sibling(index.row(), 0), index.sibling(index.row(), MailColumn::Sender));
    else
        emit dataChanged(index, index);
    return true;
}

bool MailboxModel::insertRows(int position, int rows, const QModelIndex &parent)
{
    MailboxItem *parentItem = itemFor(parent);
    if (rows <= 0 || position < 0 || position > parentItem->childCount())
        return parentItem->insertChildren(position, rows, parentItem->columnCount());
    beginInsertRows(parent, position, position + rows - 1);
    const bool done = parentItem->insertChildren(position, rows, parentItem->columnCount());
    endInsertRows();
    return done;
}

bool MailboxModel::removeRows(int position, int rows, const QModelIndex &parent)
{
    MailboxItem *parentItem = itemFor(parent);
    if (rows <= 0 || position < 0 || position + rows > parentItem->childCount())
        return parentItem->removeChildren(position, rows);
    beginRemoveRows(parent, position, position + rows - 1);
    const bool done = parentItem->removeChildren(position, rows);
    endRemoveRows();
    return done;
}

bool MailboxModel::insertColumns(int position, int columns, const QModelIndex &parent)
{
    if (columns <= 0 || position < 0 || position > rootItem->valueCount())
        return rootItem->insertColumns(position, columns);
    beginInsertColumns(parent, position, position + columns - 1);
    const bool done = rootItem->insertColumns(position, columns);
    endInsertColumns();
    return done;
}

bool MailboxModel::removeColumns(int position, int columns, const QModelIndex &parent)
{
    if (columns <= 0 || position < 0 || position + columns > rootItem->valueCount())
        return rootItem->removeColumns(position, columns);
    beginRemoveColumns(parent, position, position + columns - 1);
    const bool done = rootItem->removeColumns(position, columns);
    endRemoveColumns();
    return done;
}

Qt::ItemFlags MailboxModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QModelIndex MailboxModel::mailboxIndex(uint idMbox) const
{
    const QModelIndex inbox = index(0, 0);
    switch (idMbox) {
    case MailboxId::Inbox:
        return inbox;
    case MailboxId::InQueue:
    case MailboxId::Sent:
    case MailboxId::Failed:
        return index(int(idMbox) - int(MailboxId::InQueue), 0, inbox);
    default:
        return QModelIndex();
    }
}

int MailboxModel::unseenCount(const QModelIndex &mailbox) const
{
    return unreadCounters.value(mailbox.data().toUInt(), 0);
}

int MailboxModel::newMailCount() const
{
    return newMails;
}

uint MailboxModel::lastMailUid(uint idMbox) const
{
    const QModelIndex folderRow = mailboxIndex(idMbox);
    if (!folderRow.isValid())
        return 0;
    const MailboxItem *folder = itemFor(folderRow);
    const int rows = folder->childCount();
    return rows > firstMailRow(folder) ? uidAt(folder, rows - 1) : 0;
}

int MailboxModel::columnCountFor(uint idMbox)
{
    return headerLabels.value(idMbox == 0 ? uint(MailboxId::Inbox) : idMbox).size();
}

QString MailboxModel::headerLabel(uint idMbox, int section)
{
    return headerLabels.value(idMbox).value(section);
}

void MailboxModel::retranslateHeaders()
{
    initHeaders();
    emit headerDataChanged(Qt::Horizontal, 0, columnCountFor(MailboxId::InQueue) - 1);
    retranslateScheduleTexts();
}

void MailboxModel::retranslateScheduleTexts()
{
    // The status check leaves a deferred fax's text as it is, so it is made again here, from
    // the schedule kept in the cache (a row not stored yet keeps its text).
    QHash<uint, QVariant> schedules;
    {
        // Between two transactions of a store, like this thread's other statements.
        const MailboxThread::Pause pause(worker);
        QSqlQuery query(database);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT uid, dateSchedule FROM mails WHERE idMbox=:idMbox AND dateSchedule IS NOT NULL"));
        query.bindValue(QStringLiteral(":idMbox"), uint(MailboxId::InQueue));
        if (query.exec())
            while (query.next())
                schedules.insert(query.value(0).toUInt(), query.value(1));
    }
    const QModelIndex folderRow = mailboxIndex(MailboxId::InQueue);
    if (!folderRow.isValid())
        return;
    MailboxItem *folder = itemFor(folderRow);
    for (int row = firstMailRow(folder); row < folder->childCount(); ++row) {
        MailboxItem *mail = folder->child(row);
        const auto schedule = schedules.constFind(uidAt(folder, row));
        if (!mail->isScheduled() || schedule == schedules.constEnd())
            continue;
        mail->setData(MailColumn::Status, rowTexts.kept(MailColumn::Status, scheduleText(*schedule)));
        const QModelIndex status = index(row, MailColumn::Status, folderRow);
        emit dataChanged(status, status, {Qt::DisplayRole});
    }
}

void MailboxModel::initHeaders()
{
    headerLabels.clear();
    const QString uid = QStringLiteral("Uid");
    const QString date = tr("Date");
    const QString recipient = tr("Destinataire");
    const QString senderNumber = tr("Numéro Expéditeur");
    const QString documentName = tr("Nom document");
    const QString pages = tr("Pages");
    const QString quality = tr("Qualité");
    const QString jobId = tr("Job Id");
    headerLabels.insert(MailboxId::Inbox, {uid, QString(), date, QString(), senderNumber, tr("Nom Expéditeur"),
                                           QString(), QString(), QString()});
    headerLabels.insert(MailboxId::InQueue, {uid, QString(), date, recipient, senderNumber, documentName, pages,
                                             quality, jobId, tr("Etat")});
    headerLabels.insert(MailboxId::Sent, {uid, QString(), date, recipient, senderNumber, documentName, pages,
                                          quality, QString(), QString()});
    headerLabels.insert(MailboxId::Failed, {uid, QString(), date, recipient, senderNumber, documentName, pages,
                                            quality, jobId, tr("Erreur")});
}

// The rows of a store that was rolled back are shown already: the store is run again a
// little later (a full disk may have room again), until it goes in or its folder is reset.
void MailboxModel::storeDone()
{
    if (!worker.lastRequestStored()) {
        storeQueue.prepend({MailboxThread::StoreHeaders, worker.takeRefusedParams()});
        storeRetry.start(storeRetryMs, this);
        return;
    }
    storedSinceTrim += storeInFlight.count;
    doMailboxRequest();
    // The worker has freed the stored headers, the last of a fetch to go. Handing their pages
    // back takes time in proportion to them: worth it after a mirror, not after a handful of
    // new faxes, and done in a pool thread, not the GUI thread (tens of ms at 100,000 faxes).
    if (storeQueue.isEmpty() && storedSinceTrim >= trimAfterHeaders) {
        QThreadPool::globalInstance()->start(&HeapTrim::returnFreedMemory);
        storedSinceTrim = 0;
    }
}

void MailboxModel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != storeRetry.timerId()) {
        QAbstractItemModel::timerEvent(event);
        return;
    }
    storeRetry.stop();
    doMailboxRequest();
}

void MailboxModel::doMailboxRequest()
{
    if (!worker.isIdle() || storeRetry.isActive())
        return;
    if (storeQueue.isEmpty()) {
        storeInFlight = StoreInFlight();
        repairCache();
        return;
    }
    const MailboxRequest request = storeQueue.takeFirst();
    const QMap1 headers = request.params.value(QStringLiteral("headers")).value<QMap1>();
    storeInFlight.idMbox = request.params.value(QStringLiteral("idMbox")).toUInt();
    storeInFlight.count = headers.size();
    storeInFlight.firstUid = headers.isEmpty() ? 1 : headers.firstKey();
    storeInFlight.lastUid = headers.isEmpty() ? 0 : headers.lastKey();
    worker.doRequest(request.method, request.params);
}

void MailboxModel::queueStore(const QMap1 &headers, uint idMbox)
{
    MailboxRequest request;
    request.method = MailboxThread::StoreHeaders;
    request.params.insert(QStringLiteral("headers"), QVariant::fromValue(headers));
    request.params.insert(QStringLiteral("idMbox"), idMbox);
    request.params.insert(QStringLiteral("uidValidity"), cachedUidValidity(idMbox));
    storeQueue.append(request);
    doMailboxRequest();
}

void MailboxModel::resetFolderCache(uint idMbox, uint uidValidity)
{
    for (auto it = storeQueue.begin(); it != storeQueue.end();) {
        if (it->params.value(QStringLiteral("idMbox")).toUInt() == idMbox)
            it = storeQueue.erase(it);
        else
            ++it;
    }
    // IMMEDIATE takes the write lock first, so a store running in the worker is waited for
    // instead of deadlocking against this connection's read lock.
    const MailboxThread::Pause pause(worker);
    QSqlQuery query(database);
    const bool inTransaction = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
    query.prepare(QStringLiteral("UPDATE mailbox SET uidValidity=:uidValidity WHERE idMbox=:idMbox"));
    query.bindValue(QStringLiteral(":uidValidity"), uidValidity);
    query.bindValue(QStringLiteral(":idMbox"), idMbox);
    query.exec();
    query.prepare(QStringLiteral("DELETE FROM mails WHERE idMbox=:idMbox"));
    query.bindValue(QStringLiteral(":idMbox"), idMbox);
    query.exec();
    query.prepare(QStringLiteral("DELETE FROM fax WHERE idMbox=:idMbox"));
    query.bindValue(QStringLiteral(":idMbox"), idMbox);
    query.exec();
    if (inTransaction && !query.exec(QStringLiteral("COMMIT")))
        query.exec(QStringLiteral("ROLLBACK"));
    // Read again from the file, whether the new value went in or not.
    knownValidities.remove(idMbox);
}

uint MailboxModel::cachedUidValidity(uint idMbox, bool *ok) const
{
    const auto known = knownValidities.constFind(idMbox);
    if (known != knownValidities.constEnd()) {
        if (ok)
            *ok = true;
        return *known;
    }
    const MailboxThread::Pause pause(worker);
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT IFNULL(uidValidity, 0) FROM mailbox WHERE idMbox=:idMbox"));
    query.bindValue(QStringLiteral(":idMbox"), idMbox);
    const bool read = query.exec() && query.next();
    if (ok)
        *ok = read;
    if (!read)
        return 0;
    const uint validity = query.value(0).toUInt();
    knownValidities.insert(idMbox, validity);
    return validity;
}

bool MailboxModel::isCacheIdle() const
{
    return storeQueue.isEmpty() && worker.isIdle() && cacheRepairs.isEmpty();
}

bool MailboxModel::deferWhileInserting(uint idMbox, const std::function<void()> &task)
{
    if (!inserting.contains(idMbox))
        return false;
    deferredTasks[idMbox].append([task] {
        task();
        return 0;
    });
    return true;
}

// The row is followed through the insertion by a persistent index; a row that went away
// meanwhile is left alone.
bool MailboxModel::deferRowCall(const QModelIndex &index, void (MailboxModel::*call)(const QModelIndex &))
{
    const QPersistentModelIndex row(index);
    return deferWhileInserting(index.parent().data().toUInt(), [this, row, call] {
        if (row.isValid())
            (this->*call)(row);
    });
}

// Tasks may add tasks for the same folder (a deferred insertion lets events run again);
// they run in arrival order until none is left.
int MailboxModel::runDeferred(uint idMbox)
{
    int newMailsAdded = 0;
    for (;;) {
        const auto tasks = deferredTasks.find(idMbox);
        if (tasks == deferredTasks.end())
            break;
        if (tasks->isEmpty()) {
            deferredTasks.erase(tasks);
            break;
        }
        const FolderTask task = tasks->takeFirst();
        const int added = task();
        if (added == modelDestroyed)
            return modelDestroyed;
        newMailsAdded += added;
    }
    return newMailsAdded;
}

void MailboxModel::checkUidValidity(const QString &mailbox, uint uidValidity)
{
    const uint idMbox = folderIndex.value(mailbox, 0);
    if (idMbox == 0 || uidValidity == 0)
        return;
    if (deferWhileInserting(idMbox, [this, mailbox, uidValidity] { checkUidValidity(mailbox, uidValidity); }))
        return;
    // A cache that cannot be read tells nothing about the folder: its rows stay.
    bool read = false;
    if (cachedUidValidity(idMbox, &read) == uidValidity || !read)
        return;

    const QModelIndex folderRow = mailboxIndex(idMbox);
    MailboxItem *folder = itemFor(folderRow);
    const int first = firstMailRow(folder);
    const bool hadMails = folderRow.isValid() && first < folder->childCount();
    if (hadMails)
        removeRows(first, folder->childCount() - first, folderRow);
    unreadCounters.insert(idMbox, 0);
    cacheRepairs.remove(idMbox);
    resetFolderCache(idMbox, uidValidity);
    if (hadMails)
        emit countChanged(idMbox);
    emit unseenChanged(idMbox);
}

bool MailboxModel::syncFlags(const QMap2 &flags, uint idMbox, uint &lastUid, int &newCount, int &insertPos,
                             uint uidValidity)
{
    const bool deferred = deferWhileInserting(idMbox, [this, flags, idMbox, uidValidity] {
        if (!holdsUidValidity(idMbox, uidValidity))
            return;
        uint deferredLastUid;
        int deferredNewCount;
        int deferredInsertPos;
        mergeFlags(flags, idMbox, deferredLastUid, deferredNewCount, deferredInsertPos);
    });
    if (deferred || !holdsUidValidity(idMbox, uidValidity)) {
        lastUid = flags.isEmpty() ? 0 : flags.lastKey();
        newCount = 0;
        insertPos = -1;
        return false;
    }
    mergeFlags(flags, idMbox, lastUid, newCount, insertPos);
    return true;
}

bool MailboxModel::holdsUidValidity(uint idMbox, uint uidValidity) const
{
    return uidValidity == 0 || cachedUidValidity(idMbox) == uidValidity;
}

// One walk over the server's UIDs and the folder's rows, both ascending.
void MailboxModel::mergeFlags(const QMap2 &flags, uint idMbox, uint &lastUid, int &newCount, int &insertPos)
{
    lastUid = 0;
    newCount = 0;
    insertPos = -1;
    const QModelIndex folderRow = mailboxIndex(idMbox);
    if (!folderRow.isValid())
        return;
    MailboxItem *folder = itemFor(folderRow);

    QList<uint> vanished;
    QList<QPair<uint, int>> changed;
    int unreadDelta = 0;
    bool unreadChanged = false;
    const auto vanish = [&](int row) {
        if (!(flagsAt(folder, row) & ImapFlag::Seen)) {
            --unreadDelta;
            unreadChanged = true;
        }
        vanished.append(uidAt(folder, row));
    };

    bool gap = false;
    int runStart = -1;
    int i = firstMailRow(folder);
    for (auto it = flags.constBegin(); it != flags.constEnd(); ++it) {
        const uint uid = it.key();
        while (i < folder->childCount() && uidAt(folder, i) < uid) {
            if (runStart < 0)
                runStart = i;
            vanish(i);
            ++i;
        }
        // Server UIDs above every cached row are left to the header fetch after lastUid.
        if (i >= folder->childCount())
            break;
        if (uidAt(folder, i) != uid) {
            // The vanished rows in front of this one go before any insertion, so the
            // missing mails belong where the run starts.
            if (insertPos < 0)
                insertPos = runStart >= 0 ? runStart : i;
            if (!gap)
                ++newCount;
            continue;
        }
        if (runStart >= 0) {
            removeRows(runStart, i - runStart, folderRow);
            i = runStart;
            runStart = -1;
        }
        if (newCount == 0)
            lastUid = uid;
        else
            gap = true;
        const int serverFlags = it.value();
        const int rowFlags = flagsAt(folder, i);
        const int differing = serverFlags ^ rowFlags;
        if (differing & (ImapFlag::Seen | ImapFlag::Deleted)) {
            setData(index(i, MailColumn::Flags, folderRow), serverFlags);
            if (differing & ImapFlag::Seen) {
                unreadDelta += serverFlags & ImapFlag::Seen ? -1 : 1;
                unreadChanged = true;
            }
            changed.append(qMakePair(uid, serverFlags));
        }
        ++i;
    }
    if (runStart >= 0) {
        removeRows(runStart, i - runStart, folderRow);
    } else if (i < folder->childCount()) {
        for (int row = i; row < folder->childCount(); ++row)
            vanish(row);
        removeRows(i, folder->childCount() - i, folderRow);
    }

    if (!vanished.isEmpty() || !changed.isEmpty()) {
        CacheTransaction transaction(database, worker);
        deleteCachedMails(idMbox, vanished);
        QSqlQuery update(database);
        update.prepare(QStringLiteral("UPDATE mails SET flags=:flags WHERE idMbox=:idMbox AND uid=:uid"));
        for (const auto &change : qAsConst(changed)) {
            update.bindValue(QStringLiteral(":flags"), change.second);
            update.bindValue(QStringLiteral(":idMbox"), idMbox);
            update.bindValue(QStringLiteral(":uid"), change.first);
            update.exec();
            noteCacheWrite(idMbox, change.first);
        }
    }
    if (unreadDelta)
        unreadCounters[idMbox] += unreadDelta;
    if (!vanished.isEmpty())
        emit countChanged(idMbox);
    if (unreadChanged)
        emit unseenChanged(idMbox);
}

void MailboxModel::deleteCachedMails(uint idMbox, const QList<uint> &uids)
{
    if (uids.isEmpty())
        return;
    QSqlQuery mails(database);
    mails.prepare(QStringLiteral("DELETE FROM mails WHERE idMbox=:idMbox AND uid=:uid"));
    QSqlQuery fax(database);
    fax.prepare(QStringLiteral("DELETE FROM fax WHERE idMbox=:idMbox AND uid=:uid"));
    for (const uint uid : uids) {
        for (QSqlQuery *query : {&mails, &fax}) {
            query->bindValue(QStringLiteral(":idMbox"), idMbox);
            query->bindValue(QStringLiteral(":uid"), uid);
            query->exec();
        }
        noteCacheWrite(idMbox, uid);
    }
}

void MailboxModel::insertMails(const QMap1 &headers, uint idMbox, int insertPos, uint uidValidity)
{
    if (inserting.contains(idMbox)) {
        deferredTasks[idMbox].append([this, headers, idMbox, insertPos, uidValidity] {
            return holdsUidValidity(idMbox, uidValidity) ? runInsertion(headers, idMbox, insertPos) : 0;
        });
        // Nothing of this call is inserted yet; its mails count for the insertion that
        // runs it.
        newMails = 0;
        return;
    }
    if (!holdsUidValidity(idMbox, uidValidity)) {
        newMails = 0;
        return;
    }
    // Kept locally until the end: calls for other folders may run meanwhile and publish
    // their own count.
    const int added = runInsertion(headers, idMbox, insertPos);
    if (added == modelDestroyed)
        return;
    const int addedLater = runDeferred(idMbox);
    if (addedLater == modelDestroyed)
        return;
    newMails = added + addedLater;
}

// Rows of a block are built aside while events run and join the tree in one announcement,
// so that views, and calls for other folders, never meet a half-filled row.
int MailboxModel::runInsertion(const QMap1 &headers, uint idMbox, int insertPos)
{
    const QModelIndex folderRow = mailboxIndex(idMbox);
    if (!folderRow.isValid())
        return 0;
    MailboxItem *folder = itemFor(folderRow);
    inserting.insert(idMbox);
    const int columns = folder->columnCount();

    int position = insertPos >= 0 && insertPos <= folder->childCount() ? insertPos : folder->childCount();
    position = std::max(position, firstMailRow(folder));
    if (!headers.isEmpty() && position > firstMailRow(folder) && uidAt(folder, position - 1) >= headers.firstKey())
        position = lowerBound(folder, headers.firstKey());

    std::vector<NewRow> block;
    bool blockUnread = false;
    int announcedRows = 0;
    int recentInbox = 0;
    // Events run before the first row, after every announcement (so that the views show
    // each block at once) and every few milliseconds between: run before every row, they
    // cost a third of a large insertion.
    Pace turn;
    const auto flush = [&] {
        if (block.empty())
            return;
        beginInsertRows(folderRow, position, position + int(block.size()) - 1);
        for (NewRow &row : block) {
            MailboxItem *item = folder->insertChild(position++, std::move(row.values));
            item->setScheduled(row.scheduled);
            if (row.unread) {
                ++unreadCounters[idMbox];
                blockUnread = true;
            }
        }
        endInsertRows();
        announcedRows += int(block.size());
        block.clear();
        turn.expire();
        emit countChanged(idMbox);
        if (blockUnread)
            emit unseenChanged(idMbox);
        blockUnread = false;
    };

    // The events may end the program: the window, and this model with it, can be gone
    // when processEvents returns.
    const QPointer<MailboxModel> alive(this);
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (turn.due()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!alive)
                return modelDestroyed;
        }
        const uint uid = it.key();
        if (position < folder->childCount() && uidAt(folder, position) < uid) {
            flush();
            while (position < folder->childCount() && uidAt(folder, position) < uid)
                ++position;
        }
        if (position < folder->childCount() && uidAt(folder, position) == uid)
            continue;

        const MailHeaders &mail = it.value();
        NewRow row;
        row.values.resize(columns);
        const auto put = [this, &row](int column, const QVariant &value) {
            if (column < row.values.size())
                row.values[column] = rowTexts.kept(column, value);
        };
        const int flags = mail.value(QStringLiteral("flags")).toInt();
        put(MailColumn::Uid, uid);
        put(MailColumn::Flags, mail.value(QStringLiteral("flags")));
        put(MailColumn::Date, mail.value(QStringLiteral("date")));
        put(MailColumn::Recipient, mail.value(QStringLiteral("to")));
        put(MailColumn::Sender, mail.value(QStringLiteral("from")));
        put(MailColumn::Subject, mail.value(QStringLiteral("subject")));
        if (idMbox != MailboxId::Inbox) {
            put(MailColumn::Pages, mail.value(FaxField::key(FaxField::Pages)));
            put(MailColumn::Quality, mail.value(FaxField::key(FaxField::Quality)));
            put(MailColumn::JobId, mail.value(FaxField::key(FaxField::JobId)));
        }
        if (idMbox == MailboxId::Failed)
            put(MailColumn::Status, mail.value(FaxField::key(FaxField::Status)));
        const QString &schedule = FaxField::key(FaxField::DateSchedule);
        if (idMbox == MailboxId::InQueue && mail.contains(schedule)) {
            row.scheduled = true;
            put(MailColumn::Status, scheduleText(mail.value(schedule)));
        }
        row.unread = !(flags & ImapFlag::Seen);
        if (flags & ImapFlag::Recent && idMbox == MailboxId::Inbox)
            ++recentInbox;
        block.push_back(std::move(row));
        if (int(block.size()) >= std::clamp(announcedRows / insertBlockGrowth, insertBlock, largestInsertBlock))
            flush();
    }
    flush();
    if (announcedRows == 0)
        emit countChanged(idMbox);
    inserting.remove(idMbox);
    queueStore(headers, idMbox);
    return recentInbox;
}

void MailboxModel::setSeen(const QModelIndex &index)
{
    if (deferRowCall(index, &MailboxModel::setSeen))
        return;
    const MailboxItem *item = itemFor(index);
    if (!index.isValid() || item->isMailbox() || item->data(MailColumn::Flags).toInt() & ImapFlag::Seen)
        return;
    const uint idMbox = index.parent().data().toUInt();
    writeFlags(index, item->data(MailColumn::Flags).toInt() | ImapFlag::Seen);
    --unreadCounters[idMbox];
    emit unseenChanged(idMbox);
}

// The toggle only calls this for a seen row; an unseen one stays as it is, so that the
// counter never counts a row twice.
void MailboxModel::setUnseen(const QModelIndex &index)
{
    if (deferRowCall(index, &MailboxModel::setUnseen))
        return;
    const MailboxItem *item = itemFor(index);
    if (!index.isValid() || item->isMailbox() || !(item->data(MailColumn::Flags).toInt() & ImapFlag::Seen))
        return;
    const uint idMbox = index.parent().data().toUInt();
    writeFlags(index, item->data(MailColumn::Flags).toInt() & ~ImapFlag::Seen);
    ++unreadCounters[idMbox];
    emit unseenChanged(idMbox);
}

void MailboxModel::setDeleted(const QModelIndex &index)
{
    if (deferRowCall(index, &MailboxModel::setDeleted))
        return;
    const MailboxItem *item = itemFor(index);
    if (index.isValid() && !item->isMailbox())
        writeFlags(index, item->data(MailColumn::Flags).toInt() | ImapFlag::Deleted);
}

void MailboxModel::toggleDeleted(const QModelIndex &index)
{
    if (deferRowCall(index, &MailboxModel::toggleDeleted))
        return;
    const MailboxItem *item = itemFor(index);
    if (index.isValid() && !item->isMailbox())
        writeFlags(index, item->data(MailColumn::Flags).toInt() ^ ImapFlag::Deleted);
}

void MailboxModel::writeFlags(const QModelIndex &index, int flags)
{
    const uint idMbox = index.parent().data().toUInt();
    const uint uid = itemFor(index)->data(MailColumn::Uid).toUInt();
    setData(index.sibling(index.row(), MailColumn::Flags), flags);
    const MailboxThread::Pause pause(worker);
    QSqlQuery update(database);
    update.prepare(QStringLiteral("UPDATE mails SET flags=:flags WHERE idMbox=:idMbox AND uid=:uid"));
    update.bindValue(QStringLiteral(":flags"), flags);
    update.bindValue(QStringLiteral(":idMbox"), idMbox);
    update.bindValue(QStringLiteral(":uid"), uid);
    update.exec();
    noteCacheWrite(idMbox, uid);
}

void MailboxModel::removeMail(const QModelIndex &index)
{
    if (deferRowCall(index, &MailboxModel::removeMail))
        return;
    const MailboxItem *item = itemFor(index);
    if (!index.isValid() || item->isMailbox())
        return;
    const uint idMbox = index.parent().data().toUInt();
    const uint uid = item->data(MailColumn::Uid).toUInt();
    const bool unread = !(item->data(MailColumn::Flags).toInt() & ImapFlag::Seen);
    if (unread)
        --unreadCounters[idMbox];
    {
        CacheTransaction transaction(database, worker);
        deleteCachedMails(idMbox, {uid});
    }
    removeRow(index.row(), index.parent());
    emit countChanged(idMbox);
    if (unread)
        emit unseenChanged(idMbox);
}

bool MailboxModel::storePending(uint idMbox, uint uid) const
{
    if (!worker.isIdle() && storeInFlight.idMbox == idMbox && uid >= storeInFlight.firstUid
        && uid <= storeInFlight.lastUid)
        return true;
    for (const MailboxRequest &request : storeQueue) {
        if (request.params.value(QStringLiteral("idMbox")).toUInt() == idMbox
            && request.params.value(QStringLiteral("headers")).value<QMap1>().contains(uid))
            return true;
    }
    return false;
}

void MailboxModel::noteCacheWrite(uint idMbox, uint uid)
{
    if (storePending(idMbox, uid))
        cacheRepairs[idMbox].insert(uid);
}

// Writes the rows whose statements ran before their store again, as the model has them now.
void MailboxModel::repairCache()
{
    if (cacheRepairs.isEmpty())
        return;
    const QHash<uint, QSet<uint>> repairs = cacheRepairs;
    cacheRepairs.clear();
    CacheTransaction transaction(database, worker);
    QSqlQuery update(database);
    update.prepare(QStringLiteral("UPDATE mails SET flags=:flags WHERE idMbox=:idMbox AND uid=:uid"));
    for (auto folderRepairs = repairs.constBegin(); folderRepairs != repairs.constEnd(); ++folderRepairs) {
        const uint idMbox = folderRepairs.key();
        const MailboxItem *folder = itemFor(mailboxIndex(idMbox));
        QList<uint> gone;
        for (const uint uid : folderRepairs.value()) {
            const int row = lowerBound(folder, uid);
            if (row >= folder->childCount() || uidAt(folder, row) != uid) {
                gone.append(uid);
                continue;
            }
            update.bindValue(QStringLiteral(":flags"), flagsAt(folder, row));
            update.bindValue(QStringLiteral(":idMbox"), idMbox);
            update.bindValue(QStringLiteral(":uid"), uid);
            update.exec();
        }
        deleteCachedMails(idMbox, gone);
    }
}
