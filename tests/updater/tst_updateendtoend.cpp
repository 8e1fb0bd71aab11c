/*
 * Runs a complete Debian package update from the outside. Each case copies the built client and
 * update program into a private folder, builds a real .deb one version above the client, and
 * serves it with a description from a loopback HTTPS server. It then starts the client with
 * variables that point it at that server, at a prompt log with scripted answers, and at a shell
 * script used as the authorisation prompt. The case is judged from the logs and from /proc. init
 * must run before each case and cleanup after it, because the restarted client and its update
 * check are not children of the test and must be found and ended by path.
 */
#include "HttpsTestServer.h"
#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <unistd.h>

#include <memory>

// Updating as a Debian user meets it: the real client starts the real update program, which
// finds a package of the project at a newer version in the description served by the loopback
// HTTPS peer, downloads it and has it installed by apt-get. The authorisation prompt is a
// recorder that runs the real apt-get with the same arguments, in simulation, and notes
// whether the old client was still running at that moment.
class TestUpdateEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void packageUpdate_data();
    void packageUpdate();
    void windowsOnlyDescription();

private:
    // Every copied program lives under the per-case temporary directory, so clientPath and
    // updaterPath change with each case; processesOf compares their canonical forms against /proc
    // links.
    QString installDir() const { return m_dir->path() + QStringLiteral("/opt-plimsa"); }
    QString clientPath() const { return installDir() + QStringLiteral("/Fax"); }
    QString updaterPath() const { return installDir() + QStringLiteral("/updater"); }
    // Both programs append one line per box here, because environment() passes this path as
    // PLIMSA_PROMPT_LOG; it sits outside installDir, next to the recorder's log.
    QString promptLog() const { return m_dir->path() + QStringLiteral("/prompts.log"); }
    QString recorderLog() const { return m_dir->path() + QStringLiteral("/recorder.log"); }
    QString newVersion() const;
    // A package of the project's programs at newVersion(), depending on depends.
    QByteArray buildPackage(const QByteArray &depends);
    void writeRecorder();
    QProcessEnvironment environment(const QString &authorisationPrompt) const;
    // The newer build for Windows, and for Debian when linux holds its package.
    QByteArray description(const QByteArray &linux) const;
    // Every box of the update program (the client's own boxes go to the same log).
    QStringList updaterPrompts() const;
    static QList<qint64> processesOf(const QString &executable);
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 90000);

    // Recreated by every init, so each case starts with no logs, no package tree and no copied
    // programs left over from the previous case.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Also replaced by every init, so no reply set or queued for one case can answer a request in
    // the next.
    std::unique_ptr<HttpsTestServer> m_server;
    // Filled only by buildPackage; packageUpdate reads it for the served path and for the file
    // name it expects in the apt-get command line. It is empty until a package has been built.
    QString m_packageName;
};

namespace {

// Splits the whole file on newlines and drops empty pieces. A missing or unreadable file gives an
// empty list, so polling a log that has not been written yet just keeps waiting.
QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// True only if the program finishes within 120 s, is not ended by a signal and exits 0. Its output
// goes to the test's own channels, so messages from strip or dpkg-deb show up in the test log.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Returns dpkg's name for this machine's architecture, for example amd64. The same string goes
// into the control file, into the package file name and into the "Inst" line expected from
// apt-get's simulation. If dpkg cannot run, the result is an empty string.
QString architecture()
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    dpkg.waitForFinished(30000);
    return QString::fromLatin1(dpkg.readAllStandardOutput()).trimmed();
}

}

// Runs once before all cases: it has the test CA made trusted and then checks what every case
// needs.
void TestUpdateEndToEnd::initTestCase()
{
    TestCertificates::instance().trustTestCa();
    const QString bin = qEnvironmentVariable("PLIMSA_BIN_DIR");
    QVERIFY(QFileInfo::exists(bin + QStringLiteral("/Fax")));
    QVERIFY(QFileInfo::exists(bin + QStringLiteral("/updater")));
    // The recorder runs the real apt-get, so without it no case can pass; on a machine without
    // apt-get the whole test stops here.
    QVERIFY2(QFileInfo(QStringLiteral("/usr/bin/apt-get")).isExecutable(), "a Debian machine");
}

