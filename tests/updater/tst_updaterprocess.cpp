#include "HttpsTestServer.h"
#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QSettings>
#include <QtTest>

#include <unistd.h>

#include <memory>

// The update program as its users meet it: started like the client starts it, against the
// loopback HTTPS peer serving a description and an installer. The installer and the
// uninstaller are scripts that record their arguments and exit with a chosen code, the client
// is a stand-in that records SIGTERM and its restart, the boxes are answered through the
// prompt log, and the package-tool check and the authorisation prompt are pointed at the
// test's own folders.
class TestUpdaterProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void nothingOffered_data();
    void nothingOffered();
    void languages_data();
    void languages();
    void offeredAndDeclined();
    void offeredAndInstalled_data();
    void offeredAndInstalled();
    void wrongDigest_data();
    void wrongDigest();
    void installerFails();
    void fileAlreadyThere();
    void cancelDuringDownload();
    void requestRefused_data();
    void requestRefused();
    void packageTool();
    void proxyFromSettings();
    void secondInstanceEnds();
    void tooFewArguments_data();
    void tooFewArguments();
    void portableAsClientPath();

private:
    struct Run
    {
        int exitCode = -1;
        QStringList prompts;
    };

    QString binDir() const { return qEnvironmentVariable("PLIMSA_BIN_DIR"); }
    QString installDir() const { return m_dir->path() + QStringLiteral("/install"); }
    QString clientPath() const { return installDir() + QStringLiteral("/Fax"); }
    QString callLog() const { return m_dir->path() + QStringLiteral("/calls.log"); }
    QString clientLog() const { return m_dir->path() + QStringLiteral("/client.log"); }
    QString downloadFolder() const;
    QByteArray installerScript(int exitCode) const;
    void serveDescription(const QByteArray &lastBuild, const QByteArray &file, const QByteArray &md5,
                          const QByteArray &extra = QByteArray());
    QProcessEnvironment environment(const QString &answers) const;
    QStringList arguments(const QStringList &options = {}, const QString &descriptionUrl = QString()) const;
    Run run(const QStringList &arguments, const QString &answers = QString(),
            const QProcessEnvironment &extra = QProcessEnvironment());
    std::unique_ptr<QProcess> startClient(bool ignoresTerm = false) const;
    static QStringList lines(const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpsTestServer> m_server;
    QByteArray m_installer;
};

namespace {

QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// A prompt line: "<icon>|<title>|<text>[|<detailed text>]"; icon 1 information, 2 warning, 4 question.
bool hasPrompt(const QStringList &prompts, const QString &start)
{
    for (const QString &line : prompts)
        if (line.startsWith(start))
            return true;
    return false;
}

}

void TestUpdaterProcess::initTestCase()
{
    TestCertificates::instance().trustTestCa();
    QVERIFY(QFileInfo::exists(binDir() + QStringLiteral("/updater")));
}

void TestUpdaterProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(installDir()));
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/noroot")));
    QVERIFY(QFile::copy(binDir() + QStringLiteral("/updater_fakeclient"), clientPath()));
    QFile uninstaller(installDir() + QStringLiteral("/uninstall"));
    QVERIFY(uninstaller.open(QIODevice::WriteOnly));
    uninstaller.write("#!/bin/sh\nprintf 'uninstall %s\\n' \"$*\" >> '" + callLog().toUtf8() + "'\nexit 3\n");
    uninstaller.close();
    uninstaller.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(downloadFolder()).removeRecursively();
    m_server = std::make_unique<HttpsTestServer>();
    QVERIFY(m_server->listen());
    m_installer = installerScript(0);
    m_server->setReply("/files/setup-1.2.0", HttpsTestServer::Reply::ok(m_installer, "application/octet-stream"));
}

QString TestUpdaterProcess::downloadFolder() const
{
    return QDir::tempPath() + QStringLiteral("/plimsa-files-") + QString::number(::getuid());
}

QByteArray TestUpdaterProcess::installerScript(int exitCode) const
{
    return "#!/bin/sh\nprintf 'installer %s\\n' \"$*\" >> '" + callLog().toUtf8() + "'\nexit "
        + QByteArray::number(exitCode) + "\n";
}

