// The IMAP session on the wire, against the scripted TLS fake: command bytes, quoting,
// tags, where an answer ends, the silence limit, SELECT, TLS verification, reconnection.
#include "FakeImapServer.h"
#include "Imap.h"
#include "ImapFlag.h"
#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(FakeImapServer::Reply)

namespace {

// Login name and password sent by logIn(); being plain ASCII they travel as quoted strings, so
// every expected LOGIN line below reads 1 LOGIN "0033123456789" "secret" apart from its tag.
const char user[] = "0033123456789";
const char password[] = "secret";

// A limit that no answer of a standard server comes near, and one for waiting out silence.
const int generousLimit = 10000;
// Silence limits for setSilenceLimit(), in milliseconds as completion() compares them with a
// QElapsedTimer; shortLimit keeps the tests that wait out silence or a missing greeting short.
const int shortLimit = 300;

// Logs in with the fixed credentials against the fake on localhost, the host name the test
// certificates are checked against; returns what Imap::login returns.
bool logIn(Imap &imap, const FakeImapServer &server)
{
    return imap.login(QString::fromLatin1(user), QString::fromLatin1(password), QStringLiteral("localhost"),
                      server.port());
}

// Waits until the server has written this many answers, without running an event loop, so
// that what came waits in the client's socket as it does in a worker thread.
bool waitForAnswers(const FakeImapServer &server, int count)
{
    // Bounds the wait so a fake that never reaches the count fails the test after generousLimit
    // instead of hanging; the final check is repeated after the loop because the deadline may
    // expire just as the last answer goes out.
    QDeadlineTimer deadline(generousLimit);
    while (server.answersWritten() < count && !deadline.hasExpired())
        QThread::msleep(5);
    return server.answersWritten() >= count;
}

// Builds one untagged FETCH response whose header arrives as a literal {n} of its exact byte
// count, e.g. "Subject: two\r\n\r\n" gives {16}; the closing parenthesis follows the literal, as a
// server sends it.
QByteArray record(int seq, uint uid, const QByteArray &header)
{
    return "* " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid)
        + " RFC822.SIZE 99 FLAGS () BODY[HEADER.FIELDS (FROM SUBJECT)] {" + QByteArray::number(header.size())
        + "}\r\n" + header + ")\r\n";
}

// Rows of commandWire_data; they travel as int because the data column is declared as int and are
// cast back in commandWire().
enum class Op { Select, SetDeleted, SetUndeleted, SetSeen, SetUnseen, Expunge, Logout, FetchFlags, FetchHeader, FetchBody, FetchHeaders };

}

// Drives Imap against FakeImapServer and checks both the bytes the fake received and what the
// client reports; each test starts its own fake and session, so tags always start at 1.
class ImapSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandWire_data();
    void commandWire();
    void loginQuoting_data();
    void loginQuoting();
    void loginSendsLiteral_data();
    void loginSendsLiteral();
    void loginRefusesUnsendableText_data();
    void loginRefusesUnsendableText();
    void tagsRunFrom1To999ThenWrap();
    void lineBreaksNeverReachTheWire();
    void completion_data();
    void completion();
    void commandStatus_data();
    void commandStatus();
    void selectUidValidity_data();
    void selectUidValidity();
    void tlsVerification_data();
    void tlsVerification();
    void greetingRules_data();
    void greetingRules();
    void fetchHeadersPeeksAndReportsProgress();
    void fetchHeadersOfALongAnswer();
    void fetchHeadersCutOffKeepsRecords();
    void fetchHeadersFailureIsEmpty();
    void fetchBodyReadsLiteral_data();
    void fetchBodyReadsLiteral();
    void refusedLoginKeepsConnection();
    void reconnectsAfterServerClosed();
    void lateLoginAnswerStartsANewConnection();
    void goodbyeWhileIdleIsNoticedBeforeUse();
    void logoutWithoutLoginFailsQuietly();
};

// Runs once before every test so that certificates issued by the test CA pass verification;
// tlsVerification relies on this to tell a trusted certificate from an untrusted one.
void ImapSessionTest::initTestCase()
{
    TestCertificates::instance().trustTestCa();
}

