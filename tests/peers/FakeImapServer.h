#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QThread;

// A scripted IMAP peer over TLS on 127.0.0.1, for wire-level cases a real server won't
// produce: exact wordings, answers cut into pieces, silence, dropped connections.
//
// It runs its own thread, so a client in the test thread may block on it. On each
// connection it completes the TLS handshake with the given certificate, writes the
// greeting, then answers every line it receives (a command ends with a line feed) with the
// next Reply of the script; once the script is used up, with the default reply. The script
// is shared by all connections, in order, so a test can script a reconnection.
//
// In a reply's chunks the text "{tag}" stands for the tag of the command being answered
// (the bytes before its first space). Chunks are written one by one, gapMs apart, so that
// each arrives in a read of its own.
//
// Everything received is recorded (received(), commands()); all methods are thread-safe.
// The destructor closes every connection and ends the thread.
//
//     FakeImapServer server;                       // test CA's localhost certificate
//     server.enqueue(FakeImapServer::answer("{tag} OK LOGIN done\r\n"));
//     server.enqueue(FakeImapServer::chunks({"* 1 FETCH (UID 4 FLAGS ())\r\n", "{tag} OK\r\n"}, 50));
//     server.enqueue(FakeImapServer::silence());
//     const quint16 port = server.start();
class FakeImapServer
{
public:
    struct Reply
    {
        QList<QByteArray> chunks;
        int gapMs = 0;
        // Close the connection once the chunks are written.
        bool drop = false;
    };

    // A reply written in one piece.
    static Reply answer(const QByteArray &bytes);
    // A reply cut into pieces that arrive gapMs apart.
    static Reply chunks(const QList<QByteArray> &pieces, int gapMs = 30);
    // No answer at all: the client waits out its silence limit.
    static Reply silence();
    // The connection is closed, after the given bytes (none by default).
    static Reply drop(const QByteArray &before = QByteArray());

    // Serves with the test CA's localhost certificate, or the given certificate and key.
    FakeImapServer();
    FakeImapServer(const QString &certificatePath, const QString &keyPath);
    ~FakeImapServer();
    FakeImapServer(const FakeImapServer &) = delete;
    FakeImapServer &operator=(const FakeImapServer &) = delete;

    // Written on each new connection; "* OK fake IMAP ready\r\n" unless set. Empty: no greeting.
    void setGreeting(const QByteArray &greeting);
    // A greeting in pieces, or one after which the connection is dropped ("{tag}" is empty).
    void setGreeting(const Reply &greeting);
    void enqueue(const Reply &reply);
    // Used once the script is empty; "{tag} OK done\r\n" unless set.
    void setDefaultReply(const Reply &reply);

    // Listens on 127.0.0.1, a free port; returns it.
    quint16 start();
    quint16 port() const;

    // Every byte received, all connections in order.
    QByteArray received() const;
    // The received command lines, each with its line feed.
    QList<QByteArray> commands() const;
    // Connections accepted so far (handshake failures included).
    int connections() const;
    // Answers to commands written in full so far; one that drops the connection counts once
    // the connection is closed.
    int answersWritten() const;

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<QThread> m_thread;
};
