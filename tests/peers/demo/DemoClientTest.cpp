// The client's own account check and status check against a running demo provider: what a
// newcomer's client meets when it runs on the demo (KDSoap's parsing of the SOAP answer, the
// status reader, verified TLS through PLIMSA_EXTRA_CA_CERTS), and the demo's address book.
#include "AccountCheck.h"
#include "FaxStatusClient.h"
#include "MyApplication.h"
#include "PhonebookColumn.h"
#include "TrustStore.h"
#include "WinContactsModel.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs against one demo provider that is started in initTestCase and stopped in cleanupTestCase.
// Its state lives in m_dir, and its credentials come from the environment file that the demo
// writes there.
class DemoClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void accountCheck_data();
    void accountCheck();
    void statusCheckCoversEveryQueuedJob();
    void phoneBookHoldsTheDemoContactsOnly();

private:
    bool demo(const QString &command);
    QTemporaryDir m_dir;
    QString m_number;
    QString m_password;
};

// Runs tools/demo-provider under PLIMSA_SOURCE_DIR with the command and the state folder inside
// m_dir. Its output is forwarded to the test's own. The result is true only after a normal exit
// with code 0 within 60 s.
bool DemoClientTest::demo(const QString &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(qEnvironmentVariable("PLIMSA_SOURCE_DIR") + QStringLiteral("/tools/demo-provider"),
                  {command, m_dir.filePath(QStringLiteral("state"))});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// The client takes the demo's environment as a shell would after sourcing <state>/env.
void DemoClientTest::initTestCase()
{
    // QSignalSpy can store these signal arguments only once their types are registered.
    qRegisterMetaType<AccountCheck::Outcome>();
    qRegisterMetaType<StatusJobs>();
    QVERIFY(m_dir.isValid());
    QVERIFY(demo(QStringLiteral("start")));
    QFile env(m_dir.filePath(QStringLiteral("state/env")));
    QVERIFY(env.open(QIODevice::ReadOnly));
    // Only "export NAME=value" lines count; blank and other lines are skipped. The 7 is the length
    // of "export ", so "export A=b" sets A to "b".
    while (!env.atEnd()) {
        const QByteArray line = env.readLine().trimmed();
        if (!line.startsWith("export "))
            continue;
        const int equals = line.indexOf('=');
        // The values are plain words (hosts, ports, paths without blanks, hex passwords).
        qputenv(line.mid(7, equals - 7).constData(), line.mid(equals + 1));
    }
    m_number = qEnvironmentVariable("PLIMSA_DEMO_NUMBER");
    m_password = qEnvironmentVariable("PLIMSA_DEMO_PASSWORD");
    // Both values must come from the env file; the account tests below rely on them.
    QVERIFY(!m_number.isEmpty() && !m_password.isEmpty());
    // Runs after the env file is applied, so the variables the demo exported are already in the
    // environment.
    QCOMPARE(TrustStore::addExtraCaCertificates(), 1);
}

void DemoClientTest::cleanupTestCase()
{
    // Uses the same state folder as the start command, so it stops the instance this test started.
    QVERIFY(demo(QStringLiteral("stop")));
}

// The demo's own contact files, never the user's address-book service.
void DemoClientTest::phoneBookHoldsTheDemoContactsOnly()
{
    // The caller owns the returned model; the unique_ptr deletes it at the end of the test.
    const std::unique_ptr<PhonebookModel> model(MyApplication::createPhonebookModel());
    const auto *folder = qobject_cast<WinContactsModel *>(model.get());
    QVERIFY(folder);
    // The expected folder lies inside the demo's state. A model reading any other location fails
    // here before the row checks.
    QCOMPARE(folder->contactsFolder(), m_dir.filePath(QStringLiteral("state/home/.contacts")));
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->index(0, PhonebookColumn::Id).data().toString(), QStringLiteral("demo/dupont.vcf"));
    QCOMPARE(model->index(0, PhonebookColumn::DisplayName).data().toString(), QStringLiteral("Jean-Pierre Dupont"));
    QCOMPARE(model->index(0, PhonebookColumn::BusinessFax).data().toString(), QStringLiteral("+33 1 23 45 67 89"));
}

void DemoClientTest::accountCheck_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("aliasCount");
    // The outcome is stored as an int and cast back in accountCheck; the right password must also
    // bring back exactly 2 aliases.
    QTest::newRow("demo account: accepted with its two aliases") << true << int(AccountCheck::LoginAccepted) << 2;
    QTest::newRow("wrong password: refused") << false << int(AccountCheck::WrongCredentials) << 0;
}

void DemoClientTest::accountCheck()
{
    QFETCH(bool, rightPassword);
    QFETCH(int, outcome);
    QFETCH(int, aliasCount);
    AccountCheck check;
    // The spy waits 5 s longer than the client's own 15 s time-out.
    check.setTimeout(15000);
    QSignalSpy finished(&check, &AccountCheck::finished);
    // Appending one character gives a password that differs from the demo's.
    check.start(m_number, rightPassword ? m_password : m_password + QLatin1Char('x'));
    QVERIFY(finished.wait(20000));
    // The first signal argument is the outcome and the second is the alias list.
    QCOMPARE(finished.first().at(0).value<AccountCheck::Outcome>(), AccountCheck::Outcome(outcome));
    QCOMPARE(finished.first().at(1).toStringList().size(), aliasCount);
}

void DemoClientTest::statusCheckCoversEveryQueuedJob()
{
    QFile jobsFile(m_dir.filePath(QStringLiteral("state/jobs.json")));
    QVERIFY(jobsFile.open(QIODevice::ReadOnly));
    // The job ids are the top-level keys of the demo's jobs.json, so the check asks about exactly
    // the jobs the demo has queued.
    const QStringList jobIds = QJsonDocument::fromJson(jobsFile.readAll()).object().keys();
    QVERIFY(jobIds.size() >= 5);
    FaxStatusClient client;
    client.setTimeout(15000);
    QSignalSpy received(&client, &FaxStatusClient::jobsReceived);
    client.check(m_number, m_password, jobIds);
    QVERIFY(received.wait(20000));
    const StatusJobs jobs = received.first().at(0).value<StatusJobs>();
    // Every job asked about must come back, and no others.
    QCOMPARE(jobs.size(), jobIds.size());
    QSet<int> codes;
    for (const QString &id : jobIds) {
        QVERIFY2(jobs.contains(id), qPrintable(id));
        codes.insert(jobs.value(id).value(QStringLiteral("returnCode")).toInt());
        // Each job's return code must have its own text rather than the generic unknown-status
        // text.
        QVERIFY(!FaxStatusClient::statusText(jobs.value(id), false, QString()).startsWith(QLatin1String("Statut inconnu")));
    }
    // The codes are a set, so several jobs may share a code, but together they must cover exactly
    // these five.
    QCOMPARE(codes, QSet<int>({100, 101, 102, 267, 281}));
}

QTEST_GUILESS_MAIN(DemoClientTest)
#include "DemoClientTest.moc"