void TestUpdaterProcess::serveDescription(const QByteArray &lastBuild, const QByteArray &file, const QByteArray &md5,
                                          const QByteArray &extra)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n <windows" + extra + ">\n  <default>"
        "<lastBuild>" + lastBuild + "</lastBuild><file>" + file + "</file><md5sum>" + md5 + "</md5sum></default>\n"
        "  <portable><file>" + m_server->url(QStringLiteral("/files/portable-1.2.0")).toEncoded() + "</file></portable>\n"
        " </windows>\n <details>Nouvelle version : envois plus rapides.</details>\n</update>\n";
    m_server->setReply("/update/plimsa.xml", HttpsTestServer::Reply::ok(xml, "text/xml"));
}

QProcessEnvironment TestUpdaterProcess::environment(const QString &answers) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLIMSA_PROMPT_LOG"), m_dir->path() + QStringLiteral("/prompts.log"));
    env.insert(QStringLiteral("PLIMSA_PROMPT_ANSWERS"), answers);
    env.insert(QStringLiteral("PLIMSA_EXTRA_CA_CERTS"), TestCertificates::instance().caCertPath());
    env.insert(QStringLiteral("PLIMSA_PACKAGE_ROOT"), m_dir->path() + QStringLiteral("/noroot"));
    env.insert(QStringLiteral("PLIMSA_AUTH_PROMPT"), m_dir->path() + QStringLiteral("/no-prompt"));
    env.insert(QStringLiteral("FAKE_CLIENT_LOG"), clientLog());
    env.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
    return env;
}

QStringList TestUpdaterProcess::arguments(const QStringList &options, const QString &descriptionUrl) const
{
    const QString url = descriptionUrl.isEmpty() ? m_server->url(QStringLiteral("/update/plimsa.xml")).toString()
                                                 : descriptionUrl;
    return QStringList{QStringLiteral("Plimsa"), QStringLiteral("1.1.3"), url, clientPath()} + options;
}

TestUpdaterProcess::Run TestUpdaterProcess::run(const QStringList &arguments, const QString &answers,
                                                const QProcessEnvironment &extra)
{
    QFile::remove(m_dir->path() + QStringLiteral("/prompts.log"));
    QProcessEnvironment env = environment(answers);
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    QProcess updater;
    updater.setProcessEnvironment(env);
    updater.setProcessChannelMode(QProcess::ForwardedChannels);
    updater.start(binDir() + QStringLiteral("/updater"), arguments);
    Run result;
    if (!updater.waitForStarted(10000))
        return result;
    // The peer answers on this thread's event loop.
    QElapsedTimer clock;
    clock.start();
    while (updater.state() != QProcess::NotRunning && clock.elapsed() < 60000)
        QTest::qWait(20);
    if (updater.state() != QProcess::NotRunning) {
        updater.kill();
        updater.waitForFinished();
        return result;
    }
    result.exitCode = updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -2;
    result.prompts = lines(m_dir->path() + QStringLiteral("/prompts.log"));
    return result;
}

std::unique_ptr<QProcess> TestUpdaterProcess::startClient(bool ignoresTerm) const
{
    auto client = std::make_unique<QProcess>();
    QProcessEnvironment env = environment(QString());
    if (ignoresTerm)
        env.insert(QStringLiteral("FAKE_CLIENT_IGNORE_TERM"), QStringLiteral("1"));
    client->setProcessEnvironment(env);
    client->start(clientPath(), {QStringLiteral("wait")});
    client->waitForStarted(5000);
    QElapsedTimer clock;
    clock.start();
    while (!lines(clientLog()).contains(QStringLiteral("start")) && clock.elapsed() < 5000)
        QTest::qWait(10);
    return client;
}