// Each row pairs one Imap call with the exact line it must send: tag 2 because LOGIN takes tag 1,
// and a bare LF rather than CRLF at the end; 4294967295 is the largest 32-bit UID, so its digits
// must not wrap or sign-extend.
void ImapSessionTest::commandWire_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("select") << int(Op::Select) << QByteArray("2 SELECT INBOX.Sent\n");
    QTest::newRow("setDeleted") << int(Op::SetDeleted) << QByteArray("2 UID store 7 +Flags (\\Deleted)\n");
    QTest::newRow("setUndeleted") << int(Op::SetUndeleted) << QByteArray("2 UID store 7 -Flags (\\Deleted)\n");
    QTest::newRow("setSeen") << int(Op::SetSeen) << QByteArray("2 UID store 7 +Flags (\\Seen)\n");
    QTest::newRow("setUnseen") << int(Op::SetUnseen) << QByteArray("2 UID store 7 -Flags (\\Seen)\n");
    QTest::newRow("expunge") << int(Op::Expunge) << QByteArray("2 EXPUNGE\n");
    QTest::newRow("logout") << int(Op::Logout) << QByteArray("2 LOGOUT\n");
    QTest::newRow("fetchFlags") << int(Op::FetchFlags) << QByteArray("2 UID fetch 1:* (FLAGS)\n");
    QTest::newRow("fetchHeader without PEEK") << int(Op::FetchHeader) << QByteArray("2 UID fetch 4294967295 BODY[HEADER]\n");
    QTest::newRow("fetchBody without PEEK") << int(Op::FetchBody) << QByteArray("2 UID fetch 4294967295 BODY[TEXT]\n");
    // Only the multi-message header fetch uses BODY.PEEK; the single-message fetches read
    // BODY[HEADER] and BODY[TEXT] without it.
    QTest::newRow("fetchHeaders with PEEK") << int(Op::FetchHeaders)
        << QByteArray("2 UID fetch 3:4294967295 (UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (From To Cc Subject "
                      "Date Message-ID Priority X-Priority References Newsgroups In-Reply-To Content-Type "
                      "X-Brenk-Fax-Pages X-Brenk-Fax-Quality X-Brenk-Fax-Target X-Brenk-Fax-Target-Attn "
                      "X-Brenk-Fax-Jobid X-Brenk-Fax-jobtag X-Brenk-Fax-Error X-Brenk-Fax-Status "
                      "X-Brenk-Fax-From X-Brenk-Fax-Date-Schedule)])\n");
}

void ImapSessionTest::commandWire()
{
    QFETCH(int, op);
    QFETCH(QByteArray, wire);
    FakeImapServer server;
    server.start();
    Imap imap;
    // generousLimit so a slow machine is not mistaken for silence; the assertions here are about
    // the wire, not timing.
    imap.setSilenceLimit(generousLimit);
    QVERIFY(logIn(imap, server));
    // The fetch rows count as ok when their result is empty, which is all they can check here; the
    // other calls report success directly.
    bool ok = true;
    switch (Op(op)) {
    case Op::Select: ok = imap.select("INBOX.Sent"); break;
    case Op::SetDeleted: ok = imap.setDeleted(7); break;
    case Op::SetUndeleted: ok = imap.setUndeleted(7); break;
    case Op::SetSeen: ok = imap.setSeen(7); break;
    case Op::SetUnseen: ok = imap.setUnseen(7); break;
    case Op::Expunge: ok = imap.expunge(); break;
    case Op::Logout: ok = imap.logout(); break;
    case Op::FetchFlags: ok = imap.fetchFlags().isEmpty(); break;
    case Op::FetchHeader: ok = imap.fetchHeader(4294967295u).isEmpty(); break;
    case Op::FetchBody: ok = imap.fetchBody(4294967295u).isEmpty(); break;
    case Op::FetchHeaders: ok = imap.fetchHeaders(3, 4294967295u).isEmpty(); break;
    }
    QVERIFY(ok);
    const QList<QByteArray> commands = server.commands();
    // Exactly two commands: the call must send one line and no extra command such as a SELECT or
    // NOOP of its own.
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0), QByteArray("1 LOGIN \"0033123456789\" \"secret\"\n"));
    QCOMPARE(commands.at(1), wire);
}

// Quoted-string escaping: only quote and backslash take a backslash, and a space needs none inside
// quotes, so a "b\c goes out as "a \"b\\c".
void ImapSessionTest::loginQuoting_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << "abc" << QByteArray("1 LOGIN \"0033123456789\" \"abc\"\n");
    QTest::newRow("space, quote and backslash escaped")
        << "a \"b\\c" << QByteArray("1 LOGIN \"0033123456789\" \"a \\\"b\\\\c\"\n");
}

