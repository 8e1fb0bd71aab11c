/*
 * Runs the built update program as a child process against a loopback HTTPS server and checks what
 * it shows, requests, runs and leaves on disk. Before each case, init gives a fresh temporary
 * folder, a copy of updater_fakeclient as the client, an uninstaller script that logs and exits 3,
 * and a server that serves the installer script. By default environment() points the package root
 * at an empty folder and the authorisation prompt at a missing file. Cases that test the Linux
 * packages add packageEnvironment() to supply tool scripts and a prompt script. run() waits for
 * the program while the event loop keeps the server answering, then returns its exit code and box
 * lines for the case to compare with server requests, the call log and the download folder.
 */
#include "HttpsTestServer.h"
#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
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
// test's own folders (a folder of tools standing in for the machine's, a prompt that records
// the command it was asked to run).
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
    void notForThisSystem();
    void fileAlreadyThere();
    void plantedLink_data();
    void plantedLink();
    void incompleteDescription_data();
    void incompleteDescription();
    void silentServer_data();
    void silentServer();
    void networkErrorsTranslated_data();
    void networkErrorsTranslated();
    void cancelDuringDownload();
    void requestRefused_data();
    void requestRefused();
    void packageInstalled_data();
    void packageInstalled();
    void noPackageForThisMachine_data();
    void noPackageForThisMachine();
    void packageCannotRun_data();
    void packageCannotRun();
    void packageInstallFails_data();
    void packageInstallFails();
    void languageOfTheClient();
    void proxyFromSettings_data();
    void proxyFromSettings();
    void secondInstanceEnds();
    void tooFewArguments_data();
    void tooFewArguments();
    void portableAsClientPath();

private:
    // exitCode stays -1 when the program did not start or was killed after 60 s, and is -2 after a
    // crash. prompts holds the lines of the prompt log.
    struct Run
    {
        int exitCode = -1;
        QStringList prompts;
    };

    QString binDir() const { return qEnvironmentVariable("PLIMSA_BIN_DIR"); }
    QString installDir() const { return m_dir->path() + QStringLiteral("/install"); }
    QString clientPath() const { return installDir() + QStringLiteral("/Fax"); }
    // The uninstaller, installer and prompt scripts append here, and so does the client under
    // packageEnvironment(), so one file gives the order of all events.
    QString callLog() const { return m_dir->path() + QStringLiteral("/calls.log"); }
    // The client's log under the default environment, for checking its start, term and restart
    // lines.
    QString clientLog() const { return m_dir->path() + QStringLiteral("/client.log"); }
    QString downloadFolder() const;
    // Tool paths such as /usr/bin/apt-get are placed under this root by addTool, and
    // packageCannotRun expects /pkgroot/usr/bin/apt-get in its error text.
    QString packageRoot() const { return m_dir->path() + QStringLiteral("/pkgroot"); }
    QString promptPath() const { return m_dir->path() + QStringLiteral("/auth-prompt"); }
    QByteArray installerScript(int exitCode) const;
    void serveDescription(const QByteArray &lastBuild, const QByteArray &file, const QByteArray &md5,
                          const QByteArray &extra = QByteArray(), const QByteArray &linux = QByteArray());
    // The description offers plimsa_1.2.0_amd64.deb and plimsa-1.2.0.x86_64.rpm beside the installer.
    void serveLinuxPackages();
    // The machine's tools: each an executable script under packageRoot() that records how it
    // was called and exits with its code.
    void addTool(const QString &toolPath, int exitCode = 0);
    // The authorisation prompt: records its arguments and exits with exitCode.
    void addPrompt(int exitCode = 0);
    QProcessEnvironment packageEnvironment() const;
    QProcessEnvironment environment(const QString &answers) const;
    QStringList arguments(const QStringList &options = {}, const QString &descriptionUrl = QString()) const;
    Run run(const QStringList &arguments, const QString &answers = QString(),
            const QProcessEnvironment &extra = QProcessEnvironment());
    // A run with the language set in the client's settings, which it leaves as they were.
    Run runInLanguage(const QString &lang, const QStringList &arguments);
    std::unique_ptr<QProcess> startClient(bool ignoresTerm = false,
                                          const QProcessEnvironment &extra = QProcessEnvironment()) const;
    static QStringList lines(const QString &path);
    static void writeScript(const QString &path, const QByteArray &body);

    // Recreated by every init, which drops the previous case's logs, scripts and download copies
    // kept there.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpsTestServer> m_server;
    // The bytes served at /files/setup-1.2.0, whose digest goes into the description. A case that
    // replaces them must set the reply and serve the description again.
    QByteArray m_installer;
    // Set by serveLinuxPackages; only their paths and digests matter, since the installing tools
    // are scripts.
    QByteArray m_deb;
    QByteArray m_rpm;
};