void TestUpdateEndToEnd::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A folder of its own: the update program closes every client of this user started from
    // the same file, and other tests run the build's client meanwhile.
    QVERIFY(QDir().mkpath(installDir()));
    // QFile::copy does not overwrite, and that is fine here because installDir was created empty
    // just above.
    const QString bin = qEnvironmentVariable("PLIMSA_BIN_DIR");
    for (const QString &program : {QStringLiteral("Fax"), QStringLiteral("updater")})
        QVERIFY(QFile::copy(bin + QLatin1Char('/') + program, installDir() + QLatin1Char('/') + program));
    // A package kept from a failed installation would be installed without being offered.
    QDir(QDir::tempPath() + QStringLiteral("/plimsa-files-%1").arg(::getuid())).removeRecursively();
    m_server = std::make_unique<HttpsTestServer>();
    QVERIFY(m_server->listen());
    // The recorder has to be written after the programs are copied: canonicalFilePath returns an
    // empty string for a file that does not exist, and the script would then match no process.
    writeRecorder();
}

void TestUpdateEndToEnd::cleanup()
{
    // The client that the update program started again is no child of this test. Once it is
    // gone, so is any check it started (the peer still answers it), and no later case meets it.
    const QString client = QFileInfo(clientPath()).canonicalFilePath();
    for (const qint64 pid : processesOf(client))
        ::kill(pid_t(pid), SIGTERM);
    QVERIFY2(waitUntil([&] { return processesOf(client).isEmpty(); }, 30000), "the restarted client ends on SIGTERM");
    const QString updater = QFileInfo(updaterPath()).canonicalFilePath();
    // The update program is not signalled; the test only waits, for up to 60 s, for it to end by
    // itself.
    QVERIFY2(waitUntil([&] { return processesOf(updater).isEmpty(); }, 60000), "its update check ends");
}

// Raises the last dot-separated part of the compile-time client version by one, so "2.4.9" becomes
// "2.4.10" and the served build is always the newer one.
QString TestUpdateEndToEnd::newVersion() const
{
    QStringList parts = QStringLiteral(PLIMSA_CLIENT_VERSION).split(QLatin1Char('.'));
    parts.last() = QString::number(parts.last().toInt() + 1);
    return parts.join(QLatin1Char('.'));
}

// Each failure returns an empty array, and packageUpdate fails the case on that. The tree is
// removed first so that a second build in the same folder cannot mix in old files.
QByteArray TestUpdateEndToEnd::buildPackage(const QByteArray &depends)
{
    const QString arch = architecture();
    const QString root = m_dir->path() + QStringLiteral("/package");
    QDir(root).removeRecursively();
    const QString programs = root + QStringLiteral("/opt/plimsa");
    if (!QDir().mkpath(root + QStringLiteral("/DEBIAN")) || !QDir().mkpath(programs))
        return QByteArray();
    const QString bin = qEnvironmentVariable("PLIMSA_BIN_DIR");
    // strip --strip-debug -o writes the stripped copy into the package tree and leaves the built
    // programs untouched. Tandrel is packaged even though init does not copy it into installDir.
    for (const QString &program : {QStringLiteral("Fax"), QStringLiteral("Tandrel"), QStringLiteral("updater")})
        if (!run(QStringLiteral("strip"), {QStringLiteral("--strip-debug"), QStringLiteral("-o"), programs + QLatin1Char('/') + program,
                                           bin + QLatin1Char('/') + program}))
            return QByteArray();
    QFile control(root + QStringLiteral("/DEBIAN/control"));
    if (!control.open(QIODevice::WriteOnly))
        return QByteArray();
    // Depends comes from the data row, so the refusing row names a dependency that apt-get cannot
    // satisfy. Version and Architecture match the file name built below.
    control.write("Package: plimsa\nVersion: " + newVersion().toLatin1() + "\nArchitecture: " + arch.toLatin1()
                  + "\nMaintainer: Plimsa <support@plimsa.net>\nDepends: " + depends
                  + "\nDescription: Fax client\n Faxes kept as mails, sent from PDF files or print jobs.\n");
    control.close();
    // Follows the name_version_arch.deb form. The same name is used as the served path and, inside
    // the download folder, as the file the update program hands to apt-get.
    m_packageName = QStringLiteral("plimsa_%1_%2.deb").arg(newVersion(), arch);
    const QString package = m_dir->path() + QLatin1Char('/') + m_packageName;
    // --root-owner-group records root as the owner in the archive whatever user runs the test;
    // -Zgzip picks gzip compression for the members.
    if (!run(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("-Zgzip"), QStringLiteral("--build"),
                                          root, package}))
        return QByteArray();
    QFile file(package);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Written as m_dir/pkexec. The script scans /proc for a process whose exe is the client's
