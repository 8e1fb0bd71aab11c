// The send window's Ghostscript: the wrapper over the system's gs, run the way the window
// runs it, from the client's folder with the response file beside it.
#include "PdfPages.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a DSC PostScript job of count pages, each with its "%%Page: n n" comment and the text
// "Page n" drawn in 24-point Helvetica. For example, pages(2) gives a header with "%%Pages: 2",
// two page blocks and a closing "%%EOF".
QByteArray pages(int count)
{
    QByteArray job("%!PS-Adobe-3.0\n%%Pages: " + QByteArray::number(count) + "\n%%EndComments\n");
    for (int page = 1; page <= count; ++page) {
        job.append("%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page) + '\n');
        job.append("/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page "
                   + QByteArray::number(page) + ") show showpage\n");
    }
    return job.append("%%EOF\n");
}

// exitCode and pdfPages stay -1 when the wrapper did not end normally within 60000 ms.
struct Conversion
{
    int exitCode = -1;
    QByteArray out;
    int pdfPages = -1;
};

Conversion convert(const QString &jobPath, const QString &pdfPath, const QStringList &extraEnv = {})
{
    const QString bin = qEnvironmentVariable("PLIMSA_BIN_DIR");
    QProcess gs;
    // The wrapper runs from the build's bin folder, so the relative @plimsa.rsp response file is
    // found beside it.
    gs.setWorkingDirectory(bin);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each KEY=VALUE entry overrides the system environment. section splits only at the first '=',
    // so a value may itself contain '='.
    for (const QString &entry : extraEnv)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    gs.setProcessEnvironment(env);
    gs.start(bin + QStringLiteral("/plimsa-gs"),
             {QStringLiteral("@plimsa.rsp"), QStringLiteral("-sOutputFile=") + pdfPath, jobPath});
    Conversion result;
    if (!gs.waitForFinished(60000) || gs.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = gs.exitCode();
    result.out = gs.readAllStandardOutput();
    result.pdfPages = pdfPageCount(pdfPath);
    return result;
}

}

class TestGhostscript : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
};

void TestGhostscript::conversion_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("pdfPages");

    QTest::newRow("three pages") << pages(3) << QStringLiteral("Fax42.ps") << QStringList() << true << 3;
    QTest::newRow("PostScript error after a page")
        << QByteArray(pages(1)).replace("%%EOF", "1 0 div\n%%EOF") << QStringLiteral("Fax43.ps") << QStringList() << false << -2;
    // PATH=/nonexistent leaves the wrapper no system gs to find, so it must exit non-zero.
    QTest::newRow("gs cannot be run") << pages(1) << QStringLiteral("Fax44.ps")
                                      << QStringList{QStringLiteral("PATH=/nonexistent")} << false << -1;
}

void TestGhostscript::conversion()
{
    QFETCH(QByteArray, job);
    QFETCH(QString, jobName);
    QFETCH(QStringList, env);
    QFETCH(bool, succeeds);
    QFETCH(int, pdfPages);
    QTemporaryDir dir;
    const QString jobPath = dir.filePath(jobName);
    QFile file(jobPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(job);
    file.close();
    const QString pdf = dir.filePath(QStringLiteral("Plimsa_S42.pdf"));

    const Conversion result = convert(jobPath, pdf, env);
    // Success is judged by the exit code alone: a zero exit must match succeeds. On a mismatch,
    // the wrapper's standard output is shown.
    QVERIFY2((result.exitCode == 0) == succeeds, result.out.constData());
    if (pdfPages >= 0)
        QCOMPARE(result.pdfPages, pdfPages);
    // On success, standard output must be exactly one marker per page, in order. For three pages
    // that is "%%[Page: 1]%%", "%%[Page: 2]%%", "%%[Page: 3]%%".
    if (succeeds) {
        QStringList markers;
        for (int page = 1; page <= pdfPages; ++page)
            markers << QStringLiteral("%%[Page: %1]%%").arg(page);
        const QStringList got = QString::fromLatin1(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(got, markers);
    }
}

QTEST_GUILESS_MAIN(TestGhostscript)
#include "tst_ghostscript.moc"