namespace {

// Lower-case hex MD5, the form compared with the md5sum element.
QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// A prompt line: "<icon>|<title>|<text>[|<detailed text>]"; icon 1 information, 2 warning, 4 question.
bool hasPrompt(const QStringList &prompts, const QString &start)
{
    // True as soon as any line begins with start; an empty list gives false.
    for (const QString &line : prompts)
        if (line.startsWith(start))
            return true;
    return false;
}

// A package of the description; a null field is left out.
QByteArray packageXml(const QByteArray &tag, const QByteArray &lastBuild, const QByteArray &file, const QByteArray &md5)
{
    QByteArray xml = "<" + tag + ">";
    if (!lastBuild.isNull())
        xml += "<lastBuild>" + lastBuild + "</lastBuild>";
    if (!file.isNull())
        xml += "<file>" + file + "</file>";
    if (!md5.isNull())
        xml += "<md5sum>" + md5 + "</md5sum>";
    return xml + "</" + tag + ">";
}

// Prefixes of the offer box, the downloaded-update question and the update error box, for
// comparing with startsWith or as the start of a full text.
const QString offerPrompt = QStringLiteral("4|Plimsa - Mise à jour disponible|");
const QString applyPrompt = QStringLiteral("4|Mise à jour de Plimsa|La mise à jour de Plimsa a été téléchargée.");
const QString cannotUpdate = QStringLiteral("2|Plimsa - Erreur|Impossible de réaliser la mise à jour de Plimsa.<br><br>");

}

// The test CA is made trusted once, before any server is created.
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
    // An empty folder that serves as the default package root, so no tool script exists under it
    // unless a case adds one under packageRoot().
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/noroot")));
    QVERIFY(QFile::copy(binDir() + QStringLiteral("/updater_fakeclient"), clientPath()));
    QFile uninstaller(installDir() + QStringLiteral("/uninstall"));
    QVERIFY(uninstaller.open(QIODevice::WriteOnly));
    // Logs "uninstall <args>" and exits 3; offeredAndInstalled still expects the installer to run
    // after it.
    uninstaller.write("#!/bin/sh\nprintf 'uninstall %s\\n' \"$*\" >> '" + callLog().toUtf8() + "'\nexit 3\n");
    uninstaller.close();
    uninstaller.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A package left by an earlier case would be found already downloaded, which, as
    // fileAlreadyThere shows, skips the offer and the download.
    QDir(downloadFolder()).removeRecursively();
    m_server = std::make_unique<HttpsTestServer>();
    QVERIFY(m_server->listen());
    m_installer = installerScript(0);
    // The default reply for the installer path. offeredAndInstalled sets the portable path itself.
    m_server->setReply("/files/setup-1.2.0", HttpsTestServer::Reply::ok(m_installer, "application/octet-stream"));
}

// The system temporary folder plus a suffix with the user id, so for user 1000 it ends in -1000.
// The update program keeps its downloads there, as the checks on deleted and kept files show.
QString TestUpdaterProcess::downloadFolder() const
{
    return QDir::tempPath() + QStringLiteral("/plimsa-files-") + QString::number(::getuid());
}

// The installer logs "installer <args>" to the call log and exits with exitCode; installerFails
// uses 7 to get an error box.
QByteArray TestUpdaterProcess::installerScript(int exitCode) const
{
    return "#!/bin/sh\nprintf 'installer %s\\n' \"$*\" >> '" + callLog().toUtf8() + "'\nexit "
        + QByteArray::number(exitCode) + "\n";
}

// extra is put inside the windows start tag, for example force="on". The portable entry always
// names /files/portable-1.2.0 with no build or digest. The Linux part is inserted as given. The
// details text becomes the offer box's fourth field, as offeredAndDeclined shows.
void TestUpdaterProcess::serveDescription(const QByteArray &lastBuild, const QByteArray &file, const QByteArray &md5,
                                          const QByteArray &extra, const QByteArray &linux)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n <windows" + extra + ">\n  "
        + packageXml("default", lastBuild, file, md5) + "\n"
        "  <portable><file>" + m_server->url(QStringLiteral("/files/portable-1.2.0")).toEncoded() + "</file></portable>\n"
        " </windows>\n" + linux + "\n <details>Nouvelle version : envois plus rapides.</details>\n</update>\n";
    m_server->setReply("/update/plimsa.xml", HttpsTestServer::Reply::ok(xml, "text/xml"));
}

// Short byte strings serve as the packages, so only their paths and digests reach the description.
void TestUpdaterProcess::serveLinuxPackages()
{
    m_deb = "!<arch>\ndebian-binary   plimsa 1.2.0";
    m_rpm = "\xed\xab\xee\xdb plimsa 1.2.0";
    m_server->setReply("/files/plimsa_1.2.0_amd64.deb", HttpsTestServer::Reply::ok(m_deb, "application/vnd.debian.binary-package"));
    m_server->setReply("/files/plimsa-1.2.0.x86_64.rpm", HttpsTestServer::Reply::ok(m_rpm, "application/x-rpm"));
    const QByteArray linux = "<linux>"
        + packageXml("deb", "1.2.0", m_server->url(QStringLiteral("/files/plimsa_1.2.0_amd64.deb")).toEncoded(), md5Hex(m_deb))
        + packageXml("rpm", "1.2.0", m_server->url(QStringLiteral("/files/plimsa-1.2.0.x86_64.rpm")).toEncoded(), md5Hex(m_rpm))
        + "</linux>";
    // The Windows installer stays in the description beside the packages, so a case can tell which
    // one was downloaded.
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer),
                     QByteArray(), linux);
}

