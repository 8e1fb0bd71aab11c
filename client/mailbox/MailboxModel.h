#pragma once

#include "MailHeaders.h"
#include "MailboxRequest.h"
#include "MailboxThread.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>

class MailboxItem;

// The one item model behind the folder tabs, loaded from the cache database (connection
// "faxDb", opened by the application) when it is built:
//   root -> INBOX (row 0) -> INBOX.InQueue, INBOX.Sent, INBOX.Failed (rows 0-2), then the
//   INBOX mails (rows 3...); each sub-folder row -> its mails; mails in ascending UID order.
// Mail rows carry MailColumn values; the model keeps one unread counter per folder.
// GUI thread only; fetched headers reach the cache through the store queue and the worker.
class MailboxModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit MailboxModel(QObject *parent = nullptr);
    ~MailboxModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::DisplayRole) override;
    bool insertRows(int position, int rows, const QModelIndex &parent = QModelIndex()) override;
    bool insertColumns(int position, int columns, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int position, int rows, const QModelIndex &parent = QModelIndex()) override;
    bool removeColumns(int position, int columns, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Column 0 of a folder row: 1 gives the top-level INBOX row, 2 to 4 its sub-folder rows.
    QModelIndex mailboxIndex(uint idMbox) const;
    // Unread mail rows of the folder of a folder row index; 0 when it has none.
    int unseenCount(const QModelIndex &mailbox) const;
    int newMailCount() const;

    // Column titles of a folder's mail rows, shared by every model; their count is the
    // column count of those rows (9 for INBOX, 10 for the others; id 0 counts as INBOX).
    static int columnCountFor(uint idMbox);
    static QString headerLabel(uint idMbox, int section);
    // Builds the titles again in the current language.
    static void initHeaders();

signals:
    void countChanged(uint idMbox);
    void unseenChanged(uint idMbox);

public slots:
    // Hands the first queued cache request to the worker when it is idle; runs again at
    // each requestDone, so the queue drains in order.
    void doMailboxRequest();

protected:
    // Queues the storage of fetched headers of a folder, tagged with the folder's UID
    // validity as cached now, and hands it over when the worker is idle.
    void queueStore(const QMap1 &headers, uint idMbox);
    // For a folder whose UID validity changed: drops its queued stores, then stores the new
    // validity and deletes its cached mails in one transaction. A store already handed to
    // the worker then either ran before (and its rows are deleted) or finds the new
    // validity and stores nothing.
    void resetFolderCache(uint idMbox, uint uidValidity);
    // The folder's last known UID validity; 0 when unknown (never selected).
    uint cachedUidValidity(uint idMbox) const;
    // The in-queue folder's status text for a deferred send, in local time.
    static QString scheduleText(const QVariant &dateSchedule);
    MailboxItem *itemFor(const QModelIndex &index) const;

private:
    void setupModelData(MailboxItem *parent);

    QSqlDatabase database;
    QHash<QString, uint> folderIndex;
    int newMails = 0;
    QList<MailboxRequest> storeQueue;
    MailboxItem *rootItem;
    MailboxThread worker;
    QHash<uint, int> unreadCounters;

    static QHash<uint, QStringList> headerLabels;
};
