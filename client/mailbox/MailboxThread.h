#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <condition_variable>
#include <mutex>

class QSqlDatabase;

// Writes freshly fetched mail headers into the cache database from a thread of its own.
// The constructor brings the schema of the GUI's connection "faxDb" to version 2; the
// worker then opens its own connection on the same file and only ever inserts.
//
// One request is pending at a time: hand a request over only while isIdle() is true, and
// wait for requestDone() before the next one. A request that was handed over is always
// carried out, even when the worker is destroyed right after.
class MailboxThread : public QThread
{
    Q_OBJECT

public:
    enum MethodName {
        StoreHeaders = 0,
    };
    Q_ENUM(MethodName)

    explicit MailboxThread(QObject *parent = nullptr);
    ~MailboxThread() override;

    // Params of StoreHeaders: "headers" (QMap1), "idMbox" (uint) and optionally
    // "uidValidity" (uint): the rows are then stored only while the folder's cached UID
    // validity still has that value (0 matching a folder never selected).
    void doRequest(MailboxThread::MethodName method, const QHash<QString, QVariant> &params);
    bool isIdle() const;
    // False when the last request was rolled back (the cache could not be written, as on a
    // full disk): it can be handed over again as it stood.
    bool lastRequestStored() const;
    // The params of the last request when it was rolled back, once; empty otherwise. A
    // request that went in is freed by the worker, so that its caller need not keep a copy.
    QHash<QString, QVariant> takeRefusedParams();

    // Held by the GUI thread around its own statements on the cache: the worker ends the
    // transaction in hand and begins no other until every pause is over. With SQLite's locks
    // alone, the transactions of a large store follow each other so closely that a statement
    // of the GUI thread, retried at growing intervals by SQLite's busy handler, got in only
    // once the whole store was done (over 100 ms at 100,000 faxes).
    class Pause
    {
    public:
        // Returns once the worker is between two transactions.
        explicit Pause(const MailboxThread &worker);
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        const MailboxThread &m_worker;
    };

signals:
    // result is always invalid; method is that of the request just carried out.
    void requestDone(const QVariant &result, MailboxThread::MethodName method);

protected:
    void run() override;

private:
    void prepareSchema();
    bool storeHeaders(QSqlDatabase &db, const QHash<QString, QVariant> &params);
    // Around each transaction of the worker.
    void awaitTurn();
    void endTurn();

    QWaitCondition wakeUp;
    QString databaseFile;
    MethodName method = StoreHeaders;
    QHash<QString, QVariant> params;
    mutable QMutex lock;
    bool quitFlag = false;
    bool idle = true;
    bool lastStored = true;
    QHash<QString, QVariant> refusedParams;
    bool started = false;
    // Under turnLock: the pauses held, and whether the worker is inside a transaction.
    mutable std::mutex turnLock;
    mutable std::condition_variable turnChanged;
    mutable int pauses = 0;
    bool inTransaction = false;
};
