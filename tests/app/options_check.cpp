/*
 * Tests AccountCheck against SoapTestPeer, a local HTTPS peer that answers the login call in a
 * chosen way and whose server records every connection, request and received byte. Each test
 * builds a fresh peer and check, runs the check through runCheck or a spy on finished(), and
 * compares the reported outcome and alias list with what the peer saw. initTestCase must run
 * first: it registers the outcome type for the spies, turns off any proxy so requests reach the
 * local peer, and trusts the test CA that the default peer certificate comes from.
 */
#include "AccountCheck.h"
#include "SoapTestPeer.h"
#include "TestCertificates.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

// Declared so these enums can be columns of the data-driven tests.
Q_DECLARE_METATYPE(SoapTestPeer::Answer)
Q_DECLARE_METATYPE(HttpsTestServer::Certificate)

class OptionsCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestShape();
    void outcomes_data();
    void outcomes();
    void refusedPeers_data();
    void refusedPeers();
    void noAnswerTimesOut();
    void oneCheckAtATime();

private:
    // Runs one check to its end; returns the finished() arguments.
    QList<QVariant> runCheck(AccountCheck &check, const QString &number, const QString &password);
};

void OptionsCheckTest::initTestCase()
{
    // QSignalSpy stores finished() arguments as QVariant, which needs the Outcome type registered.
    qRegisterMetaType<AccountCheck::Outcome>();
    // Without this, a proxy from the environment could route the request away from the local peer.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Peers with the default test certificate verify from here on; the Untrusted peer in
    // refusedPeers still does not.
    TestCertificates::instance().trustTestCa();
}

QList<QVariant> OptionsCheckTest::runCheck(AccountCheck &check, const QString &number, const QString &password)
{
    QSignalSpy finished(&check, &AccountCheck::finished);
    check.start(number, password);
    // After 15 s an empty list comes back, so callers fail on QVERIFY(!isEmpty()) before indexing
    // a missing argument; argument 0 is the outcome, argument 1 the alias list.
    if (!finished.wait(15000))
        return {};
    return finished.takeFirst();
}

