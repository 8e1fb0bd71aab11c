#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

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

signals:
    // result is always invalid; method is that of the request just carried out.
    void requestDone(const QVariant &result, MailboxThread::MethodName method);

protected:
    void run() override;

private:
    void prepareSchema();
    static bool storeHeaders(QSqlDatabase &db, const QHash<QString, QVariant> &params);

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
};
