// End to end through a print system of the test's own: a job printed to the fax printer
// reaches the back end, which starts the (fake) client for the printing user, stores the
// PostScript job in the user's home folder and hands the client the notice.
#include "CaptureFixture.h"
#include "CupsServer.h"
#include "RootOnly.h"
#include "ThreePageJob.h"

#include <QJsonArray>
#include <QtTest>

// Runs three end-to-end checks against a print system started for each test with the fixture's
// back end: a job that is delivered, a job for a user with no desktop session, and a job cancelled
// while the client is slow. Each test runs the same steps in the same order: build a
// CaptureFixture, set the fake client's options, start CupsServer on fixture.backendPath(), then
// print the three-page job. The server needs the back end's path, and printing needs the running
// server. The results are read back from the fixture (client record, notice, stored job file) and
// from the server's lpstat output and error log.
class TestCups : public QObject
{
    Q_OBJECT

private slots:
    void printToFax_data();
    void printToFax();
    void noSessionIsReportedToThePrintSystem();
    void cancelledJobLeavesNothingBehind();
};

// There are two rows. With no options the job stays on the A4 default, so the notice's oversize
// field is 0. With -o media=Letter the notice must carry 1, and the stored PostScript must hold
// the Letter PageSize feature comment.
void TestCups::printToFax_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("oversize");
    QTest::addColumn<QByteArray>("pageSizeComment");
    QTest::newRow("A4 by default") << QStringList() << QByteArray("0") << QByteArray("%%BeginFeature: *PageSize A4");
    QTest::newRow("Letter asked for") << QStringList{QStringLiteral("-o"), QStringLiteral("media=Letter")}
                                      << QByteArray("1") << QByteArray("%%BeginFeature: *PageSize Letter");
}

void TestCups::printToFax()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, oversize);
    QFETCH(QByteArray, pageSizeComment);
    PLIMSA_SKIP_UNLESS_ROOT("a print system of the test's own running the 0700 back end as root");

    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setClient({QStringLiteral("listen=yes")});
    CupsServer cups(fixture.backendPath());
    QVERIFY(cups.start());
    const QString jobId = ThreePageJob::print(cups, fixture, options);
    QVERIFY(!jobId.isEmpty());

    // Waits up to 30000 ms for the client's record. If none arrives, the failure message shows the
    // last 3000 characters of the server's error log.
    const QJsonObject record = fixture.clientRecord(30000);
    QVERIFY2(!record.isEmpty(), qPrintable(cups.errorLog().right(3000)));
    // The client must run as the fixture's user, not as root. Its arguments must be exactly the
    // job id and the job title.
    QCOMPARE(record.value(QStringLiteral("uid")).toInt(), int(fixture.uid()));
    QCOMPARE(record.value(QStringLiteral("args")).toArray(), QJsonArray::fromStringList({jobId, QStringLiteral("Rapport annuel")}));
    // The notice is the job id, the page count and the oversize flag, joined by '|' and ended by a
    // NUL byte. For job 17 printed on Letter it reads "17|3|1" followed by NUL.
    QCOMPARE(fixture.noticeReceivedByClient(), jobId.toLatin1() + "|3|" + oversize + '\0');
    const QByteArray stored = fixture.jobFile(jobId);
    // The stored file must be the PostScript job itself: its header, the data row's page-size
    // feature and the third page's comment all appear in it.
    QVERIFY(stored.startsWith("%!PS"));
    QVERIFY(stored.contains(pageSizeComment));
    QVERIFY(stored.contains("%%Page: 3 3"));
}

void TestCups::noSessionIsReportedToThePrintSystem()
{
    PLIMSA_SKIP_UNLESS_ROOT("a print system of the test's own running the 0700 back end as root");
    // The back end as installed, over the machine's session manager.
    CaptureFixture fixture(QStringLiteral("Tandrel"));
    QVERIFY(fixture.isValid());
    fixture.setClient({QStringLiteral("listen=yes")});
    CupsServer cups(fixture.backendPath());
    QVERIFY(cups.start());
    const QString jobId = ThreePageJob::print(cups, fixture, {});
    QVERIFY(!jobId.isEmpty());
    QString state;
    // The comma operator runs lpstat -l -p fax again on every try and then tests its fresh output.
    // Polling stops at either outcome, because which one happens depends on whether the user has a
    // desktop session on this machine.
    QTRY_VERIFY_WITH_TIMEOUT((cups.run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-p"), QStringLiteral("fax")}, &state),
                              state.contains(QLatin1String("no active graphical session"))
                                  || state.contains(QLatin1String("handed to the fax client"))), 30000);
    if (!state.contains(QLatin1String("no active graphical session")))
        QSKIP("the printing user has a desktop session on this machine");
    // Without a session, no client was started and no job file was written.
    QVERIFY(fixture.clientRecord().isEmpty());
    QVERIFY(fixture.jobFile(jobId).isEmpty());
    // The job ends as done, and the queue goes on with the next one.
    QString jobs;
    // The job must appear in the completed list as fax-<id>; for job 12 the output holds "fax-12".
    QTRY_VERIFY_WITH_TIMEOUT((cups.run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), QStringLiteral("fax")}, &jobs),
                              jobs.contains(QStringLiteral("fax-") + jobId)), 15000);
    // The printer must still be enabled, which shows that the back end's exit did not stop the
    // queue.
    QVERIFY(cups.run(QStringLiteral("lpstat"), {QStringLiteral("-p"), QStringLiteral("fax")}, &state) == 0);
    QVERIFY2(state.contains(QLatin1String("enabled")), qPrintable(state));
}

void TestCups::cancelledJobLeavesNothingBehind()
{
    PLIMSA_SKIP_UNLESS_ROOT("a print system of the test's own running the 0700 back end as root");
    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    // A slow client keeps the back end waiting for the home folder when the cancel comes.
    fixture.setClient({QStringLiteral("listen=yes"), QStringLiteral("homeDelay=10000")});
    CupsServer cups(fixture.backendPath());
    QVERIFY(cups.start());
    const QString jobId = ThreePageJob::print(cups, fixture, {});
    QVERIFY(!jobId.isEmpty());
    // The cancel is sent only once a client process exists. It therefore arrives while the back
    // end is still inside the client's 10000 ms home delay.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.clientProcesses().isEmpty(), 15000);
    QString out;
    QVERIFY2(cups.run(QStringLiteral("cancel"), {jobId}, &out) == 0, qPrintable(out));
    // The 8000 ms limit is shorter than the 10000 ms delay. So the message must come from the
    // cancel, not from the client finally answering.
    QTRY_VERIFY2_WITH_TIMEOUT(cups.errorLog().contains(QLatin1String("was cancelled before the fax client gave its home folder")),
                              qPrintable(cups.errorLog().right(3000)), 8000);
    // No Fax<id>.ps may be left in the fixture's home folder.
    QVERIFY(!QFile::exists(fixture.path(QStringLiteral("home/Fax%1.ps").arg(jobId))));
    QString jobs;
    QTRY_VERIFY_WITH_TIMEOUT((cups.run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), QStringLiteral("fax")}, &jobs),
                              jobs.contains(QStringLiteral("fax-") + jobId)), 15000);
    QString state;
    QVERIFY(cups.run(QStringLiteral("lpstat"), {QStringLiteral("-p"), QStringLiteral("fax")}, &state) == 0);
    QVERIFY2(state.contains(QLatin1String("enabled")), qPrintable(state));
}

QTEST_GUILESS_MAIN(TestCups)
#include "tst_cups.moc"
