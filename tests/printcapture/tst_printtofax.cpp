// Printing to the fax printer as a user does: a job printed through a print system of the
// test's own reaches the back end, which starts the real client in the printing user's
// session; the client's send window converts the stored job with the real Ghostscript.
#include "CaptureFixture.h"
#include "CupsServer.h"
#include "PdfPages.h"
#include "ThreePageJob.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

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
    if (::geteuid() != 0)
        QSKIP("the print system runs the back end as root only when it runs as root itself");

    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.installRealClient());
    const QString prompts = fixture.path(QStringLiteral("home/prompts.log"));
    // The client lives in the test's isolated world (no provider, no session bus of anybody's),
    // in the printing user's own folders, speaks the system's own language and answers its
    // boxes through the log.
    QStringList environment = QProcessEnvironment::systemEnvironment().toStringList().filter(
        QRegularExpression(QStringLiteral("^PLIMSA_\\w+=")));
    environment << QStringLiteral("HOME=") + fixture.homePath() << QStringLiteral("TMPDIR=") + fixture.tempPath()
                << QStringLiteral("LC_ALL=fr_FR.UTF-8") << QStringLiteral("QT_QPA_PLATFORM=offscreen")
                << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + fixture.runtimePath() + QStringLiteral("/no-bus")
                << QStringLiteral("PLIMSA_PROMPT_LOG=") + prompts << QStringLiteral("PLIMSA_PROMPT_ANSWERS=") + answers;
    fixture.setSession(fixture.userName(), QStringLiteral("active"), QStringLiteral("x11"), environment);
    CupsServer cups(fixture.backendPath());
    QVERIFY(cups.start());

    const QString jobId = ThreePageJob::print(cups, fixture, options);
    QVERIFY(!jobId.isEmpty());
    const QString pdf = QStringLiteral("%1/plimsa-files-%2/Plimsa_S%3.pdf").arg(fixture.tempPath()).arg(fixture.uid()).arg(jobId);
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

QTEST_GUILESS_MAIN(TestPrintToFax)
#include "tst_printtofax.moc"