void TestUpdaterProcess::addTool(const QString &toolPath, int exitCode)
{
    const QString path = packageRoot() + toolPath;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    writeScript(path, "printf '%s %s\\n' \"${0##*/}\" \"$*\" >> '" + m_dir->path().toUtf8() + "/queries.log'\nexit "
                          + QByteArray::number(exitCode) + "\n");
}

// Logs "prompt <args>" into the call log, between the client's term and start lines, and exits
// with exitCode so a refused authorisation can be simulated.
void TestUpdaterProcess::addPrompt(int exitCode)
{
    writeScript(promptPath(), "printf 'prompt %s\\n' \"$*\" >> '" + callLog().toUtf8() + "'\nexit "
                                  + QByteArray::number(exitCode) + "\n");
}

// Overrides the empty package root and the missing prompt that environment() sets.
QProcessEnvironment TestUpdaterProcess::packageEnvironment() const
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PLIMSA_PACKAGE_ROOT"), packageRoot());
    extra.insert(QStringLiteral("PLIMSA_AUTH_PROMPT"), promptPath());
    // One log for the client and the prompt: the order of closing, installing and restarting.
    extra.insert(QStringLiteral("FAKE_CLIENT_LOG"), callLog());
    return extra;
}

// The French locale makes the box texts match the French strings in the cases. The empty package
// root and missing prompt keep the Linux package route away unless packageEnvironment() is added.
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

// For example arguments({"--portable"}) gives five elements: name, the current version 1.1.3, the
// description URL, the client path and --portable. tooFewArguments cuts this list short.
QStringList TestUpdaterProcess::arguments(const QStringList &options, const QString &descriptionUrl) const
{
    const QString url = descriptionUrl.isEmpty() ? m_server->url(QStringLiteral("/update/plimsa.xml")).toString()
                                                 : descriptionUrl;
    return QStringList{QStringLiteral("Plimsa"), QStringLiteral("1.1.3"), url, clientPath()} + options;
}

// The previous prompt log is removed first so only this run's boxes are counted; keys in extra
// override the defaults.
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
    // A program still running after 60 s is killed, leaving exitCode at -1 and prompts empty.
    if (updater.state() != QProcess::NotRunning) {
        updater.kill();
        updater.waitForFinished();
        return result;
    }
    result.exitCode = updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -2;
    result.prompts = lines(m_dir->path() + QStringLiteral("/prompts.log"));
    return result;
}

// Writes the lang key into the client's settings file under XDG_CONFIG_HOME, runs, then removes
// the key, so later cases run in the environment's French again.
TestUpdaterProcess::Run TestUpdaterProcess::runInLanguage(const QString &lang, const QStringList &arguments)
{
    QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brenk/Plimsa.conf"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("lang"), lang);
    settings.sync();
    const Run result = run(arguments);
    settings.remove(QStringLiteral("lang"));
    return result;
}

