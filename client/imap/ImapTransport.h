#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The byte stream under an IMAP session. Every wait blocks the calling thread for at most the
// given time; no event loop is needed. Tests put a scripted peer behind it.
class ImapTransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the connection with TLS from the first byte and waits until it is encrypted; the
    // peer's certificate chain and host name must verify.
    virtual bool connectEncrypted(const QString &host, quint16 port, int msecs) = 0;
    virtual bool isConnected() const = 0;
    // Drops the connection at once.
    virtual void close() = 0;
    // Writes all bytes and waits until they have left.
    virtual bool writeAll(const QByteArray &bytes, int msecs) = 0;
    virtual qint64 bytesAvailable() const = 0;
    // Waits until new bytes are readable; false on time-out or when the peer has gone.
    virtual bool waitForReadyRead(int msecs) = 0;
    // Appends every readable byte to buffer; returns how many.
    virtual qint64 readAvailable(QByteArray &buffer) = 0;

signals:
    void disconnected();
};
