/*
 * Sends a notice over a Unix stream socket to a listener that must belong to the given user, and
 * retries while the socket is missing or nobody answers. sendOnce checks the folder and the socket
 * with lstat, connects without blocking, checks the peer's uid and writes the notice. deliver
 * repeats sendOnce on an interval until the notice is delivered or refused, the job is cancelled,
 * or the patience runs out. GivenUp marks a try worth repeating, and it is also the final outcome
 * once waiting ends.
 */
#include "NoticeDelivery.h"

#include "JobCancel.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using NoticeDelivery::Outcome;
using NoticeDelivery::Result;

// Not there (yet), or nobody listens: worth another try.
const Result absent{Outcome::GivenUp, std::string()};

Result refused(const std::string &reason)
{
    return {Outcome::Refused, reason};
}

// The folder and the socket must be the user's own, so that the notice (and with it the
// job) reaches nobody else's listener.
Result checkPlace(const std::string &socketPath, uid_t user)
{
    // slash == 0 is a socket directly under /, which is refused like a bare name.
    const size_t slash = socketPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return refused("the socket " + socketPath + " is not in a folder of the user");
    const std::string folder = socketPath.substr(0, slash);
    struct stat st;
    // lstat, so a symbolic link in place of the folder fails the S_ISDIR check instead of being
    // followed.
    if (::lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? absent : refused("cannot reach the folder " + folder + ": " + std::strerror(errno));
    // The mode must be exactly 0700: a folder with 0750, or one owned by anyone but `user`, is
    // refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != user || (st.st_mode & 0777) != 0700)
        return refused("the folder " + folder + " is not a folder of the user's own with mode 0700");
    if (::lstat(socketPath.c_str(), &st) != 0)
        return errno == ENOENT ? absent : refused("cannot reach the socket " + socketPath + ": " + std::strerror(errno));
    if (!S_ISSOCK(st.st_mode) || st.st_uid != user)
        return refused(socketPath + " is not a socket of the user");
    // Delivered here means only that the place passed; sendOnce goes on to connect.
    return {Outcome::Delivered, std::string()};
}

Result sendOnce(const std::string &socketPath, uid_t user, const std::string &notice)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, hence >=.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return refused("no usable socket path \"" + socketPath + "\"");
    const Result place = checkPlace(socketPath, user);
    if (place.outcome != Outcome::Delivered)
        return place;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Non-blocking: a listener whose queue is full is tried again, never waited on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return absent;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return absent;
    }
    struct ucred peer;
    socklen_t length = sizeof peer;
    // The owner of the socket file alone does not tell who listens, so the connected peer's uid is
    // checked as well.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != user) {
        ::close(fd);
        return refused("the listener at " + socketPath + " is not a program of the user");
    }
    const char *data = notice.data();
    size_t left = notice.size();
    bool sent = true;
    while (left > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; on this non-blocking
        // socket a full buffer fails too, and the try ends as absent.
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sent = false;
            break;
        }
        data += n;
        left -= size_t(n);
    }
    ::close(fd);
    // A partial send also counts as GivenUp, so deliver may send the whole notice again.
    return sent ? Result{Outcome::Delivered, std::string()} : absent;
}

}

namespace NoticeDelivery {

Result deliver(const std::string &socketPath, uid_t user, const std::string &notice,
               const std::function<bool()> &clientRunning, const Patience &patience)
{
    using Clock = std::chrono::steady_clock;
    const Result cancelled{Outcome::Cancelled, std::string()};
    const Clock::time_point start = Clock::now();
    for (;;) {
        // Checked before each try, and only when the patience asks for it.
        if (patience.endOnCancel && JobCancel::requested())
            return cancelled;
        const Result attempt = sendOnce(socketPath, user, notice);
        if (attempt.outcome != Outcome::GivenUp)
            return attempt;
        const Clock::duration waited = Clock::now() - start;
        // Retries go on unconditionally until atLeast, then up to whileClientRuns only while
        // clientRunning says yes. For example, with 2 s and 30 s, a client that exits at 5 s ends
        // the retries at the next check after that.
        const bool keepWaiting = waited < patience.atLeast
            || (waited < patience.whileClientRuns && clientRunning());
        if (!keepWaiting)
            return attempt;
        // Without endOnCancel, the sleep does not wake for SIGTERM.
        if (!patience.endOnCancel)
            std::this_thread::sleep_for(patience.interval);
        else if (!JobCancel::sleepFor(patience.interval))
            return cancelled;
    }
}

}