// Started with the argument wait. The function then waits up to 5 s for the client's start line,
// so the update program can find it running. The process is returned even if it never started, and
// callers check its state.
std::unique_ptr<QProcess> TestUpdaterProcess::startClient(bool ignoresTerm, const QProcessEnvironment &extra) const
{
    auto client = std::make_unique<QProcess>();
    QProcessEnvironment env = environment(QString());
    if (ignoresTerm)
        env.insert(QStringLiteral("FAKE_CLIENT_IGNORE_TERM"), QStringLiteral("1"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    client->setProcessEnvironment(env);
    client->start(clientPath(), {QStringLiteral("wait")});
    client->waitForStarted(5000);
    // The log is read from the merged environment, so under packageEnvironment() the call log is
    // polled instead of the client log.
    const QString log = env.value(QStringLiteral("FAKE_CLIENT_LOG"));
    QElapsedTimer clock;
    clock.start();
    while (!lines(log).contains(QStringLiteral("start")) && clock.elapsed() < 5000)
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

// Truncate lets a second call replace a script. A failing QVERIFY returns from this helper only,
// but the failure is still recorded for the case.
void TestUpdaterProcess::writeScript(const QString &path, const QByteArray &body)
{
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\n" + body);
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The forced row shows that force="on" with the same build still offers nothing and, on a periodic
// check, shows nothing. Unknown options do not hide --no-update-notif.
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
    // Only the description was requested, and its user agent differs from the one used for the
    // download in offeredAndInstalled.
    QCOMPARE(m_server->requestCount(), 1);
    QVERIFY(m_server->requests().at(0).header("user-agent") != "Brenk-updater");
}

// de_AT falls back to German, French keeps the source texts, and a language without a catalogue
// gets English.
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
    serveDescription("1.1.3", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const Run result = runInLanguage(lang, arguments({QStringLiteral("--no-update-notif")}));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 1);
    QCOMPARE(result.prompts.at(0).section(QLatin1Char('|'), 1, 1), title);
}

// Answering No to the offer downloads nothing and runs nothing; the box's fourth field is the
// description's details text.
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

// The portable option picks the portable file and passes /PORTABLE=1 to the installer. The third
// row has a client that ignores SIGTERM.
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
    // The row's path gets the installer bytes, so the portable download is also a script whose
    // digest is never given.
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

    // Two answers: Yes to the offer, then Yes to installing the downloaded update.
    const Run result = run(arguments(options), QStringLiteral("Yes,Yes"));
    QCOMPARE(namesake.state(), QProcess::Running);
    namesake.kill();
    namesake.waitForFinished();
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 2);
    QVERIFY(result.prompts.at(1).startsWith(QStringLiteral("4|Mise à jour de Plimsa|La mise à jour de Plimsa a été téléchargée.")));
    // Two requests: the description, then the package, fetched with the download's own user agent.
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(m_server->requests().at(1).path, path.toUtf8());
    QCOMPARE(m_server->requests().at(1).header("user-agent"), QByteArray("Brenk-updater"));

    // The uninstaller runs first, with /UPGRADE=1 /S /D=<installDir>, then the installer with the
    // row's portable switch. The uninstaller's exit code 3 does not stop the installer.
    QCOMPARE(lines(callLog()), (QStringList{QStringLiteral("uninstall /UPGRADE=1 /S /D=") + installDir(),
                                            QStringLiteral("installer ") + portableSwitch + QStringLiteral(" /S /D=") + installDir()}));
    QTRY_COMPARE(client->state(), QProcess::NotRunning);
    // A client that ignores SIGTERM is killed, which gives CrashExit, no earlier than 5 s after
    // the clock started, and its log has no term line.
    if (ignoresTerm) {
        QCOMPARE(client->exitStatus(), QProcess::CrashExit);
        QVERIFY2(clock.elapsed() >= 5000, "SIGKILL only after the grace time");
        QTRY_COMPARE(lines(clientLog()), (QStringList{QStringLiteral("start"), QStringLiteral("start")}));
    } else {
        QTRY_COMPARE(lines(clientLog()), (QStringList{QStringLiteral("start"), QStringLiteral("term"), QStringLiteral("start")}));
    }
    // After a successful install the downloaded file is removed from the download folder.
    QVERIFY2(!QFileInfo::exists(downloadFolder() + path.mid(path.lastIndexOf(QLatin1Char('/')))), "installed file deleted");
}

// Yes,Yes,Yes accepts the offer, the retry after the damaged download, and the install; Yes,No
// refuses the retry.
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
    // Only the first download gets the damaged bytes; the retry gets the real installer.
    m_server->queueReply("/files/setup-1.2.0", HttpsTestServer::Reply::ok("damaged", "application/octet-stream"));
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const Run result = run(arguments(), answers);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(hasPrompt(result.prompts, QStringLiteral("2|Plimsa - Erreur|La mise à jour de Plimsa est corrompue.")));
    // Description, damaged download, and the retry when there is one; the install writes two call
    // lines.
    QCOMPARE(m_server->requestCount(), installed ? 3 : 2);
    QCOMPARE(lines(callLog()).size(), installed ? 2 : 0);
    QVERIFY(!QFileInfo::exists(downloadFolder() + QStringLiteral("/setup-1.2.0")));
}

// An installer exit code of 7 gives a third box that names the code. The downloaded file stays,
// and the client is still closed and started again.
void TestUpdaterProcess::installerFails()
{
    m_installer = installerScript(7);
    m_server->setReply("/files/setup-1.2.0", HttpsTestServer::Reply::ok(m_installer, "application/octet-stream"));
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    auto client = startClient();
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 3);
    QVERIFY2(result.prompts.at(2).startsWith(QStringLiteral("2|Plimsa - Erreur|Impossible de réaliser la mise à jour de Plimsa.<br><br>")),
             qPrintable(result.prompts.at(2)));
    QVERIFY2(result.prompts.at(2).contains(QLatin1String("7")), qPrintable(result.prompts.at(2)));
    QCOMPARE(lines(callLog()).size(), 2);
    QVERIFY2(QFileInfo::exists(downloadFolder() + QStringLiteral("/setup-1.2.0")), "the file stays for the next run");
    QTRY_COMPARE(client->state(), QProcess::NotRunning);
    QTRY_COMPARE(lines(clientLog()), (QStringList{QStringLiteral("start"), QStringLiteral("term"), QStringLiteral("start")}));
}

// These installer bytes are refused before anything runs: the client keeps running, neither script
// is called, and the file is deleted.
void TestUpdaterProcess::notForThisSystem()
{
    m_installer = QByteArray("MZ\x90\x00\x03\x00\x00\x00 Windows installer", 29);
    m_server->setReply("/files/setup-1.2.0", HttpsTestServer::Reply::ok(m_installer, "application/octet-stream"));
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    auto client = startClient();
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 2);
    QVERIFY(result.prompts.at(0).startsWith(offerPrompt));
    QCOMPARE(result.prompts.at(1), cannotUpdate + QStringLiteral("Cette mise à jour n'est pas prévue pour ce système."));
    QVERIFY2(lines(callLog()).isEmpty(), "neither the uninstaller nor the installer ran");
    QCOMPARE(client->state(), QProcess::Running);
    QCOMPARE(lines(clientLog()), QStringList{QStringLiteral("start")});
    QVERIFY(!QFileInfo::exists(downloadFolder() + QStringLiteral("/setup-1.2.0")));
}

