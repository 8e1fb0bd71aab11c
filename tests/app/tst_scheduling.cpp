// Which worker carries out which request, and when: the main window's queues observed
// through the workers. A peer that accepts connections and never answers keeps a worker
// busy on its request for as long as a case needs; released, it refuses connections, so
// every request then fails at once (as with no server) and the scheduling goes on.
#include "ClientSettings.h"
#include "FolderTab.h"
#include "ImapThread.h"
#include "MailColumn.h"
#include "MailboxModel.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "ProgramNameOnly.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <mutex>

namespace {

using Callback = QHash<QString, QVariant>;

class StalledPeer
{
public:
    StalledPeer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_held << socket;
        });
    }
    ~StalledPeer() { release(); }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    int connections() const { return m_held.size(); }
    quint16 port() const { return m_server.serverPort(); }
    void release()
    {
        m_server.close();
        for (QTcpSocket *socket : qAsConst(m_held)) {
            socket->abort();
            delete socket;
        }
        m_held.clear();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held;
};

// A request as a worker answered it.
struct Answer
{
    int worker;
    ImapThread::MethodName method;
    uint idMbox;
    bool thread1;
};

}

class TestScheduling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void userActionsTakeTheFreeConnection();
    void inQueueReadByAnIdleWorker0();
    void inQueueMovesToWorker1WhileWorker0PollsAnotherFolder();
    void inQueueReadAgainWhileWorker0ReadsIt();
    void refreshDuringAPollWaitsForItsEnd();
    void queuedUserActionsSurviveARefresh();
    void noAccountTriesNoLogin();

private:
    MainWindow *window() const { return MyApplication::mainWindow(); }
    ImapThread *worker(int i) const
    {
        return window()->findChild<ImapThread *>(QStringLiteral("imapWorker%1").arg(i));
    }
    // Everything handled, nothing queued, the window waiting for its next poll.
    void settle();
    FolderTab *receivedTab() const
    {
        return qobject_cast<FolderTab *>(window()->findChild<QTabWidget *>()->widget(0));
    }
    // The received fax of that UID, put into the model when it lacks it.
    QModelIndex receivedRow(uint uid) const;
    void stall();
    // What each worker answered since the case began, as "method:idMbox" items.
    QStringList answered(int worker, ImapThread::MethodName method) const;

    std::unique_ptr<StalledPeer> m_peer;
    mutable std::mutex m_answersLock;
    QList<Answer> m_answers;
};

QModelIndex TestScheduling::receivedRow(uint uid) const
{
    auto *model = window()->findChild<MailboxModel *>();
    const QModelIndex inbox = model->mailboxIndex(1);
    for (int r = 0; r < model->rowCount(inbox); ++r)
        if (model->index(r, MailColumn::Uid, inbox).data().toUInt() == uid)
            return model->index(r, MailColumn::Uid, inbox);
    model->insertMails({{uid, {{QStringLiteral("flags"), 0}, {QStringLiteral("date"), QDateTime::currentDateTimeUtc()}}}},
                       1, -1);
    return receivedRow(uid);
}

void TestScheduling::initTestCase()
{
    // Without an account no worker logs in anywhere, and nothing would keep a worker busy.
    MainWindow::setSenderFax(QStringLiteral("0033123456789"));
    MainWindow::setPassword(ClientSettings::encodePassword(QStringLiteral("secret")));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(worker(i));
        // Noted in the worker's thread as it answers, so before the window handles the answer.
        connect(
            worker(i), &ImapThread::requestDone, this,
            [this, i](const QVariant &, ImapThread::MethodName method, const Callback &callback) {
                const std::lock_guard<std::mutex> lock(m_answersLock);
                m_answers << Answer{i, method, callback.value(QStringLiteral("idMbox")).toUInt(),
                                    callback.value(QStringLiteral("thread1")).toBool()};
            },
            Qt::DirectConnection);
    }
}

