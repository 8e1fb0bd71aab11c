#include "NoticeDelivery.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool sendOnce(const std::string &socketPath, const std::string &notice)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const char *data = notice.data();
    size_t left = notice.size();
    while (sent && left > 0) {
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
    return sent;
}

}

namespace NoticeDelivery {

bool deliver(const std::string &socketPath, const std::string &notice,
             const std::function<bool()> &clientRunning, const Patience &patience)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (sendOnce(socketPath, notice))
            return true;
        const Clock::duration waited = Clock::now() - start;
        const bool keepWaiting = waited < patience.atLeast
            || (waited < patience.whileClientRuns && clientRunning());
        if (!keepWaiting)
            return false;
        std::this_thread::sleep_for(patience.interval);
    }
}

}
