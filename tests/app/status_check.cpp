// The status check against the loopback HTTPS server: the request on the wire, silent
// failures, supersession of a pending check and the use of the application proxy.
#include "FaxStatusClient.h"
#include "HttpsTestServer.h"
#include "TestCertificates.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// Registers the two HttpsTestServer types with the meta-type system so that QTest::addColumn and
// QFETCH can carry them as row values in failuresAreSilent.
Q_DECLARE_METATYPE(HttpsTestServer::Certificate)
Q_DECLARE_METATYPE(HttpsTestServer::Reply)

namespace {

// The request target under which every test registers its reply; requestShape checks that the
// client posts to exactly this path.
const QByteArray StatusPath("/cgi-bin/getFaxStatus.cgi");

// Wraps job elements in a fax document element with an XML declaration; an empty argument gives a
// fax element with no job at all.
QByteArray answer(const QByteArray &jobs)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fax>" + jobs + "</fax>\n";
}

// Builds one job element, e.g. jobElement("J-1", 102) gives <job
// id="J-1"><return-code>102</return-code></job>; the id goes in unescaped, so callers pass ids
// without quotes or ampersands.
QByteArray jobElement(const QByteArray &id, int returnCode)
{
    return "<job id=\"" + id + "\"><return-code>" + QByteArray::number(returnCode)
           + "</return-code></job>";
}

// A 200 reply with an XML body; delayMs is set after ok() so that a test can hold the answer back,
// as laterCheckSupersedesPendingOne does for its first reply.
HttpsTestServer::Reply xmlReply(const QByteArray &body, int delayMs = 0)
{
    HttpsTestServer::Reply reply = HttpsTestServer::Reply::ok(body, "text/xml; charset=UTF-8");
    reply.delayMs = delayMs;
    return reply;
}

// Points the client's fax web host at the server.
bool listen(HttpsTestServer &server)
{
    // On failure the environment is left as it was and the caller's QVERIFY fails.
    if (!server.listen())
        return false;
    // The variable is process-wide and outlives the test, so each test that calls listen
    // overwrites it with its own server's port.
    qputenv("PLIMSA_WEB_HOST", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
    return true;
}

}

class StatusCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void requestShape();
    void noJobIdsSendsNothing();
    void failuresAreSilent_data();
    void failuresAreSilent();
    void laterCheckSupersedesPendingOne_data();
    void laterCheckSupersedesPendingOne();
    void destroyedWhilePending();
    void usesApplicationProxy();
};

void StatusCheckTest::initTestCase()
{
    // Starts without a proxy so that requests to the loopback server go straight to it.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    TestCertificates::instance().trustTestCa();
}

void StatusCheckTest::cleanup()
{
    // Resets after every test because usesApplicationProxy sets a process-wide proxy that would
    // otherwise route later tests' requests to its closed listener.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void StatusCheckTest::requestShape()
{
    HttpsTestServer server;
    QVERIFY(listen(server));
    // The answer holds J-1, an id the client never asked for ("unknown") and job 3 with msg and
    // value; the size check of 3 below shows that the signal carries every job in the answer, not
    // only the requested ids.
    server.setReply(StatusPath, xmlReply(answer(jobElement("J-1", 102) + jobElement("unknown", 404)
                                                + "<job id=\"3\"><return-code>267</return-code><msg>Occupé</msg>"
                                                  "<value>2012-03-01T14:30:00</value></job>")));
    FaxStatusClient client;
    QSignalSpy received(&client, &FaxStatusClient::jobsReceived);

    // The password and the second id contain &, =, a space and a non-ASCII letter, so the body
    // comparison checks each is percent-encoded: é as UTF-8 %C3%A9, space as %20, and "J
    // 2&jobid=x" cannot add a jobid field.
    client.check(QStringLiteral("0033123456789"), QStringLiteral("a&b=c d é"),
                 {QStringLiteral("J-1"), QStringLiteral("J 2&jobid=x"), QStringLiteral("3")});
    // The check is already pending when check() returns, before the event loop has run; wait()
    // then spins the loop for up to 10 s.
    QVERIFY(client.isPending());
    QVERIFY(received.wait(10000));

    QCOMPARE(server.requestCount(), 1);
    const HttpsTestServer::Request request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, StatusPath);
    QCOMPARE(request.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("host"), "127.0.0.1:" + QByteArray::number(server.port()));
    const QByteArray body("account=0033123456789&password=a%26b%3Dc%20d%20%C3%A9"
                          "&jobid=J-1&jobid=J%202%26jobid%3Dx&jobid=3");
    QCOMPARE(request.body, body);
    // The length must equal the exact body size, so the body is sent in one piece with a declared
    // length.
    QCOMPARE(request.header("content-length"), QByteArray::number(body.size()));

    QCOMPARE(received.count(), 1);
    // The first argument of the first emission.
    const StatusJobs jobs = received.first().first().value<StatusJobs>();
    QCOMPARE(jobs.size(), 3);
    QCOMPARE(jobs.value(QStringLiteral("J-1")).value(QStringLiteral("returnCode")).toInt(), 102);
    QCOMPARE(jobs.value(QStringLiteral("3")).value(QStringLiteral("msg")).toString(), QStringLiteral("Occupé"));
    QCOMPARE(jobs.value(QStringLiteral("3")).value(QStringLiteral("value")).toString(),
             QStringLiteral("2012-03-01T14:30:00"));
    QVERIFY(!client.isPending());
}