// A file with the right digest already sits in the owner-only download folder, so the program
// skips the offer and the download and asks straight away whether to install. Answering No keeps
// the file.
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

void TestUpdaterProcess::plantedLink_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to another file") << true;
    QTest::newRow("dangling link") << false;
}

// A symbolic link sits at the download's name. The update still downloads and installs, and the
// file the link points to, or its missing target, stays as it was.
void TestUpdaterProcess::plantedLink()
{
    QFETCH(bool, targetExists);
    QVERIFY(QDir().mkpath(downloadFolder()));
    QFile::setPermissions(downloadFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString target = m_dir->path() + QStringLiteral("/precious");
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString planted = downloadFolder() + QStringLiteral("/setup-1.2.0");
    QVERIFY(QFile::link(target, planted));
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 2);
    QVERIFY(result.prompts.at(0).startsWith(offerPrompt));
    QVERIFY(result.prompts.at(1).startsWith(applyPrompt));
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(lines(callLog()).size(), 2);
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("precious"));
    } else {
        QVERIFY2(!QFileInfo::exists(target) && !QFileInfo(target).isSymLink(), "nothing written through the link");
    }
}

void TestUpdaterProcess::incompleteDescription_data()
{
    QTest::addColumn<QByteArray>("lastBuild");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("withDigest");
    QTest::addColumn<QByteArray>("force");
    QTest::addColumn<QString>("missing");
    // missing lists the absent elements comma-separated in the order file, md5sum; a forced offer
    // without a build names lastBuild.
    QTest::newRow("no file") << QByteArray("1.2.0") << false << true << QByteArray() << "file";
    QTest::newRow("no digest") << QByteArray("1.2.0") << true << false << QByteArray() << "md5sum";
    QTest::newRow("forced without a build") << QByteArray() << true << true << QByteArray(" force=\"on\"") << "lastBuild";
    QTest::newRow("only a build") << QByteArray("1.2.0") << false << false << QByteArray() << "file, md5sum";
}

void TestUpdaterProcess::incompleteDescription()
{
    QFETCH(QByteArray, lastBuild);
    QFETCH(bool, withFile);
    QFETCH(bool, withDigest);
    QFETCH(QByteArray, force);
    QFETCH(QString, missing);
    // A null array leaves the element out of the description entirely.
    serveDescription(lastBuild, withFile ? m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded() : QByteArray(),
                     withDigest ? md5Hex(m_installer) : QByteArray(), force);
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts, QStringList{QStringLiteral("2|Plimsa - Erreur|La description des mises à jour de Plimsa est "
                                                        "incomplète : il y manque ") + missing + QLatin1Char('.')});
    QCOMPARE(m_server->requestCount(), 1);
    QVERIFY(lines(callLog()).isEmpty());
}

void TestUpdaterProcess::silentServer_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("prompt");
    // The row values 0, 1 and 2 select, in silentServer, a reply that never answers, one that
    // stops partway, or one sent slowly in pieces.
    enum { Silence, Stall, Trickle };
    const QString description = QStringLiteral("2|Plimsa - Erreur|Impossible de vérifier l'existence d'une mise à jour pour Plimsa.<br><br>");
    const QString download = QStringLiteral("2|Plimsa - Erreur|Impossible de télécharger la mise à jour pour Plimsa.<br><br>");
    // The limit is set to 1500 ms below, and the box states it as 2 seconds.
    const QString silence = QStringLiteral("Le serveur n'a rien envoyé pendant 2 secondes.");
    QTest::newRow("description never answered") << QByteArray("/update/plimsa.xml") << int(Silence) << description + silence;
    QTest::newRow("installer never answered") << QByteArray("/files/setup-1.2.0") << int(Silence) << download + silence;
    QTest::newRow("installer stops halfway") << QByteArray("/files/setup-1.2.0") << int(Stall) << download + silence;
    QTest::newRow("slow installer, never silent for long, arrives") << QByteArray("/files/setup-1.2.0") << int(Trickle) << applyPrompt;
}

