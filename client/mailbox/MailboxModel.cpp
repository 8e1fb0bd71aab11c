#include "MailboxModel.h"

#include "ImapFlag.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxItem.h"

#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QSqlQuery>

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

} // namespace

MailboxModel::MailboxModel(QObject *parent)
    : QAbstractItemModel(parent)
    , database(QSqlDatabase::database(QStringLiteral("faxDb")))
    , rootItem(new MailboxItem(QList<QVariant>()))
{
    if (headerLabels.isEmpty())
        initHeaders();
    setupModelData(rootItem);
    connect(&worker, &MailboxThread::requestDone, this, &MailboxModel::doMailboxRequest);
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

    QSqlQuery fax(database);
    fax.setForwardOnly(true);
    fax.prepare(QStringLiteral("SELECT pages, quality, jobid, errMsg FROM fax WHERE idMbox=:idMbox AND uid=:uid"));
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
        const int flags = query.value(2).toInt();
        mail->setData(MailColumn::Uid, query.value(0).toUInt());
        mail->setData(MailColumn::Subject, cachedValue(query.value(1)));
        mail->setData(MailColumn::Flags, flags);
        mail->setData(MailColumn::Sender, cachedValue(query.value(3)));
        mail->setData(MailColumn::Recipient, cachedValue(query.value(4)));
        mail->setData(MailColumn::Date, cachedValue(query.value(5)));
        if (!(flags & ImapFlag::Seen))
            ++unreadCounters[idMbox];
        if (idMbox == MailboxId::Inbox)
            continue;

        fax.bindValue(QStringLiteral(":idMbox"), idMbox);
        fax.bindValue(QStringLiteral(":uid"), query.value(0));
        const bool hasFax = fax.exec() && fax.next();
        mail->setData(MailColumn::Pages, hasFax ? cachedText(fax.value(0)) : QVariant());
        mail->setData(MailColumn::Quality, hasFax ? cachedValue(fax.value(1)) : QVariant());
        mail->setData(MailColumn::JobId, hasFax ? cachedText(fax.value(2)) : QVariant());
        if (idMbox == MailboxId::Failed && hasFax)
            mail->setData(MailColumn::Status, cachedValue(fax.value(3)));
        fax.finish();
        const QVariant dateSchedule = query.value(7);
        if (idMbox == MailboxId::InQueue && !dateSchedule.isNull()) {
            mail->setScheduled(true);
            mail->setData(MailColumn::Status, scheduleText(dateSchedule));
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
        if (column != MailColumn::Date || !value.isValid() || value.userType() == QMetaType::QDateTime)
            return value;
        return QDateTime::fromString(value.toString(), Qt::ISODate);
    }
    case Qt::DecorationRole:
        if (!mailFlagsCell)
            return QVariant();
        return QIcon(item->data(MailColumn::Flags).toInt() & ImapFlag::Seen ? QStringLiteral(":/seen.png")
                                                                            : QStringLiteral(":/unseen.png"));
    case Qt::FontRole: {
        const int flags = item->data(MailColumn::Flags).toInt();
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
    if (role != Qt::DisplayRole || !itemFor(index)->setData(index.column(), value))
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

int MailboxModel::columnCountFor(uint idMbox)
{
    return headerLabels.value(idMbox == 0 ? uint(MailboxId::Inbox) : idMbox).size();
}

QString MailboxModel::headerLabel(uint idMbox, int section)
{
    return headerLabels.value(idMbox).value(section);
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

void MailboxModel::doMailboxRequest()
{
    if (storeQueue.isEmpty() || !worker.isIdle())
        return;
    const MailboxRequest request = storeQueue.takeFirst();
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
}

uint MailboxModel::cachedUidValidity(uint idMbox) const
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT IFNULL(uidValidity, 0) FROM mailbox WHERE idMbox=:idMbox"));
    query.bindValue(QStringLiteral(":idMbox"), idMbox);
    return query.exec() && query.next() ? query.value(0).toUInt() : 0;
}
