/*
 * Stresses the worker's hand-overs and stops at awkward moments, against the shared Dovecot server
 * and a scripted fake server whose endpoint is set through environment variables. One test chains
 * 200 requests, each handed over from inside the handler of the previous answer, and counts the
 * answers for each round. The other stops the worker, by quit() or by destroying it, while the
 * fake server holds back a fetch reply. The single mail seeded in INBOX gives the SetSeen rounds a
 * UID.
 */
#include "DovecotServer.h"
#include "FakeImapServer.h"
#include "FaxMailSample.h"
#include "Imap.h"
#include "ImapThread.h"
#include "TestCertificates.h"
#include "workerProbe.h"

#include <QtTest>

#include <memory>

// Hand-overs and stops at the worst moments: every request gets exactly one answer, and a
// stop asked while a request is in hand is neither lost nor waits forever.
class WorkerRaces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestCertificates::instance().trustTestCa();
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_uid = m_server.appendMail(QStringLiteral("INBOX"),
                                    FaxMailSample::make(FaxMailSample::Received, 1).toMail());
        QVERIFY(m_uid > 0);
    }

    // 200 rounds, each handing over the next request from within the answer to the last:
    // right after requestDone, right after error(), and right after quit().
    void everyRequestIsAnsweredOnceWhateverComesBefore()
    {
        useEndpoint(m_server.host(), m_server.port());
        const int rounds = 200;
        ImapThread worker;
        WorkerProbe probe(&worker);
        QVector<int> answersOf(rounds, 0);
        QStringList faults;

        // Rounds cycle through four requests by round % 4: 0 fetches INBOX flags, 1 names a
        // missing folder and so must end in error(), 2 marks the seeded mail seen, and 3 logs out.
        // With 200 rounds, each kind runs 50 times.
        auto handOver = [&](int round) {
            const QHash<QString, QVariant> callback = {{"round", round}};
            switch (round % 4) {
            case 0:
                worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX"}}), callback);
                break;
            case 1:
                worker.doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX.Missing"}}),
                                 callback);
                break;
            case 2:
                worker.doRequest(ImapThread::SetSeen,
                                 account({{"mailbox", "INBOX"}, {"uid", m_uid}}), callback);
                break;
            default:
                worker.doRequest(ImapThread::Logout, account({}), callback);
                break;
            }
        };
        probe.onAnswer = [&](const WorkerAnswer &answer) {
            // The round number travels in the callback, and an answer that lacks it or is out of
            // range is recorded as a fault rather than counted.
            const int round = answer.callback.value("round", -1).toInt();
            if (round < 0 || round >= rounds) {
                faults << QStringLiteral("answer without its round");
                return;
            }
            ++answersOf[round];
            const WorkerAnswer::Kind expected = round % 4 == 1 ? WorkerAnswer::Error
                                                               : WorkerAnswer::Done;
            if (answer.kind != expected)
                faults << QStringLiteral("round %1: wrong kind of answer").arg(round);
            if (round % 4 == 0 && answer.result.userType() != QMetaType::type("QMap2"))
                faults << QStringLiteral("round %1: no flags").arg(round);
            // The worker must already be idle when its answer arrives, because the next round is
            // handed over from right here.
            if (!worker.isIdle())
                faults << QStringLiteral("round %1: answered but not idle").arg(round);
            // After each Logout round the thread is stopped, so the next request must restart it
            // from inside the answer handler.
            if (round % 4 == 3)
                worker.quit();
            if (round + 1 < rounds)
                handOver(round + 1);
        };
        handOver(0);
        QVERIFY2(probe.waitForAnswers(rounds, 120000),
                 qPrintable(QStringLiteral("%1 answers").arg(probe.answers.size())));
        // Waiting on after the 200th answer catches duplicates that arrive late, and answersOf
        // must then hold exactly one answer per round.
        probe.settle(300);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
        QCOMPARE(probe.answers.size(), rounds);
        QCOMPARE(answersOf, QVector<int>(rounds, 1));
    }

    void stopDuringASlowAnswer_data()
    {
        QTest::addColumn<bool>("byDestructor");
        QTest::newRow("quit") << false;
        QTest::newRow("destructor") << true;
    }

    // The server takes 1.5 s over the flags fetch; the stop, asked meanwhile, waits for that
    // answer (posted once) and then ends the thread instead of waiting for a next request.
    void stopDuringASlowAnswer()
    {
        QFETCH(bool, byDestructor);
        FakeImapServer fake;
        // The fake replies in order to LOGIN, SELECT and the flags FETCH. The FETCH reply comes in
        // two chunks with 1500 passed as the delay, which gives the window in which the request is
        // still in hand.
        fake.enqueue(FakeImapServer::answer("{tag} OK LOGIN completed\r\n"));
        fake.enqueue(FakeImapServer::answer("* OK [UIDVALIDITY 7] UIDs valid\r\n"
                                            "{tag} OK [READ-WRITE] SELECT completed\r\n"));
        fake.enqueue(FakeImapServer::chunks({"* 1 FETCH (UID 5 FLAGS (\\Seen))\r\n",
                                             "{tag} OK FETCH completed.\r\n"},
                                            1500));
        useEndpoint(QStringLiteral("127.0.0.1"), fake.start());

        auto worker = std::make_unique<ImapThread>();
        WorkerProbe probe(worker.get());
        worker->doRequest(ImapThread::FetchFlags, account({{"mailbox", "INBOX"}}), {{"idMbox", 1u}});
        // Three commands received means the FETCH has gone out, so the stop below lands while its
        // answer is pending.
        QTRY_VERIFY_WITH_TIMEOUT(fake.commands().size() >= 3, 10000);

        QElapsedTimer clock;
        clock.start();
        if (byDestructor)
            worker.reset();
        else
            worker->quit();
        // Shorter than the silence limit: it was not waited for.
        QVERIFY2(clock.elapsed() < Imap::DefaultSilenceLimit, "the stop waited for the silence limit");
        // Only quit() leaves a worker object to inspect. It must be finished, and its single
        // answer must carry the flags map built from the fake's one FETCH line for UID 5.
        if (!byDestructor) {
            QVERIFY(worker->isFinished());
            QVERIFY(probe.waitForAnswers(1, 5000));
            probe.settle(100);
            QCOMPARE(probe.answers.size(), 1);
            QCOMPARE(probe.answers.first().result.value<QMap2>(), (QMap2{{5u, 8}}));
        }
    }

private:
    // Points workers created afterwards at the given server through environment variables, so each
    // test calls it before creating its worker.
    static void useEndpoint(const QString &host, quint16 port)
    {
        qputenv("PLIMSA_IMAP_HOST", host.toLatin1());
        qputenv("PLIMSA_IMAP_PORT", QByteArray::number(port));
    }

    QHash<QString, QVariant> account(QHash<QString, QVariant> params) const
    {
        return withAccount(m_server, std::move(params));
    }

    DovecotServer m_server;
    uint m_uid = 0;
};

QTEST_GUILESS_MAIN(WorkerRaces)
#include "workerRaces.moc"