void ImapSessionTest::loginQuoting()
{
    QFETCH(QString, secret);
    QFETCH(QByteArray, wire);
    FakeImapServer server;
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(imap.login(user, secret, "localhost", server.port()));
    QVERIFY(imap.isLoggedIn());
    // received() is the whole byte stream, so this also proves nothing was sent before or after
    // the LOGIN line.
    QCOMPARE(server.received(), wire);
}

// Passwords outside ASCII go out as a literal {n} of their UTF-8 bytes, so n counts bytes, not
// characters: "déjà-vu" is 7 characters but 9 bytes.
void ImapSessionTest::loginSendsLiteral_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accented letters as UTF-8") << QString::fromUtf8("déjà-vu") << QByteArray("d\xC3\xA9j\xC3\xA0-vu") << true;
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("1€") << QByteArray("1\xE2\x82\xAC") << true;
    QTest::newRow("quote and backslash inside a literal stay unescaped")
        << QString::fromUtf8("é\"\\") << QByteArray("\xC3\xA9\"\\") << true;
    // The refused row only matters for its announce line: "été" is 5 UTF-8 bytes, hence the 5 used
    // in loginSendsLiteral when literal is empty.
    QTest::newRow("literal refused: nothing more is sent") << QString::fromUtf8("été") << QByteArray() << false;
}

void ImapSessionTest::loginSendsLiteral()
{
    QFETCH(QString, secret);
    QFETCH(QByteArray, literal);
    QFETCH(bool, accepted);
    FakeImapServer server;
    if (accepted) {
        // The continuation answer must come before the client sends the literal bytes; without it
        // the client would have to wait.
        server.enqueue(FakeImapServer::answer("+ Ready for literal data\r\n"));
        // The literal's line carries no tag of its own: the answer names the command's.
        server.enqueue(FakeImapServer::answer("1 OK Logged in\r\n"));
    } else {
        // A BAD in place of the continuation: the client must stop after the announce line and
        // send no password bytes.
        server.enqueue(FakeImapServer::answer("{tag} BAD literals not wanted\r\n"));
    }
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QCOMPARE(imap.login(user, secret, "localhost", server.port()), accepted);
    QCOMPARE(imap.isLoggedIn(), accepted);
    // The announce line ends in CRLF, as the literal must follow a CRLF, while the literal itself
    // ends in the same bare LF as every other command.
    const QByteArray announce = "1 LOGIN \"0033123456789\" {" + QByteArray::number(accepted ? literal.size() : 5) + "}\r\n";
    QCOMPARE(server.received(), accepted ? announce + literal + "\n" : announce);
    if (accepted)
        QVERIFY(imap.sendCommand("NOOP"));
}

// CR, LF and NUL cannot travel in a quoted string or a login; the last row would smuggle a second
// command into the user name.
void ImapSessionTest::loginRefusesUnsendableText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("secret");
    QTest::newRow("CR in password") << user << "ab\rc";
    QTest::newRow("LF in password") << user << "ab\nc";
    QTest::newRow("NUL in password") << user << QString::fromLatin1("ab\0c", 4);
    QTest::newRow("LF in user") << "0033\n1 LOGOUT" << "abc";
}

void ImapSessionTest::loginRefusesUnsendableText()
{
    QFETCH(QString, name);
    QFETCH(QString, secret);
    FakeImapServer server;
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(!imap.login(name, secret, "localhost", server.port()));
    QVERIFY(!imap.isLoggedIn());
    // Refusal happens before anything is written, so the password is never partly sent.
    QCOMPARE(server.received(), QByteArray());
    // The session is still usable for a sendable password.
    QVERIFY(logIn(imap, server));
}

// LOGIN takes tag 1, then NOOP number i takes tag (i % 999) + 1: i = 998 gives 999, i = 999 wraps
// to 1, and tag 0 never appears.
void ImapSessionTest::tagsRunFrom1To999ThenWrap()
{
    FakeImapServer server;
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(logIn(imap, server));
    for (int i = 0; i < 1000; ++i)
        QVERIFY(imap.sendCommand("NOOP"));
    const QList<QByteArray> commands = server.commands();
    QCOMPARE(commands.size(), 1001);
    for (int i = 1; i < commands.size(); ++i) {
        const int tag = (i % 999) + 1;
        QCOMPARE(commands.at(i), QByteArray::number(tag) + " NOOP\n");
    }
    QCOMPARE(commands.at(998), QByteArray("999 NOOP\n"));
    QCOMPARE(commands.at(999), QByteArray("1 NOOP\n"));
}

