/*
 * Runs a private cupsd for tests, built in a temporary folder with its own configuration, spool,
 * cache, state and log folders and with Debian's filters linked in. start() lays out the folder,
 * writes cups-files.conf and a cupsd.conf derived from the system default, launches cupsd in the
 * foreground, and waits until lpstat reports it running. run() then points client tools at its
 * socket and back-end folder. The destructor ends cupsd.
 */
#include "CupsServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// cupsd and lpadmin live in sbin, which a plain user's PATH may lack.
QString program(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    // Looks on PATH first, then in the sbin folders; the result is empty when neither has the
    // program.
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}) : found;
}

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    // Returns false on a short write as well as on a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

}

CupsServer::CupsServer(const QString &backend)
    : m_dir(QStringLiteral("/tmp/plimsa-cups-XXXXXX"))
    , m_backend(backend)
{
}

CupsServer::~CupsServer()
{
    // Asks cupsd to quit, then kills it if it has not ended within 10 s.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(10000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
    }
}

bool CupsServer::start()
{
    if (!m_dir.isValid())
        return false;
    const QString d = m_dir.path();
    ::chmod(QFile::encodeName(d).constData(), 0755);
    QDir root(d);
    for (const char *sub : {"conf", "serverbin/backend", "spool/tmp", "cache", "state", "log"})
        root.mkpath(QLatin1String(sub));
    // Programs other than back ends come from the system's CUPS installation by symlink; link
    // failures are not checked.
    for (const char *sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor"})
        QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub), d + QStringLiteral("/serverbin/") + QLatin1String(sub));
    // Only the back-end link is required. With no back end, the folder stays empty.
    if (!m_backend.isEmpty() && !QFile::link(m_backend, backendFolder() + QStringLiteral("/plimsa")))
        return false;
    // Filters run as lp and write into these.
    const group *lp = ::getgrnam("lp");
    for (const char *sub : {"spool", "spool/tmp", "cache", "state"}) {
        const QByteArray p = QFile::encodeName(d + QLatin1Char('/') + QLatin1String(sub));
        // Without an lp group, ownership is left as it is, but the folders are still made
        // group-writable.
        if (lp)
            (void)!::chown(p.constData(), uid_t(-1), lp->gr_gid);
        ::chmod(p.constData(), 0775);
    }
    // Only a root cupsd can switch to lp, so as a plain user the User and Group lines are left
    // out.
    const bool root_ = ::geteuid() == 0;
    const QString files = QStringLiteral(
        "%1"
        "ServerRoot %2/conf\nServerBin %2/serverbin\nRequestRoot %2/spool\nTempDir %2/spool/tmp\n"
        "CacheDir %2/cache\nStateDir %2/state\nAccessLog %2/log/access_log\nErrorLog %2/log/error_log\n"
        "PageLog %2/log/page_log\nFileDevice No\n")
        .arg(root_ ? QStringLiteral("User lp\nGroup lp\nSystemGroup root\n") : QString(), d);
    // Debian's own policies and locations, as every user's print system has them, with our
    // socket, no browsing and no web interface.
    QFile defaults(QStringLiteral("/usr/share/cups/cupsd.conf.default"));
    if (!defaults.open(QIODevice::ReadOnly))
        return false;
    QString conf = QStringLiteral("Listen %1\nLogLevel debug\nWebInterface No\nBrowsing Off\n").arg(socketPath());
    static const QStringList replaced = {QStringLiteral("Listen"), QStringLiteral("Port"), QStringLiteral("LogLevel"),
                                         QStringLiteral("Browsing"), QStringLiteral("BrowseLocalProtocols"),
                                         QStringLiteral("WebInterface"), QStringLiteral("IdleExitTimeout")};
    // Every default line whose first word is one of these is dropped, so the lines set above are
    // the only ones: "Listen localhost:631" goes, "<Location />" stays.
    for (const QString &line : QString::fromUtf8(defaults.readAll()).split(QLatin1Char('\n'))) {
        if (!replaced.contains(line.section(QLatin1Char(' '), 0, 0)))
            conf += line + QLatin1Char('\n');
    }
    if (!writeFile(d + QStringLiteral("/conf/cups-files.conf"), files) || !writeFile(d + QStringLiteral("/conf/cupsd.conf"), conf))
        return false;
    m_cupsd.setProcessChannelMode(QProcess::ForwardedChannels);
    // -f keeps cupsd in the foreground so this QProcess owns it; -c and -s name the two
    // configuration files.
    m_cupsd.start(program(QStringLiteral("cupsd")), {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/conf/cupsd.conf"),
                                            QStringLiteral("-s"), d + QStringLiteral("/conf/cups-files.conf")});
    if (!m_cupsd.waitForStarted())
        return false;
    QElapsedTimer timer;
    timer.start();
    // Polls every 100 ms for up to 15 s, and gives up at once if cupsd exits. Ready means the
    // socket exists and lpstat -r says the scheduler is running.
    while (timer.elapsed() < 15000 && m_cupsd.state() == QProcess::Running) {
        QString out;
        if (QFile::exists(socketPath()) && run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &out) == 0
            && out.contains(QLatin1String("is running")))
            return true;
        QThread::msleep(100);
    }
    return false;
}

int CupsServer::run(const QString &tool, const QStringList &args, QString *output, const QString &runAs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // CUPS_SERVER sends the tools to this socket instead of the system's server; the back-end
    // folder variable is for installation scripts.
    env.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    env.insert(QStringLiteral("PLIMSA_CUPS_BACKEND_DIR"), backendFolder());
    process.setProcessEnvironment(env);
    // The channels are merged, so `output` holds errors and output in the order they were written.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (runAs.isEmpty()) {
        process.start(program(tool), args);
    } else {
        // An unknown runAs user gives -1 without running anything.
        const passwd *pw = ::getpwnam(runAs.toLocal8Bit().constData());
        if (!pw)
            return -1;
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(pw->pw_uid),
                                                             QStringLiteral("--regid=%1").arg(pw->pw_gid),
                                                             QStringLiteral("--clear-groups"), program(tool)} + args);
    }
    // A tool that did not start, or did not finish within 30 s, gives -1.
    if (!process.waitForFinished(30000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    // A crash gives -1 rather than an exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString CupsServer::errorLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("log/error_log")));
    // Empty when cupsd has not written its log.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
