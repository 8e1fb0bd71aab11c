/*
 * Builds a throwaway installation under /tmp for whole-process runs of the print back end, and
 * gives tests ways to drive it and inspect it. The constructor picks the printing user, lays out
 * bin, home, runtime and tmp with their modes and owners, copies in the back end and the fake
 * client, and writes a default session list and client conf. isValid() reports whether every setup
 * step worked. Tests then rewrite the session list or the conf, run the back end with a job on
 * stdin, and read what the client recorded or wrote into the user's home. Clients still running
 * are stopped when the fixture is destroyed.
 */
#include "CaptureFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

CaptureFixture::CaptureFixture(const QString &backend)
    : m_dir(QStringLiteral("/tmp/plimsa-capture-XXXXXX"))
{
    // Under root the printing user is looked up by name; otherwise it is the real user, so the
    // fixture needs no privileges.
    const passwd *pw = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::getuid());
    // Without a user or a folder, m_valid stays false and no user, uid or gid is set.
    if (!pw || !m_dir.isValid())
        return;
    m_user = QString::fromLocal8Bit(pw->pw_name);
    m_uid = pw->pw_uid;
    m_gid = pw->pw_gid;
    const QString bin = qEnvironmentVariable("PLIMSA_BIN_DIR");
    // Each step runs only if the ones before it succeeded, so m_valid is true only when the whole
    // layout exists. The top folder is opened to 0755 so the printing user can reach its
    // subfolders. bin stays owned by whoever runs the test.
    m_valid = ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0
        && prepareFolder(QStringLiteral("bin"), 0755, false)
        && prepareFolder(QStringLiteral("home"), 0700, true)
        && prepareFolder(QStringLiteral("runtime"), 0700, true)
        && prepareFolder(QStringLiteral("tmp"), 0700, true)
        && install(bin + QLatin1Char('/') + backend, backendPath())
        && install(bin + QStringLiteral("/fake_fax"), path(QStringLiteral("bin/Fax")));
    // These run even when setup failed; they then just fail to open their files.
    setSession(m_user);
    setClient({});
}

CaptureFixture::~CaptureFixture()
{
    stopClients();
}

bool CaptureFixture::prepareFolder(const QString &relative, mode_t mode, bool userOwned)
{
    const QByteArray p = QFile::encodeName(path(relative));
    // mkdir's mode is reduced by the umask, so chmod sets the exact mode afterwards. mkdir fails
    // on an existing folder, so each folder is prepared once.
    return ::mkdir(p.constData(), mode) == 0 && ::chmod(p.constData(), mode) == 0
        && (!userOwned || ::chown(p.constData(), m_uid, m_gid) == 0);
}

bool CaptureFixture::install(const QString &from, const QString &to)
{
    // The print system runs a back end as root only when nobody else may run or change it.
    return QFile::copy(from, to) && ::chmod(QFile::encodeName(to).constData(), 0700) == 0
        && (to == backendPath() || ::chmod(QFile::encodeName(to).constData(), 0755) == 0);
}

// Rewrites bin/sessions as a single tab-separated line, so each call replaces the previous
// session. The line holds fixed fields, the user, the fixture's uid whatever the name, the state,
// the type and the runtime folder, then each variable as its own field.
void CaptureFixture::setSession(const QString &user, const QString &state, const QString &type,
                                const QStringList &environment)
{
    QFile file(path(QStringLiteral("bin/sessions")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QStringList fields = QStringList{QStringLiteral("c7"), user, QString::number(m_uid), state, type,
                                           QStringLiteral(":7"), runtimePath()}
        + environment;
    file.write(fields.join(QLatin1Char('\t')).toLocal8Bit() + '\n');
}

bool CaptureFixture::installRealClient()
{
    const QString bin = qEnvironmentVariable("PLIMSA_BIN_DIR") + QLatin1Char('/');
    const QString client = path(QStringLiteral("bin/Fax"));
    // QFile::copy does not overwrite, so the fake client is removed first. If that removal fails,
    // or the fake was never installed, the whole installation stops.
    return QFile::remove(client) && install(bin + QStringLiteral("Fax"), client)
        && install(bin + QStringLiteral("plimsa-gs"), path(QStringLiteral("bin/plimsa-gs")))
        && install(bin + QStringLiteral("plimsa.rsp"), path(QStringLiteral("bin/plimsa.rsp")));
}

bool CaptureFixture::prepareRealClient(const QString &answers, const QString &sessionType, const QString &platform)
{
    // The test's own PLIMSA_ variables are passed on, ahead of the fixed ones appended below.
    QStringList environment = QProcessEnvironment::systemEnvironment().toStringList().filter(
        QRegularExpression(QStringLiteral("^PLIMSA_\\w+=")));
    environment << QStringLiteral("HOME=") + homePath() << QStringLiteral("TMPDIR=") + tempPath()
                << QStringLiteral("LC_ALL=fr_FR.UTF-8")
                << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + runtimePath() + QStringLiteral("/no-bus")
                << QStringLiteral("PLIMSA_PROMPT_LOG=") + promptLogPath() << QStringLiteral("PLIMSA_PROMPT_ANSWERS=") + answers;
    // An empty platform leaves QT_QPA_PLATFORM unset.
    if (!platform.isEmpty())
        environment << QStringLiteral("QT_QPA_PLATFORM=") + platform;
    setSession(userName(), QStringLiteral("active"), sessionType, environment);
    return installRealClient();
}

QString CaptureFixture::jobPdfPath(const QString &jobId) const
{
    // For uid 1000 and job 7 this is <tmp>/plimsa-files-1000/Plimsa_S7.pdf.
    return QStringLiteral("%1/plimsa-files-%2/Plimsa_S%3.pdf").arg(tempPath()).arg(m_uid).arg(jobId);
}

QList<pid_t> CaptureFixture::clientProcesses() const
{
    // The kernel's exe link names the resolved file, so the client's path is canonicalized before
    // comparing; a process matches when /proc/<pid>/exe points at that same file.
    const QString client = QFileInfo(path(QStringLiteral("bin/Fax"))).canonicalFilePath();
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) == client)
            found << pid_t(entry.toInt());
    }
    return found;
}

