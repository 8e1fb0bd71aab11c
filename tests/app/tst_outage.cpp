// A poll that ends without the server's answers (the connection cut in the middle of a
// header fetch, a server fallen silent, or one that cannot be reached) says in the status
// bar that the list may be incomplete, until a poll gets every answer. The main window polls
// a real Dovecot through a relay that brings the outage at a chosen byte of the exchange.
#include "ClientSettings.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "FolderTab.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "Prompt.h"
#include "TcpRelay.h"
#include "TestCertificates.h"

#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(TcpRelay::Fault)

namespace {

constexpr int faxCount = 5000;
// Past the login, the selection and the flags of every mail: inside the header fetch.
constexpr qint64 faultAfterBytes = 600 * 1024;

const char *const outageText = "The connection to the server was interrupted: the list of faxes may be incomplete. "
                               "Retrying in a minute.";

}

class TestOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outageIsToldUntilAWholePoll_data();
    void outageIsToldUntilAWholePoll();

private:
    MainWindow *window() const { return MyApplication::mainWindow(); }
    int inboxRows() const
    {
        return qobject_cast<FolderTab *>(window()->findChild<QTabWidget *>()->widget(0))->rowCount();
    }
    // A refresh: the workers log out, then a poll runs on new connections.
    bool poll();

    DovecotServer m_server;
    std::unique_ptr<TcpRelay> m_relay;
    int m_boxes = 0;
};

bool TestOutage::poll()
{
    QSignalSpy finished(window(), &MainWindow::pollFinished);
    window()->refresh();
    // A silent server is waited out for the client's 30 s limit.
    return finished.wait(120000);
}

void TestOutage::initTestCase()
{
    TestCertificates::instance().trustTestCa();
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QList<QByteArray> faxes;
    for (int i = 0; i < faxCount; ++i)
        faxes << FaxMailSample::make(FaxMailSample::Received, i).toMail();
    QCOMPARE(m_server.appendMails(QStringLiteral("INBOX"), faxes).size(), faxCount);
    m_server.appendMail(QStringLiteral("INBOX.Sent"), FaxMailSample::make(FaxMailSample::Sent, 0).toMail());

    m_relay = std::make_unique<TcpRelay>(m_server.host(), m_server.port());
    const quint16 port = m_relay->start();
    QVERIFY(port != 0);
    m_server.pointClientHere();
    qputenv("PLIMSA_IMAP_PORT", QByteArray::number(port));
    Prompt::setHandler([this](QWidget *, const Prompt::Box &) {
        ++m_boxes;
        return QMessageBox::Ok;
    });
    MainWindow::setSenderFax(m_server.user());
    MainWindow::setPassword(ClientSettings::encodePassword(m_server.password()));

    // A whole poll says nothing.
    QVERIFY(poll());
    QCOMPARE(inboxRows(), faxCount);
    QCOMPARE(window()->statusBar()->currentMessage(), QString());
}

void TestOutage::outageIsToldUntilAWholePoll_data()
{
    QTest::addColumn<TcpRelay::Fault>("fault");
    QTest::addColumn<bool>("midFetch");
    QTest::newRow("connection cut during the header fetch") << TcpRelay::Fault::Cut << true;
    QTest::newRow("server silent during the header fetch") << TcpRelay::Fault::Stall << true;
    QTest::newRow("server cannot be reached") << TcpRelay::Fault::Refuse << false;
}

void TestOutage::outageIsToldUntilAWholePoll()
{
    QFETCH(TcpRelay::Fault, fault);
    QFETCH(bool, midFetch);
    // A renumbered folder is fetched whole again: a long header fetch to break into.
    QVERIFY(m_server.setUidValidity(QStringLiteral("INBOX"), m_server.uidValidity(QStringLiteral("INBOX")) + 1));
    const int faults = m_relay->faultsMet();
    m_relay->setFault(fault, faultAfterBytes);
    QVERIFY(poll());
    m_relay->setFault(TcpRelay::Fault::None);
    QVERIFY2(m_relay->faultsMet() > faults, "the outage never came");
    if (midFetch) {
        // Some rows came in: what a user would take for the whole list.
        QVERIFY2(inboxRows() > 0 && inboxRows() < faxCount, qPrintable(QString::number(inboxRows())));
    }
    QCOMPARE(window()->statusBar()->currentMessage(), QString::fromLatin1(outageText));

    QVERIFY(poll());
    QCOMPARE(inboxRows(), faxCount);
    QCOMPARE(window()->statusBar()->currentMessage(), QString());
    QCOMPARE(m_boxes, 0);
}

int main(int argc, char **argv)
{
    MyApplication app(argc, argv, false);
    TestOutage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outage.moc"
