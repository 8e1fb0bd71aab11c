// Ending the client while the first mirror of a large folder puts its rows in: the
// insertion lets events run between rows, and a quit or SIGTERM handled there deletes the
// window and the model under it. Each case runs the client in a child process of this
// test (a fresh home, so a cold cache) against a real Dovecot holding 10,000 faxes.
#include "ClientSettings.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "MailboxModel.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "ProgramNameOnly.h"
#include "TestCertificates.h"
#include "TrustStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr int faxCount = 10000;
const char *const endedMidway = "ended while rows went in";

// The child: the client as main() runs it, ended once the received tab holds some blocks
// of rows but not all.
int runClient(char **argv, const QString &how)
{
    TrustStore::addExtraCaCertificates();
    MyApplication app(programNameOnly(), argv, false);
    MainWindow::setSenderFax(QString::fromLatin1(DovecotServer::defaultUser));
    MainWindow::setPassword(ClientSettings::encodePassword(QString::fromLatin1(DovecotServer::defaultPassword)));
    auto *model = MyApplication::mainWindow()->findChild<MailboxModel *>();
    bool ended = false;
    QObject::connect(model, &MailboxModel::countChanged, model, [&, model](uint idMbox) {
        const QModelIndex inbox = model->mailboxIndex(idMbox);
        const int mails = model->rowCount(inbox) - 3;
        if (ended || idMbox != 1 || mails < 500 || mails >= faxCount)
            return;
        ended = true;
        std::fprintf(stderr, "%s\n", endedMidway);
        if (how == QLatin1String("quit"))
            MyApplication::mainWindow()->quit();
        else
            std::raise(SIGTERM);
    });
    app.installFrenchFallback();
    return app.exec();
}

}

class TestQuitMirror : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endDuringFirstMirror_data();
    void endDuringFirstMirror();

private:
    DovecotServer m_server;
};

void TestQuitMirror::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.pointClientHere();
    QList<QByteArray> faxes;
    faxes.reserve(faxCount);
    for (int i = 0; i < faxCount; ++i)
        faxes << FaxMailSample::make(FaxMailSample::Received, i).toMail();
    QCOMPARE(m_server.appendMails(QStringLiteral("INBOX"), faxes).size(), faxCount);
}

void TestQuitMirror::endDuringFirstMirror_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("quit from the menu with the window shown") << "quit";
    QTest::newRow("SIGTERM") << "sigterm";
}

void TestQuitMirror::endDuringFirstMirror()
{
    QFETCH(QString, how);
    QTemporaryDir world;
    for (const char *folder : {"home", "config", "runtime"})
        QVERIFY(QDir(world.path()).mkpath(QString::fromLatin1(folder)));
    QFile::setPermissions(world.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), world.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), world.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), world.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PLIMSA_EXTRA_CA_CERTS"), TestCertificates::instance().caCertPath());

    QProcess client;
    client.setProcessEnvironment(env);
    client.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client"), how});
    QVERIFY(client.waitForStarted());
    QVERIFY2(client.waitForFinished(120000), "the client did not end");
    const QByteArray errors = client.readAllStandardError();
    QVERIFY2(errors.contains(endedMidway), errors.constData());
    QVERIFY2(client.exitStatus() == QProcess::NormalExit, errors.constData());
    QCOMPARE(client.exitCode(), 0);
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--client") == 0)
        return runClient(argv, QString::fromLatin1(argv[2]));
    QCoreApplication app(argc, argv);
    TestQuitMirror test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitmirror.moc"