bool CaptureFixture::stopClients() const
{
    QList<pid_t> asked;
    // Only processes the signal reached are waited for.
    for (const pid_t pid : clientProcesses()) {
        if (::kill(pid, SIGTERM) == 0)
            asked << pid;
    }
    bool quit = true;
    QElapsedTimer timer;
    timer.start();
    // One 10 s deadline covers all of them, polled every 20 ms, so a later pid gets only the time
    // the earlier ones left.
    for (const pid_t pid : asked) {
        while (clientProcesses().contains(pid) && timer.elapsed() < 10000)
            QThread::msleep(20);
        // A client still running at the deadline is killed outright, and the result becomes false.
        if (clientProcesses().contains(pid)) {
            quit = false;
            ::kill(pid, SIGKILL);
        }
    }
    return quit;
}

void CaptureFixture::setClient(const QStringList &conf)
{
    QFile file(path(QStringLiteral("bin/fakefax.conf")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("[General]\nrecord=" + QFile::encodeName(path(QStringLiteral("home/record.json"))) + '\n');
    // A home= line from the caller replaces the default. For conf {"home=/x"} the file gets
    // record=..., then home=/x from the loop below.
    if (conf.filter(QRegularExpression(QStringLiteral("^home="))).isEmpty())
        file.write("home=" + QFile::encodeName(homePath()) + '\n');
    for (const QString &line : conf)
        file.write(line.toLocal8Bit() + '\n');
    // The old record is deleted so that clientRecord waits for one written after this conf.
    QFile::remove(path(QStringLiteral("home/record.json")));
}

QJsonObject CaptureFixture::clientRecord(int waitMs) const
{
    QFile file(path(QStringLiteral("home/record.json")));
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms; with waitMs 0 the file is checked once, without waiting.
    while (!file.exists() && timer.elapsed() < waitMs)
        QThread::msleep(20);
    // A missing file, unreadable JSON or a non-object top level each give an empty object.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QByteArray CaptureFixture::noticeReceivedByClient() const
{
    // The record keeps the notice as base64 text; a record without it decodes to an empty array.
    return QByteArray::fromBase64(clientRecord().value(QStringLiteral("notice")).toString().toLatin1());
}

QByteArray CaptureFixture::jobFile(const QString &jobId) const
{
    // Job 7 is read from home/Fax7.ps; the result is an empty array when that file is absent.
    QFile file(path(QStringLiteral("home/Fax%1.ps").arg(jobId)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray CaptureFixture::jobInProgress(const QString &jobId) const
{
    // For job 7 this matches hidden files such as .Fax7.ps-abc; the first in QDir's name order is
    // read.
    const QStringList fresh = QDir(homePath()).entryList({QStringLiteral(".Fax%1.ps-*").arg(jobId)},
                                                         QDir::Files | QDir::Hidden);
    if (fresh.isEmpty())
        return QByteArray();
    QFile file(homePath() + QLatin1Char('/') + fresh.first());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CaptureFixture::startAsUser(QProcess &process, const QString &program, const QStringList &args,
                                 const QStringList &environment) const
{
    // Falls back to the system's program, found on PATH, when the build has none.
    QString executable = QStandardPaths::findExecutable(program);
    const QString built = qEnvironmentVariable("PLIMSA_BIN_DIR") + QLatin1Char('/') + program;
    if (QFileInfo(built).isExecutable()) {
        executable = path(QStringLiteral("bin/") + program);
        // A copy from an earlier call is kept, so the program is copied once per fixture; a failed
        // copy or chmod only warns.
        if (!QFile::exists(executable) && (!QFile::copy(built, executable)
                                           || ::chmod(QFile::encodeName(executable).constData(), 0755) != 0))
            qWarning("cannot install %s for the user", qPrintable(program));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homePath());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimePath());
    // Each entry splits at its first '=': "A=b=c" sets A to "b=c", overriding the test's own
    // value.
    for (const QString &entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    // When not root, the test already runs as the printing user, so the program starts directly.
    if (::geteuid() != 0) {
        process.start(executable, args);
        return;
    }
    // As root, setpriv sets real and effective ids to the user's and clears supplementary groups
    // before running the program.
    process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(m_uid),
                                                         QStringLiteral("--regid=%1").arg(m_gid),
                                                         QStringLiteral("--clear-groups"), executable}
                      + args);
}

CaptureFixture::Run CaptureFixture::runBackend(const QStringList &args, const QByteArray &job) const
{
    Run run;
    QProcess process;
    process.start(backendPath(), args);
    if (!process.waitForStarted())
        return run;
    // Closing stdin after the job lets the back end see the end of its input.
    process.write(job);
    process.closeWriteChannel();
    // A back end still at work after a minute holds the queue: no exit code of it counts.
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    // The code is -1 when the back end did not start, was killed after the minute, or crashed.
    run.exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Output is read only after the process has exited, so both channels are complete.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