// canonical path and logs the prompt arguments and whether the client was running. It then takes
// the first argument as the tool and runs it with -s and the remaining arguments, so apt-get only
// simulates. It logs the tool's output and exit status and exits with that status, so the update
// program sees apt-get's real result, for example 100 for a missing dependency.
void TestUpdateEndToEnd::writeRecorder()
{
    const QString client = QFileInfo(clientPath()).canonicalFilePath();
    QFile script(m_dir->path() + QStringLiteral("/pkexec"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "log='" + recorderLog().toUtf8() + "'\n"
                 "running=no\n"
                 "for p in /proc/[0-9]*; do [ \"$(readlink \"$p/exe\" 2>/dev/null)\" = '" + client.toUtf8() + "' ] && running=yes; done\n"
                 "printf 'prompt %s\\nclient running: %s\\n' \"$*\" \"$running\" >> \"$log\"\n"
                 "tool=$1\nshift\n"
                 "\"$tool\" -s \"$@\" >> \"$log\" 2>&1\n"
                 "status=$?\n"
                 "printf 'exit %s\\n' \"$status\" >> \"$log\"\n"
                 "exit $status\n");
    script.close();
    // The script needs execute permission, and owner-only rights are enough to run it.
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// offscreen lets the boxes work without a display, and the French locale makes the box texts match
// the French strings compared below. "Yes,Yes" answers the offer and then the downloaded-update
// question. PLIMSA_AUTH_PROMPT names either the recorder or a path that does not exist.
QProcessEnvironment TestUpdateEndToEnd::environment(const QString &authorisationPrompt) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
    env.insert(QStringLiteral("PLIMSA_UPDATE_HOST"), QStringLiteral("127.0.0.1:%1").arg(m_server->port()));
    env.insert(QStringLiteral("PLIMSA_EXTRA_CA_CERTS"), TestCertificates::instance().caCertPath());
    env.insert(QStringLiteral("PLIMSA_REGISTRY_FILE"), m_dir->path() + QStringLiteral("/wPlimsa.conf"));
    env.insert(QStringLiteral("PLIMSA_PROMPT_LOG"), promptLog());
    env.insert(QStringLiteral("PLIMSA_PROMPT_ANSWERS"), QStringLiteral("Yes,Yes"));
    env.insert(QStringLiteral("PLIMSA_AUTH_PROMPT"), authorisationPrompt);
    return env;
}

// The Windows part is always present, naming setup-<newVersion>.exe on the server with a fixed
// digest. The Linux part is appended exactly as given, so an empty array offers a Windows build
// only, which is what windowsOnlyDescription relies on.
QByteArray TestUpdateEndToEnd::description(const QByteArray &linux) const
{
    const QByteArray windows = "<windows><default><lastBuild>" + newVersion().toLatin1() + "</lastBuild><file>"
        + m_server->url(QStringLiteral("/files/setup-") + newVersion() + QStringLiteral(".exe")).toEncoded()
        + "</file><md5sum>0123456789abcdef0123456789abcdef</md5sum></default></windows>";
    return "<?xml version=\"1.0\"?>\n<update>" + windows + linux + "</update>\n";
}

// Keeps a line when its second |-separated field, the title, contains "ise à jour" or equals the
// error title. The substring matches both the "Mise à jour" and the "mise à jour" titles, and the
// client's other boxes in the same log are dropped.
QStringList TestUpdateEndToEnd::updaterPrompts() const
{
    QStringList prompts;
    for (const QString &line : lines(promptLog()))
        if (line.section(QLatin1Char('|'), 1, 1).contains(QStringLiteral("ise à jour"))
            || line.section(QLatin1Char('|'), 1, 1) == QLatin1String("Plimsa - Erreur"))
            prompts << line;
    return prompts;
}

// Numeric /proc entries only, so self and the other non-process entries are skipped. An exe link
// that cannot be read gives an empty target, which never equals a real path.
QList<qint64> TestUpdateEndToEnd::processesOf(const QString &executable)
{
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")) == executable)
            pids << pid;
    }
    return pids;
}

