/*
 * Decides at start which of a user's processes is primary for an id, by a lock file beside the
 * socket path, and carries length-framed UTF-8 messages from secondaries to the primary over a
 * local socket. The primary reads one message per connection, emits messageReceived, answers with
 * a single acknowledgement byte and closes the connection. sendMessage waits for that byte.
 */
#include "SingleApplication.h"

#include "PeerCredentials.h"
#include "RuntimePaths.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QWidget>

namespace {

// The single byte the primary writes back after emitting messageReceived; sendMessage accepts no
// other reply.
const char acknowledgement = '\x06';
// A message is a 32-bit big-endian length and that many bytes of UTF-8.
const int headerSize = 4;
// A 1 MiB cap: a larger announced length aborts the connection before any of the body is read.
const quint32 maxMessageSize = 1 << 20;

// Anything but letters, digits and '-' becomes '_', so "org.x fax" gives "org_x_fax-instance".
QString channelName(const QString &id)
{
    QString name;
    for (const QChar c : id)
        name.append(c.isLetterOrNumber() || c == QLatin1Char('-') ? c : QLatin1Char('_'));
    return name + QStringLiteral("-instance");
}

QByteArray frame(const QString &message)
{
    const QByteArray body = message.toUtf8();
    QByteArray bytes;
    // QDataStream writes big-endian by default, which matches the reader in acceptConnections.
    QDataStream(&bytes, QIODevice::WriteOnly) << quint32(body.size());
    return bytes + body;
}

}

SingleApplication::SingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv)
    , m_socketPath(RuntimePaths::socketPath(channelName(id)))
{
    // Without a socket path no lock is taken, so the process is neither primary nor secondary and
    // isRunning() is false.
    if (m_socketPath.isEmpty())
        return;
    m_lock = new QLockFile(m_socketPath + QStringLiteral(".lock"));
    // Held for the life of the process; a lock left by a dead process is taken over.
    m_lock->setStaleLockTime(0);
    // A zero timeout makes a lock held by a live process fail at once instead of waiting.
    m_primary = m_lock->tryLock(0);
    if (m_primary)
        acceptConnections();
}

SingleApplication::~SingleApplication()
{
    delete m_server;
    delete m_lock;
}

bool SingleApplication::isRunning() const
{
    return m_lock && !m_primary;
}

void SingleApplication::acceptConnections()
{
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Removes a socket file left behind. This happens only while the lock is held, so no live
    // primary is listening there.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            if (!PeerCredentials::isSameUser(socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // With the header incomplete, readyRead fires again when more bytes arrive.
                if (socket->bytesAvailable() < headerSize)
                    return;
                quint32 size = 0;
                // peek leaves the header in place until the whole body has arrived.
                QDataStream(socket->peek(headerSize)) >> size;
                if (size > maxMessageSize) {
                    socket->abort();
                    return;
                }
                if (socket->bytesAvailable() < headerSize + qint64(size))
                    return;
                socket->read(headerSize);
                const QString message = QString::fromUtf8(socket->read(size));
                socket->disconnect(this);
                emit messageReceived(message);
                socket->write(&acknowledgement, 1);
                socket->flush();
                socket->disconnectFromServer();
                if (m_activateOnMessage)
                    activateWindow();
            });
        }
    });
}

bool SingleApplication::sendMessage(const QString &message, int timeout)
{
    if (!isRunning())
        return false;
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    // The primary may hold the lock but not listen yet: retry until the deadline.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        // A short pause between attempts keeps the loop from spinning while the primary starts.
        QThread::msleep(20);
    }
    socket.write(frame(message));
    if (!socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime()))))
        return false;
    while (socket.bytesAvailable() < 1) {
        // Clamped to at least 1 ms, because remainingTime can be 0 or -1, and a wait of -1 would
        // have no end.
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return socket.read(1) == QByteArray(1, acknowledgement);
}

void SingleApplication::setActivationWindow(QWidget *window, bool activateOnMessage)
{
    m_window = window;
    m_activateOnMessage = activateOnMessage;
}

QWidget *SingleApplication::activationWindow() const
{
    return m_window;
}

void SingleApplication::activateWindow()
{
    if (!m_window || m_window->isHidden())
        return;
    // Only the minimised flag is cleared, so a maximised or full-screen window keeps that state.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
}