void ImapSessionTest::lineBreaksNeverReachTheWire()
{
    FakeImapServer server;
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(logIn(imap, server));
    // A CRLF in a mailbox name would end the SELECT line and start a DELETE; the call must fail
    // without sending.
    QVERIFY(!imap.select("INBOX\r\n3 DELETE INBOX"));
    // The explicit length keeps the embedded NUL that the string literal would otherwise end on.
    QVERIFY(!imap.sendCommand(QString::fromLatin1("NOOP\0X", 6)));
    QVERIFY(imap.select("INBOX"));
    // Refused commands take no tag: the SELECT after them still carries tag 2.
    QCOMPARE(server.commands(), (QList<QByteArray>{"1 LOGIN \"0033123456789\" \"secret\"\n", "2 SELECT INBOX\n"}));
}

// Where a fetch answer ends, read from the tagged status line in any letter case and whatever text
// follows it, even when it arrives cut between reads. uidCount is how many UIDs the result must
// hold; waitsOutSilence marks rows that end only at the silence limit.
void ImapSessionTest::completion_data()
{
    QTest::addColumn<FakeImapServer::Reply>("reply");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<bool>("waitsOutSilence");
    QTest::addColumn<int>("uidCount");
    // In the scripted answers {tag} takes the place of the tag of the command being answered, so
    // the scripts need not count tags.
    const QByteArray one = "* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n";
    QTest::newRow("provider wording with dot")
        << FakeImapServer::answer(one + "{tag} OK FETCH completed.\r\n") << false << false << 1;
    QTest::newRow("standard wording without dot")
        << FakeImapServer::answer(one + "{tag} OK Fetch completed (0.001 + 0.000 secs).\r\n") << false << false << 1;
    QTest::newRow("lower case") << FakeImapServer::answer(one + "{tag} ok fetch completed.\r\n") << false << false << 1;
    QTest::newRow("empty folder, status line only")
        << FakeImapServer::answer("{tag} OK Fetch completed.\r\n") << false << false << 0;
    QTest::newRow("status line split across reads")
        << FakeImapServer::chunks({one + "{tag} OK Fet", "ch completed.\r", "\n"}) << false << false << 1;
    QTest::newRow("response split across reads")
        << FakeImapServer::chunks({"* 1 FETCH (UID 4 FL", "AGS (\\Seen))\r\n* 2 FETCH (UID 5 FLAGS ())\r", "\n{tag} OK\r\n"})
        << false << false << 2;
    QTest::newRow("NO fails") << FakeImapServer::answer("{tag} NO Mailbox gone\r\n") << true << false << 0;
    QTest::newRow("BAD fails") << FakeImapServer::answer("{tag} BAD syntax\r\n") << true << false << 0;
    // An untagged BYE is not the end of the answer; the tagged NO after it decides the result.
    QTest::newRow("untagged BYE before NO still fails")
        << FakeImapServer::answer("* BYE shutting down\r\n{tag} NO gone\r\n") << true << false << 0;
    QTest::newRow("silence after part of the answer")
        << FakeImapServer::answer(one) << true << true << 0;
    QTest::newRow("no answer at all") << FakeImapServer::silence() << true << true << 0;
    // A drop ends the wait at once, so this row fails without waiting out the silence limit.
    QTest::newRow("connection dropped mid-answer") << FakeImapServer::drop(one) << true << false << 0;
}

void ImapSessionTest::completion()
{
    QFETCH(FakeImapServer::Reply, reply);
    QFETCH(bool, throws);
    QFETCH(bool, waitsOutSilence);
    QFETCH(int, uidCount);
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    server.enqueue(reply);
    server.start();
    Imap imap;
    // Only rows that must wait out silence get the short limit, so the elapsed-time check stays
    // fast and the others never time out by accident.
    imap.setSilenceLimit(waitsOutSilence ? shortLimit : generousLimit);
    QVERIFY(logIn(imap, server));
    QElapsedTimer clock;
    clock.start();
    bool threw = false;
    QMap2 flags;
    try {
        // fetchFlags reports failure by throwing an int; code 1 is the value every failing row
        // expects.
        flags = imap.fetchFlags();
    } catch (int code) {
        QCOMPARE(code, 1);
        threw = true;
    }
    QCOMPARE(threw, throws);
    // On failure flags keeps its default, so the size check also proves nothing partial leaks out
    // of a throw.
    QCOMPARE(flags.size(), uidCount);
    if (uidCount > 0)
        QCOMPARE(flags.value(4), int(ImapFlag::Seen));
    if (waitsOutSilence) {
        // The 50 ms margin allows for timer granularity; an answer cut short must not end the wait
        // before the limit.
        QVERIFY(clock.elapsed() >= shortLimit - 50);
        // What the server did with the command is unknown: the session is dropped.
        QVERIFY(!imap.isLoggedIn());
        QCOMPARE(server.connections(), 1);
        QVERIFY(logIn(imap, server));
        // The second login must open a fresh connection, not reuse the one left in doubt.
        QCOMPARE(server.connections(), 2);
    }
    else if (!throws)
        QVERIFY2(imap.isLoggedIn(), "the answer's end was not seen: the session waited out its silence");
}

