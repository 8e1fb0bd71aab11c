/*
 * Checks the HTTPS test peer from the client side. QNetworkAccessManager requests and one
 * hand-written QSslSocket exchange drive each server feature under test: the request record, the
 * order of queued replies, fixed replies and handlers, chunked bodies, scripted delays and
 * failures, refused certificates and plain-text mode. initTestCase turns off any proxy and trusts
 * the test CA once, before any socket exists. Most tests then send their requests through run()
 * and compare what the client received with what the server recorded.
 */
#include "HttpsTestServer.h"
#include "TestCertificates.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <memory>

class HttpsTestServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsRequestsOnOneKeptAliveConnection();
    void queuedRepliesComeFirst();
    void readsChunkedBodiesSentInPieces();
    void scriptedFailures_data();
    void scriptedFailures();
    void refusedCertificates_data();
    void refusedCertificates();
    void plainTextRecordsTheWireBytes();

private:
    // Runs one request to its end (or until the client's transfer time-out).
    std::unique_ptr<QNetworkReply> run(QNetworkAccessManager &manager, const QUrl &url,
                                       const QByteArray &body = QByteArray(), int timeoutMs = 0);
};

void HttpsTestServerTest::initTestCase()
{
    // Without this, a system proxy could stand between the client and 127.0.0.1.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Must come before any socket exists, so it runs once here rather than in each test.
    TestCertificates::instance().trustTestCa();
}

std::unique_ptr<QNetworkReply> HttpsTestServerTest::run(QNetworkAccessManager &manager, const QUrl &url,
                                                        const QByteArray &body, int timeoutMs)
{
    QNetworkRequest request(url);
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nullptr;
    // A null body means GET, while an empty but non-null one still POSTs; a literal such as "x"
    // converts to a non-null body.
    if (body.isNull()) {
        reply = manager.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        reply = manager.post(request, body);
    }
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The reply may already be finished, and then the spy would never see the signal. The 15 s
    // wait's result is ignored, and the caller's checks on the reply catch a request that never
    // ended.
    if (!reply->isFinished())
        finished.wait(15000);
    // The caller owns the reply, so it is deleted when the caller's pointer goes out of scope
    // rather than when the manager is.
    return std::unique_ptr<QNetworkReply>(reply);
}

void HttpsTestServerTest::recordsRequestsOnOneKeptAliveConnection()
{
    HttpsTestServer server;
    QVERIFY(server.listen());
    server.setReply("/a", HttpsTestServer::Reply::ok("first", "text/plain"));
    QNetworkAccessManager manager;

    QUrl withQuery = server.url("/a");
    withQuery.setQuery("x=1");
    const auto first = run(manager, withQuery);
    QCOMPARE(first->error(), QNetworkReply::NoError);
    QCOMPARE(first->readAll(), QByteArray("first"));
    // 10 bytes: "body " takes 5, é takes 2 in a UTF-8 source and "<&>" takes 3, so the body
    // carries a multi-byte character.
    const auto second = run(manager, server.url("/a"), QByteArray("body é<&>", 10));
    QCOMPARE(second->error(), QNetworkReply::NoError);
    const auto missing = run(manager, server.url("/nowhere"));
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    const QList<HttpsTestServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    // target keeps the query string, while path drops it.
    QCOMPARE(requests.at(0).target, QByteArray("/a?x=1"));
    QCOMPARE(requests.at(0).path, QByteArray("/a"));
    QCOMPARE(requests.at(1).method, QByteArray("POST"));
    QCOMPARE(requests.at(1).body, QByteArray("body é<&>", 10));
    QCOMPARE(requests.at(1).header("content-type"), QByteArray("text/plain"));
    // The Host header carries the port, and the exact value shows the header was recorded
    // unchanged.
    QCOMPARE(requests.at(1).header("host"), "127.0.0.1:" + QByteArray::number(server.port()));
    // All three requests, the 404 included, went over one kept-alive connection. Connections are
    // numbered from 1, as the next line shows.
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(requests.at(2).connection, 1);
}

void HttpsTestServerTest::queuedRepliesComeFirst()
{
    HttpsTestServer server;
    QVERIFY(server.listen());
    // Queued replies are used once each, in order, before the handler answers; after the two
    // queued ones, every request reaches the handler.
    server.queueReply("/q", HttpsTestServer::Reply::withStatus(500, "one"));
    server.queueReply("/q", HttpsTestServer::Reply::ok("two", "text/plain"));
    server.setHandler("/q", [](const HttpsTestServer::Request &request) {
        return HttpsTestServer::Reply::ok("echo " + request.body, "text/plain");
    });
    QNetworkAccessManager manager;

    const auto first = run(manager, server.url("/q"));
    QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
    QCOMPARE(first->readAll(), QByteArray("one"));
    QCOMPARE(run(manager, server.url("/q"))->readAll(), QByteArray("two"));
    // The handler sees the recorded request, so its reply echoes the POST body.
    QCOMPARE(run(manager, server.url("/q"), "x")->readAll(), QByteArray("echo x"));
    QCOMPARE(run(manager, server.url("/q"), "y")->readAll(), QByteArray("echo y"));
}

