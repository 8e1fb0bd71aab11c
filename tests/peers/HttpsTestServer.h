#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QUrl>

#include <functional>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for the tests of every HTTPS client of the program
// (account check, status check, upload, update description and installer download).
//
// - TLS with a certificate from TestCertificates: Trusted (signed by the test CA, for
//   localhost and 127.0.0.1), WrongHost (test CA, for "wrong.example" only) or Untrusted
//   (signed by a CA nobody trusts); PlainText speaks HTTP without TLS, so a test can read the
//   very bytes a client puts on the wire (an HTTPS client must never send its request there).
//   The client side must trust the test CA first: TestCertificates::instance().trustTestCa().
// - Every complete request is recorded (method, target, headers with lower-case names, body);
//   Content-Length and chunked request bodies are both read, "Expect: 100-continue" is
//   answered, and connections are kept alive unless the request or the reply says close.
// - Each path (the target without its query) answers with scripted replies: queueReply()
//   adds one-shot replies used in order, then setReply() or setHandler() answer every later
//   request; unscripted paths get 404. A Reply can be delayed, never answered (Silence), or
//   answered by dropping the connection (Drop). QNetworkAccessManager sends a request whose
//   connection closed before any answer byte again (a few times), so a Drop is recorded more
//   than once. A body can also come slowly, in slices some time apart (trickle), or stop for
//   good after some of its bytes (stalled).
// - Bodies are fed to the connection in slices as it drains, never encrypted and queued whole,
//   so a large body costs neither twice its size in memory nor a pause before its first byte.
//
//   HttpsTestServer server;
//   QVERIFY(server.listen());
//   server.setReply("/status", HttpsTestServer::Reply::ok("<fax/>", "text/xml"));
//   ... point the client at server.url("/status") ...
//   QVERIFY(server.waitForRequests(1));
//   QCOMPARE(server.requests().at(0).body, QByteArray("..."));
class HttpsTestServer : public QObject
{
    Q_OBJECT
public:
    enum class Certificate { Trusted, WrongHost, Untrusted, PlainText };

    struct Request
    {
        QByteArray method;
        QByteArray target;  // as sent: path and query
        QByteArray path;    // the target without its query
        QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, in order
        QByteArray body;    // de-chunked
        int connection = 0; // 1 for the first connection accepted, 2 for the next...

        QByteArray header(const QByteArray &lowerCaseName) const;
    };

    struct Reply
    {
        enum class Action { Answer, Silence, Drop };

        Action action = Action::Answer;
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;  // Content-Length is added unless given
        QByteArray body;
        int delayMs = 0;       // wait before answering (or before dropping)
        bool close = false;    // "Connection: close" and close after the answer
        int sliceBytes = 0;    // with sliceDelayMs: the body goes in slices of this size...
        int sliceDelayMs = 0;  // ...this long apart
        int stallAfterBytes = -1;  // when >= 0: only this many body bytes are sent, then nothing

        static Reply ok(const QByteArray &body, const QByteArray &contentType);
        static Reply trickle(const QByteArray &body, const QByteArray &contentType, int sliceBytes, int intervalMs);
        static Reply stalled(const QByteArray &body, const QByteArray &contentType, int afterBytes);
        static Reply withStatus(int status, const QByteArray &body = QByteArray(),
                                const QByteArray &contentType = "text/plain");
        static Reply silence();
        static Reply drop(int delayMs = 0);
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit HttpsTestServer(Certificate certificate = Certificate::Trusted, QObject *parent = nullptr);
    ~HttpsTestServer() override;

    // Listens on 127.0.0.1, on a free port when port is 0.
    bool listen(quint16 port = 0);
    QString host() const;
    quint16 port() const;
    // "https://127.0.0.1:<port><path>" ("http://" for PlainText).
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void setReply(const QByteArray &path, const Reply &reply);
    void setHandler(const QByteArray &path, const Handler &handler);
    void queueReply(const QByteArray &path, const Reply &reply);

    QList<Request> requests() const;
    int requestCount() const;
    int connectionCount() const;
    // Every byte the server read from its clients, decrypted under TLS, as sent in PlainText.
    QByteArray received() const;
    // Spins the event loop until at least count requests were recorded.
    bool waitForRequests(int count, int timeoutMs = 10000);

    // Closes every open connection at once (answers still waiting are dropped).
    void closeConnections();

signals:
    void requestReceived(const HttpsTestServer::Request &request);

private:
    struct Connection;
    class Listener;

    void accept(qintptr descriptor);

    void readFrom(Connection *connection);
    bool parseOne(Connection *connection);
    void answer(Connection *connection, const Request &request);
    void send(Connection *connection, const Request &request, const Reply &reply);
    void sendBody(Connection *connection);
    void bodySent(Connection *connection);
    Reply replyFor(const Request &request);

    Listener *m_listener;
    Certificate m_certificate;
    QHash<QByteArray, Handler> m_handlers;
    QHash<QByteArray, QQueue<Reply>> m_queued;
    QList<Request> m_requests;
    QList<Connection *> m_connections;
    QByteArray m_received;
    int m_connectionCount = 0;
};
