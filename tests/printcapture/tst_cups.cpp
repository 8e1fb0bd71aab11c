// End to end through a print system of the test's own: a job printed to the fax printer
// reaches the back end, which starts the (fake) client for the printing user, stores the
// PostScript job in the user's home folder and hands the client the notice.
#include "CaptureFixture.h"
#include "CupsServer.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

class TestCups : public QObject
{
    Q_OBJECT

private slots:
    void printToFax_data();
    void printToFax();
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
    QString out;
    const QString ppd = qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/plimsa.ppd");
    QVERIFY2(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("fax"), QStringLiteral("-E"),
                                                  QStringLiteral("-v"), QStringLiteral("plimsa:/"), QStringLiteral("-P"), ppd}, &out) == 0,
             qPrintable(out));

    QByteArray job("%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n");
    for (int page = 1; page <= 3; ++page)
        job.append(QStringLiteral("%%Page: %1 %1\n72 720 moveto /Helvetica findfont 20 scalefont setfont (Page %1) show showpage\n")
                       .arg(page).toLatin1());
    job.append("%%EOF\n");
    const QString jobPath = fixture.path(QStringLiteral("report.ps"));
    QFile file(jobPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(job);
    file.close();
    QFile::setPermissions(jobPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);

    QVERIFY2(cups.run(QStringLiteral("lp"), QStringList{QStringLiteral("-d"), QStringLiteral("fax"), QStringLiteral("-t"),
                                                        QStringLiteral("Rapport annuel")} + options + QStringList{jobPath},
                      &out, fixture.userName()) == 0, qPrintable(out));
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("request id is fax-(\\d+)")).match(out);
    QVERIFY2(id.hasMatch(), qPrintable(out));
    const QString jobId = id.captured(1);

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

QTEST_GUILESS_MAIN(TestCups)
#include "tst_cups.moc"