// Written by hand: the chunked framing arrives split at awkward places, and a second request
// follows on the same connection.
void HttpsTestServerTest::readsChunkedBodiesSentInPieces()
{
    HttpsTestServer server;
    QVERIFY(server.listen());
    server.setReply("/up", HttpsTestServer::Reply::ok("done", "text/plain"));

    QSslSocket client;
    QByteArray answers;
    connect(&client, &QIODevice::readyRead, this, [&] { answers += client.readAll(); });
    QSignalSpy encrypted(&client, &QSslSocket::encrypted);
    // A raw socket lets the test choose exactly where the bytes split.
    client.connectToHostEncrypted(server.host(), server.port());
    QVERIFY(encrypted.wait(10000));
    // "5\r\nhel" + "lo\r\n" gives "hello", "6;ext=1\r\n world\r" + "\n" gives " world" with its
    // extension ignored, and "0\r\n" + "\r\n" ends the body. The second request asks the server to
    // close afterwards.
    const QList<QByteArray> pieces = {
        "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
        "lo\r\n", "6;ext=1\r\n world\r", "\n0\r\n", "\r\n",
        "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"};
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        // A short pause between writes, so the pieces tend to arrive in separate reads.
        QTest::qWait(20);
    }
    QVERIFY(server.waitForRequests(2));
    QCOMPARE(server.requests().at(0).body, QByteArray("hello world"));
    QCOMPARE(server.requests().at(1).body, QByteArray("abc"));

    // Only the server's close, prompted by "Connection: close", can bring the socket back to
    // unconnected.
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(answers.count("HTTP/1.1 200 OK\r\n"), 2);
    // The last answer must carry the close header and end with the reply body.
    QVERIFY(answers.endsWith("Connection: close\r\n\r\ndone"));
}

void HttpsTestServerTest::scriptedFailures_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("expectedError");
    QTest::addColumn<int>("minimumMs");

    // With a delay of 300 ms, the answer still comes within the 500 ms transfer time-out, but no
    // sooner than the delay.
    QTest::newRow("delayed answer arrives late")
        << int(HttpsTestServer::Reply::Action::Answer) << 300 << int(QNetworkReply::NoError) << 300;
    // Silence lets the 500 ms time-out fire, which cancels the reply; at least 400 ms must have
    // passed.
    QTest::newRow("silence runs into the client's time-out")
        << int(HttpsTestServer::Reply::Action::Silence) << 0 << int(QNetworkReply::OperationCanceledError) << 400;
    QTest::newRow("dropped connection")
        << int(HttpsTestServer::Reply::Action::Drop) << 0 << int(QNetworkReply::RemoteHostClosedError) << 0;
}

void HttpsTestServerTest::scriptedFailures()
{
    QFETCH(int, action);
    QFETCH(int, delayMs);
    QFETCH(int, expectedError);
    QFETCH(int, minimumMs);

    HttpsTestServer server;
    QVERIFY(server.listen());
    HttpsTestServer::Reply reply = HttpsTestServer::Reply::ok("late", "text/plain");
    reply.action = HttpsTestServer::Reply::Action(action);
    reply.delayMs = delayMs;
    server.setReply("/f", reply);
    QNetworkAccessManager manager;

    QElapsedTimer timer;
    timer.start();
    // 500 ms is the client's transfer time-out for every row.
    const auto result = run(manager, server.url("/f"), QByteArray(), 500);
    QCOMPARE(int(result->error()), expectedError);
    QVERIFY(timer.elapsed() >= minimumMs);
    // The client sends a request whose connection closed unanswered once more, or a few times.
    QVERIFY(server.requestCount() >= 1);
}

void HttpsTestServerTest::refusedCertificates_data()
{
    QTest::addColumn<int>("certificate");
    QTest::newRow("signed by an unknown CA") << int(HttpsTestServer::Certificate::Untrusted);
    QTest::newRow("made for another host") << int(HttpsTestServer::Certificate::WrongHost);
}

void HttpsTestServerTest::refusedCertificates()
{
    QFETCH(int, certificate);
    // The certificate choice decides which key pair the server presents.
    HttpsTestServer server{HttpsTestServer::Certificate(certificate)};
    QVERIFY(server.listen());
    server.setReply("/", HttpsTestServer::Reply::ok("secret", "text/plain"));
    QNetworkAccessManager manager;

    const auto result = run(manager, server.url("/"), "password");
    // The client refuses during the handshake, so the request is never sent.
    QCOMPARE(result->error(), QNetworkReply::SslHandshakeFailedError);
    QCOMPARE(server.requestCount(), 0);
    // The POST body must not appear even in the server's raw received bytes.
    QVERIFY(!server.received().contains("password"));
}

void HttpsTestServerTest::plainTextRecordsTheWireBytes()
{
    HttpsTestServer server{HttpsTestServer::Certificate::PlainText};
    QVERIFY(server.listen());
    server.setReply("/p", HttpsTestServer::Reply::ok("plain", "text/plain"));
    QNetworkAccessManager manager;

    QCOMPARE(run(manager, server.url("/p"), "visible")->readAll(), QByteArray("plain"));
    // received holds the wire bytes as the client sent them, request line first and body last.
    QVERIFY(server.received().startsWith("POST /p HTTP/1.1\r\n"));
    QVERIFY(server.received().endsWith("\r\n\r\nvisible"));

    // An HTTPS client meeting it sends a TLS hello that is no request.
    QUrl https = server.url("/p");
    // The same plain-text server, now reached by an HTTPS client.
    https.setScheme("https");
    const auto refused = run(manager, https, "hidden");
    QVERIFY(refused->error() != QNetworkReply::NoError);
    // Still 1: the TLS hello must not be counted as a second request.
    QCOMPARE(server.requestCount(), 1);
    QVERIFY(!server.received().contains("hidden"));
}

QTEST_GUILESS_MAIN(HttpsTestServerTest)
#include "HttpsTestServerTest.moc"
