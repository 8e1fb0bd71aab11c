// The real client started by the back end in a desktop session of the printing user's, as
// Debian's desktops run one: the session's display server is named only by the user's
// service manager (and an X server admits only holders of its authority file), and the job's
// send window must open there.
#include "CaptureFixture.h"
#include "DesktopSession.h"
#include "ThreePageJob.h"

#include <QtTest>

class TestDesktopSession : public QObject
{
    Q_OBJECT

private slots:
    void sendWindowOpensOnTheSessionsDisplay_data();
    void sendWindowOpensOnTheSessionsDisplay();
};

void TestDesktopSession::sendWindowOpensOnTheSessionsDisplay_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("Wayland session: a headless Weston") << QStringLiteral("wayland");
    QTest::newRow("X11 session: Xvfb with an authority file") << QStringLiteral("x11");
}

void TestDesktopSession::sendWindowOpensOnTheSessionsDisplay()
{
    QFETCH(QString, type);
    CaptureFixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.prepareRealClient(QString(), type, QString()));
    DesktopSession desktop(fixture);
    // Not the compositor's default name, which the back end could guess.
    QVERIFY(type == QLatin1String("wayland") ? desktop.startWeston(QStringLiteral("plimsa-wayland")) : desktop.startXvfb());
    QVERIFY(desktop.startServiceManager(desktop.displayVariables()
                                        + QStringList{QStringLiteral("XDG_CURRENT_DESKTOP=plimsa-test")}));

    QProcess backend;
    // Kept whole: a failure message that read the pipe itself would take lines from the checks after it.
    QByteArray err;
    QObject::connect(&backend, &QProcess::readyReadStandardError, [&] { err += backend.readAllStandardError(); });
    backend.start(fixture.backendPath(), {QStringLiteral("42"), fixture.userName(), QStringLiteral("Rapport annuel"),
                                          QStringLiteral("1"), QString()});
    QVERIFY(backend.waitForStarted());
    backend.write(ThreePageJob::postScript());
    backend.closeWriteChannel();
    QTRY_VERIFY2_WITH_TIMEOUT(!desktop.windowTitles().filter(QStringLiteral("Rapport annuel")).isEmpty(),
                              qPrintable(desktop.windowTitles().join(QLatin1Char('|')) + QLatin1Char('\n')
                                         + QString::fromLocal8Bit(err)),
                              30000);
    // The job reached that window, which converted it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fixture.jobPdfPath(QStringLiteral("42")))
                                 && !QFile::exists(fixture.path(QStringLiteral("home/Fax42.ps"))),
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(backend.state(), QProcess::NotRunning, 30000);
    QVERIFY2(err.contains("INFO: job 42 handed to the fax client"), err.constData());
    QVERIFY(fixture.stopClients());
}

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "tst_desktopsession.moc"
