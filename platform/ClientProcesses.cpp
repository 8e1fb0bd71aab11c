/*
 * Ends every other process of this user that runs the file at a given path. close() canonicalises
 * the path and scans the numeric entries of /proc. It skips itself, entries owned by another uid,
 * and entries whose exe link differs. Each match goes to closeOne(), which opens a pidfd, checks
 * the executable again, sends SIGTERM, waits and falls back to SIGKILL. One failure makes the
 * result false, but the scan still goes on to the end.
 */
#include "ClientProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString executableOf(const QString &pidText)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/") + pidText + QStringLiteral("/exe"));
}

bool ownedByMe(const QString &pidText)
{
    // The owner of the /proc/<pid> directory is the process's real user.
    struct stat st;
    const QByteArray path = QFile::encodeName(QStringLiteral("/proc/") + pidText);
    return ::lstat(path.constData(), &st) == 0 && st.st_uid == ::getuid();
}

bool signal(int pidfd, int number)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0) == 0;
}

bool waitForEnd(int pidfd, int timeoutMs)
{
    pollfd entry{pidfd, POLLIN, 0};
    // A pidfd becomes readable once its process has ended, so 1 means ended; a timeout (0) or an
    // error (-1) both count as still running.
    return ::poll(&entry, 1, timeoutMs) == 1;
}

// SIGTERM, the grace time, then SIGKILL; false when the process cannot be signalled.
bool closeOne(pid_t pid, const QString &pidText, const QString &executable, int timeoutMs)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means the process ended before it could be opened, which counts as closed.
    if (pidfd < 0)
        return errno == ESRCH;
    bool closed = true;
    // The id may have been reused between the scan and the open: look again through the pidfd's process.
    if (executableOf(pidText) == executable) {
        if (!signal(pidfd, SIGTERM)) {
            closed = errno == ESRCH;
        } else if (!waitForEnd(pidfd, timeoutMs)) {
            // A SIGKILL that fails with ESRCH found the process already gone.
            closed = signal(pidfd, SIGKILL) || errno == ESRCH;
            if (closed)
                waitForEnd(pidfd, 1000);
        }
    }
    ::close(pidfd);
    return closed;
}

}

namespace ClientProcesses {

bool close(const QString &executablePath, int timeoutMs)
{
    const QString executable = QFileInfo(executablePath).canonicalFilePath();
    // A path that does not exist gives an empty name, so there is nothing to close.
    if (executable.isEmpty())
        return true;
    const pid_t self = ::getpid();
    bool allClosed = true;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric || pid == self || !ownedByMe(entry) || executableOf(entry) != executable)
            continue;
        if (!closeOne(pid, entry, executable, timeoutMs))
            allClosed = false;
    }
    return allClosed;
}

}