QStringList TestUpdaterProcess::lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestUpdaterProcess::nothingOffered_data()
{
    QTest::addColumn<QByteArray>("lastBuild");
    QTest::addColumn<QByteArray>("force");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("told");
    QTest::newRow("same version, periodic check") << QByteArray("1.1.3") << QByteArray() << QStringList() << false;
    QTest::newRow("same version, asked by the user") << QByteArray("1.1.3") << QByteArray()
                                                     << QStringList{QStringLiteral("--no-update-notif")} << true;
    QTest::newRow("older version") << QByteArray("1.1.2") << QByteArray() << QStringList{QStringLiteral("--no-update-notif")} << true;
    QTest::newRow("forced, same version") << QByteArray("1.1.3") << QByteArray(" force=\"on\"") << QStringList() << false;
    QTest::newRow("unknown options ignored") << QByteArray("1.1.3") << QByteArray()
                                             << QStringList{QStringLiteral("--other"), QStringLiteral("--no-update-notif")} << true;
}

void TestUpdaterProcess::nothingOffered()
{
    QFETCH(QByteArray, lastBuild);
    QFETCH(QByteArray, force);
    QFETCH(QStringList, options);
    QFETCH(bool, told);
    serveDescription(lastBuild, m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer), force);
    const Run result = run(arguments(options));
    QCOMPARE(result.exitCode, 0);
    if (told)
        QCOMPARE(result.prompts, QStringList{QStringLiteral(
            "1|Plimsa - Aucune mise à jour trouvée|Aucune mise à jour n'est disponible. Plimsa vérifie "
            "périodiquement si des mises à jour sont disponibles.")});
    else
        QCOMPARE(result.prompts, QStringList());
    QCOMPARE(m_server->requestCount(), 1);
    QVERIFY(m_server->requests().at(0).header("user-agent") != "Brenk-updater");
}

void TestUpdaterProcess::languages_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::newRow("German") << "de" << "Plimsa - Keine Aktualisierung gefunden";
    QTest::newRow("regional German falls back to German") << "de_AT" << "Plimsa - Keine Aktualisierung gefunden";
    QTest::newRow("Czech") << "cs" << "Plimsa - Nenalezena žádná aktualizace";
    QTest::newRow("Portuguese") << "pt" << "Plimsa - Nenhuma atualização encontrada";
    QTest::newRow("French keeps the source texts") << "fr" << "Plimsa - Aucune mise à jour trouvée";
    QTest::newRow("no catalogue: English") << "ru" << "Plimsa - No update found";
}