// Success comes from the tagged line alone: untagged NO or BYE lines before it do not decide, and
// bytes after it are not part of this answer.
void ImapSessionTest::commandStatus_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("OK") << QByteArray("{tag} OK done\r\n") << true;
    QTest::newRow("NO with a blank") << QByteArray("{tag} NO refused\r\n") << false;
    QTest::newRow("lower-case no") << QByteArray("{tag} no refused\r\n") << false;
    QTest::newRow("untagged BYE, then NO") << QByteArray("* BYE later\r\n{tag} NO refused\r\n") << false;
    QTest::newRow("untagged NO warning, then OK") << QByteArray("* NO disk almost full\r\n{tag} OK done\r\n") << true;
    QTest::newRow("bytes after the status line") << QByteArray("{tag} OK done\r\n* 3 EXISTS\r\n") << true;
}

void ImapSessionTest::commandStatus()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, succeeds);
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    server.enqueue(FakeImapServer::answer(answer));
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(logIn(imap, server));
    QByteArray received;
    // received receives the answer up to and including the tagged status line; isError must read
    // it the same way sendCommand did.
    QCOMPARE(imap.sendCommand("NOOP", &received), succeeds);
    QCOMPARE(imap.isError(received), !succeeds);
    QVERIFY(received.endsWith("\r\n"));
    // The EXISTS line after the status line belongs to no answer yet and must stay out of this
    // one.
    QVERIFY(!received.contains("EXISTS"));
    // The next command gets its own answer, whatever was left over.
    QVERIFY(imap.sendCommand("NOOP"));
}

// UIDVALIDITY is parsed as an unsigned 32-bit number in any letter case; missing or out-of-range
// values (4294967296 is 2^32) read as 0, meaning unknown.
void ImapSessionTest::selectUidValidity_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<quint32>("validity");
    const QByteArray head = "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* 3 EXISTS\r\n";
    const QByteArray done = "{tag} OK [READ-WRITE] Select completed (0.001 + 0.000 secs).\r\n";
    QTest::newRow("reported") << head + "* OK [UIDVALIDITY 1234] UIDs valid\r\n" + done << true << quint32(1234);
    QTest::newRow("above 31 bits") << head + "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n" + done << true
                                   << quint32(3857529045u);
    QTest::newRow("lower case") << head + "* ok [uidvalidity 9] UIDs valid\r\n" + done << true << quint32(9);
    QTest::newRow("not reported is unknown") << head + done << true << quint32(0);
    QTest::newRow("beyond 32 bits is unknown") << head + "* OK [UIDVALIDITY 4294967296] x\r\n" + done << true << quint32(0);
    QTest::newRow("failed select keeps the last")
        << QByteArray("{tag} NO Mailbox doesn't exist: INBOX.X\r\n") << false << quint32(77);
}

void ImapSessionTest::selectUidValidity()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, succeeds);
    QFETCH(quint32, validity);
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    // The first SELECT sets 77, so the failing row can show that a NO leaves the previous value in
    // place.
    server.enqueue(FakeImapServer::answer("* OK [UIDVALIDITY 77] UIDs valid\r\n{tag} OK Select completed\r\n"));
    server.enqueue(FakeImapServer::answer(answer));
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    // A fresh session reports 0 before any SELECT.
    QCOMPARE(imap.uidValidity(), quint32(0));
    QVERIFY(logIn(imap, server));
    QVERIFY(imap.select("INBOX"));
    QCOMPARE(imap.uidValidity(), quint32(77));
    QCOMPARE(imap.select("INBOX.Sent"), succeeds);
    QCOMPARE(imap.uidValidity(), validity);
}

