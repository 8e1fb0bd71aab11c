// A cache file that SQLite cannot open or check is moved aside at start and rebuilt from
// the server; the user is told once. Each case starts the client in a child process of
// this test with a home of its own, against a real Dovecot.
#include "ClientSettings.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "ProgramNameOnly.h"
#include "TestCertificates.h"
#include "TrustStore.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr int faxCount = 300;
const char *const statusPrefix = "status bar: ";

int runClient(char **argv)
{
    TrustStore::addExtraCaCertificates();
    MyApplication app(programNameOnly(), argv, false);
    MainWindow::setSenderFax(QString::fromLatin1(DovecotServer::defaultUser));
    MainWindow::setPassword(ClientSettings::encodePassword(QString::fromLatin1(DovecotServer::defaultPassword)));
    std::fprintf(stderr, "%s%s\n", statusPrefix,
                 qPrintable(MyApplication::mainWindow()->statusBar()->currentMessage()));
    return app.exec();
}

// Mails of the received folder in a cache file; -1 when it cannot be read.
int cachedMails(const QString &file)
{
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT count(*) FROM mails WHERE idMbox=1")) && query.next())
            count = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return count;
}

QByteArray digest(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

}

class TestCacheRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedCacheIsRebuilt_data();
    void damagedCacheIsRebuilt();

private:
    // Runs the client in that home until its cache holds every received fax, then ends it
    // as the desktop would; gives what it wrote on standard error.
    QByteArray mirror(const QString &home);

    DovecotServer m_server;
    QTemporaryDir m_dir;
    QString m_soundCache;
};

void TestCacheRecovery::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.pointClientHere();
    QList<QByteArray> faxes;
    for (int i = 0; i < faxCount; ++i)
        faxes << FaxMailSample::make(FaxMailSample::Received, i).toMail();
    QCOMPARE(m_server.appendMails(QStringLiteral("INBOX"), faxes).size(), faxCount);
    // A cache as a client leaves it, for the cases to damage.
    const QString home = m_dir.filePath(QStringLiteral("first"));
    QVERIFY(QDir().mkpath(home));
    mirror(home);
    m_soundCache = home + QStringLiteral("/.plimsa.db");
    QCOMPARE(cachedMails(m_soundCache), faxCount);
}

QByteArray TestCacheRecovery::mirror(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.runtime"));
    QDir().mkpath(home + QStringLiteral("/.runtime"));
    QFile::setPermissions(home + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("PLIMSA_EXTRA_CA_CERTS"), TestCertificates::instance().caCertPath());
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client")});
    if (!client.waitForStarted())
        return QByteArray();
    QElapsedTimer timer;
    timer.start();
    // The window is up (the cache is open) before the rows are counted.
    QByteArray errors;
    while (!errors.contains(statusPrefix) && timer.elapsed() < 30000) {
        client.waitForReadyRead(200);
        errors += client.readAllStandardError();
    }
    while (cachedMails(home + QStringLiteral("/.plimsa.db")) != faxCount && timer.elapsed() < 60000)
        client.waitForFinished(200);
    client.terminate();
    client.waitForFinished(20000);
    return errors + client.readAllStandardError();
}

void TestCacheRecovery::damagedCacheIsRebuilt_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("no cache yet: made private") << "absent" << false;
    QTest::newRow("sound cache kept, made private") << "none" << false;
    QTest::newRow("header overwritten") << "header" << true;
    QTest::newRow("file cut in half") << "half" << true;
}

void TestCacheRecovery::damagedCacheIsRebuilt()
{
    QFETCH(QString, damage);
    QFETCH(bool, rebuilt);
    const QString home = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(home));
    const QString cache = home + QStringLiteral("/.plimsa.db");
    if (damage != QLatin1String("absent")) {
        QVERIFY(QFile::copy(m_soundCache, cache));
        QVERIFY(QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                 | QFileDevice::ReadOther));
        QFile file(cache);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("header"))
            file.write(QByteArray(100, 'x'));
        else if (damage == QLatin1String("half"))
            QVERIFY(file.resize(file.size() / 2));
    }
    const QByteArray before = digest(cache);

    const QByteArray errors = mirror(home);
    QCOMPARE(cachedMails(cache), faxCount);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(cache).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));

    const QString damaged = cache + QStringLiteral(".damaged");
    // The client runs in English here (no "lang", a C locale).
    const QByteArray notice = "The local fax cache was damaged: it is being rebuilt from the server.";
    QCOMPARE(QFile::exists(damaged), rebuilt);
    QCOMPARE(errors.contains(QByteArray(statusPrefix) + notice), rebuilt);
    QCOMPARE(errors.count(QByteArray("kept as ") + damaged.toUtf8()), rebuilt ? 1 : 0);
    if (rebuilt)
        QCOMPARE(digest(damaged), before);
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--client") == 0)
        return runClient(argv);
    QCoreApplication app(argc, argv);
    TestCacheRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cacherecovery.moc"
