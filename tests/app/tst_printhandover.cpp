// How a print job reaches its send window: the handover opens the window, the notice comes
// over the local socket, before or after the window, and reaches the window of its job once.
// A notice with the oversize flag makes the window ask before anything else, so the box
// (answered Abort, which closes the window) tells which window got which notice.
#include "CategoryLog.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "ProgramNameOnly.h"
#include "Prompt.h"
#include "RuntimePaths.h"
#include "SendFaxWindow.h"
#include "../send/SendWindows.h"

#include <QLocalSocket>
#include <QPointer>
#include <QtTest>

namespace {

// Scans sendWindows() for the window of this job that is still shown. A window that is on its way
// out but still listed is skipped because it is hidden. Returns nullptr when nothing matches, and
// the QVERIFY on the QPointer that follows catches that.
SendFaxWindow *jobWindow(const QString &jobId)
{
    for (SendFaxWindow *window : sendWindows())
        if (window->jobId() == jobId && !window->isHidden())
            return window;
    return nullptr;
}

// Takes the back end's side of the socket: it connects, writes the bytes and hangs up. It gives
// false when the connect or the write does not finish within five seconds each. An empty array
// writes nothing, so the receiver sees a connection closed without a byte.
bool sendNotice(const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(RuntimePaths::jobNoticeSocketPath());
    if (!socket.waitForConnected(5000))
        return false;
    // A short write, where write() returns less than size(), counts as a failure. Waiting for
    // bytes written lets the data leave before the disconnect.
    if (!bytes.isEmpty() && (socket.write(bytes) != bytes.size() || !socket.waitForBytesWritten(5000)))
        return false;
    // Nothing is read back: from this side, a notice is only bytes followed by a hang-up.
    socket.disconnectFromServer();
    return true;
}

// Builds a complete notice: the job id, two more bar-separated fields and a closing NUL. For "7"
// that is the six bytes 7|2|1 followed by a NUL.
QByteArray oversizeNotice(const QByteArray &jobId)
{
    return jobId + "|2|1" + '\0';
}

}

// Each case drives the handover through messageReceived and the notice socket. It reads the
// outcome from the boxes recorded in m_asked, from the send window list and from the main window's
// pending notice jobs.
class TestPrintHandover : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before all cases: it loads the French translations and installs the box handler
    // the cases read.
    void initTestCase();
    void cleanup();

    void handoverOpensTheJobWindow_data();
    void handoverOpensTheJobWindow();
    void noticeBeforeHandover();
    void noticesForTwoJobsBothWait();
    void secondHandoverTakesTheNotices();
    void noticeWithoutItsFieldsIsDropped_data();
    void noticeWithoutItsFieldsIsDropped();
    void noticeWhoseWindowNeverOpensIsDropped();

private:
    // One box that the handler saw. The QPointer turns null once its window is deleted, while
    // jobId keeps the job the box was for.
    struct Asked
    {
        QPointer<QWidget> window;
        QString jobId;
    };
    QList<Asked> m_asked;
};

void TestPrintHandover::initTestCase()
{
    MyApplication::instance()->loadTranslations(QStringLiteral("fr"));
    // Every box is recorded and answered Abort, so no box waits for a user. A parent that is not a
    // send window gives a null cast and an empty job id, so a stray box still shows up in m_asked.
    Prompt::setHandler([this](QWidget *parent, const Prompt::Box &) {
        auto *window = qobject_cast<SendFaxWindow *>(parent);
        m_asked.append({parent, window ? window->jobId() : QString()});
        return QMessageBox::Abort;
    });
}

// Runs after each case, so every case starts with no send window, no pending notice and no
// recorded box. QTRY_VERIFY is used because closing may end only after the event loop has run.
void TestPrintHandover::cleanup()
{
    closeSendWindows();
    QTRY_VERIFY(sendWindows().isEmpty());
    // Nothing left waiting for the next test.
    QCOMPARE(MyApplication::mainWindow()->pendingNoticeJobs().size(), 0);
    m_asked.clear();
}