void TestUpdaterProcess::languages()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brenk/Plimsa.conf"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("lang"), lang);
    settings.sync();
    serveDescription("1.1.3", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const Run result = run(arguments({QStringLiteral("--no-update-notif")}));
    settings.remove(QStringLiteral("lang"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 1);
    QCOMPARE(result.prompts.at(0).section(QLatin1Char('|'), 1, 1), title);
}

void TestUpdaterProcess::offeredAndDeclined()
{
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const Run result = run(arguments(), QStringLiteral("No"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 1);
    QCOMPARE(result.prompts.at(0),
             QStringLiteral("4|Plimsa - Mise à jour disponible|Une mise à jour de Plimsa est disponible.<br><br>Vous "
                            "pouvez continuer à utiliser l'application pendant le téléchargement de la mise à jour."
                            "<br><br>Souhaitez vous télécharger cette mise à jour maintenant ?|Nouvelle version : "
                            "envois plus rapides."));
    QCOMPARE(m_server->requestCount(), 1);
    QVERIFY(lines(callLog()).isEmpty());
}

void TestUpdaterProcess::offeredAndInstalled_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("portableSwitch");
    QTest::addColumn<bool>("ignoresTerm");
    QTest::newRow("default package") << QStringList() << "/files/setup-1.2.0" << "/PORTABLE=0" << false;
    QTest::newRow("portable package") << QStringList{QStringLiteral("--portable")} << "/files/portable-1.2.0" << "/PORTABLE=1" << false;
    QTest::newRow("client ignores SIGTERM: killed after 5 s") << QStringList() << "/files/setup-1.2.0" << "/PORTABLE=0" << true;
}

void TestUpdaterProcess::offeredAndInstalled()
{
    QFETCH(QStringList, options);
    QFETCH(QString, path);
    QFETCH(QString, portableSwitch);
    QFETCH(bool, ignoresTerm);
    m_server->setReply(path.toUtf8(), HttpsTestServer::Reply::ok(m_installer, "application/octet-stream"));
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    auto client = startClient(ignoresTerm);
    QCOMPARE(client->state(), QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    // A program of the same name elsewhere is not the client.
    const QString otherFolder = m_dir->path() + QStringLiteral("/other");
    QVERIFY(QDir().mkpath(otherFolder));
    QVERIFY(QFile::copy(clientPath(), otherFolder + QStringLiteral("/Fax")));
    QProcess namesake;
    QProcessEnvironment namesakeEnv = environment(QString());
    namesakeEnv.insert(QStringLiteral("FAKE_CLIENT_LOG"), otherFolder + QStringLiteral("/log"));
    namesake.setProcessEnvironment(namesakeEnv);
    namesake.start(otherFolder + QStringLiteral("/Fax"), {QStringLiteral("wait")});
    QVERIFY(namesake.waitForStarted(5000));

    const Run result = run(arguments(options), QStringLiteral("Yes,Yes"));
    QCOMPARE(namesake.state(), QProcess::Running);
    namesake.kill();
    namesake.waitForFinished();
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 2);
    QVERIFY(result.prompts.at(1).startsWith(QStringLiteral("4|Mise à jour de Plimsa|La mise à jour de Plimsa a été téléchargée.")));
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(m_server->requests().at(1).path, path.toUtf8());
    QCOMPARE(m_server->requests().at(1).header("user-agent"), QByteArray("Brenk-updater"));

    QCOMPARE(lines(callLog()), (QStringList{QStringLiteral("uninstall /UPGRADE=1 /S /D=") + installDir(),
                                            QStringLiteral("installer ") + portableSwitch + QStringLiteral(" /S /D=") + installDir()}));
    QTRY_COMPARE(client->state(), QProcess::NotRunning);
    if (ignoresTerm) {
        QCOMPARE(client->exitStatus(), QProcess::CrashExit);
        QVERIFY2(clock.elapsed() >= 5000, "SIGKILL only after the grace time");
        QTRY_COMPARE(lines(clientLog()), (QStringList{QStringLiteral("start"), QStringLiteral("start")}));
    } else {
        QTRY_COMPARE(lines(clientLog()), (QStringList{QStringLiteral("start"), QStringLiteral("term"), QStringLiteral("start")}));
    }
    QVERIFY2(!QFileInfo::exists(downloadFolder() + path.mid(path.lastIndexOf(QLatin1Char('/')))), "installed file deleted");
}

void TestUpdaterProcess::wrongDigest_data()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<bool>("installed");
    QTest::newRow("retried, then installed") << "Yes,Yes,Yes" << true;
    QTest::newRow("not retried: file deleted") << "Yes,No" << false;
}

void TestUpdaterProcess::wrongDigest()
{
    QFETCH(QString, answers);
    QFETCH(bool, installed);
    m_server->queueReply("/files/setup-1.2.0", HttpsTestServer::Reply::ok("damaged", "application/octet-stream"));
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const Run result = run(arguments(), answers);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(hasPrompt(result.prompts, QStringLiteral("2|Plimsa - Erreur|La mise à jour de Plimsa est corrompue.")));
    QCOMPARE(m_server->requestCount(), installed ? 3 : 2);
    QCOMPARE(lines(callLog()).size(), installed ? 2 : 0);
    QVERIFY(!QFileInfo::exists(downloadFolder() + QStringLiteral("/setup-1.2.0")));
}

void TestUpdaterProcess::installerFails()
{
    m_installer = installerScript(7);
    m_server->setReply("/files/setup-1.2.0", HttpsTestServer::Reply::ok(m_installer, "application/octet-stream"));
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 3);
    QVERIFY2(result.prompts.at(2).startsWith(QStringLiteral("2|Plimsa - Erreur|Impossible de réaliser la mise à jour de Plimsa.<br><br>")),
             qPrintable(result.prompts.at(2)));
    QVERIFY2(result.prompts.at(2).contains(QLatin1String("7")), qPrintable(result.prompts.at(2)));
    QCOMPARE(lines(callLog()).size(), 2);
    QVERIFY2(QFileInfo::exists(downloadFolder() + QStringLiteral("/setup-1.2.0")), "the file stays for the next run");
    QVERIFY2(!lines(clientLog()).contains(QStringLiteral("start")), "the client is not started after a failure");
}

