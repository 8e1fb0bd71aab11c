#pragma once

#include "DovecotServer.h"
#include "ImapThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QThread>

#include <functional>
#include <utility>

// Request parameters with the test server's account, as the main window adds it.
inline QHash<QString, QVariant> withAccount(const DovecotServer &server, QHash<QString, QVariant> params)
{
    params.insert(ImapThread::UserKey, server.user());
    params.insert(ImapThread::PasswordKey, server.password());
    return params;
}

// One answer of a worker as the GUI thread receives it: requestDone, or error() (whose
// request is the worker's pending callback).
struct WorkerAnswer
{
    enum Kind { Done, Error };
    Kind kind = Done;
    QVariant result;
    ImapThread::MethodName method = ImapThread::Logout;
    QHash<QString, QVariant> callback;
    // interrupted() came before it: the request ended without the server's answer.
    bool interrupted = false;
};

// Records what a worker posts, in the GUI thread, through the same automatic connections
// the main window uses (so every answer arrives queued, as in the client).
class WorkerProbe : public QObject
{
    Q_OBJECT
public:
    explicit WorkerProbe(ImapThread *worker) : m_worker(worker)
    {
        connect(worker, &ImapThread::requestDone, this, &WorkerProbe::on_worker_requestDone);
        connect(worker, &ImapThread::error, this, &WorkerProbe::on_worker_error);
        connect(worker, &ImapThread::uidValidity, this, &WorkerProbe::on_worker_uidValidity);
        connect(worker, &ImapThread::progression, this, &WorkerProbe::on_worker_progression);
        connect(worker, &ImapThread::interrupted, this, [this] { m_interrupted = true; });
    }

    // Processes events until `count` answers in all have arrived.
    bool waitForAnswers(int count, int timeoutMs = 30000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (answers.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        return answers.size() >= count;
    }

    // Lets late (unexpected) answers arrive.
    void settle(int ms = 200)
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
    }

    QList<WorkerAnswer> answers;
    QList<QPair<QString, uint>> uidValidities;
    QList<QPair<uint, uint>> progressions;
    // Called for each answer after it is recorded, in the GUI thread.
    std::function<void(const WorkerAnswer &)> onAnswer;

private slots:
    void on_worker_requestDone(const QVariant &result, ImapThread::MethodName method,
                               const QHash<QString, QVariant> &callback)
    {
        record({WorkerAnswer::Done, result, method, callback});
    }
    void on_worker_error()
    {
        record({WorkerAnswer::Error, QVariant(), m_worker->methodName(), m_worker->callback()});
    }
    void on_worker_uidValidity(const QString &mailbox, uint value)
    {
        uidValidities.append({mailbox, value});
    }
    void on_worker_progression(uint idMbox, uint seqIdx)
    {
        progressions.append({idMbox, seqIdx});
    }

private:
    void record(WorkerAnswer answer)
    {
        answer.interrupted = std::exchange(m_interrupted, false);
        answers.append(answer);
        if (onAnswer)
            onAnswer(answer);
    }

    ImapThread *m_worker;
    bool m_interrupted = false;
};
