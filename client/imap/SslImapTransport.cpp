#include "SslImapTransport.h"

#include <QSslSocket>

SslImapTransport::SslImapTransport(QObject *parent)
    : ImapTransport(parent)
    , m_socket(new QSslSocket(this))
{
    connect(m_socket, &QSslSocket::disconnected, this, &ImapTransport::disconnected);
    // A long answer that arrives faster than it is parsed waits in the kernel, under TCP's
    // flow control, rather than piling up in this process: the client's memory stays what
    // it keeps, not what the server sent ahead.
    m_socket->setReadBufferSize(4 << 20);
}

bool SslImapTransport::connectEncrypted(const QString &host, quint16 port, int msecs)
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    // The host name given here is the one the certificate must name.
    m_socket->connectToHostEncrypted(host, port, QIODevice::ReadWrite);
    if (m_socket->waitForEncrypted(msecs))
        return true;
    m_socket->abort();
    return false;
}

bool SslImapTransport::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState && m_socket->isEncrypted();
}

void SslImapTransport::close()
{
    m_socket->abort();
}

bool SslImapTransport::writeAll(const QByteArray &bytes, int msecs)
{
    if (!isConnected() || m_socket->write(bytes) != bytes.size())
        return false;
    while (m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(msecs))
            return m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0;
    }
    return true;
}

qint64 SslImapTransport::bytesAvailable() const
{
    return m_socket->bytesAvailable();
}

bool SslImapTransport::waitForReadyRead(int msecs)
{
    return m_socket->waitForReadyRead(msecs);
}

qint64 SslImapTransport::readAvailable(QByteArray &buffer)
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return 0;
    const int old = buffer.size();
    // resize() grows the capacity geometrically, so a long answer is appended in amortised
    // constant time per byte.
    buffer.resize(old + int(available));
    const qint64 got = m_socket->read(buffer.data() + old, available);
    buffer.resize(old + int(qMax<qint64>(got, 0)));
    return qMax<qint64>(got, 0);
}
