/*
 * Starts the fax client with fork and execve, reads the first line of its standard output from a
 * pipe, and collects the child without blocking. A second, close-on-exec pipe carries a failed
 * exec's errno back to start. Until start succeeds, readHomeLine returns nothing and isRunning
 * returns false. When the exec fails, and in the destructor, the output pipe is closed and
 * isRunning is called so that a child that has already ended is collected.
 */
#include "ClientProcess.h"

#include "JobCancel.h"

#include <cerrno>

#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t readSize = 256;

// Builds the null-terminated pointer array that execve expects. The pointers stay valid only while
// `strings` lives unchanged, so start keeps argvStrings and env in scope until execve.
std::vector<char *> pointers(const std::vector<std::string> &strings)
{
    std::vector<char *> result;
    result.reserve(strings.size() + 1);
    for (const std::string &s : strings)
        result.push_back(const_cast<char *>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}

ClientProcess::~ClientProcess()
{
    closeFd(m_output);
    isRunning();
}

bool ClientProcess::start(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &env)
{
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    const std::vector<char *> argv = pointers(argvStrings);
    const std::vector<char *> envp = pointers(env);

    int output[2];
    int status[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(status, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return false;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Without /dev/null there is no fork: pid stays -1 and the failure path returns open's errno,
    // saved below.
    const pid_t pid = devNull < 0 ? -1 : ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on. The job stays with us: the client gets
        // neither our standard input (the job) nor our standard error (the print system's log).
        ::setsid();
        if (::dup2(devNull, STDIN_FILENO) >= 0 && ::dup2(output[1], STDOUT_FILENO) >= 0
            && ::dup2(devNull, STDERR_FILENO) >= 0)
            ::execve(argv[0], argv.data(), envp.data());
        // Reached only when a dup2 or execve failed. The errno goes to the parent, and _exit
        // leaves the parent's buffers and atexit handlers alone.
        const int error = errno;
        (void)!::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    int error = errno;
    if (devNull >= 0)
        ::close(devNull);
    ::close(output[1]);
    ::close(status[1]);
    if (pid < 0) {
        ::close(output[0]);
        ::close(status[0]);
        errno = error;
        return false;
    }
    m_pid = pid;
    m_output = output[0];
    // A successful execve closes the child's status[1] (O_CLOEXEC), so this read sees end of file
    // (n == 0). A failed exec writes its errno first, so n equals sizeof error. The parent closed
    // its own status[1] above, or the read would never end.
    ssize_t n;
    do
        n = ::read(status[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    ::close(status[0]);
    // The exec failed and the child exits with 127; isRunning collects it if it has already ended.
    if (n == sizeof error) {
        closeFd(m_output);
        isRunning();
        errno = error;
        return false;
    }
    return true;
}

std::optional<std::string> ClientProcess::readHomeLine()
{
    std::string text;
    char buffer[readSize];
    std::optional<std::string> home;
    // With a PATH_MAX of 4096 and 256-byte reads, at most 17 reads happen without a line feed:
    // after 16 reads the text is exactly 4096, which still passes, and the 17th makes it 4352.
    while (m_output >= 0 && text.size() <= PATH_MAX && JobCancel::waitToRead(m_output)) {
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const size_t oldSize = text.size();
        text.append(buffer, size_t(n));
        // Only the newly appended bytes are searched, because the earlier ones held no line feed.
        const size_t lf = text.find('\n', oldSize);
        if (lf != std::string::npos) {
            text.resize(lf);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            home = text;
            break;
        }
    }
    closeFd(m_output);
    return home;
}

bool ClientProcess::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return true;
    // A waitpid error such as ECHILD is treated as an exit too, so the pid is forgotten either way
    // and never waited on again.
    m_pid = -1;
    return false;
}