void TestUpdaterProcess::silentServer()
{
    QFETCH(QByteArray, path);
    QFETCH(int, reply);
    QFETCH(QString, prompt);
    // Padded so that a trickle of it lasts several times the limit of silence.
    m_installer = installerScript(0) + "#" + QByteArray(3000, 'x') + "\n";
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    const QByteArray type = "application/octet-stream";
    // The three values match the enum in silentServer_data: 0 never answers, 1 stalls, and
    // anything else trickles.
    if (reply == 0)
        m_server->setReply(path, HttpsTestServer::Reply::silence());
    else if (reply == 1)
        m_server->setReply(path, HttpsTestServer::Reply::stalled(m_installer, type, 1000));
    else
        m_server->setReply(path, HttpsTestServer::Reply::trickle(m_installer, type, 300, 600));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PLIMSA_UPDATER_SILENCE_MS"), QStringLiteral("1500"));
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"), extra);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.prompts.isEmpty() && result.prompts.last().startsWith(prompt), qPrintable(result.prompts.join(QLatin1Char('\n'))));
    QCOMPARE(lines(callLog()).size(), prompt == applyPrompt ? 2 : 0);
    // Neither a partial download nor a hidden file may stay in the download folder, whatever the
    // outcome.
    QVERIFY(QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The box ends with the network error text in the language set in the client's settings.
void TestUpdaterProcess::networkErrorsTranslated_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("refused");
    QTest::newRow("Czech") << "cs" << "Spojení bylo odmítnuto";
    QTest::newRow("German") << "de" << "Verbindung verweigert";
    QTest::newRow("Finnish") << "fi" << "Yhteys torjuttu";
    QTest::newRow("French") << "fr" << "Connexion refusée";
    QTest::newRow("Italian") << "it" << "Connessione rifiutata";
    QTest::newRow("Dutch") << "nl" << "Verbinding is geweigerd";
}

void TestUpdaterProcess::networkErrorsTranslated()
{
    QFETCH(QString, lang);
    QFETCH(QString, refused);
    // Bound but not listening: the port refuses every connection, and no server of another
    // test running meanwhile can take it.
    QTcpSocket closed;
    QVERIFY(closed.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const quint16 port = closed.localPort();
    // The description URL points at the bound port, so the connection is refused.
    const Run result = runInLanguage(lang, arguments({}, QStringLiteral("https://127.0.0.1:%1/update/plimsa.xml").arg(port)));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 1);
    QVERIFY2(result.prompts.at(0).endsWith(QStringLiteral("<br><br>") + refused), qPrintable(result.prompts.at(0)));
}

// A 48 MiB installer keeps the download running long enough for PLIMSA_UPDATER_CANCEL_AFTER to cut
// it short. The cancellation gives a download error box, runs nothing and leaves no file behind.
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
    // The certificate kind is stored as an int in the data column and converted back in
    // requestRefused.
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
    // The server is replaced by one with the row's certificate; the description is served by this
    // new one.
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
    // No request reaches the server when the description itself is refused; with a plain installer
    // URL only the description is fetched.
    QCOMPARE(m_server->requestCount(), plainInstallerUrl ? 1 : 0);
    QVERIFY(lines(callLog()).isEmpty());
}

// owner names the query tool that claims the client. In the row "both, the client is rpm's", dpkg
// exits 1 and rpm exits 0, so the rpm package is installed. With no owner, apt-get and the deb
// package are used.
void TestUpdaterProcess::packageInstalled_data()
{
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("command");
    const QString aptGet = QStringLiteral("/usr/bin/apt-get");
    const QString rpm = QStringLiteral("/bin/rpm");
    const QString dpkg = QStringLiteral("/usr/bin/dpkg");
    const QString deb = QStringLiteral("/usr/bin/apt-get install --yes --no-remove --allow-downgrades %1/plimsa_1.2.0_amd64.deb");
    const QString rpmInstall = QStringLiteral("/bin/rpm --upgrade --oldpackage --replacepkgs %1/plimsa-1.2.0.x86_64.rpm");
    QTest::newRow("apt-get: the deb package") << QStringList{aptGet, dpkg} << QString() << deb;
    QTest::newRow("rpm: the rpm package") << QStringList{rpm} << QString() << rpmInstall;
    QTest::newRow("both, the client is dpkg's") << QStringList{aptGet, dpkg, rpm} << "dpkg" << deb;
    QTest::newRow("both, the client is rpm's") << QStringList{aptGet, dpkg, rpm} << "rpm" << rpmInstall;
    QTest::newRow("both, the client is neither's: apt-get") << QStringList{aptGet, dpkg, rpm} << QString() << deb;
}

void TestUpdaterProcess::packageInstalled()
{
    QFETCH(QStringList, tools);
    QFETCH(QString, owner);
    QFETCH(QString, command);
    // The package queries answer whether they own the client; installing always succeeds.
    for (const QString &tool : tools)
        addTool(tool, tool.endsWith(QLatin1Char('/') + owner) || tool == QLatin1String("/usr/bin/apt-get") ? 0 : 1);
    addPrompt();
    serveLinuxPackages();
    auto client = startClient(false, packageEnvironment());
    // With a package tool the portable option does not choose the portable package.
    const Run result = run(arguments({QStringLiteral("--portable")}), QStringLiteral("Yes,Yes"), packageEnvironment());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 2);
    QVERIFY(result.prompts.at(1).startsWith(applyPrompt));
    // The last /-separated part of the expected command is the package file name, for example
    // plimsa_1.2.0_amd64.deb.
    const QString file = command.section(QLatin1Char('/'), -1);
    QCOMPARE(m_server->requests().at(1).path, "/files/" + file.toUtf8());
    // Closed before the install, started again after it.
    QTRY_COMPARE(lines(callLog()), (QStringList{QStringLiteral("start"), QStringLiteral("term"),
                                                QStringLiteral("prompt ") + packageRoot() + command.arg(downloadFolder()),
                                                QStringLiteral("start")}));
    // With both package families present, dpkg is asked about the client's canonical path, not
    // about a name.
    if (tools.size() > 2)
        QVERIFY2(lines(m_dir->path() + QStringLiteral("/queries.log")).contains(QStringLiteral("dpkg -S ") + QFileInfo(clientPath()).canonicalFilePath()),
                 "the package database is asked about the client itself");
    QVERIFY2(!QFileInfo::exists(downloadFolder() + QLatin1Char('/') + file), "installed file deleted");
}