void StatusCheckTest::noJobIdsSendsNothing()
{
    HttpsTestServer server;
    QVERIFY(listen(server));
    server.setReply(StatusPath, xmlReply(answer(jobElement("1", 102))));
    FaxStatusClient client;
    QSignalSpy received(&client, &FaxStatusClient::jobsReceived);

    client.check(QStringLiteral("0033123456789"), QStringLiteral("secret"), {});
    // With an empty id list the check ends at once; the 200 ms wait gives any stray request or
    // signal time to appear before both counts are checked as zero.
    QVERIFY(!client.isPending());
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(received.count(), 0);
}

void StatusCheckTest::failuresAreSilent_data()
{
    QTest::addColumn<HttpsTestServer::Certificate>("certificate");
    QTest::addColumn<HttpsTestServer::Reply>("reply");
    // Whether the request reaches the server at all (false: refused before any byte of it).
    QTest::addColumn<bool>("requestSent");

    using C = HttpsTestServer::Certificate;
    using R = HttpsTestServer::Reply;
    const QByteArray jobs = answer(jobElement("1", 102));
    // The same valid fax body under a non-200 status, so these rows fail on the status alone and
    // not on the body.
    auto withStatus = [&jobs](int status) { return R::withStatus(status, jobs, "text/xml"); };
    QTest::newRow("404 with a status body") << C::Trusted << withStatus(404) << true;
    QTest::newRow("500 with a status body") << C::Trusted << withStatus(500) << true;
    QTest::newRow("201 is not 200") << C::Trusted << withStatus(201) << true;
    // A 307 with a Location header; the row expects no signal, so the redirect yields no jobs.
    R redirect = withStatus(307);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
    QTest::newRow("redirect not followed") << C::Trusted << redirect << true;
    QTest::newRow("root not fax") << C::Trusted << xmlReply("<status>" + jobElement("1", 102) + "</status>") << true;
    QTest::newRow("malformed body") << C::Trusted << xmlReply("<fax><job id=\"1\"><return-code>102</job>") << true;
    QTest::newRow("answer without job") << C::Trusted << xmlReply(answer("<return-code>310</return-code>")) << true;
    QTest::newRow("empty body") << C::Trusted << xmlReply(QByteArray()) << true;
    QTest::newRow("connection dropped") << C::Trusted << R::drop() << true;
    QTest::newRow("silence until the time-out") << C::Trusted << R::silence() << true;
    // For both certificate rows the handshake is refused before the request, so the server never
    // counts it and the check at the end confirms the password never reached it.
    QTest::newRow("untrusted certificate") << C::Untrusted << xmlReply(jobs) << false;
    QTest::newRow("certificate for another host") << C::WrongHost << xmlReply(jobs) << false;
}

