/*
 * A Worker, a QTcpServer moved to a thread of its own, accepts TLS connections on loopback and
 * answers each received line with the next scripted Reply, or the default one. Public methods
 * change the greeting, script and default reply and read the records under the worker's mutex,
 * while start() and the destructor run code in the worker thread through blocking queued calls.
 * Per socket, incoming bytes collect in a line buffer, and each reply becomes pieces in an outbox
 * that pump() writes one at a time from single-shot timers, so the chunks of successive answers
 * never interleave. answersWritten grows when the last piece of an answer is written, or, for a
 * dropped connection, once it has closed.
 */
#include "FakeImapServer.h"

#include "TestCertificates.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace {

// A missing file or a file without an RSA key in PEM ends the whole process with qFatal, so a
// server never runs without its key.
QSslKey readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QSslKey key(file.readAll(), QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        qFatal("no RSA key in %s", qPrintable(path));
    return key;
}

QSslCertificate readCertificate(const QString &path)
{
    // Only the first certificate of the PEM file is used; any further ones in it are ignored.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        qFatal("no certificate in %s", qPrintable(path));
    return certificates.first();
}

}

// Lives in the server thread; the public methods reach it under the mutex or by queued calls.
class FakeImapServer::Worker : public QTcpServer
{
public:
    // Both files are read in the constructing thread, before FakeImapServer moves the worker to
    // its own thread.
    Worker(const QString &certificatePath, const QString &keyPath)
        : m_certificate(readCertificate(certificatePath))
        , m_key(readKey(keyPath))
    {
        // The default reply echoes each command's tag: "a1 NOOP\r\n" is answered with "a1 OK
        // done\r\n".
        defaultReply = answer("{tag} OK done\r\n");
    }

    // Guards the fields below, which public methods read and write from other threads;
    // m_lineBuffers and m_outboxes are touched only in the worker thread and need no lock.
    mutable QMutex mutex;
    Reply greeting = answer("* OK fake IMAP ready\r\n");
    // One list for every connection, consumed from the front, so a reconnecting client gets the
    // replies that follow the earlier connection's.
    QList<Reply> script;
    Reply defaultReply;
    QByteArray received;
    QList<QByteArray> commands;
    // Counted before the descriptor is taken and before any handshake, so failed connections count
    // too.
    int connections = 0;
    int answersWritten = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        {
            QMutexLocker lock(&mutex);
            ++connections;
        }
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // The greeting waits for the handshake to finish. It is copied under the lock so that a
        // concurrent setGreeting cannot race, and it is queued with an empty tag and as no answer,
        // so "{tag}" disappears and the greeting never counts in answersWritten.
        QObject::connect(socket, &QSslSocket::encrypted, socket, [this, socket] {
            Reply hello;
            {
                QMutexLocker lock(&mutex);
                hello = greeting;
            }
            queue(socket, hello.chunks, hello.gapMs, hello.drop, QByteArray(), false);
        });
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { readCommands(socket); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // A socket's buffer and outbox are dropped when it is destroyed, whether through a
        // disconnect, an error or the destructor.
        QObject::connect(socket, &QObject::destroyed, this, [this, socket] {
            m_lineBuffers.remove(socket);
            m_outboxes.remove(socket);
        });
        // Any error, a failed handshake included, deletes the socket later; its destroyed handler
        // then clears its state.
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                         [socket](QAbstractSocket::SocketError) { socket->deleteLater(); });
        socket->startServerEncryption();
    }