// apt-get exists in every row, so the Windows installer is never offered. Without a deb entry that
// names a .deb file, there is nothing to offer, and a box appears only on a check asked for with
// --no-update-notif.
void TestUpdaterProcess::noPackageForThisMachine_data()
{
    QTest::addColumn<QByteArray>("linux");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("told");
    const QByteArray md5 = md5Hex("package");
    const QByteArray rpmFile = "https://127.0.0.1/files/plimsa-1.2.0.x86_64.rpm";
    const QStringList menu{QStringLiteral("--no-update-notif")};
    QTest::newRow("Windows installer only, asked by the user") << QByteArray() << menu << true;
    QTest::newRow("Windows installer only, periodic check") << QByteArray() << QStringList() << false;
    QTest::newRow("empty deb package") << QByteArray("<linux><deb/></linux>") << menu << true;
    QTest::newRow("only an rpm package") << "<linux>" + packageXml("rpm", "1.2.0", rpmFile, md5) + "</linux>" << menu << true;
    QTest::newRow("deb package naming an rpm file") << "<linux>" + packageXml("deb", "1.2.0", rpmFile, md5) + "</linux>" << menu << true;
    QTest::newRow("deb package naming an installer") << "<linux>" + packageXml("deb", "1.2.0", "https://127.0.0.1/files/setup-1.2.0", md5)
                                                         + "</linux>" << QStringList() << false;
}

void TestUpdaterProcess::noPackageForThisMachine()
{
    QFETCH(QByteArray, linux);
    QFETCH(QStringList, options);
    QFETCH(bool, told);
    addTool(QStringLiteral("/usr/bin/apt-get"));
    addPrompt();
    serveDescription("1.2.0", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer),
                     QByteArray(), linux);
    const Run result = run(arguments(options), QStringLiteral("Yes,Yes"), packageEnvironment());
    QCOMPARE(result.exitCode, 0);
    if (told)
        QCOMPARE(result.prompts, QStringList{QStringLiteral(
            "1|Plimsa - Aucune mise à jour trouvée|Aucune mise à jour n'est disponible. Plimsa vérifie "
            "périodiquement si des mises à jour sont disponibles.")});
    else
        QCOMPARE(result.prompts, QStringList());
    QCOMPARE(m_server->requestCount(), 1);
    QVERIFY(lines(callLog()).isEmpty());
}

void TestUpdaterProcess::packageCannotRun_data()
{
    QTest::addColumn<bool>("toolRuns");
    QTest::addColumn<bool>("promptThere");
    QTest::addColumn<QString>("missing");
    QTest::newRow("no authorisation prompt") << true << false << "/auth-prompt";
    QTest::newRow("apt-get is no program") << false << true << "/pkgroot/usr/bin/apt-get";
}

// The missing prompt or unusable tool is named by its full path in the error box. The client is
// never closed, and the checked package stays in the download folder.
void TestUpdaterProcess::packageCannotRun()
{
    QFETCH(bool, toolRuns);
    QFETCH(bool, promptThere);
    QFETCH(QString, missing);
    addTool(QStringLiteral("/usr/bin/apt-get"));
    if (!toolRuns)
        QVERIFY(QFile::setPermissions(packageRoot() + QStringLiteral("/usr/bin/apt-get"), QFileDevice::ReadOwner));
    if (promptThere)
        addPrompt();
    serveLinuxPackages();
    auto client = startClient(false, packageEnvironment());
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"), packageEnvironment());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 2);
    QCOMPARE(result.prompts.at(1), cannotUpdate + QStringLiteral("Le programme ") + m_dir->path() + missing
                                       + QStringLiteral(", nécessaire à l'installation, est introuvable."));
    QCOMPARE(client->state(), QProcess::Running);
    QCOMPARE(lines(callLog()), QStringList{QStringLiteral("start")});
    QVERIFY2(QFileInfo::exists(downloadFolder() + QStringLiteral("/plimsa_1.2.0_amd64.deb")),
             "the verified package stays for a later check");
}

// Prompt exit codes 126 and 127 both give the not-authorised text; any other code is reported as
// the installer's exit code.
void TestUpdaterProcess::packageInstallFails_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("apt-get fails") << 100 << "Le programme d'installation s'est terminé avec le code d'erreur 100.";
    QTest::newRow("prompt dismissed") << 126 << "L'autorisation d'installer la mise à jour n'a pas été donnée.";
    QTest::newRow("not authorised") << 127 << "L'autorisation d'installer la mise à jour n'a pas été donnée.";
}