// Three certificate and key pairs: one from the trusted test CA for localhost, one from a CA that
// was never trusted, and one from the test CA issued for another host.
void ImapSessionTest::tlsVerification_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("succeeds");
    const TestCertificates &certs = TestCertificates::instance();
    QTest::newRow("test CA, right host") << certs.serverCertPath() << certs.serverKeyPath() << true;
    QTest::newRow("untrusted CA") << certs.untrustedCertPath() << certs.untrustedKeyPath() << false;
    QTest::newRow("wrong host name") << certs.wrongHostCertPath() << certs.wrongHostKeyPath() << false;
}

void ImapSessionTest::tlsVerification()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(bool, succeeds);
    FakeImapServer server(certificate, key);
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QCOMPARE(logIn(imap, server), succeeds);
    QCOMPARE(imap.isLoggedIn(), succeeds);
    // Nothing, the password least of all, reaches a server that failed verification.
    QCOMPARE(server.received().isEmpty(), !succeeds);
}

// The greeting may arrive in pieces; no greeting, or a BYE greeting followed by a close, must fail
// login before LOGIN is sent.
void ImapSessionTest::greetingRules_data()
{
    QTest::addColumn<FakeImapServer::Reply>("greeting");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("greeting in two pieces")
        << FakeImapServer::chunks({"* OK [CAPABILITY IMAP4rev1] re", "ady\r\n"}) << true;
    QTest::newRow("no greeting") << FakeImapServer::silence() << false;
    QTest::newRow("BYE greeting") << FakeImapServer::drop("* BYE Too many connections\r\n") << false;
}

void ImapSessionTest::greetingRules()
{
    QFETCH(FakeImapServer::Reply, greeting);
    QFETCH(bool, succeeds);
    FakeImapServer server;
    server.setGreeting(greeting);
    server.start();
    Imap imap;
    // shortLimit bounds the wait in the no-greeting row.
    imap.setSilenceLimit(shortLimit);
    QCOMPARE(logIn(imap, server), succeeds);
    // One command, LOGIN, on success; none when the greeting fails.
    QCOMPARE(server.commands().size(), succeeds ? 1 : 0);
}

void ImapSessionTest::fetchHeadersPeeksAndReportsProgress()
{
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    // Three records sent as separate pieces spaced by the second argument, so progress can be
    // reported between reads; the status line rides with the last one.
    server.enqueue(FakeImapServer::chunks({record(5, 10, "From: <a@example.org>\r\nSubject: one\r\n\r\n"),
                                           record(6, 11, "Subject: two\r\n\r\n"),
                                           record(7, 12, "Subject: three\r\n\r\n") + "{tag} OK Fetch completed.\r\n"},
                                          60));
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    // Progress is read through QSignalSpy; each emission's first argument is the count of records
    // handled so far.
    QSignalSpy progress(&imap, &Imap::progression);
    QVERIFY(logIn(imap, server));
    const QMap<uint, MailHeaders> records = imap.fetchHeaders(10, 12);
    QCOMPARE(records.keys(), (QList<uint>{10, 11, 12}));
    // Header names come back in lower case, and the From value without its angle brackets.
    QCOMPARE(records.value(10).value("from").toString(), QString("a@example.org"));
    QCOMPARE(records.value(12).value("subject").toString(), QString("three"));
    // Messages stay unseen: the fetch peeks.
    QVERIFY(server.commands().at(1).contains(" BODY.PEEK[HEADER.FIELDS ("));
    QVERIFY(!progress.isEmpty());
    uint last = 0;
    // Counts rise strictly and end at 3, one per record, with no step repeated or skipped
    // backwards.
    for (const QList<QVariant> &step : progress) {
        QVERIFY(step.at(0).toUInt() > last);
        last = step.at(0).toUInt();
    }
    QCOMPARE(last, 3u);
}

