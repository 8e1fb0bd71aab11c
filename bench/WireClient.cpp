/*
 * A minimal IMAP client for comparison. open connects over TLS and logs in, command writes one
 * command under a numbered tag and collects bytes until that tag's status line arrives, and append
 * delivers mails with one command each. Every command blocks until its reply ends or until a read
 * waits 30 s with no data.
 */
#include "WireClient.h"

#include "DovecotServer.h"

bool WireClient::open(const DovecotServer &server)
{
    m_socket.connectToHostEncrypted(server.host(), server.port());
    if (!m_socket.waitForEncrypted(10000))
        return false;
    return command("LOGIN \"" + server.user().toLatin1() + "\" \"" + server.password().toLatin1() + "\"") >= 0;
}

qint64 WireClient::command(const QByteArray &text, QByteArray *answer)
{
    const QByteArray tag = QByteArray::number(++m_tag);
    QByteArray local;
    QByteArray &data = answer ? *answer : local;
    data.clear();
    m_socket.write(tag + ' ' + text + '\n');
    const QByteArray end = "\r\n" + tag + ' ';
    int searched = 0;
    // Once found, the tagged line is kept: its end may come in a later read.
    int lineStart = -1;
    for (;;) {
        if (lineStart < 0) {
            // The tagged line may be the first one of the stream (after the greeting).
            const int at = data.indexOf(end, qMax(0, searched - end.size() + 1));
            if (data.startsWith(tag + ' '))
                lineStart = 0;
            else if (at >= 0)
                lineStart = at + 2;
        }
        if (lineStart >= 0) {
            const int lineEnd = data.indexOf("\r\n", lineStart);
            if (lineEnd >= 0)
                return data.mid(lineStart + tag.size() + 1, 2) == "OK" ? data.size() : -1;
        }
        searched = data.size();
        if (!m_socket.waitForReadyRead(30000))
            return -1;
        data += m_socket.readAll();
    }
}

QList<uint> WireClient::append(const QByteArray &mailbox, const QList<QByteArray> &mails)
{
    QList<uint> uids;
    for (const QByteArray &mail : mails) {
        QByteArray answer;
        if (command("APPEND " + mailbox + " {" + QByteArray::number(mail.size()) + "+}\r\n" + mail, &answer) < 0)
            break;
        // "<tag> OK [APPENDUID <validity> <uid>] ..."
        const int at = answer.lastIndexOf("[APPENDUID ");
        // Skipping the bracket, "APPENDUID 5 42" splits into three words, and the third, 42, is
        // the UID.
        const QList<QByteArray> words = answer.mid(at + 1, answer.indexOf(']', at) - at - 1).split(' ');
        bool read = false;
        const uint uid = words.value(2).toUInt(&read);
        // A missing APPENDUID or an unparsable UID stops the loop, so later mails are not sent and
        // the list comes back short.
        if (at < 0 || !read)
            break;
        uids << uid;
    }
    return uids;
}