private:
    struct Pending
    {
        QByteArray bytes;
        int delayMs = 0;
        bool dropAfter = false;
        // The last piece of an answer to a command.
        bool endsAnswer = false;
    };

    // New bytes join the socket's partial line, and every complete line is taken out. Replies are
    // chosen under the lock, while queueing happens after it is released, since queue() touches
    // only worker-thread state. A line still lacking its '\n' stays buffered for the next read.
    void readCommands(QSslSocket *socket)
    {
        QByteArray &buffer = m_lineBuffers[socket];
        const QByteArray bytes = socket->readAll();
        buffer += bytes;
        QList<QPair<QByteArray, Reply>> replies;
        {
            QMutexLocker lock(&mutex);
            received += bytes;
            int newline = 0;
            while ((newline = buffer.indexOf('\n')) >= 0) {
                const QByteArray line = buffer.left(newline + 1);
                buffer.remove(0, newline + 1);
                commands.append(line);
                const int space = line.indexOf(' ');
                // The tag runs up to the first space: "a7 NOOP\r\n" gives "a7". A line without a
                // space, or one that starts with a space, uses the whole trimmed line, so
                // "DONE\r\n" gives "DONE".
                const QByteArray tag = space > 0 ? line.left(space) : line.trimmed();
                replies.append({tag, script.isEmpty() ? defaultReply : script.takeFirst()});
            }
        }
        for (const auto &reply : replies)
            queue(socket, reply.second.chunks, reply.second.gapMs, reply.second.drop, reply.first, true);
    }

    // The first piece has no delay and each later one waits gapMs; drop and endsAnswer go on the
    // last piece only. Two chunks with gapMs 50 become {c0, 0, no drop, not last} and {c1, 50,
    // drop, isAnswer}.
    void queue(QSslSocket *socket, const QList<QByteArray> &chunks, int gapMs, bool drop, const QByteArray &tag,
               bool isAnswer)
    {
        QList<Pending> &outbox = m_outboxes[socket];
        const bool idle = outbox.isEmpty();
        for (int i = 0; i < chunks.size(); ++i) {
            QByteArray bytes = chunks.at(i);
            bytes.replace("{tag}", tag);
            const bool last = i == chunks.size() - 1;
            outbox.append({bytes, i == 0 ? 0 : gapMs, drop && last, isAnswer && last});
        }
        // drop() without bytes has no chunks, so an empty piece is added to carry the close.
        // silence() adds nothing at all, so nothing is written or counted.
        if (chunks.isEmpty() && drop)
            outbox.append({QByteArray(), 0, true, isAnswer});
        // A pump chain starts only if the outbox was empty. Otherwise the chain already running
        // reaches the new pieces, which keeps two timer chains from writing out of order.
        if (idle && !outbox.isEmpty())
            pump(socket);
    }

    // Writes the outbox of a socket in order, each piece after its delay.
    void pump(QSslSocket *socket)
    {
        QList<Pending> &outbox = m_outboxes[socket];
        if (outbox.isEmpty())
            return;
        const QPointer<QSslSocket> guarded(socket);
        // Each piece waits its delay after the previous one was written. The QPointer catches a
        // socket deleted while the timer was pending.
        QTimer::singleShot(outbox.first().delayMs, this, [this, guarded] {
            if (!guarded)
                return;
            QList<Pending> &box = m_outboxes[guarded.data()];
            if (box.isEmpty())
                return;
            const Pending next = box.first();
            // Only the piece that closes a drop() without bytes is empty.
            if (!next.bytes.isEmpty()) {
                guarded->write(next.bytes);
                guarded->flush();
            }
            // A drop clears the rest of the outbox, including pieces queued for later commands.
            // The count is connected before disconnectFromHost, so it also catches a disconnected
            // signal emitted at once.
            if (next.dropAfter) {
                box.clear();
                // Counted once closed, when the client can tell.
                if (next.endsAnswer)
                    QObject::connect(guarded.data(), &QAbstractSocket::disconnected, this, [this] { countAnswer(); });
                guarded->disconnectFromHost();
                return;
            }
            if (next.endsAnswer)
                countAnswer();
            // The piece is removed only after it has been written, so the outbox stays non-empty
            // while a timer is pending; queue() relies on that to know a chain is running.
            box.removeFirst();
            pump(guarded.data());
        });
    }

    void countAnswer()
    {
        QMutexLocker lock(&mutex);
        ++answersWritten;
    }

    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QSslSocket *, QByteArray> m_lineBuffers;
    QHash<QSslSocket *, QList<Pending>> m_outboxes;
};

FakeImapServer::Reply FakeImapServer::answer(const QByteArray &bytes)
{
    return Reply{{bytes}, 0, false};
}

FakeImapServer::Reply FakeImapServer::chunks(const QList<QByteArray> &pieces, int gapMs)
{
    return Reply{pieces, gapMs, false};
}

FakeImapServer::Reply FakeImapServer::silence()
{
    return Reply{{}, 0, false};
}

// An empty `before` gives no chunks, so queue() closes the connection without writing anything.
FakeImapServer::Reply FakeImapServer::drop(const QByteArray &before)
{
    return Reply{before.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{before}, 0, true};
}

FakeImapServer::FakeImapServer()
    : FakeImapServer(TestCertificates::instance().serverCertPath(), TestCertificates::instance().serverKeyPath())
{
}

// The worker is built in the calling thread, reading the certificate and key, and then moved. The
// thread runs without listening until start().
FakeImapServer::FakeImapServer(const QString &certificatePath, const QString &keyPath)
    : m_worker(new Worker(certificatePath, keyPath))
    , m_thread(new QThread)
{
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

// Sockets live in the worker thread, so they are closed and deleted there; the blocking call
// returns only once they are gone. Members are then destroyed in reverse order, m_thread before
// m_worker, and the worker, moved back here, is deleted in this thread after the wait.
FakeImapServer::~FakeImapServer()
{
    Worker *worker = m_worker.get();
    QThread *const here = QThread::currentThread();
    QMetaObject::invokeMethod(worker, [worker, here] {
        worker->close();
        const auto sockets = worker->findChildren<QSslSocket *>();
        for (QSslSocket *socket : sockets)
            delete socket;
        // The worker is deleted in this thread once its own has ended.
        worker->moveToThread(here);
    }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void FakeImapServer::setGreeting(const QByteArray &greeting)
{
    // Empty bytes mean silence(): on connecting, a client gets no greeting.
    setGreeting(greeting.isEmpty() ? silence() : answer(greeting));
}

void FakeImapServer::setGreeting(const Reply &greeting)
{
    QMutexLocker lock(&m_worker->mutex);
    m_worker->greeting = greeting;
}

void FakeImapServer::enqueue(const Reply &reply)
{
    QMutexLocker lock(&m_worker->mutex);
    m_worker->script.append(reply);
}

void FakeImapServer::setDefaultReply(const Reply &reply)
{
    QMutexLocker lock(&m_worker->mutex);
    m_worker->defaultReply = reply;
}

quint16 FakeImapServer::start()
{
    Worker *worker = m_worker.get();
    bool listening = false;
    // listen() runs in the worker thread, so incoming connections are handled there; the blocking
    // call makes `listening` valid on return. Port 0 lets the system pick a free port.
    QMetaObject::invokeMethod(worker, [worker, &listening] {
        listening = worker->listen(QHostAddress::LocalHost, 0);
    }, Qt::BlockingQueuedConnection);
    if (!listening)
        qFatal("the fake IMAP server cannot listen on 127.0.0.1");
    return port();
}

quint16 FakeImapServer::port() const
{
    // Zero until start() has succeeded.
    return m_worker->serverPort();
}

QByteArray FakeImapServer::received() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->received;
}

QList<QByteArray> FakeImapServer::commands() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->commands;
}

int FakeImapServer::answersWritten() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->answersWritten;
}

int FakeImapServer::connections() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->connections;
}
