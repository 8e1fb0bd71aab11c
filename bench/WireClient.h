#pragma once

#include <QByteArray>
#include <QList>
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
    // Appends the mails to the mailbox, each in one write (a non-synchronising literal);
    // their UIDs as the server reports them, or fewer on failure. Delivering this way keeps
    // the measuring process from forking a delivery program: after a fork, every page the
    // client then writes first is copied, and its next poll paid for that.
    QList<uint> append(const QByteArray &mailbox, const QList<QByteArray> &mails);

private:
    QSslSocket m_socket;
    int m_tag = 0;
};