// 3000 records in 7777-byte pieces with no spacing: cuts fall inside literals and lines, and the
// answer is far longer than any single read.
void ImapSessionTest::fetchHeadersOfALongAnswer()
{
    // Long enough for the client to drop handled responses on the way; cut at odd places.
    QByteArray answer;
    for (uint uid = 1; uid <= 3000; ++uid)
        answer += record(int(uid), uid, "Subject: mail " + QByteArray::number(uid) + "\r\nX-Brenk-Fax-Pages: 2\r\n\r\n");
    answer += "{tag} OK Fetch completed (0.050 + 0.000 secs).\r\n";
    QList<QByteArray> pieces;
    for (int pos = 0; pos < answer.size(); pos += 7777)
        pieces << answer.mid(pos, 7777);
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    server.enqueue(FakeImapServer::chunks(pieces, 0));
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(logIn(imap, server));
    const QMap<uint, MailHeaders> records = imap.fetchHeaders(1, 3000);
    QCOMPARE(records.size(), 3000);
    QCOMPARE(records.firstKey(), 1u);
    QCOMPARE(records.lastKey(), 3000u);
    // First, middle and last records are spot-checked for the right subject under the right key.
    for (uint uid : {1u, 1500u, 3000u})
        QCOMPARE(records.value(uid).value("subject").toString(), "mail " + QString::number(uid));
    // The NOOP proves the status line was consumed and no bytes of the long answer were left for
    // the next command.
    QVERIFY(imap.sendCommand("NOOP"));
}

// The second record is cut to 60 bytes and never completed; after the short limit the first record
// is still returned.
void ImapSessionTest::fetchHeadersCutOffKeepsRecords()
{
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    server.enqueue(FakeImapServer::answer(record(1, 10, "Subject: one\r\n\r\n") + record(2, 11, "Subject: two\r\n\r\n").left(60)));
    server.start();
    Imap imap;
    imap.setSilenceLimit(shortLimit);
    QVERIFY(logIn(imap, server));
    QCOMPARE(imap.fetchHeaders(10, 11).keys(), QList<uint>{10});
}

// A tagged NO discards records already read: the result is empty, not partial.
void ImapSessionTest::fetchHeadersFailureIsEmpty()
{
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    // The third script answers the second fetchHeaders, a range with no messages at all.
    server.enqueue(FakeImapServer::answer(record(1, 10, "Subject: one\r\n\r\n") + "{tag} NO no folder selected\r\n"));
    server.enqueue(FakeImapServer::answer("{tag} OK Fetch completed (0.001 + 0.000 secs).\r\n"));
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(logIn(imap, server));
    QVERIFY(imap.fetchHeaders(10, 11).isEmpty());
    // A range without messages: the status line alone.
    QVERIFY(imap.fetchHeaders(50, 60).isEmpty());
}

void ImapSessionTest::fetchBodyReadsLiteral_data()
{
    QTest::addColumn<FakeImapServer::Reply>("reply");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QByteArray>("body");
    // The body holds ")\r\n", which would look like the end of the FETCH response to a reader that
    // did not follow the literal's byte count of 14.
    const QByteArray data = "line\r\n)\r\nend\r\n";
    const QByteArray literal = "* 3 FETCH (UID 8 BODY[TEXT] {" + QByteArray::number(data.size()) + "}\r\n" + data
        + " FLAGS (\\Seen))\r\n";
    QTest::newRow("standard answer, flags after the literal")
        << FakeImapServer::answer(literal + "{tag} OK Fetch completed (0.002 + 0.000 secs).\r\n") << false
        << QByteArray("line\r\n)\r\nend");
    QTest::newRow("completion split between reads")
        << FakeImapServer::chunks({literal + "{tag} OK FETCH compl", "eted\r\n"}) << false << QByteArray("line\r\n)\r\nend");
    QTest::newRow("no message data") << FakeImapServer::answer("{tag} OK FETCH completed\r\n") << false << QByteArray();
    // 40 bytes stop inside the literal, so the read must fail rather than return a short body.
    QTest::newRow("literal cut off") << FakeImapServer::answer(literal.left(40)) << true << QByteArray();
    QTest::newRow("NO") << FakeImapServer::answer("{tag} NO [EXPUNGEISSUED] gone\r\n") << true << QByteArray();
}

void ImapSessionTest::fetchBodyReadsLiteral()
{
    QFETCH(FakeImapServer::Reply, reply);
    QFETCH(bool, throws);
    QFETCH(QByteArray, body);
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    server.enqueue(reply);
    server.start();
    Imap imap;
    // Failing rows wait out silence, so they get the short limit to keep the test fast.
    imap.setSilenceLimit(throws ? shortLimit : generousLimit);
    QVERIFY(logIn(imap, server));
    bool threw = false;
    QByteArray got;
    try {
        got = imap.fetchBody(8);
    } catch (int) {
        threw = true;
    }
    QCOMPARE(threw, throws);
    QCOMPARE(got, body);
    if (!throws)
        QVERIFY2(imap.isLoggedIn(), "the answer's end was not seen: the session waited out its silence");
}