void TestPrintHandover::handoverOpensTheJobWindow_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("jobId");
    QTest::addColumn<QString>("documentName");
    // The part before the bar is the job id and the rest is the document name. Without a bar, both
    // take the whole text, as the row for 43 shows.
    QTest::newRow("job id and document name") << QStringLiteral("42|Rapport annuel.pdf") << QStringLiteral("42")
                                              << QStringLiteral("Rapport annuel.pdf");
    QTest::newRow("no bar: the whole text for both") << QStringLiteral("43") << QStringLiteral("43")
                                                     << QStringLiteral("43");
}

void TestPrintHandover::handoverOpensTheJobWindow()
{
    QFETCH(QString, message);
    QFETCH(QString, jobId);
    QFETCH(QString, documentName);
    // The checks that follow do not wait, so messageReceived must open and show the window before
    // it returns.
    MyApplication::mainWindow()->messageReceived(message);
    QCOMPARE(sendWindows().size(), 1);
    QCOMPARE(sendWindows().first()->jobId(), jobId);
    QCOMPARE(sendWindows().first()->documentName(), documentName);
    QVERIFY(sendWindows().first()->isVisible());
}

void TestPrintHandover::noticeBeforeHandover()
{
    // The notice comes first. It is logged and kept pending without a box. The handover for job 7
    // then opens the window, and the kept notice reaches it with exactly one box.
    CategoryLog log("plimsa.handover");
    QVERIFY(sendNotice(oversizeNotice("7")));
    // The log line is the only sign that the socket read the notice, so the check that nothing was
    // asked waits for it first.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("notice for job 7")), 1, 10000);
    QVERIFY(m_asked.isEmpty());
    QCOMPARE(MyApplication::mainWindow()->pendingNoticeJobs().size(), 1);
    MyApplication::mainWindow()->messageReceived(QStringLiteral("7|Lettre"));
    QPointer<SendFaxWindow> window = jobWindow(QStringLiteral("7"));
    QVERIFY(window);
    // The box may come after messageReceived has returned, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_asked.size(), 1, 2500);
    QCOMPARE(m_asked.first().window, QPointer<QWidget>(window.data()));
    // Handed over once: nothing is kept for another try.
    QCOMPARE(MyApplication::mainWindow()->pendingNoticeJobs().size(), 0);
}

void TestPrintHandover::noticesForTwoJobsBothWait()
{
    CategoryLog log("plimsa.handover");
    // Both notices wait until their windows exist. The handovers then come as 9 and then 8, so the
    // matching goes by job id and not by order of arrival.
    QVERIFY(sendNotice(oversizeNotice("8")));
    QVERIFY(sendNotice(oversizeNotice("9")));
    // The shared prefix counts the lines for both jobs.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("notice for job ")), 2, 10000);
    QCOMPARE(MyApplication::mainWindow()->pendingNoticeJobs().size(), 2);
    MyApplication::mainWindow()->messageReceived(QStringLiteral("9|Neuf"));
    MyApplication::mainWindow()->messageReceived(QStringLiteral("8|Huit"));
    QTRY_COMPARE_WITH_TIMEOUT(m_asked.size(), 2, 2500);
    QCOMPARE(MyApplication::mainWindow()->pendingNoticeJobs().size(), 0);
    QStringList jobs;
    for (const Asked &asked : m_asked)
        jobs << asked.jobId;
    // Sorting makes the check independent of which window asked first.
    jobs.sort();
    QCOMPARE(jobs, (QStringList{"8", "9"}));
}

