// Printing to the fax printer as a user does: a job printed through a print system of the
// test's own reaches the back end, which starts the real client in the printing user's
// session; the client's send window converts the stored job with the real Ghostscript, or
// says the job failed when the print system cancelled it while the back end copied it.
#include "CaptureFixture.h"
#include "CupsServer.h"
#include "PdfPages.h"
#include "RootOnly.h"
#include "ThreePageJob.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}

class TestPrintToFax : public QObject
{
    Q_OBJECT

private slots:
    void printedJobBecomesPdfInTheSendWindow_data();
    void printedJobBecomesPdfInTheSendWindow();
    void jobCancelledDuringTheCopyFailsInTheSendWindow();
};

void TestPrintToFax::printedJobBecomesPdfInTheSendWindow_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QString>("boxes");

    QTest::newRow("A4 job: converted without a word") << QStringList() << QString() << QString();
    QTest::newRow("Letter job: oversize warning, ignored")
        << QStringList{QStringLiteral("-o"), QStringLiteral("media=Letter")} << QStringLiteral("Ignore")
        << QStringLiteral("3|Erreur|L'impression a été réalisée dans un format supérieur au format A4. Votre FAX ne "
                          "sera pas envoyé correctement. Veuillez vérifier les paramètres de mise en page et "
                          "d'impression dans le logiciel depuis lequel vous avez lancé l'impression.\n");
}

void TestPrintToFax::printedJobBecomesPdfInTheSendWindow()
{
    QFETCH(QStringList, options);
    QFETCH(QString, answers);
    QFETCH(QString, boxes);
    PLIMSA_SKIP_UNLESS_ROOT("a print system of the test's own running the 0700 back end as root");

    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.prepareRealClient(answers));
    const QString prompts = fixture.promptLogPath();
    CupsServer cups(fixture.backendPath());
    QVERIFY(cups.start());

    const QString jobId = ThreePageJob::print(cups, fixture, options);
    QVERIFY(!jobId.isEmpty());
    const QString pdf = fixture.jobPdfPath(jobId);
    const QString job = fixture.path(QStringLiteral("home/Fax%1.ps").arg(jobId));
    // The PDF is made only once the send window has the job's notice, and the job file goes
    // only when Ghostscript has ended.
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(pdf) && !QFile::exists(job),
                              qPrintable(readText(prompts) + cups.errorLog().right(3000)), 30000);
    QCOMPARE(pdfPageCount(pdf), 3);
    QCOMPARE(readText(prompts), boxes);

    // The client stays in the session after the job; quitting it takes the PDF along.
    QVERIFY(fixture.stopClients());
    QVERIFY(!QFile::exists(pdf));
}

void TestPrintToFax::jobCancelledDuringTheCopyFailsInTheSendWindow()
{
    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.prepareRealClient(QString()));
    QProcess backend;
    backend.start(fixture.backendPath(), {QStringLiteral("42"), fixture.userName(), QStringLiteral("Rapport annuel"),
                                          QStringLiteral("1"), QString()});
    QVERIFY(backend.waitForStarted());
    const QByteArray job = ThreePageJob::postScript();
    const QString jobFile = fixture.path(QStringLiteral("home/Fax42.ps"));
    // The rest never comes: the print system cancels the job while the back end copies it.
    backend.write(job.left(job.size() / 2));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.jobInProgress(QStringLiteral("42")).size(), job.size() / 2, 15000);
    backend.terminate();
    QVERIFY(backend.waitForFinished(15000));
    QCOMPARE(backend.exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFile::exists(jobFile));
    QVERIFY(fixture.jobInProgress(QStringLiteral("42")).isEmpty());
    // The send window opened for the job says it failed, instead of waiting for it for ever.
    QTRY_COMPARE_WITH_TIMEOUT(readText(fixture.promptLogPath()),
                              QStringLiteral("3|Erreur fatale|Le fichier d'impression n'a pu être généré.\n"), 15000);
    QVERIFY(fixture.stopClients());
}

QTEST_GUILESS_MAIN(TestPrintToFax)
#include "tst_printtofax.moc"
