/*
 * Drives the worker's request protocol against a real Dovecot server over TLS, with the test CA
 * trusted and three received mails seeded in INBOX once for all slots. Each slot creates its own
 * worker and a WorkerProbe, hands over requests with the account added, and checks the recorded
 * answers against the server's own view. That view is made of flags read through the server's
 * tools and of UID validity and login lines counted in its log. Later slots rely on INBOX still
 * holding exactly the three seeded mails, while other folders gain mails as the slots run.
 */
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "ImapFlag.h"
#include "ImapThread.h"
#include "MailboxId.h"
#include "TestCertificates.h"
#include "workerProbe.h"

#include <QtTest>

namespace {

// These sentinels lie outside any flag set. Unchecked means no mail is added, or that the flags
// afterwards are not checked, and Expunged means the mail must be gone afterwards.
const int Unchecked = -1;
const int Expunged = -2;

// Flags the server keeps for every session (Recent depends on who looked first), as the
// server's own tool lists them.
QMap<uint, int> withoutRecent(const QMap2 &flags)
{
    // Clears the Recent bit in each entry, so Seen|Recent compares equal to Seen as the server's
    // tool reports it.
    QMap<uint, int> kept;
    for (auto it = flags.constBegin(); it != flags.constEnd(); ++it)
        kept.insert(it.key(), it.value() & ~ImapFlag::Recent);
    return kept;
}

}

