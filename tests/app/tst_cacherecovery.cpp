// A cache file that SQLite cannot open or check, or anything else in its place, is moved
// aside at start and rebuilt from the server; the user is told once. Each case starts the
// client in a child process of this test with a home of its own, against a real Dovecot.
#include "ClientSettings.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "ProgramNameOnly.h"
#include "Prompt.h"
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
#include <unistd.h>

namespace {

constexpr int faxCount = 300;
const char *const statusPrefix = "status bar: ";
const char *const boxPrefix = "box: ";

int runClient(char **argv)
{
    TrustStore::addExtraCaCertificates();
    // Each box is told on standard error, then shown for real: the test answers it or not.
    Prompt::setHandler([](QWidget *parent, const Prompt::Box &box) {
        std::fprintf(stderr, "%s%s\n", boxPrefix, qPrintable(box.text));
        const Prompt::Handler self = Prompt::setHandler({});
        const QMessageBox::StandardButton answer = Prompt::show(parent, box);
        Prompt::setHandler(self);
        return answer;
    });
    MyApplication app(programNameOnly(), argv, false);
    MainWindow::setSenderFax(QString::fromLatin1(DovecotServer::defaultUser));
    MainWindow::setPassword(ClientSettings::encodePassword(QString::fromLatin1(DovecotServer::defaultPassword)));
    if (MainWindow *window = MyApplication::mainWindow())
        std::fprintf(stderr, "%s%s\n", statusPrefix, qPrintable(window->statusBar()->currentMessage()));
    return app.exec();
}

// Mails of the received folder in a cache file; -1 when it cannot be read or is no file.
int cachedMails(const QString &file)
{
    int count = -1;
    struct stat info;
    if (::lstat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return count;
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

// What stands at a path, told apart without opening it (a pipe would block): the digest of
// a file's bytes, the entries of a folder, a pipe, or a link and its target.
QByteArray contentAt(const QString &path)
{
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0)
        return "absent";
    if (S_ISLNK(info.st_mode))
        return "link to " + QFile::encodeName(QFile::symLinkTarget(path));
    if (S_ISFIFO(info.st_mode))
        return "pipe";
    if (S_ISDIR(info.st_mode))
        return "folder of " + QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(QLatin1Char(' ')).toUtf8();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                                       : QByteArray("unreadable");
}

QProcessEnvironment clientEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.runtime"));
    QDir().mkpath(home + QStringLiteral("/.runtime"));
    QFile::setPermissions(home + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("PLIMSA_EXTRA_CA_CERTS"), TestCertificates::instance().caCertPath());
    return env;
}

// Reads the child's standard error until it holds `marker` or the child ends.
bool readUntil(QProcess &client, QByteArray *errors, const QByteArray &marker)
{
    QElapsedTimer timer;
    timer.start();
    while (!errors->contains(marker) && client.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        client.waitForReadyRead(200);
        *errors += client.readAllStandardError();
    }
    *errors += client.readAllStandardError();
    return errors->contains(marker);
}

}

class TestCacheRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedCacheIsRebuilt_data();
    void damagedCacheIsRebuilt();
    void boxOfTheStartGivesWayToSigterm();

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
    QProcess client;
    client.setProcessEnvironment(clientEnvironment(home));
    client.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client")});
    if (!client.waitForStarted())
        return QByteArray();
    QElapsedTimer timer;
    timer.start();
    // The window is up (the cache is open) before the rows are counted.
    QByteArray errors;
    readUntil(client, &errors, statusPrefix);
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
    QTest::newRow("folder in its place") << "folder" << true;
    QTest::newRow("pipe in its place") << "pipe" << true;
    QTest::newRow("dangling link in its place") << "dangling link" << true;
}

void TestCacheRecovery::damagedCacheIsRebuilt()
{
    QFETCH(QString, damage);
    QFETCH(bool, rebuilt);
    const QString home = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(home));
    const QString cache = home + QStringLiteral("/.plimsa.db");
    if (damage == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(cache));
        QVERIFY(QFile(cache + QStringLiteral("/inside")).open(QIODevice::WriteOnly));
    } else if (damage == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(cache).constData(), 0600), 0);
    } else if (damage == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(home + QStringLiteral("/gone/.plimsa.db"), cache));
    } else if (damage != QLatin1String("absent")) {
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
    const QByteArray before = contentAt(cache);

    const QByteArray errors = mirror(home);
    QCOMPARE(cachedMails(cache), faxCount);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(cache).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));

    const QString damaged = cache + QStringLiteral(".damaged");
    // The client runs in English here (no "lang", a C locale).
    const QByteArray notice = "The local fax cache was damaged: it is being rebuilt from the server (the old one is kept as "
        + damaged.toUtf8() + ").";
    QCOMPARE(contentAt(damaged) != "absent", rebuilt);
    QCOMPARE(errors.contains(QByteArray(statusPrefix) + notice), rebuilt);
    QCOMPARE(errors.count(QByteArray("was damaged; it is kept as ") + damaged.toUtf8()), rebuilt ? 1 : 0);
    QVERIFY2(!errors.contains(boxPrefix), errors.constData());
    if (rebuilt)
        QCOMPARE(contentAt(damaged), before);
}

// A cache that cannot even be moved aside (an earlier damaged one, a folder, is in the way)
// gets a box that names it; SIGTERM while that box is up ends the client all the same.
void TestCacheRecovery::boxOfTheStartGivesWayToSigterm()
{
    const QString home = m_dir.filePath(QStringLiteral("blocked"));
    const QString cache = home + QStringLiteral("/.plimsa.db");
    QVERIFY(QDir().mkpath(cache));
    QVERIFY(QDir().mkpath(cache + QStringLiteral(".damaged/earlier")));
    QProcessEnvironment env = clientEnvironment(home);
    // The box is shown for real, as on a desktop.
    env.remove(QStringLiteral("PLIMSA_PROMPT_LOG"));
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client")});
    QVERIFY(client.waitForStarted());
    QByteArray errors;
    QVERIFY2(readUntil(client, &errors, boxPrefix), errors.constData());
    client.terminate();
    QVERIFY2(client.waitForFinished(30000), "the client ignored SIGTERM while its box was up");
    errors += client.readAllStandardError();
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QVERIFY2(errors.contains("The local fax cache " + cache.toUtf8() + " cannot be opened"), errors.constData());
    QVERIFY2(!errors.contains(statusPrefix), "the window came up after the box");
    QCOMPARE(contentAt(cache), QByteArray("folder of "));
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
