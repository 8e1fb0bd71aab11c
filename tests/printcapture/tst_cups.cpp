// End to end through a print system of the test's own: a job printed to the fax printer
// reaches the back end, which starts the (fake) client for the printing user, stores the
// PostScript job in the user's home folder and hands the client the notice.
#include "CaptureFixture.h"
#include "CupsServer.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

namespace {

// Three pages of about 1 MB each: far more than a pipe holds, so a filter before the back
// end blocks until the back end reads.
QByteArray threePages()
{
    QByteArray job("%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n");
    QByteArray data;
    for (int i = 0; i < 100000; ++i)
        data.append("0 pop 1 pop\n");
    for (int page = 1; page <= 3; ++page)
        job.append(QStringLiteral("%%Page: %1 %1\n72 720 moveto /Helvetica findfont 20 scalefont setfont (Page %1) show\n")
                       .arg(page).toLatin1()).append(data).append("showpage\n");
    return job.append("%%EOF\n");
}

// Adds the fax printer with our description and prints three pages to it as the fixture's
// user; the print system's job id, empty when anything failed.
QString printThreePages(const CupsServer &cups, const CaptureFixture &fixture, const QStringList &options)
{
    QString out;
    const QString ppd = qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/plimsa.ppd");
    if (cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("fax"), QStringLiteral("-E"),
                                             QStringLiteral("-v"), QStringLiteral("plimsa:/"), QStringLiteral("-P"), ppd}, &out) != 0) {
        qWarning("lpadmin: %s", qPrintable(out));
        return QString();
    }
    const QString jobPath = fixture.path(QStringLiteral("report.ps"));
    QFile file(jobPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(threePages()) < 0)
        return QString();
    file.close();
    QFile::setPermissions(jobPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    if (cups.run(QStringLiteral("lp"), QStringList{QStringLiteral("-d"), QStringLiteral("fax"), QStringLiteral("-t"),
                                                   QStringLiteral("Rapport annuel")} + options + QStringList{jobPath},
                 &out, fixture.userName()) != 0) {
        qWarning("lp: %s", qPrintable(out));
        return QString();
    }
    return QRegularExpression(QStringLiteral("request id is fax-(\\d+)")).match(out).captured(1);
}

}

class TestCups : public QObject
{
    Q_OBJECT

private slots:
    void printToFax_data();
    void printToFax();
    void noSessionIsReportedToThePrintSystem();
};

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
    if (::geteuid() != 0)
        QSKIP("the print system runs the back end as root only when it runs as root itself");

    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.setClient({QStringLiteral("listen=yes")});
    CupsServer cups(fixture.backendPath());
    QVERIFY(cups.start());
    const QString jobId = printThreePages(cups, fixture, options);
    QVERIFY(!jobId.isEmpty());

    const QJsonObject record = fixture.clientRecord(30000);
    QVERIFY2(!record.isEmpty(), qPrintable(cups.errorLog().right(3000)));
    QCOMPARE(record.value(QStringLiteral("uid")).toInt(), int(fixture.uid()));
    QCOMPARE(record.value(QStringLiteral("args")).toArray(), QJsonArray::fromStringList({jobId, QStringLiteral("Rapport annuel")}));
    QCOMPARE(fixture.noticeReceivedByClient(), jobId.toLatin1() + "|3|" + oversize + '\0');
    const QByteArray stored = fixture.jobFile(jobId);
    QVERIFY(stored.startsWith("%!PS"));
    QVERIFY(stored.contains(pageSizeComment));
    QVERIFY(stored.contains("%%Page: 3 3"));
}

void TestCups::noSessionIsReportedToThePrintSystem()
{
    if (::geteuid() != 0)
        QSKIP("the print system runs the back end as root only when it runs as root itself");
    // The back end as installed, over the machine's session manager.
    CaptureFixture fixture(QStringLiteral("Tandrel"));
    QVERIFY(fixture.isValid());
    fixture.setClient({QStringLiteral("listen=yes")});
    CupsServer cups(fixture.backendPath());
    QVERIFY(cups.start());
    const QString jobId = printThreePages(cups, fixture, {});
    QVERIFY(!jobId.isEmpty());
    QString state;
    QTRY_VERIFY_WITH_TIMEOUT((cups.run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-p"), QStringLiteral("fax")}, &state),
                              state.contains(QLatin1String("no active graphical session"))
                                  || state.contains(QLatin1String("handed to the fax client"))), 30000);
    if (!state.contains(QLatin1String("no active graphical session")))
        QSKIP("the printing user has a desktop session on this machine");
    QVERIFY(fixture.clientRecord().isEmpty());
    QVERIFY(fixture.jobFile(jobId).isEmpty());
    // The job ends as done, and the queue goes on with the next one.
    QString jobs;
    QTRY_VERIFY_WITH_TIMEOUT((cups.run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), QStringLiteral("fax")}, &jobs),
                              jobs.contains(QStringLiteral("fax-") + jobId)), 15000);
    QVERIFY(cups.run(QStringLiteral("lpstat"), {QStringLiteral("-p"), QStringLiteral("fax")}, &state) == 0);
    QVERIFY2(state.contains(QLatin1String("enabled")), qPrintable(state));
}

QTEST_GUILESS_MAIN(TestCups)
#include "tst_cups.moc"