// Polls every 50 ms with qWait, which runs this thread's event loop so the HTTPS server keeps
// answering meanwhile. Returns false once more than timeoutMs has passed with the condition still
// false.
bool TestUpdateEndToEnd::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The third row has no authorisation prompt, so apt-get never runs; its aptExit of -1 is never
// read.
void TestUpdateEndToEnd::packageUpdate_data()
{
    QTest::addColumn<QByteArray>("depends");
    QTest::addColumn<bool>("withPrompt");
    QTest::addColumn<int>("aptExit");
    QTest::addColumn<QString>("failure");
    // apt-get's simulation reports "Inst" only if these dependencies can be satisfied on the test
    // machine.
    QTest::newRow("apt accepts the package") << QByteArray("libc6, libqt5widgets5, libqt5network5") << true << 0 << QString();
    QTest::newRow("apt refuses it: the old client comes back")
        << QByteArray("libc6, plimsa-missing-dependency") << true << 100
        << "Le programme d'installation s'est terminé avec le code d'erreur 100.";
    QTest::newRow("no authorisation prompt: the client is left running")
        << QByteArray("libc6") << false << -1 << "Le programme /usr/bin/pkexec-missing, nécessaire à l'installation, est introuvable.";
}

void TestUpdateEndToEnd::packageUpdate()
{
    QFETCH(QByteArray, depends);
    QFETCH(bool, withPrompt);
    QFETCH(int, aptExit);
    QFETCH(QString, failure);
    const QByteArray package = buildPackage(depends);
    QVERIFY2(!package.isEmpty(), "the package is built");
    const QString path = QStringLiteral("/files/") + m_packageName;
    m_server->setReply(path.toUtf8(), HttpsTestServer::Reply::ok(package, "application/vnd.debian.binary-package"));
    // The digest is taken over exactly the bytes served, so the update program's check of the
    // download passes.
    const QByteArray offer = description("<linux><deb><lastBuild>" + newVersion().toLatin1() + "</lastBuild><file>"
                                         + m_server->url(path).toEncoded() + "</file><md5sum>"
                                         + QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex()
                                         + "</md5sum></deb></linux>");
    // The queued offer answers the first request for the description, and the reply set below
    // answers later ones, as the following comment relies on.
    m_server->queueReply("/update/plimsa.xml", HttpsTestServer::Reply::ok(offer, "text/xml"));
    // The restarted client checks again (unless the first check still runs) and finds itself current.
    const QByteArray current = "<?xml version=\"1.0\"?>\n<update><linux><deb><lastBuild>" PLIMSA_CLIENT_VERSION
                               "</lastBuild></deb></linux></update>\n";
    m_server->setReply("/update/plimsa.xml", HttpsTestServer::Reply::ok(current, "text/xml"));

    QProcess client;
    // Without the prompt the variable names a path that does not exist, which leads to the
    // "introuvable" error expected in the third row.
    client.setProcessEnvironment(environment(withPrompt ? m_dir->path() + QStringLiteral("/pkexec")
                                                        : QStringLiteral("/usr/bin/pkexec-missing")));
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(clientPath(), QStringList());
    QVERIFY(client.waitForStarted(10000));
    // Canonical paths, because processesOf compares them with the resolved /proc links.
    const QString canonicalClient = QFileInfo(clientPath()).canonicalFilePath();
    const QString canonicalUpdater = QFileInfo(updaterPath()).canonicalFilePath();

    // In this branch exactly two update boxes are expected, the offer and the error. The client
    // stays up and the recorder log is never created.
    if (!withPrompt) {
        // Told before the question to quit: nothing is closed for an update that cannot run.
        QVERIFY2(waitUntil([&] { return updaterPrompts().size() == 2; }), qPrintable(lines(promptLog()).join(QLatin1Char('\n'))));
        QVERIFY(waitUntil([&] { return processesOf(canonicalUpdater).isEmpty(); }));
        QVERIFY(updaterPrompts().at(0).startsWith(QStringLiteral("4|Plimsa - Mise à jour disponible|")));
        QCOMPARE(updaterPrompts().at(1), QStringLiteral("2|Plimsa - Erreur|Impossible de réaliser la mise à jour de Plimsa.<br><br>")
                                             + failure);
        QCOMPARE(client.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(recorderLog()));
        client.terminate();
        QVERIFY(client.waitForFinished(10000));
        return;
    }

    // "exit <code>" is the last line the recorder writes, so once it appears the whole run has
    // been logged.
    QVERIFY2(waitUntil([&] { return lines(recorderLog()).contains(QStringLiteral("exit %1").arg(aptExit)); }),
             qPrintable(lines(recorderLog()).join(QLatin1Char('\n'))));
    const QStringList recorded = lines(recorderLog());
    // The first recorded line is the command the update program asked the prompt to run: apt-get
    // with these flags on the package in the per-user download folder.
    QCOMPARE(recorded.at(0), QStringLiteral("prompt /usr/bin/apt-get install --yes --no-remove --allow-downgrades ")
                                 + QDir::tempPath() + QStringLiteral("/plimsa-files-%1/").arg(::getuid()) + m_packageName);
    // The old client had already ended when the authorisation prompt ran.
    QCOMPARE(recorded.at(1), QStringLiteral("client running: no"));
    QTRY_COMPARE(client.state(), QProcess::NotRunning);
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    // The simulation's "Inst" line proves that apt-get accepted the package; on refusal its
    // dependency message is expected instead.
    if (aptExit == 0)
        QVERIFY2(recorded.contains(QStringLiteral("Inst plimsa (%1 local-deb [%2])").arg(newVersion(), architecture())),
                 qPrintable(recorded.join(QLatin1Char('\n'))));
    else
        QVERIFY2(recorded.contains(QStringLiteral(" plimsa : Depends: plimsa-missing-dependency but it is not installable")),
                 qPrintable(recorded.join(QLatin1Char('\n'))));

    // Started again in both cases; the failure is told.
    QVERIFY2(waitUntil([&] { return !processesOf(canonicalClient).isEmpty(); }), "the client is started again");
    // The boxes expected are the offer and the downloaded-update question, plus an error box when
    // apt-get failed.
    QVERIFY2(waitUntil([&] { return updaterPrompts().size() == (aptExit == 0 ? 2 : 3); }),
             qPrintable(lines(promptLog()).join(QLatin1Char('\n'))));
    QVERIFY(waitUntil([&] { return processesOf(canonicalUpdater).isEmpty(); }));
    const QStringList prompts = updaterPrompts();
    QVERIFY(prompts.at(0).startsWith(QStringLiteral("4|Plimsa - Mise à jour disponible|")));
    QVERIFY(prompts.at(1).startsWith(QStringLiteral("4|Mise à jour de Plimsa|La mise à jour de Plimsa a été téléchargée.")));
    if (aptExit != 0)
        QCOMPARE(prompts.at(2), QStringLiteral("2|Plimsa - Erreur|Impossible de réaliser la mise à jour de Plimsa.<br><br>") + failure);
    // Read again after the update program has ended, so that no box arriving later goes unnoticed.
    QCOMPARE(updaterPrompts().size(), prompts.size());
}