void TestUpdaterProcess::fileAlreadyThere()
{
    QVERIFY(QDir().mkpath(downloadFolder()));
    QFile::setPermissions(downloadFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(downloadFolder() + QStringLiteral("/setup-1.2.0"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_installer);
    file.close();
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const Run result = run(arguments(), QStringLiteral("No"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 1);
    QVERIFY(result.prompts.at(0).startsWith(QStringLiteral("4|Mise à jour de Plimsa|La mise à jour de Plimsa a été téléchargée.")));
    QCOMPARE(m_server->requestCount(), 1);
    QVERIFY2(file.exists(), "kept after No");
}

void TestUpdaterProcess::cancelDuringDownload()
{
    const QByteArray big(48 * 1024 * 1024, 'x');
    m_server->setReply("/files/setup-1.2.0", HttpsTestServer::Reply::ok(big, "application/octet-stream"));
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(big));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PLIMSA_UPDATER_CANCEL_AFTER"), QStringLiteral("1"));
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"), extra);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.prompts.size() == 2, qPrintable(result.prompts.join(QLatin1Char(0x0a))));
    QVERIFY2(result.prompts.at(1).startsWith(QStringLiteral("2|Plimsa - Erreur|Impossible de télécharger la mise à jour pour Plimsa.<br><br>")),
             qPrintable(result.prompts.at(1)));
    QVERIFY(lines(callLog()).isEmpty());
    QVERIFY(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestUpdaterProcess::requestRefused_data()
{
    QTest::addColumn<int>("certificate");
    QTest::addColumn<bool>("plainInstallerUrl");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("untrusted certificate") << int(HttpsTestServer::Certificate::Untrusted) << false
                                           << "2|Plimsa - Erreur|Impossible de vérifier l'existence d'une mise à jour pour Plimsa.<br><br>";
    QTest::newRow("certificate for another host") << int(HttpsTestServer::Certificate::WrongHost) << false
                                                  << "2|Plimsa - Erreur|Impossible de vérifier l'existence d'une mise à jour pour Plimsa.<br><br>";
    QTest::newRow("plain-HTTP description URL") << int(HttpsTestServer::Certificate::PlainText) << false
                                                << "2|Plimsa - Erreur|Impossible de vérifier l'existence d'une mise à jour pour Plimsa.<br><br>L'adresse http://";
    QTest::newRow("plain-HTTP installer URL") << int(HttpsTestServer::Certificate::Trusted) << true
                                              << "2|Plimsa - Erreur|Impossible de télécharger la mise à jour pour Plimsa.<br><br>L'adresse http://";
}

void TestUpdaterProcess::requestRefused()
{
    QFETCH(int, certificate);
    QFETCH(bool, plainInstallerUrl);
    QFETCH(QString, prompt);
    m_server = std::make_unique<HttpsTestServer>(HttpsTestServer::Certificate(certificate));
    QVERIFY(m_server->listen());
    QByteArray file = m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded();
    if (plainInstallerUrl)
        file.replace("https://", "http://");
    serveDescription("1.2.0", file, md5Hex(m_installer));
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), plainInstallerUrl ? 2 : 1);
    QVERIFY2(result.prompts.last().startsWith(prompt), qPrintable(result.prompts.last()));
    QCOMPARE(m_server->requestCount(), plainInstallerUrl ? 1 : 0);
    QVERIFY(lines(callLog()).isEmpty());
}

void TestUpdaterProcess::packageTool()
{
    const QString root = m_dir->path() + QStringLiteral("/pkgroot");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/usr/bin")));
    QFile tool(root + QStringLiteral("/usr/bin/apt-get"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.close();
    const QString prompt = m_dir->path() + QStringLiteral("/auth-prompt");
    QFile script(prompt);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf 'prompt %s\\n' \"$*\" >> '" + callLog().toUtf8() + "'\nexit 0\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PLIMSA_PACKAGE_ROOT"), root);
    extra.insert(QStringLiteral("PLIMSA_AUTH_PROMPT"), prompt);
    // With a package tool the portable option does not choose the portable package.
    const Run result = run(arguments({QStringLiteral("--portable")}), QStringLiteral("Yes,Yes"), extra);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 2);
    QCOMPARE(m_server->requests().at(1).path, QByteArray("/files/setup-1.2.0"));
    QCOMPARE(lines(callLog()), QStringList{QStringLiteral("prompt ") + root
                                           + QStringLiteral("/usr/bin/apt-get install --yes --allow-downgrades ")
                                           + downloadFolder() + QStringLiteral("/setup-1.2.0")});
    QTRY_VERIFY(lines(clientLog()).contains(QStringLiteral("start")));
}

void TestUpdaterProcess::proxyFromSettings()
{
    HttpsTestServer proxy(HttpsTestServer::Certificate::PlainText);
    QVERIFY(proxy.listen());
    // Qt never sends loopback destinations through a proxy: the update host here is one that
    // only the proxy would know.
    const QByteArray target = "update.example:443";
    HttpsTestServer::Reply challenge = HttpsTestServer::Reply::withStatus(407);
    challenge.headers << qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"proxy\""));
    proxy.setReply(target, challenge);
    {
        QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brenk/Plimsa.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("proxy/enabled"), true);
        settings.setValue(QStringLiteral("proxy/host"), proxy.host());
        settings.setValue(QStringLiteral("proxy/port"), proxy.port());
        settings.setValue(QStringLiteral("proxy/user"), QStringLiteral("agent"));
        // "sécret" as the client stores it.
        settings.setValue(QStringLiteral("proxy/password"), QString::fromLatin1(QByteArray::fromHex("6627060524091e32316b773d351911767e191178")));
    }
    const Run result = run(arguments({}, QStringLiteral("https://update.example/update/plimsa.xml")));
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brenk/Plimsa.conf"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 1);
    QVERIFY(proxy.requestCount() >= 1);
    QCOMPARE(proxy.requests().at(0).method, QByteArray("CONNECT"));
    QCOMPARE(proxy.requests().at(0).target, target);
    QByteArray credentials;
    for (const HttpsTestServer::Request &request : proxy.requests())
        if (!request.header("proxy-authorization").isEmpty())
            credentials = request.header("proxy-authorization");
    // Qt sends Basic credentials in Latin-1.
    QCOMPARE(credentials, "Basic " + QStringLiteral("agent:sécret").toLatin1().toBase64());
}

