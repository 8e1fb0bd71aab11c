/*
 * Relays TCP connections from a free localhost port to a fixed host and port on its own thread,
 * and can inject a fault. Worker is a QTcpServer moved to a QThread; start() and the destructor
 * run code there through blocking queued calls. setFault() and faultsMet() touch the shared fields
 * under the worker's mutex. Each accepted client gets its own outgoing socket, and lambdas copy
 * bytes both ways. Bytes from the server to the client are counted, so a cut or stall happens at a
 * chosen offset.
 */
#include "TcpRelay.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

// Lives in the relay thread; the public methods reach it under the mutex or by queued calls.
class TcpRelay::Worker : public QTcpServer
{
public:
    Worker(const QString &host, quint16 port) : m_host(host), m_port(port) {}

    // Guards fault, afterBytes and faultsMet, which the test thread and the relay thread both
    // touch.
    mutable QMutex mutex;
    Fault fault = Fault::None;
    qint64 afterBytes = 0;
    int faultsMet = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *client = new QTcpSocket(this);
        if (!client->setSocketDescriptor(descriptor)) {
            delete client;
            return;
        }
        // The fault is read once per connection. Refuse stays armed and counts each refused
        // connection; any other fault is cleared here, so it hits only this connection.
        Fault connectionFault;
        qint64 limit;
        {
            QMutexLocker lock(&mutex);
            connectionFault = fault;
            limit = afterBytes;
            if (fault == Fault::Refuse) {
                ++faultsMet;
            } else if (fault != Fault::None) {
                fault = Fault::None;
            }
        }
        if (connectionFault == Fault::Refuse) {
            client->abort();
            client->deleteLater();
            return;
        }
        auto *server = new QTcpSocket(this);
        // The byte count and stall flag are shared between copies of the lambda and live as long
        // as those lambdas do.
        auto sent = std::make_shared<qint64>(0);
        auto stalled = std::make_shared<bool>(false);
        // Client bytes that arrive before the outgoing connection is up stay unread; the connected
        // signal runs this again to forward them.
        const auto toServer = [client, server] {
            if (server->state() == QAbstractSocket::ConnectedState)
                server->write(client->readAll());
        };
        const auto toClient = [this, client, server, connectionFault, limit, sent, stalled] {
            if (*stalled)
                return;
            QByteArray bytes = server->readAll();
            // With limit 100, 90 sent and 30 arriving, only 10 are forwarded and sent becomes 100.
            // With limit 0 the first read forwards nothing. flush() pushes the cut bytes out
            // before any abort.
            if (connectionFault != Fault::None && *sent + bytes.size() >= limit) {
                bytes.truncate(int(limit - *sent));
                client->write(bytes);
                client->flush();
                *sent = limit;
                {
                    QMutexLocker lock(&mutex);
                    ++faultsMet;
                }
                // Cut aborts both sides. Otherwise later server bytes are left unread and both
                // connections stay open.
                if (connectionFault == Fault::Cut) {
                    client->abort();
                    server->abort();
                } else {
                    *stalled = true;
                }
                return;
            }
            *sent += bytes.size();
            client->write(bytes);
        };
        // Either side closing, or the outgoing connection failing, ends both. Deletion is deferred
        // because this runs inside their signals.
        const auto end = [client, server] {
            client->disconnectFromHost();
            server->disconnectFromHost();
            client->deleteLater();
            server->deleteLater();
        };
        // Each lambda's context is the socket it writes to, so it stops running once that socket
        // is destroyed.
        connect(client, &QTcpSocket::readyRead, server, toServer);
        connect(server, &QTcpSocket::connected, server, toServer);
        connect(server, &QTcpSocket::readyRead, client, toClient);
        connect(client, &QTcpSocket::disconnected, server, end);
        connect(server, &QTcpSocket::disconnected, client, end);
        connect(server, &QTcpSocket::errorOccurred, client, end);
        server->connectToHost(m_host, m_port);
    }

private:
    QString m_host;
    quint16 m_port;
};

TcpRelay::TcpRelay(const QString &host, quint16 port)
    : m_worker(std::make_unique<Worker>(host, port))
    , m_thread(std::make_unique<QThread>())
{
    // The worker has no parent, which moveToThread requires; sockets it parents in
    // incomingConnection live in the relay thread.
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

TcpRelay::~TcpRelay()
{
    Worker *worker = m_worker.get();
    QThread *const here = QThread::currentThread();
    // Runs in the relay thread and blocks until done, so it must be called from another thread.
    // Sockets are disconnected before deletion so no relay lambda runs while they are torn down.
    // The worker is moved back so the unique_ptr can delete it here.
    QMetaObject::invokeMethod(worker, [worker, here] {
        worker->close();
        const auto sockets = worker->findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets)
            socket->disconnect();
        qDeleteAll(sockets);
        // The worker is deleted in this thread once its own has ended.
        worker->moveToThread(here);
    }, Qt::BlockingQueuedConnection);
    // The thread is stopped and joined before the members are destroyed.
    m_thread->quit();
    m_thread->wait();
}

quint16 TcpRelay::start()
{
    quint16 port = 0;
    // Listening happens in the worker's thread so its socket notifier belongs there. Capturing by
    // reference is valid because the call blocks. A failed listen returns port 0.
    QMetaObject::invokeMethod(m_worker.get(), [&] {
        if (m_worker->listen(QHostAddress::LocalHost, 0))
            port = m_worker->serverPort();
    }, Qt::BlockingQueuedConnection);
    return port;
}

// Takes effect from the next accepted connection; connections already relaying keep the fault they
// read.
void TcpRelay::setFault(Fault fault, qint64 afterBytes)
{
    QMutexLocker lock(&m_worker->mutex);
    m_worker->fault = fault;
    m_worker->afterBytes = afterBytes;
}

// Counts refused connections plus cuts and stalls that were triggered.
int TcpRelay::faultsMet() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->faultsMet;
}