// The description offers only a newer Windows build. The client's own check at start must show no
// box. An update program started directly with --no-update-notif, as a user's check from the menu
// would be, must report that no update exists. The server must never be asked for the Windows
// installer.
void TestUpdateEndToEnd::windowsOnlyDescription()
{
    m_server->setReply("/update/plimsa.xml", HttpsTestServer::Reply::ok(description(QByteArray()), "text/xml"));
    QProcess client;
    client.setProcessEnvironment(environment(m_dir->path() + QStringLiteral("/pkexec")));
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(clientPath(), QStringList());
    QVERIFY(client.waitForStarted(10000));
    const QString canonicalUpdater = QFileInfo(updaterPath()).canonicalFilePath();
    // The check the client makes at its start says nothing; the user's own check says there is none.
    QVERIFY(m_server->waitForRequests(1, 60000));
    QVERIFY(waitUntil([&] { return processesOf(canonicalUpdater).isEmpty(); }));
    QCOMPARE(updaterPrompts(), QStringList());
    QProcess menuCheck;
    menuCheck.setProcessEnvironment(environment(m_dir->path() + QStringLiteral("/pkexec")));
    // Arguments in the order: product name, current version, description URL, client path, then
    // options.
    menuCheck.start(updaterPath(), {QStringLiteral("Plimsa"), QStringLiteral(PLIMSA_CLIENT_VERSION),
                                    m_server->url(QStringLiteral("/update/plimsa.xml")).toString(), clientPath(),
                                    QStringLiteral("--no-update-notif")});
    QVERIFY(menuCheck.waitForStarted(10000));
    QVERIFY(waitUntil([&] { return menuCheck.state() == QProcess::NotRunning; }));
    QCOMPARE(updaterPrompts(), QStringList{QStringLiteral(
        "1|Plimsa - Aucune mise à jour trouvée|Aucune mise à jour n'est disponible. Plimsa vérifie périodiquement si des "
        "mises à jour sont disponibles.")});
    // Every request, from the client's check and from the menu check, must be for the description
    // only.
    for (const HttpsTestServer::Request &request : m_server->requests())
        QCOMPARE(request.path, QByteArray("/update/plimsa.xml"));
    QCOMPARE(client.state(), QProcess::Running);
    client.terminate();
    QVERIFY(client.waitForFinished(10000));
}

// The test needs no GUI application itself; the boxes appear in the child processes.
QTEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "tst_updateendtoend.moc"