void OptionsCheckTest::requestShape()
{
    SoapTestPeer peer;
    QVERIFY(peer.listen());
    peer.setAnswer(SoapTestPeer::Answer::Aliases);
    AccountCheck check;
    // The password mixes XML special characters, a non-ASCII letter and a CDATA terminator, so it
    // only parses back unchanged if the check escapes it properly.
    const QString password = QStringLiteral("<&>\"é ]]> x");

    QVERIFY(!runCheck(check, QStringLiteral("0033123456789"), password).isEmpty());

    QCOMPARE(peer.server().requestCount(), 1);
    const HttpsTestServer::Request request = peer.server().requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/"));
    QVERIFY(request.header("content-type").startsWith("text/xml"));
    // Only the presence of a SOAPAction header is required, not its value.
    QVERIFY(!request.header("soapaction").isNull());

    const SoapTestPeer::Call call = SoapTestPeer::parse(request.body);
    QVERIFY(call.wellFormed);
    QCOMPARE(call.envelopeNamespace, QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"));
    QCOMPARE(call.method, QStringLiteral("telephonyFaxCheckLogin"));
    QCOMPARE(call.methodNamespace, AccountCheck::serviceNamespace());
    // The arguments are unqualified and in this order: number first, then password.
    QCOMPARE(call.argumentNames, QStringList({"number", "password"}));
    QCOMPARE(call.argumentNamespaces, QStringList({QString(), QString()}));
    QCOMPARE(call.values, QStringList({"0033123456789", password}));
}

void OptionsCheckTest::outcomes_data()
{
    // The aliases column is both what the peer sends and what finished() must carry; the outcome
    // is stored as an int and cast back in outcomes().
    QTest::addColumn<SoapTestPeer::Answer>("answer");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<int>("outcome");

    using A = SoapTestPeer::Answer;
    QTest::newRow("good login with aliases, in the service's order")
        << A::Aliases << QStringList({"0033987654321", "0033111111111"}) << int(AccountCheck::LoginAccepted);
    QTest::newRow("good login without aliases") << A::Aliases << QStringList() << int(AccountCheck::LoginAccepted);
    QTest::newRow("soap:451") << A::TooManyAttempts << QStringList() << int(AccountCheck::TooManyAttempts);
    QTest::newRow("soap:202") << A::WrongLogin << QStringList() << int(AccountCheck::WrongCredentials);
    QTest::newRow("fault with HTTP 500") << A::Fault << QStringList() << int(AccountCheck::Failed);
    QTest::newRow("response without a return value") << A::NoReturnValue << QStringList() << int(AccountCheck::Failed);
    QTest::newRow("malformed XML") << A::Malformed << QStringList() << int(AccountCheck::Failed);
    QTest::newRow("connection dropped") << A::Drop << QStringList() << int(AccountCheck::Failed);
}

void OptionsCheckTest::outcomes()
{
    QFETCH(SoapTestPeer::Answer, answer);
    QFETCH(QStringList, aliases);
    QFETCH(int, outcome);

    SoapTestPeer peer;
    QVERIFY(peer.listen());
    peer.setAnswer(answer, aliases);
    AccountCheck check;

    const QList<QVariant> result = runCheck(check, QStringLiteral("0033123456789"), QStringLiteral("pw"));
    QVERIFY(!result.isEmpty());
    QCOMPARE(result.at(0).value<AccountCheck::Outcome>(), AccountCheck::Outcome(outcome));
    // Every row that is not a successful login expects an empty alias list here.
    QCOMPARE(result.at(1).toStringList(), aliases);
    // finished() has been emitted, so the check must already count as idle.
    QVERIFY(!check.isRunning());
    // The network layer resends a request whose connection closed without an answer.
    if (answer == SoapTestPeer::Answer::Drop)
        QVERIFY(peer.server().requestCount() >= 1);
    else
        QCOMPARE(peer.server().requestCount(), 1);
}

// A peer whose certificate does not verify never sees the request: the check fails
// before anything but the TLS handshake went out, and nothing falls back to plain HTTP.
void OptionsCheckTest::refusedPeers_data()
{
    QTest::addColumn<HttpsTestServer::Certificate>("certificate");
    QTest::newRow("certificate of an unknown CA") << HttpsTestServer::Certificate::Untrusted;
    QTest::newRow("certificate for another host") << HttpsTestServer::Certificate::WrongHost;
    QTest::newRow("server without TLS") << HttpsTestServer::Certificate::PlainText;
}

void OptionsCheckTest::refusedPeers()
{
    QFETCH(HttpsTestServer::Certificate, certificate);
    // The peer is built with the row's certificate kind instead of the trusted default.
    SoapTestPeer peer(certificate);
    QVERIFY(peer.listen());
    AccountCheck check;

    const QList<QVariant> result = runCheck(check, QStringLiteral("0033123456789"), QStringLiteral("s3cret-pw"));
    QVERIFY(!result.isEmpty());
    QCOMPARE(result.at(0).value<AccountCheck::Outcome>(), AccountCheck::Failed);
    // No parsed request but at least one connection: the client reached the socket and stopped
    // during the handshake.
    QCOMPARE(peer.server().requestCount(), 0);
    QVERIFY(peer.server().connectionCount() >= 1);
    // received() holds the raw bytes, so neither the password nor the method name may appear
    // anywhere, not even as plain text sent to a server without TLS.
    QVERIFY(!peer.server().received().contains("s3cret-pw"));
    QVERIFY(!peer.server().received().contains("telephonyFaxCheckLogin"));
}

void OptionsCheckTest::noAnswerTimesOut()
{
    SoapTestPeer peer;
    QVERIFY(peer.listen());
    peer.setAnswer(SoapTestPeer::Answer::Silence);
    AccountCheck check;
    // 300 ms keeps the test short; runCheck's 15 s wait is far above it.
    check.setTimeout(300);

    QElapsedTimer timer;
    timer.start();
    const QList<QVariant> result = runCheck(check, QStringLiteral("0033123456789"), QStringLiteral("pw"));
    QVERIFY(!result.isEmpty());
    QCOMPARE(result.at(0).value<AccountCheck::Outcome>(), AccountCheck::Failed);
    QVERIFY(timer.elapsed() >= 250);  // coarse timers may fire 5 % early
    QVERIFY(!check.isRunning());
    // The request arrived, so the failure comes from the timeout and not from a refused
    // connection.
    QCOMPARE(peer.server().requestCount(), 1);

    // The next check runs normally once the peer answers again.
    peer.setAnswer(SoapTestPeer::Answer::WrongLogin);
    // The same check object is reused to show that the timeout left it ready for another start.
    const QList<QVariant> next = runCheck(check, QStringLiteral("0033123456789"), QStringLiteral("pw"));
    QVERIFY(!next.isEmpty());
    QCOMPARE(next.at(0).value<AccountCheck::Outcome>(), AccountCheck::WrongCredentials);
}

void OptionsCheckTest::oneCheckAtATime()
{
    SoapTestPeer peer;
    QVERIFY(peer.listen());
    peer.setAnswer(SoapTestPeer::Answer::WrongLogin);
    // The 200 ms delay keeps the first check in flight while the second start is called.
    peer.setDelay(200);
    AccountCheck check;
    QSignalSpy finished(&check, &AccountCheck::finished);

    check.start(QStringLiteral("1"), QStringLiteral("a"));
    // This start comes while the first check runs and is ignored: one finished(), one request, and
    // that request carries number "1".
    check.start(QStringLiteral("2"), QStringLiteral("b"));
    QVERIFY(finished.wait(10000));
    // Waits a little longer so a second, late finished() would still be counted.
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(peer.server().requestCount(), 1);
    QCOMPARE(peer.calls().first().values.first(), QStringLiteral("1"));

    // An aborted check reports nothing, not even when its answer comes later.
    check.start(QStringLiteral("3"), QStringLiteral("c"));
    // Two requests means the third check's request reached the peer, so abort() hits a check whose
    // answer is still pending.
    QVERIFY(peer.server().waitForRequests(2));
    check.abort();
    QVERIFY(!check.isRunning());
    // 400 ms is more than the 200 ms delay, so the late answer has arrived and must have been
    // dropped.
    QTest::qWait(400);
    QCOMPARE(finished.size(), 1);
}

// GUI-less main, since no widget is created.
QTEST_GUILESS_MAIN(OptionsCheckTest)
#include "options_check.moc"