void TestUpdaterProcess::secondInstanceEnds()
{
    m_server->setReply("/update/plimsa.xml", HttpsTestServer::Reply::silence());
    QProcess first;
    first.setProcessEnvironment(environment(QString()));
    first.start(binDir() + QStringLiteral("/updater"), arguments());
    QVERIFY(m_server->waitForRequests(1));
    const Run second = run({QStringLiteral("Plimsa")});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.prompts, QStringList());
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

void TestUpdaterProcess::tooFewArguments_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("no arguments") << 0;
    QTest::newRow("name only") << 1;
    QTest::newRow("four elements: no client path") << 3;
}

void TestUpdaterProcess::tooFewArguments()
{
    QFETCH(int, count);
    const Run result = run(arguments().mid(0, count));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.prompts, QStringList{QStringLiteral(
        "2|Gestionnaire de mises à jour Brenk|Ce programme n'est pas conçu pour être executé de manière autonome.")});
    QCOMPARE(m_server->requestCount(), 0);
}

void TestUpdaterProcess::portableAsClientPath()
{
    serveDescription("1.1.3", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    QStringList startArguments = arguments();
    startArguments.last() = QStringLiteral("--portable");
    const Run result = run(startArguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts, QStringList());
    QCOMPARE(m_server->requestCount(), 1);
}

QTEST_GUILESS_MAIN(TestUpdaterProcess)
#include "tst_updaterprocess.moc"
