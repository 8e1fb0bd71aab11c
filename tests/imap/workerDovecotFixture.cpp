/*
 * Checks the Dovecot test peer that the worker tests build on. One server is started for all
 * slots. The slots seed folders and read back UIDs and flags, change flags, expunge mails and
 * reset UID validity from outside any client session, list the fax folders through doveadm, and
 * start and stop a second instance. QtTest runs the slots in declaration order against the same
 * server, so mails added by one slot stay there for the next.
 */
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "ImapFlag.h"

#include <QtTest>

// The Dovecot test peer itself: seeding, inspection and changes behind the client's back
// must do what the worker tests rely on.
class WorkerDovecotFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    void seededMailsKeepTheirOrderAndFlags()
    {
        QList<QByteArray> mails;
        for (int i = 0; i < 50; ++i)
            mails << FaxMailSample::make(FaxMailSample::Sent, i).toMail();
        // The count of 51 checked below holds only if INBOX.Sent held nothing before this slot.
        const QList<uint> first = m_server.appendMails(QStringLiteral("INBOX.Sent"), mails);
        QCOMPARE(first.size(), 50);
        const uint seen = m_server.appendMail(QStringLiteral("INBOX.Sent"), mails.first(),
                                              ImapFlag::Seen | ImapFlag::Answered);
        // UIDs follow append order with no gaps, so the extra mail gets the UID right after the
        // last of the 50.
        QCOMPARE(seen, first.last() + 1);
        for (int i = 1; i < first.size(); ++i)
            QCOMPARE(first.at(i), first.at(i - 1) + 1);

        const QMap<uint, int> flags = m_server.flags(QStringLiteral("INBOX.Sent"));
        QCOMPARE(flags.size(), 51);
        QCOMPARE(flags.value(first.first()), 0);
        QCOMPARE(flags.value(seen), int(ImapFlag::Seen | ImapFlag::Answered));
    }

    void flagsExpungeAndUidValidityChangeOnTheServer()
    {
        const QString folder = QStringLiteral("INBOX.Failed");
        const uint uid = m_server.appendMail(folder, FaxMailSample::make(FaxMailSample::Failed, 1).toMail());
        QVERIFY(uid > 0);
        QVERIFY(m_server.setFlags(folder, uid, ImapFlag::Deleted | ImapFlag::Seen));
        QCOMPARE(m_server.flags(folder).value(uid), int(ImapFlag::Deleted | ImapFlag::Seen));
        // setFlags replaces the whole set: after Deleted|Seen, setting Answered leaves Answered
        // alone.
        QVERIFY(m_server.setFlags(folder, uid, ImapFlag::Answered));
        QCOMPARE(m_server.flags(folder).value(uid), int(ImapFlag::Answered));
        QVERIFY(m_server.expunge(folder, uid));
        QVERIFY(!m_server.flags(folder).contains(uid));

        QVERIFY(m_server.setUidValidity(folder, 4242));
        QCOMPARE(m_server.uidValidity(folder), 4242u);
    }

    void theFourFaxFoldersExist()
    {
        QByteArray listing;
        QVERIFY(m_server.doveadm({"mailbox", "list", "-u", m_server.user()}, {}, &listing));
        // Each fax folder must appear as a whole line of the listing, and the raw listing is shown
        // on failure.
        for (const QString &folder : DovecotServer::faxFolders())
            QVERIFY2(listing.split('\n').contains(folder.toLatin1()), listing.constData());
    }

    void stopLeavesNothingRunning()
    {
        DovecotServer other(QStringLiteral("0033987654321"), QStringLiteral("other"));
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        QVERIFY(other.port() != m_server.port());
        other.stop();
        QVERIFY(!other.isRunning());
        QTcpSocket probe;
        probe.connectToHost(other.host(), other.port());
        // Once stopped, the second server's port refuses connections within one second.
        QVERIFY(!probe.waitForConnected(1000));
    }

private:
    DovecotServer m_server;
};

QTEST_GUILESS_MAIN(WorkerDovecotFixture)
#include "workerDovecotFixture.moc"
