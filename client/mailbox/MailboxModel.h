#pragma once

#include "MailHeaders.h"
#include "MailboxRequest.h"
#include "MailboxThread.h"
#include "RowTexts.h"

#include <QAbstractItemModel>
#include <QBasicTimer>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>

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
    // Recent mails put into INBOX by the last insertMails call that returned.
    int newMailCount() const;
    // The UID of the folder's last mail row (the highest it holds), 0 when it has none.
    uint lastMailUid(uint idMbox) const;

    // Synchronisation with the server. Each call changes the rows of one folder; a call
    // that arrives while insertMails is filling that folder (it lets events run between
    // rows) waits and runs, in arrival order, right after that insertion.

    // Merges the server's UIDs and flags of a folder into its rows: vanished rows go (one
    // removal per run), Seen and Deleted follow the server. The outputs locate the first
    // run of server UIDs missing in front of a cached row: lastUid is the last UID matched
    // before it (0 when it comes first or nothing matched), newCount its length and
    // insertPos the folder row at which it belongs (-1 when there is no such run).
    // uidValidity, when not 0, is the folder's UID validity in the session that read the
    // flags: when the folder's cached one differs by the time the merge runs, the flags
    // name other messages and nothing is merged.
    // Returns false when the merge had to wait for a running insertion or was of another
    // UID validity; the outputs then ask for no header range (lastUid is the server's last
    // UID, newCount 0).
    bool syncFlags(const QMap2 &flags, uint idMbox, uint &lastUid, int &newCount, int &insertPos,
                   uint uidValidity = 0);
    // Adds fetched mails in ascending UID order, letting events run before the first row,
    // after every block and every few milliseconds between, then queues their storage. Rows
    // are announced in blocks of 100, then of a quarter of the rows announced so far, up to
    // 1,000. insertPos (as syncFlags gave it, or negative to append) is where the rows go
    // while it agrees with the UID order; UIDs the folder already holds are not added twice.
    // uidValidity, when not 0, is the one of the session that fetched the mails: when it is
    // no longer the folder's cached one by the time the rows would go in, nothing is added.
    void insertMails(const QMap1 &headers, uint idMbox, int insertPos, uint uidValidity = 0);

    // The user's marks on one mail row (any cell of it), in the model and the cache.
    void setSeen(const QModelIndex &index);
    void setUnseen(const QModelIndex &index);
    void setDeleted(const QModelIndex &index);
    void toggleDeleted(const QModelIndex &index);
    // A purged mail row leaves the model and the cache.
    void removeMail(const QModelIndex &index);

    // Column titles of a folder's mail rows, shared by every model; their count is the
    // column count of those rows (9 for INBOX, 10 for the others; id 0 counts as INBOX).
    static int columnCountFor(uint idMbox);
    static QString headerLabel(uint idMbox, int section);
    // The date a row shows for its stored Date value, which a row from the cache holds as
    // ISO 8601 text: the display role's value, and what the views sort by.
    static QVariant shownDate(const QVariant &stored);
    // Builds the titles again in the current language.
    static void initHeaders();
    // Builds the titles and the deferred faxes' status texts again and tells the views,
    // after a change of language.
    void retranslateHeaders();

signals:
    void countChanged(uint idMbox);
    void unseenChanged(uint idMbox);

public slots:
    // After each folder selection: a UID validity other than the cached one means the
    // folder's UIDs name other messages now, so its rows, cache and queued stores go and
    // the new value is kept. 0 (the server reported none) and unknown folders do nothing.
    void checkUidValidity(const QString &mailbox, uint uidValidity);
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
    // The folder's last known UID validity; 0 when unknown (never selected) and when the
    // cache could not be read, which ok (when given) tells apart. Read from the cache once
    // and again after each reset of the folder: the model alone writes it.
    uint cachedUidValidity(uint idMbox, bool *ok = nullptr) const;
    // 0 stands for "not known", which is never stale.
    bool holdsUidValidity(uint idMbox, uint uidValidity) const;
    // The in-queue folder's status text for a deferred send, in local time.
    static QString scheduleText(const QVariant &dateSchedule);
    MailboxItem *itemFor(const QModelIndex &index) const;
    // No store is queued or running and every cache write that had to wait for one is done.
    bool isCacheIdle() const;
    // The worker is carrying out a store.
    bool isStoring() const { return !worker.isIdle(); }
    // A store was rolled back (the cache could not be written) and waits to be run again.
    bool isStoreRetryPending() const { return storeRetry.isActive(); }
    void timerEvent(QTimerEvent *event) override;

private slots:
    void storeDone();

private:
    // A call held back until the folder's insertion ends; an insertion gives the Recent
    // INBOX mails it added.
    using FolderTask = std::function<int()>;

    void setupModelData(MailboxItem *parent);
    void retranslateScheduleTexts();
    bool deferWhileInserting(uint idMbox, const std::function<void()> &task);
    bool deferRowCall(const QModelIndex &index, void (MailboxModel::*call)(const QModelIndex &));
    int runDeferred(uint idMbox);
    void mergeFlags(const QMap2 &flags, uint idMbox, uint &lastUid, int &newCount, int &insertPos);
    int runInsertion(const QMap1 &headers, uint idMbox, int insertPos);
    void writeFlags(const QModelIndex &index, int flags);
    void deleteCachedMails(uint idMbox, const QList<uint> &uids);
    void noteCacheWrite(uint idMbox, uint uid);
    bool storePending(uint idMbox, uint uid) const;
    void repairCache();

    QSqlDatabase database;
    QHash<QString, uint> folderIndex;
    int newMails = 0;
    QList<MailboxRequest> storeQueue;
    MailboxItem *rootItem;
    MailboxThread worker;
    QHash<uint, int> unreadCounters;
    RowTexts rowTexts;
    // Folders whose insertion is running, and the calls waiting for its end.
    QSet<uint> inserting;
    QHash<uint, QList<FolderTask>> deferredTasks;
    // The store handed to the worker last; its headers are the worker's alone. A row changed
    // or removed while its store is still queued or running would be written back by that
    // store; such rows are written again from the model once the worker has drained the
    // queue. The store's UID range stands for its UIDs: a row of the range that the store
    // lacks is only written once more. A list of them was a large allocation and free in the
    // GUI thread at each store of a mirror, each of which consolidated the heap's free
    // chunks, tens of ms at 25,000 faxes.
    struct StoreInFlight
    {
        uint idMbox = 0;
        uint firstUid = 1;
        uint lastUid = 0;
        int count = 0;
    };
    StoreInFlight storeInFlight;
    QBasicTimer storeRetry;
    // Headers stored since the heap's free pages were last handed back.
    int storedSinceTrim = 0;
    QHash<uint, QSet<uint>> cacheRepairs;
    // The UID validities read from the cache. A poll asks for each folder's several times,
    // on the way from its flags to the next folder's selection, and each read was a statement
    // and a wait for the cache worker.
    mutable QHash<uint, uint> knownValidities;
    // The flags cell's icons, made on first use (the model also serves non-GUI programs).
    mutable QIcon seenIcon;
    mutable QIcon unseenIcon;

    static QHash<uint, QStringList> headerLabels;
};