// A refused LOGIN leaves the connection open: the second try goes over the same connection with
// tag 2.
void ImapSessionTest::refusedLoginKeepsConnection()
{
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"));
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(!logIn(imap, server));
    QVERIFY(!imap.isLoggedIn());
    QVERIFY(logIn(imap, server));
    QCOMPARE(server.connections(), 1);
    QCOMPARE(server.commands().size(), 2);
    QCOMPARE(server.commands().at(1), QByteArray("2 LOGIN \"0033123456789\" \"secret\"\n"));
}

// Tags keep counting across connections: LOGIN 1, LOGOUT 2, LOGIN 3, NOOP 4, then LOGIN 5 on the
// third connection.
void ImapSessionTest::reconnectsAfterServerClosed()
{
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    // The logout answer is followed by the fake closing the connection, so the next login must
    // open a new one.
    server.enqueue(FakeImapServer::drop("* BYE Logging out\r\n{tag} OK Logout completed.\r\n"));
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    // Closed by the server while the session stands idle.
    server.enqueue(FakeImapServer::drop("{tag} OK NOOP completed.\r\n"));
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(logIn(imap, server));
    QVERIFY(imap.logout());
    QVERIFY(!imap.isLoggedIn());
    QVERIFY(logIn(imap, server));
    QCOMPARE(server.connections(), 2);
    QVERIFY(imap.sendCommand("NOOP"));
    // The close waits in the socket.
    QVERIFY(waitForAnswers(server, 4));
    // logIn must notice the dead connection and reconnect instead of writing LOGIN to it.
    QVERIFY(logIn(imap, server));
    QCOMPARE(server.connections(), 3);
    const QList<QByteArray> commands = server.commands();
    QCOMPARE(commands.size(), 5);
    QCOMPARE(commands.at(4), QByteArray("5 LOGIN \"0033123456789\" \"secret\"\n"));
}

void ImapSessionTest::lateLoginAnswerStartsANewConnection()
{
    FakeImapServer server;
    // Answered after the silence limit: the server has logged the session in, the client
    // gave up. Sending LOGIN again on that connection would be refused.
    server.enqueue(FakeImapServer::chunks({QByteArray(), "{tag} OK LOGIN completed\r\n"}, 3 * shortLimit));
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    server.start();
    Imap imap;
    imap.setSilenceLimit(shortLimit);
    QVERIFY(!logIn(imap, server));
    QVERIFY(!imap.isLoggedIn());
    QVERIFY(logIn(imap, server));
    QCOMPARE(server.connections(), 2);
    QVERIFY(imap.sendCommand("NOOP"));
    const QList<QByteArray> commands = server.commands();
    QCOMPARE(commands.size(), 3);
    // The retry reuses no tag: LOGIN 2 goes out on the second connection, and the NOOP then takes
    // tag 3.
    QCOMPARE(commands.at(1), QByteArray("2 LOGIN \"0033123456789\" \"secret\"\n"));
}

void ImapSessionTest::goodbyeWhileIdleIsNoticedBeforeUse()
{
    FakeImapServer server;
    server.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
    // The goodbye of an idle session comes behind the last answer; the close may lag.
    server.enqueue(FakeImapServer::chunks({"{tag} OK NOOP completed\r\n", "* BYE Autologout; idle for too long\r\n"}, 500));
    server.start();
    Imap imap;
    imap.setSilenceLimit(generousLimit);
    QVERIFY(logIn(imap, server));
    QVERIFY(imap.sendCommand("NOOP"));
    QVERIFY(imap.checkConnection());
    // Two answers written means the BYE has reached the client; checkConnection must now report
    // the session dead and log it out.
    QVERIFY(waitForAnswers(server, 2));
    QVERIFY(!imap.checkConnection());
    QVERIFY(!imap.isLoggedIn());
    QVERIFY(logIn(imap, server));
    // Logging in again opens a second connection.
    QCOMPARE(server.connections(), 2);
}

// With no server and no login, logout returns false without throwing and leaves the session logged
// out.
void ImapSessionTest::logoutWithoutLoginFailsQuietly()
{
    Imap imap;
    imap.setSilenceLimit(shortLimit);
    QVERIFY(!imap.logout());
    QVERIFY(!imap.isLoggedIn());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no GUI is needed for the sockets
// and timers.
QTEST_GUILESS_MAIN(ImapSessionTest)
#include "imap_session.moc"
