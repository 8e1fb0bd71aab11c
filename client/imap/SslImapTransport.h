#pragma once

#include "ImapTransport.h"

class QSslSocket;

// The transport to a real IMAP server: a QSslSocket with the default TLS configuration, so
// the trusted certificates are the system's (plus any added through TrustStore).
class SslImapTransport : public ImapTransport
{
    Q_OBJECT
public:
    explicit SslImapTransport(QObject *parent = nullptr);

    bool connectEncrypted(const QString &host, quint16 port, int msecs) override;
    bool isConnected() const override;
    void close() override;
    bool writeAll(const QByteArray &bytes, int msecs) override;
    qint64 bytesAvailable() const override;
    bool waitForReadyRead(int msecs) override;
    qint64 readAvailable(QByteArray &buffer) override;

private:
    QSslSocket *m_socket;
};
