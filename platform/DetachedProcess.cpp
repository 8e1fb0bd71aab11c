/*
 * Starts a program with posix_spawnp instead of a fork of this process. The arguments become a
 * null-ended argv; the child gets an empty signal mask, default handling for the listed signals
 * and a session of its own. A detached thread then waits for it, so its exit status is collected.
 */
#include "DetachedProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

bool DetachedProcess::start(const QString &program, const QStringList &arguments)
{
    // The program name is encoded as a file name and the arguments in the local 8-bit encoding.
    // `words` owns the bytes that argv points into, so it must outlive the spawn.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t none;
    sigemptyset(&none);
    // Signals this process ignores or handles itself (a broken pipe, the session's end) are
    // the program's to meet as any program does.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The mask and defaults set above take effect only with these flags; SETSID takes the child
    // out of this process's session.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv.front(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        // The wait is retried only when a signal interrupts it; any other failure ends the thread.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