void TestUpdaterProcess::packageInstallFails()
{
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    addTool(QStringLiteral("/usr/bin/apt-get"));
    addPrompt(exitCode);
    serveLinuxPackages();
    auto client = startClient(false, packageEnvironment());
    const Run result = run(arguments(), QStringLiteral("Yes,Yes"), packageEnvironment());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 3);
    QCOMPARE(result.prompts.at(2), cannotUpdate + reason);
    // The call log shows start, term, the prompt, and start again: the client is restarted even
    // after a failed install.
    QTRY_COMPARE(lines(callLog()).size(), 4);
    QCOMPARE(lines(callLog()).at(1), QStringLiteral("term"));
    QVERIFY(lines(callLog()).at(2).startsWith(QStringLiteral("prompt ")));
    QCOMPARE(lines(callLog()).at(3), QStringLiteral("start"));
    QVERIFY2(QFileInfo::exists(downloadFolder() + QStringLiteral("/plimsa_1.2.0_amd64.deb")), "the file stays for the next run");
}

// A different first argument changes the product name in the box title, but the language still
// comes from the client's own settings file.
void TestUpdaterProcess::languageOfTheClient()
{
    // The branded edition starts this program under its own name, but the client keeps the
    // language under the product's.
    serveDescription("1.1.3", m_server->url(QStringLiteral("/files/setup-1.2.0")).toEncoded(), md5Hex(m_installer));
    QStringList startArguments = arguments({QStringLiteral("--no-update-notif")});
    startArguments[0] = QStringLiteral("Vintor");
    const Run result = runInLanguage(QStringLiteral("de"), startArguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 1);
    QCOMPARE(result.prompts.at(0).section(QLatin1Char('|'), 1, 1), QStringLiteral("Vintor - Keine Aktualisierung gefunden"));
}

void TestUpdaterProcess::proxyFromSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("portableFile");
    QTest::newRow("native store") << "Plimsa" << false;
    QTest::newRow("branded edition: the client's store") << "Vintor" << false;
    QTest::newRow("Plimsa.ini in the home folder") << "Plimsa" << true;
}

// The proxy settings are written into one of three stores; the edition name or the file in the
// home folder decides which one is read.
void TestUpdaterProcess::proxyFromSettings()
{
    QFETCH(QString, name);
    QFETCH(bool, portableFile);
    const QString store = portableFile ? QDir::homePath() + QStringLiteral("/Plimsa.ini")
                                       : qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brenk/Plimsa.conf");
    // The proxy is a plain-text server; it receives CONNECT requests and answers them with a 407
    // Basic challenge, so credentials must follow.
    HttpsTestServer proxy(HttpsTestServer::Certificate::PlainText);
    QVERIFY(proxy.listen());
    // Qt never sends loopback destinations through a proxy: the update host here is one that
    // only the proxy would know.
    const QByteArray target = "update.example:443";
    HttpsTestServer::Reply challenge = HttpsTestServer::Reply::withStatus(407);
    challenge.headers << qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"proxy\""));
    proxy.setReply(target, challenge);
    {
        QSettings settings(store, QSettings::IniFormat);
        settings.setValue(QStringLiteral("proxy/enabled"), true);
        settings.setValue(QStringLiteral("proxy/host"), proxy.host());
        settings.setValue(QStringLiteral("proxy/port"), proxy.port());
        settings.setValue(QStringLiteral("proxy/user"), QStringLiteral("agent"));
        // "sécret" as the client stores it.
        settings.setValue(QStringLiteral("proxy/password"), QString::fromLatin1(QByteArray::fromHex("668dee85751d4d566063b7658c5c5fdfc9880594")));
    }
    QStringList startArguments = arguments({}, QStringLiteral("https://update.example/update/plimsa.xml"));
    startArguments[0] = name;
    const Run result = run(startArguments);
    // The store is removed before any comparison can fail, so the proxy settings never reach later
    // cases.
    QFile::remove(store);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.prompts.size(), 1);
    // The update fails behind the proxy, which gives one box. The last request with a
    // proxy-authorization header supplies the credentials compared below.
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

// While a first instance waits on a description that is never answered, a second instance started
// with only a name ends with 0 and no box. Alone, that single argument gives exit code 1 and an
// error box, as tooFewArguments shows.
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
    // A count of 3 passes name, version and description URL but no client path.
    QTest::newRow("four elements: no client path") << 3;
}

void TestUpdaterProcess::tooFewArguments()
{
    QFETCH(int, count);
    // Exit code 1, one box saying the program is not meant to be run by itself, and no request to
    // the server.
    const Run result = run(arguments().mid(0, count));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.prompts, QStringList{QStringLiteral(
        "2|Gestionnaire de mises à jour Brenk|Ce programme n'est pas conçu pour être executé de manière autonome.")});
    QCOMPARE(m_server->requestCount(), 0);
}

// --portable in the client path's place is accepted: with the same build served, the run fetches
// the description once and shows nothing.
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