void TestPrintHandover::secondHandoverTakesTheNotices()
{
    MainWindow *main = MyApplication::mainWindow();
    // Two handovers of the same job 10 open two windows. The second is whichever listed window is
    // not the first.
    main->messageReceived(QStringLiteral("10|Premier"));
    QPointer<SendFaxWindow> first = jobWindow(QStringLiteral("10"));
    main->messageReceived(QStringLiteral("10|Second"));
    QPointer<SendFaxWindow> second;
    for (SendFaxWindow *window : sendWindows())
        if (window != first)
            second = window;
    QVERIFY(first && second && first != second);
    // The first window going must not take the second one's entry with it.
    first->close();
    // This waits for deletion and not only for closing, because the QPointer turns null only once
    // the object is destroyed.
    QTRY_VERIFY(!first);
    QVERIFY(sendNotice(oversizeNotice("10")));
    QTRY_COMPARE_WITH_TIMEOUT(m_asked.size(), 1, 2500);
    QCOMPARE(m_asked.first().window, QPointer<QWidget>(second.data()));
}

void TestPrintHandover::noticeWithoutItsFieldsIsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("connection closed without a byte") << QByteArray();
    // The explicit length of 5 keeps the closing NUL, which the C-string constructor alone would
    // stop at.
    QTest::newRow("two fields only") << QByteArray("11|2\0", 5);
    QTest::newRow("empty job id") << QByteArray("|2|1\0", 5);
}

void TestPrintHandover::noticeWithoutItsFieldsIsDropped()
{
    QFETCH(QByteArray, bytes);
    CategoryLog log("plimsa.handover");
    // A window for job 11 is already open, so no box shows the notice was dropped even though its
    // window was there.
    MyApplication::mainWindow()->messageReceived(QStringLiteral("11|Onze"));
    QPointer<SendFaxWindow> window = jobWindow(QStringLiteral("11"));
    QVERIFY(sendNotice(bytes));
    // Each bad input must give exactly one drop line in the log.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("job notice dropped")), 1, 10000);
    QVERIFY(m_asked.isEmpty());
    QVERIFY(window);
    // The socket still takes the next, complete notice.
    QVERIFY(sendNotice(oversizeNotice("11")));
    QTRY_COMPARE_WITH_TIMEOUT(m_asked.size(), 1, 2500);
    QCOMPARE(m_asked.first().window, QPointer<QWidget>(window.data()));
}

// Its handover was lost: the notice is not retried for ever, while another one that gets its
// window in time still reaches it.
void TestPrintHandover::noticeWhoseWindowNeverOpensIsDropped()
{
    MainWindow *main = MyApplication::mainWindow();
    // Pending notices live only 1.5 s here, so job 12's notice, which never gets its window, runs
    // out well within the 15 s wait below.
    MainWindow::setPendingNoticeLifetime(1500);
    // The PostScript the back end stored for the job whose window never opens.
    const QString leftJob = SendFaxWindow::printJobFile(QDir::homePath(), QStringLiteral("12"));
    QFile stored(leftJob);
    QVERIFY(stored.open(QIODevice::WriteOnly));
    QVERIFY(stored.write("%!PS\nshowpage\n") > 0);
    stored.close();
    QVERIFY(sendNotice(oversizeNotice("12")));
    // The notice is read asynchronously; at this point only job 12 waits.
    QTRY_COMPARE(main->pendingNoticeJobs(), QStringList(QStringLiteral("12")));
    QVERIFY(sendNotice(oversizeNotice("13")));
    QTRY_COMPARE(main->pendingNoticeJobs().size(), 2);
    // Only job 13 gets its handover, and its box must come while job 12 is still waiting.
    main->messageReceived(QStringLiteral("13|Treize"));
    QTRY_COMPARE_WITH_TIMEOUT(m_asked.size(), 1, 2500);
    QCOMPARE(m_asked.first().jobId, QStringLiteral("13"));
    // Once job 12's lifetime has passed, the list empties. The next line checks that the job's
    // stored PostScript went with it.
    QTRY_VERIFY_WITH_TIMEOUT(main->pendingNoticeJobs().isEmpty(), 15000);
    QVERIFY(!QFileInfo::exists(leftJob));
    MainWindow::setPendingNoticeLifetime(0);
}

int main(int argc, char **argv)
{
    // The application object must exist before the test object, since every case reaches the main
    // window through MyApplication.
    MyApplication app(programNameOnly(), argv, false);
    TestPrintHandover test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printhandover.moc"