// The worker's request protocol against a real Dovecot over TLS: what each kind of request
// does on the server, what it answers, and how it behaves after failed logins, missing
// folders and stops.
class WorkerRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestCertificates::instance().trustTestCa();
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.pointClientHere();
        QList<QByteArray> received;
        for (int i = 0; i < 3; ++i)
            received << FaxMailSample::make(FaxMailSample::Received, i).toMail();
        // These three mails are the whole of INBOX that later slots expect, for instance the three
        // flags entries after a corrected login.
        QCOMPARE(m_server.appendMails(QStringLiteral("INBOX"), received).size(), 3);
    }

    void requestsAgainstDovecot_data()
    {
        // The method is stored as an int so the table can also hold 42, which the worker does not
        // know.
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("mailbox");
        // A mail with these flags is added for the request's uid; Unchecked: none.
        QTest::addColumn<int>("initialFlags");
        // resultType names the metatype of the answer, or is null for an answer with a null
        // result.
        QTest::addColumn<QString>("resultType");
        QTest::addColumn<int>("flagsAfter");
        // Folder selected by an earlier request of the same worker.
        QTest::addColumn<QString>("selectedBefore");

        const QString sent = QStringLiteral("INBOX.Sent");
        // An empty mailbox sends the request without naming a folder.
        const QString none;
        QTest::newRow("Logout without a session: no login, mailbox ignored")
            << int(ImapThread::Logout) << sent << Unchecked << "null" << Unchecked << none;
        QTest::newRow("DeleteMail marks the message deleted")
            << int(ImapThread::DeleteMail) << sent << 0 << "null" << int(ImapFlag::Deleted) << none;
        QTest::newRow("Expunge removes the deleted message")
            << int(ImapThread::Expunge) << sent << int(ImapFlag::Deleted) << "null" << Expunged << none;
        QTest::newRow("GetFaxFile answers the document's path")
            << int(ImapThread::GetFaxFile) << sent << 0 << "QString" << Unchecked << none;
        QTest::newRow("OpenAr selects and answers")
            << int(ImapThread::OpenAr) << sent << 0 << "null" << Unchecked << none;
        // FetchHeaders names no mailbox. It reads INBOX.Sent because an earlier FetchFlags on the
        // same worker selected it, and it must leave the mail's flags at 0.
        QTest::newRow("FetchHeaders reads the folder selected before and keeps mails unseen")
            << int(ImapThread::FetchHeaders) << none << 0 << "QMap1" << 0 << sent;
        QTest::newRow("OpenFax selects and answers")
            << int(ImapThread::OpenFax) << sent << 0 << "null" << Unchecked << none;
        QTest::newRow("FetchFlags answers the server's flags")
            << int(ImapThread::FetchFlags) << sent << int(ImapFlag::Answered) << "QMap2" << Unchecked << none;
        QTest::newRow("SetSeen marks the message seen")
            << int(ImapThread::SetSeen) << sent << 0 << "null" << int(ImapFlag::Seen) << none;
        QTest::newRow("SetUnseen clears seen")
            << int(ImapThread::SetUnseen) << sent << int(ImapFlag::Seen) << "null" << 0 << none;
        QTest::newRow("UndeleteMail clears deleted")
            << int(ImapThread::UndeleteMail) << sent << int(ImapFlag::Deleted | ImapFlag::Seen)
            << "null" << int(ImapFlag::Seen) << none;
        // 42 is not a method the worker knows; the request still logs in and selects, then answers
        // null.
        QTest::newRow("unknown method: login and selection, then a null answer")
            << 42 << sent << 0 << "null" << Unchecked << none;
    }

    void requestsAgainstDovecot()
    {
        QFETCH(int, method);
        QFETCH(QString, mailbox);
        QFETCH(int, initialFlags);
        QFETCH(QString, resultType);
        QFETCH(int, flagsAfter);
        QFETCH(QString, selectedBefore);

        // The folder seeded and checked is the request's mailbox, or for the FetchHeaders row the
        // folder selected beforehand.
        const QString folder = mailbox.isEmpty() ? selectedBefore : mailbox;
        uint uid = 0;
        // The new mail's UID fills uid, uidBegin and uidEnd below, so range requests cover that
        // mail alone. Without a mail, all three stay 0.
        if (initialFlags != Unchecked) {
            uid = m_server.appendMail(folder, FaxMailSample::make(FaxMailSample::Sent, 7).toMail(),
                                      initialFlags);
            QVERIFY(uid > 0);
        }
        // Read before the worker runs, to compare with the single UID validity the worker must
        // report for the named folder.
        const uint validity = m_server.uidValidity(folder);

        ImapThread worker;
        WorkerProbe probe(&worker);
        // The preparatory FetchFlags selects the folder. Its answer and UID validity are then
        // cleared so that only the request under test is checked.
        if (!selectedBefore.isEmpty()) {
            worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", selectedBefore}}));
            QVERIFY(probe.waitForAnswers(1));
            probe.answers.clear();
            probe.uidValidities.clear();
        }
        // These are arbitrary callback values, which the worker must hand back unchanged with its
        // answer.
        const QHash<QString, QVariant> callback = {{"idMbox", uint(MailboxId::Sent)},
                                                   {"index", 17},
                                                   {"docName", QStringLiteral("Devis.pdf")},
                                                   {"thread1", true}};
        // Counted just before the request, so the Logout row can show that no login took place.
        const int loginsBefore = loginCount();
        worker.doRequest(ImapThread::MethodName(method),
                         account({{"mailbox", mailbox}, {"uid", uid}, {"uidBegin", uid},
                                  {"uidEnd", uid}}),
                         callback);
        QVERIFY(probe.waitForAnswers(1));
        // Waiting past the first answer lets a second, unwanted answer arrive before the count is
        // checked.
        probe.settle(100);

        QCOMPARE(probe.answers.size(), 1);
        const WorkerAnswer answer = probe.answers.first();
        QCOMPARE(answer.kind, WorkerAnswer::Done);
        QCOMPARE(int(answer.method), method);
        QCOMPARE(answer.callback, callback);
        QVERIFY(worker.isIdle());

        if (resultType == QLatin1String("null")) {
            QVERIFY(answer.result.isNull());
        } else {
            // QMetaType::type maps the row's type name to the registered type id, which tells
            // QMap1 and QMap2 apart.
            QCOMPARE(answer.result.userType(), QMetaType::type(qPrintable(resultType)));
        }
        if (resultType == QLatin1String("QMap2"))
            QCOMPARE(withoutRecent(answer.result.value<QMap2>()), m_server.flags(folder));
        if (resultType == QLatin1String("QMap1")) {
            const QMap1 headers = answer.result.value<QMap1>();
            QCOMPARE(headers.keys(), QList<uint>{uid});
            // The added mail is the only header entry because the range held its UID alone, and
            // its job-id header is checked against the value expected for this sample.
            QCOMPARE(headers.value(uid).value("x-brenk-fax-jobid").toString(), QStringLiteral("100007"));
        }

        // Every request that names a folder reports its UID validity, once.
        if (mailbox.isEmpty() || method == ImapThread::Logout)
            QVERIFY(probe.uidValidities.isEmpty());
        else
            QCOMPARE(probe.uidValidities, (QList<QPair<QString, uint>>{{mailbox, validity}}));

        // Otherwise the default of -100 is no flag set, so a missing UID fails the comparison
        // instead of matching 0.
        if (flagsAfter == Expunged)
            QVERIFY(!m_server.flags(folder).contains(uid));
        else if (flagsAfter != Unchecked)
            QCOMPARE(m_server.flags(folder).value(uid, -100), flagsAfter);
        // A Logout with no earlier session must not open one.
        if (method == ImapThread::Logout)
            QCOMPARE(loginCount(), loginsBefore);
    }

    // Dovecot answers a repeated LOGIN on one connection only after seconds, so this case
    // keeps to one refused login and the corrected one.
    void wrongPasswordGivesNullResultsAndPollingGoesOn()
    {
        ImapThread worker;
        WorkerProbe probe(&worker);
        QHash<QString, QVariant> wrong = account({{"mailbox", "INBOX"}});
        wrong.insert(ImapThread::PasswordKey, QStringLiteral("not-the-password"));
        // Only the password is wrong; the user and the folder are valid.
        worker.doRequest(ImapThread::FetchFlags, wrong, {{"idMbox", 1u}});
        QVERIFY(probe.waitForAnswers(1));
        QCOMPARE(probe.answers.first().kind, WorkerAnswer::Done);
        // A refused login ends in a Done answer with a null result rather than in error(), and no
        // folder is reported.
        QVERIFY(probe.answers.first().result.isNull());
        // A refused login is the server's answer, no outage.
        QVERIFY(!probe.answers.first().interrupted);
        QVERIFY(probe.uidValidities.isEmpty());
        // The refusal shows in the server log only after a while, so QTRY_COMPARE retries.
        // m_refusedLogins then keeps the running count.
        QTRY_COMPARE(refusedLoginCount(), m_refusedLogins + 1);
        m_refusedLogins = refusedLoginCount();

        // The account is corrected: the same worker logs in and the poll goes on.
        worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX"}}), {{"idMbox", 1u}});
        // The longer wait covers the server's delay before a second LOGIN on the same connection,
        // and the three entries are the mails seeded in INBOX.
        QVERIFY(probe.waitForAnswers(2, 40000));
        QCOMPARE(probe.answers.last().result.userType(), QMetaType::type("QMap2"));
        QCOMPARE(probe.answers.last().result.value<QMap2>().size(), 3);
    }

    void missingFolderEndsTheRunAndTheNextRequestLogsInAnew()
    {
        ImapThread worker;
        WorkerProbe probe(&worker);
        worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX"}}));
        QVERIFY(probe.waitForAnswers(1));
        // Logins are counted once the first session is open, so the request for the missing folder
        // can be shown to reuse that session.
        const int logins = loginCount();

        worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX.Nowhere"}}),
                         {{"idMbox", 9u}});
        QVERIFY(probe.waitForAnswers(2));
        probe.settle(100);
        QCOMPARE(probe.answers.size(), 2);
        // A missing folder gives error() carrying the request's callback, unlike the null result
        // of a refused login.
        QCOMPARE(probe.answers.at(1).kind, WorkerAnswer::Error);
        QVERIFY(!probe.answers.at(1).interrupted);
        QCOMPARE(probe.answers.at(1).callback.value("idMbox").toUInt(), 9u);
        QVERIFY(worker.isIdle());
        // wait() returns true only once the thread has finished, so this shows the error ended the
        // run without any new login.
        QVERIFY(worker.wait(5000));
        QCOMPARE(loginCount(), logins);

        worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX"}}));
        QVERIFY(probe.waitForAnswers(3));
        QCOMPARE(probe.answers.at(2).kind, WorkerAnswer::Done);
        QCOMPARE(probe.answers.at(2).result.userType(), QMetaType::type("QMap2"));
        // The next request starts the thread again and logs in once more.
        QTRY_COMPARE(loginCount(), logins + 1);
    }

    // One request reads every folder of a poll: each answered on the way, with the headers
    // above the last UID the caller holds fetched on its selection; a missing folder ends
    // neither the poll nor the session.
    void pollAnswersEachFolderAndFetchesWhatIsNew()
    {
        // These are INBOX's UIDs in ascending order, and with knownLastUid set to the third from
        // last only the last two are new. For UIDs 1, 2 and 3, the known UID is 1 and headers are
        // fetched for 2 and 3.
        const QList<uint> inbox = m_server.flags(QStringLiteral("INBOX")).keys();
        QVERIFY(inbox.size() >= 3);
        // Builds one folder entry of the poll from the mailbox, the last UID the caller holds, and
        // the callback sent back with that folder's answers.
        const auto folder = [](const char *mailbox, uint knownLastUid, uint idMbox) {
            return QVariant(QHash<QString, QVariant>{
                {"mailbox", QString::fromLatin1(mailbox)},
                {ImapThread::KnownLastUidKey, knownLastUid},
                {"callback", QHash<QString, QVariant>{{"idMbox", idMbox}}}});
        };
        ImapThread worker;
        WorkerProbe probe(&worker);
        worker.doRequest(ImapThread::PollFolders,
                         account({{ImapThread::FoldersKey,
                                   QVariantList{folder("INBOX", inbox.at(inbox.size() - 3), 1),
                                                folder("INBOX.Nowhere", 0, 9),
                                                folder("INBOX.Sent", 4000000000u, 3)}}}),
                         {{"poll", true}});
        // The poll's own answer comes last: nothing can follow the fifth.
        QVERIFY(probe.waitForAnswers(5));
        // The five answers are INBOX flags, INBOX new headers, the missing folder's null flags,
        // INBOX.Sent flags, and then the poll's own.
        QCOMPARE(probe.answers.size(), 5);
        for (const WorkerAnswer &answer : qAsConst(probe.answers)) {
            QCOMPARE(answer.kind, WorkerAnswer::Done);
            QVERIFY(!answer.interrupted);
        }

        QCOMPARE(probe.answers.at(0).method, ImapThread::FetchFlags);
        QCOMPARE(probe.answers.at(0).callback, (QHash<QString, QVariant>{{"idMbox", 1u}}));
        QCOMPARE(withoutRecent(probe.answers.at(0).result.value<QMap2>()), m_server.flags(QStringLiteral("INBOX")));
        QCOMPARE(probe.answers.at(1).method, ImapThread::FetchHeaders);
        QCOMPARE(probe.answers.at(1).result.value<QMap1>().keys(), inbox.mid(inbox.size() - 2));
        QCOMPARE(probe.answers.at(1).callback.value("idMbox").toUInt(), 1u);
        // The callback of the header answer gains the folder's UID validity in addition to the
        // caller's idMbox.
        QCOMPARE(probe.answers.at(1).callback.value(ImapThread::UidValidityKey).toUInt(),
                 m_server.uidValidity(QStringLiteral("INBOX")));
        QCOMPARE(probe.answers.at(2).method, ImapThread::FetchFlags);
        // The missing folder answers FetchFlags with null rather than error(), so the poll goes
        // on.
        QVERIFY(probe.answers.at(2).result.isNull());
        QCOMPARE(probe.answers.at(2).callback.value("idMbox").toUInt(), 9u);
        // Nothing above the last UID held: no header fetch.
        QCOMPARE(probe.answers.at(3).method, ImapThread::FetchFlags);
        QCOMPARE(probe.answers.at(3).callback.value("idMbox").toUInt(), 3u);
        QCOMPARE(probe.answers.at(3).result.userType(), QMetaType::type("QMap2"));
        QCOMPARE(probe.answers.at(4).method, ImapThread::PollFolders);
        QVERIFY(probe.answers.at(4).result.isNull());
        QCOMPARE(probe.answers.at(4).callback, (QHash<QString, QVariant>{{"poll", true}}));
        QVERIFY(worker.isIdle());
        // Two UID validities are reported, INBOX then INBOX.Sent, and the missing folder reports
        // none.
        QCOMPARE(probe.uidValidities.size(), 2);
        QCOMPARE(probe.uidValidities.at(1).first, QStringLiteral("INBOX.Sent"));
    }

    void quitEndsAnIdleWorkerAndTheNextRequestStartsIt()
    {
        ImapThread worker;
        WorkerProbe probe(&worker);
        worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX"}}));
        QVERIFY(probe.waitForAnswers(1));
        const int logins = loginCount();
        // quit() on an idle worker ends the thread, which is already finished when the call
        // returns, as checked next.
        worker.quit();
        QVERIFY(worker.isFinished());
        QVERIFY(worker.isIdle());

        worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX"}}));
        QVERIFY(probe.waitForAnswers(2));
        QCOMPARE(probe.answers.at(1).result.userType(), QMetaType::type("QMap2"));
        // The restarted thread needs a new login.
        QTRY_COMPARE(loginCount(), logins + 1);
    }

    void headerProgressIsLabelledWithTheFolder()
    {
        const QString folder = QStringLiteral("INBOX.InQueue");
        QList<QByteArray> mails;
        for (int i = 0; i < 400; ++i)
            mails << FaxMailSample::make(FaxMailSample::Queued, i).toMail();
        // The 400 mails give the header fetch steps to report.
        const QList<uint> uids = m_server.appendMails(folder, mails);
        QCOMPARE(uids.size(), 400);

        ImapThread worker;
        WorkerProbe probe(&worker);
        const QHash<QString, QVariant> callback = {{"idMbox", uint(MailboxId::InQueue)}};
        // FetchFlags selects the folder first, because the FetchHeaders request below names only a
        // UID range.
        worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", folder}}), callback);
        QVERIFY(probe.waitForAnswers(1));
        worker.doRequest(ImapThread::FetchHeaders,
                         account({{"uidBegin", uids.first()}, {"uidEnd", uids.last()}}), callback);
        QVERIFY(probe.waitForAnswers(2));
        QCOMPARE(probe.answers.at(1).result.value<QMap1>().size(), 400);
        QVERIFY(!probe.progressions.isEmpty());
        for (const auto &step : qAsConst(probe.progressions)) {
            QCOMPARE(step.first, uint(MailboxId::InQueue));
            // Each step carries the folder's idMbox from the callback and a count from 1 to 400.
            QVERIFY(step.second >= 1 && step.second <= 400);
        }
        // Each step is relayed once: the counts only grow.
        for (int i = 1; i < probe.progressions.size(); ++i)
            QVERIFY(probe.progressions.at(i).second > probe.progressions.at(i - 1).second);
        // Reading headers must leave every mail unseen.
        for (int flags : m_server.flags(folder))
            QCOMPARE(flags & ImapFlag::Seen, 0);
    }

    // The server closes a session that stood idle (time-out, restart, administrator); the
    // user's next action on the same worker still reaches the server.
    void userActionAfterTheServerClosedTheIdleSession_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("flagsAfter");
        QTest::newRow("seen mark") << int(ImapThread::SetSeen) << int(ImapFlag::Seen);
        QTest::newRow("delete") << int(ImapThread::DeleteMail) << int(ImapFlag::Deleted);
        QTest::newRow("open for forwarding") << int(ImapThread::GetFaxFile) << int(ImapFlag::Seen);
    }

    void userActionAfterTheServerClosedTheIdleSession()
    {
        QFETCH(int, method);
        QFETCH(int, flagsAfter);
        const QString folder = QStringLiteral("INBOX.Sent");
        const uint uid = m_server.appendMail(folder, FaxMailSample::make(FaxMailSample::Sent, 9).toMail());
        QVERIFY(uid > 0);

        ImapThread worker;
        WorkerProbe probe(&worker);
        worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", folder}}));
        QVERIFY(probe.waitForAnswers(1));
        const int logins = loginCount();
        // The log's Disconnected count is taken before the kick, so the session's end can be seen
        // after it.
        const int disconnections = m_server.log().count(QStringLiteral("Disconnected"));
        // doveadm kick closes the worker's idle session from the server side.
        QVERIFY(m_server.doveadm({"kick", m_server.user()}));
        // The session's process says goodbye and logs its end.
        QTRY_VERIFY(m_server.log().count(QStringLiteral("Disconnected")) > disconnections);
        // Gives the worker time to process the closed connection before the next request.
        probe.settle(100);

        worker.doRequest(ImapThread::MethodName(method), account({{"mailbox", folder}, {"uid", uid}}));
        QVERIFY(probe.waitForAnswers(2));
        QCOMPARE(probe.answers.at(1).kind, WorkerAnswer::Done);
        // The session closed while idle is opened again: the request gets its answer.
        QVERIFY(!probe.answers.at(1).interrupted);
        if (method == ImapThread::GetFaxFile)
            QVERIFY(!probe.answers.at(1).result.toString().isEmpty());
        // The action reached the server: GetFaxFile marks the mail seen, and the other rows set
        // the flag they name.
        QCOMPARE(m_server.flags(folder).value(uid), flagsAfter);
        // One more login shows that the session was opened again.
        QTRY_COMPARE(loginCount(), logins + 1);
    }

    void withoutAnAccountNoLoginIsTried()
    {
        // Lines with this prefix count the connections the login process handled, so an unchanged
        // count means none was made.
        const QString connections = QStringLiteral("imap-login:");
        const int before = m_server.log().count(connections);
        ImapThread worker;
        WorkerProbe probe(&worker);
        // With no user and no password, the answer is Done with a null result.
        worker.doRequest(ImapThread::FetchFlags, {{"mailbox", "INBOX"}}, {{"idMbox", 1u}});
        QVERIFY(probe.waitForAnswers(1));
        // A user without a password is still no account.
        QHash<QString, QVariant> userOnly = {{"mailbox", "INBOX"}, {"uid", 1u}};
        userOnly.insert(ImapThread::UserKey, m_server.user());
        worker.doRequest(ImapThread::SetSeen, userOnly);
        QVERIFY(probe.waitForAnswers(2));
        for (const WorkerAnswer &answer : qAsConst(probe.answers)) {
            QCOMPARE(answer.kind, WorkerAnswer::Done);
            QVERIFY(answer.result.isNull());
        }
        QVERIFY(probe.uidValidities.isEmpty());
        // A connection opened without a login would be logged once it closed.
        worker.quit();
        probe.settle(300);
        QCOMPARE(m_server.log().count(connections), before);
    }

    // A password with accented letters, as a user types it, logs in on a real server.
    void accentedPasswordLogsIn()
    {
        DovecotServer accented(QStringLiteral("0033111222333"), QString::fromUtf8("déjà-vu"));
        QVERIFY2(accented.start(), qPrintable(accented.errorString()));
        accented.pointClientHere();
        // Logins are counted in the second server's log, which the new login must raise by one.
        const int logins = accented.log().count(QStringLiteral("imap-login: Info: Login:"));
        ImapThread worker;
        WorkerProbe probe(&worker);
        worker.doRequest(ImapThread::FetchFlags, withAccount(accented, {{"mailbox", "INBOX"}}));
        const bool answered = probe.waitForAnswers(1);
        // The client is pointed back at the shared server before the verify, because a failing
        // QVERIFY returns from the slot and would leave later slots aimed at the accented server.
        m_server.pointClientHere();
        QVERIFY(answered);
        QCOMPARE(probe.answers.first().result.userType(), QMetaType::type("QMap2"));
        QTRY_COMPARE(accented.log().count(QStringLiteral("imap-login: Info: Login:")), logins + 1);
    }

private:
    QHash<QString, QVariant> account(QHash<QString, QVariant> params) const
    {
        return withAccount(m_server, std::move(params));
    }

    // Both counts come from the server's log lines, so they include every session the slots have
    // opened so far.
    int loginCount() const { return m_server.log().count(QStringLiteral("imap-login: Info: Login:")); }
    int refusedLoginCount() const { return m_server.log().count(QStringLiteral("Password mismatch")); }

    DovecotServer m_server;
    int m_refusedLogins = 0;
};

QTEST_GUILESS_MAIN(WorkerRequests)
#include "workerRequests.moc"