void TestScheduling::init()
{
    settle();
    const std::lock_guard<std::mutex> lock(m_answersLock);
    m_answers.clear();
    m_peer = std::make_unique<StalledPeer>();
    QVERIFY(m_peer->listen());
}

void TestScheduling::cleanup()
{
    m_peer.reset();
    qunsetenv("PLIMSA_IMAP_PORT");
    settle();
}

void TestScheduling::settle()
{
    // A poll's last request reads the failed folder on worker 0. The recorder may note that
    // answer only after the window has handled it: it is waited for, or it would count for
    // the case that follows.
    const int lastFolderReads = answered(0, ImapThread::FetchFlags).count(QStringLiteral("4"));
    QSignalSpy polled(window(), &MainWindow::pollFinished);
    window()->pollNow();
    QVERIFY(polled.wait(10000));
    QTRY_COMPARE(answered(0, ImapThread::FetchFlags).count(QStringLiteral("4")), lastFolderReads + 1);
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY(worker(i)->isIdle());
}

void TestScheduling::stall()
{
    qputenv("PLIMSA_IMAP_PORT", QByteArray::number(m_peer->port()));
}

QStringList TestScheduling::answered(int worker, ImapThread::MethodName method) const
{
    QStringList items;
    const std::lock_guard<std::mutex> lock(m_answersLock);
    for (const Answer &answer : m_answers)
        if (answer.worker == worker && answer.method == method)
            items << QString::number(answer.idMbox) + (answer.thread1 ? QStringLiteral("+thread1") : QString());
    return items;
}

void TestScheduling::userActionsTakeTheFreeConnection()
{
    auto *model = window()->findChild<MailboxModel *>();
    QVERIFY(model);
    model->insertMails({{77, {{QStringLiteral("flags"), 0}, {QStringLiteral("date"), QDateTime::currentDateTimeUtc()}}}},
                       1, -1);
    QModelIndex row = receivedRow(77);
    QVERIFY(row.isValid());
    auto *received = receivedTab();

    // While worker 0 runs the poll, the mark goes out over worker 2's connection.
    stall();
    window()->pollNow();
    QTRY_VERIFY(!worker(0)->isIdle());
    emit received->itemClicked(row);
    QTRY_VERIFY(!worker(2)->isIdle());
    QCOMPARE(worker(2)->methodName(), ImapThread::SetSeen);
    QCOMPARE(worker(0)->methodName(), ImapThread::PollFolders);

    // Worker 2 stops once it has nothing left; with worker 0 free, it takes the next mark.
    QSignalSpy polled(window(), &MainWindow::pollFinished);
    m_peer->release();
    QVERIFY(polled.wait(10000));
    QTRY_VERIFY(!worker(2)->isRunning());
    emit received->itemClicked(row);
    QTRY_COMPARE(answered(0, ImapThread::SetUnseen).size(), 1);
    QCOMPARE(answered(2, ImapThread::SetSeen).size(), 1);
    QCOMPARE(answered(2, ImapThread::SetUnseen).size(), 0);
    model->removeMail(row);
}

void TestScheduling::inQueueReadByAnIdleWorker0()
{
    stall();
    window()->refreshInQueue();
    QTRY_VERIFY(!worker(0)->isIdle());
    QCOMPARE(worker(0)->methodName(), ImapThread::FetchFlags);
    QCOMPARE(worker(0)->callback(), (Callback{{QStringLiteral("idMbox"), 2}}));
    m_peer->release();
    QTRY_COMPARE(answered(0, ImapThread::FetchFlags), QStringList{QStringLiteral("2")});
    QVERIFY(answered(1, ImapThread::FetchFlags).isEmpty());
}