void StatusCheckTest::failuresAreSilent()
{
    QFETCH(HttpsTestServer::Certificate, certificate);
    QFETCH(HttpsTestServer::Reply, reply);
    QFETCH(bool, requestSent);

    HttpsTestServer server(certificate);
    QVERIFY(listen(server));
    server.setReply(StatusPath, reply);
    FaxStatusClient client;
    // A 500 ms time-out lets the silence row end well inside the 10 s wait below.
    client.setTimeout(500);
    QSignalSpy received(&client, &FaxStatusClient::jobsReceived);

    client.check(QStringLiteral("0033123456789"), QStringLiteral("secret"), {QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(!client.isPending(), 10000);

    QCOMPARE(received.count(), 0);
    // Compares whether any request arrived with the row's expectation.
    QCOMPARE(server.requestCount() > 0, requestSent);
    if (!requestSent)
        QVERIFY(!server.received().contains("secret"));
    // QTRY_VERIFY keeps running the event loop, so replies removed through a queued deletion still
    // count as gone.
    QTRY_VERIFY(client.findChildren<QNetworkReply *>().isEmpty());
}

void StatusCheckTest::laterCheckSupersedesPendingOne_data()
{
    QTest::addColumn<QStringList>("laterIds");
    QTest::addColumn<QString>("expectedJob");  // empty: no signal at all

    QTest::newRow("later check with jobs") << QStringList{QStringLiteral("new")} << QStringLiteral("new");
    QTest::newRow("later check without job ids") << QStringList() << QString();
}

void StatusCheckTest::laterCheckSupersedesPendingOne()
{
    QFETCH(QStringList, laterIds);
    QFETCH(QString, expectedJob);

    // The first answer is held back 800 ms, long enough for the second check to start while the
    // first is still pending.
    const int firstDelayMs = 800;
    HttpsTestServer server;
    QVERIFY(listen(server));
    // The delayed "old" answer is queued for the first request and "new" is set for later ones;
    // the expected counts and keys below rely on this order.
    server.queueReply(StatusPath, xmlReply(answer(jobElement("old", 102)), firstDelayMs));
    server.setReply(StatusPath, xmlReply(answer(jobElement("new", 101))));
    FaxStatusClient client;
    QSignalSpy received(&client, &FaxStatusClient::jobsReceived);

    client.check(QStringLiteral("0033123456789"), QStringLiteral("secret"), {QStringLiteral("old")});
    // Waits until the first request has reached the server, so the second check supersedes a
    // request in flight rather than one not yet sent.
    QVERIFY(server.waitForRequests(1));
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    client.check(QStringLiteral("0033123456789"), QStringLiteral("secret"), laterIds);

    QTRY_VERIFY_WITH_TIMEOUT(!client.isPending(), 10000);
    // Past the moment the first answer was due.
    QTest::qWait(qMax<qint64>(0, firstDelayMs + 400 - sinceFirst.elapsed()));
    // An empty later list cancels the pending check and sends nothing, so only the first request
    // exists and even its answer raises no signal.
    if (expectedJob.isEmpty()) {
        QCOMPARE(received.count(), 0);
        QCOMPARE(server.requestCount(), 1);
    } else {
        QCOMPARE(received.count(), 1);
        // Only "new" arrives; the superseded "old" answer is never emitted.
        QCOMPARE(received.first().first().value<StatusJobs>().keys(), QStringList{expectedJob});
        QCOMPARE(server.requestCount(), 2);
    }
    QTRY_VERIFY(client.findChildren<QNetworkReply *>().isEmpty());
}

void StatusCheckTest::destroyedWhilePending()
{
    HttpsTestServer server;
    QVERIFY(listen(server));
    server.setReply(StatusPath, HttpsTestServer::Reply::silence());
    // Held in a unique_ptr so the client can be destroyed mid-request while the spy lives on.
    auto client = std::make_unique<FaxStatusClient>();
    QSignalSpy received(client.get(), &FaxStatusClient::jobsReceived);
    client->check(QStringLiteral("0033123456789"), QStringLiteral("secret"), {QStringLiteral("1")});
    QVERIFY(server.waitForRequests(1));
    // Destroys the client with its request still unanswered; the event loop then runs and no
    // signal may arrive.
    client.reset();
    QTest::qWait(100);
    QCOMPARE(received.count(), 0);
}

void StatusCheckTest::usesApplicationProxy()
{
    // A bare TCP listener acting as the HTTP proxy, so the test can read what the client asks of
    // it.
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    // A provider host that is not loopback, so no proxy is bypassed for it.
    qputenv("PLIMSA_WEB_HOST", "status.provider.example:8443");
    // With an HTTP proxy and an https URL the client must first ask the proxy to CONNECT and
    // tunnel to the provider host.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
    FaxStatusClient client;
    QSignalSpy received(&client, &FaxStatusClient::jobsReceived);

    client.check(QStringLiteral("0033123456789"), QStringLiteral("secret"), {QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(proxy.hasPendingConnections(), 10000);
    std::unique_ptr<QTcpSocket> tunnel(proxy.nextPendingConnection());
    QByteArray asked;
    // readAll runs again on each retry and appends, until the blank line that ends the CONNECT
    // header has arrived.
    QTRY_VERIFY_WITH_TIMEOUT((asked += tunnel->readAll()).contains("\r\n\r\n"), 10000);
    QVERIFY2(asked.startsWith("CONNECT status.provider.example:8443 "), asked.constData());
    // Credentials travel only inside the tunnel, never in clear to the proxy.
    QVERIFY(!asked.contains("secret"));

    // Refusing the tunnel makes the check end without a signal.
    tunnel->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!client.isPending(), 10000);
    QCOMPARE(received.count(), 0);
}

QTEST_GUILESS_MAIN(StatusCheckTest)
#include "status_check.moc"
