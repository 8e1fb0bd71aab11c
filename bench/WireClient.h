#pragma once

#include <QByteArray>
#include <QSslSocket>

class DovecotServer;

// The least an IMAP client can do, as the yardstick of the client's times: write the
// command, read until its tagged status line, keeping the bytes. Only what is new is
// searched for the end, so a long answer costs its transfer and nothing more.
class WireClient
{
public:
    // Connects over TLS and logs the server's account in.
    bool open(const DovecotServer &server);

    // The answer's size, or -1 on failure (no tagged OK within 30 s of silence).
    qint64 command(const QByteArray &text, QByteArray *answer = nullptr);

private:
    QSslSocket m_socket;
    int m_tag = 0;
};