void TestScheduling::inQueueMovesToWorker1WhileWorker0PollsAnotherFolder()
{
    stall();
    window()->pollNow();
    QTRY_VERIFY(!worker(0)->isIdle());
    window()->refreshInQueue();
    QTRY_VERIFY(!worker(1)->isIdle());
    QCOMPARE(worker(1)->callback().value(QStringLiteral("thread1")).toBool(), true);
    // Worker 1 is busy now: a second re-read queues behind it.
    window()->refreshInQueue();

    QSignalSpy polled(window(), &MainWindow::pollFinished);
    m_peer->release();
    QVERIFY(polled.wait(10000));
    // Worker 1 read the in-queue folder without waiting for the poll, which was handed over
    // whole and read it too.
    QTRY_COMPARE(answered(0, ImapThread::FetchFlags),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    QTRY_COMPARE(answered(1, ImapThread::FetchFlags), (QStringList{QStringLiteral("2+thread1"), QStringLiteral("2+thread1")}));
    QTRY_VERIFY(!worker(1)->isRunning());
}

void TestScheduling::inQueueReadAgainWhileWorker0ReadsIt()
{
    stall();
    window()->refreshInQueue();
    QTRY_VERIFY(!worker(0)->isIdle());
    window()->refreshInQueue();
    m_peer->release();
    QTRY_COMPARE(answered(0, ImapThread::FetchFlags).size(), 2);
    QCOMPARE(answered(0, ImapThread::FetchFlags), (QStringList{QStringLiteral("2"), QStringLiteral("2")}));
    QVERIFY(answered(1, ImapThread::FetchFlags).isEmpty());
}

void TestScheduling::refreshDuringAPollWaitsForItsEnd()
{
    stall();
    window()->pollNow();
    QTRY_VERIFY(!worker(0)->isIdle());
    window()->refresh();
    window()->refresh();
    QSignalSpy polled(window(), &MainWindow::pollFinished);
    m_peer->release();
    // The running poll ends, then the logouts go out once and a new poll follows.
    QVERIFY(polled.wait(10000));
    QTRY_COMPARE(answered(0, ImapThread::FetchFlags).size(), 8);
    QCOMPARE(answered(0, ImapThread::Logout).size(), 4);
    QCOMPARE(polled.size(), 1);
}

void TestScheduling::queuedUserActionsSurviveARefresh()
{
    const QModelIndex row = receivedRow(78);
    QVERIFY(row.isValid());
    QModelIndex clicked = row;
    stall();
    // Between two polls: the first mark holds worker 0, the second worker 2, the third waits
    // in queue 2 when the refresh comes.
    emit receivedTab()->itemClicked(clicked);
    QTRY_VERIFY(!worker(0)->isIdle());
    emit receivedTab()->itemClicked(clicked);
    QTRY_VERIFY(!worker(2)->isIdle());
    emit receivedTab()->itemClicked(clicked);
    window()->refresh();
    // A second refresh while the logouts are under way adds nothing.
    window()->refresh();

    QSignalSpy polled(window(), &MainWindow::pollFinished);
    m_peer->release();
    QVERIFY(polled.wait(10000));
    QTRY_COMPARE(answered(2, ImapThread::SetSeen).size(), 1);
    QCOMPARE(answered(0, ImapThread::SetSeen).size(), 1);
    QCOMPARE(answered(2, ImapThread::SetUnseen).size(), 1);
    QTest::qWait(300);
    QCOMPARE(answered(0, ImapThread::Logout).size(), 4);
    QCOMPARE(answered(0, ImapThread::FetchFlags).size(), 4);
    QCOMPARE(polled.size(), 1);
    window()->findChild<MailboxModel *>()->removeMail(row);
}

void TestScheduling::noAccountTriesNoLogin()
{
    MainWindow::setSenderFax(QString());
    stall();
    QSignalSpy polled(window(), &MainWindow::pollFinished);
    window()->pollNow();
    QCOMPARE(polled.size(), 1);
    QTest::qWait(300);
    QCOMPARE(m_peer->connections(), 0);
    for (int i = 0; i < 3; ++i)
        QVERIFY(worker(i)->isIdle());
    QVERIFY(answered(0, ImapThread::FetchFlags).isEmpty());
    MainWindow::setSenderFax(QStringLiteral("0033123456789"));
}

int main(int argc, char **argv)
{
    MyApplication app(programNameOnly(), argv, false);
    TestScheduling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scheduling.moc"
