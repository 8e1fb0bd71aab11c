/*
 * Turns SIGTERM into a flag plus one byte on a non-blocking self-pipe. waitToRead and sleepFor
 * poll that pipe next to their own wait, so they wake for the cancellation, while requested reads
 * the flag. Until watch has made the pipe, both waits fall back to plain blocking.
 */
#include "JobCancel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int cancelPipe[2] = {-1, -1};
// volatile sig_atomic_t, so the handler's store is seen by requested outside the handler.
volatile std::sig_atomic_t cancelled = 0;

void onTerminate(int)
{
    const int error = errno;
    cancelled = 1;
    // Non-blocking: a second signal on a full pipe changes nothing.
    (void)!::write(cancelPipe[1], "x", 1);
    errno = error;
}

}

namespace JobCancel {

void watch()
{
    // Close-on-exec, so the client started for the job never holds it.
    if (cancelPipe[0] < 0 && ::pipe2(cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts elsewhere in the run, so they do
    // not fail with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

bool requested()
{
    return cancelled != 0;
}

bool waitToRead(int fd)
{
    if (cancelPipe[0] < 0)
        return true;
    pollfd fds[2] = {{cancelPipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    int ready;
    do
        ready = ::poll(fds, 2, -1);
    while (ready < 0 && errno == EINTR);
    // A failed wait leaves the verdict to the read.
    return ready < 0 || (fds[0].revents & POLLIN) == 0;
}

bool sleepFor(std::chrono::milliseconds time)
{
    if (cancelPipe[0] < 0) {
        std::this_thread::sleep_for(time);
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd cancel = {cancelPipe[0], POLLIN, 0};
        // A passed deadline is clamped to 0, so poll returns at once instead of waiting forever on
        // a negative timeout. For example, asking for 100 ms and looping at 120 ms gives -20,
        // which polls with 0.
        const int ready = ::poll(&cancel, 1, int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready > 0)
            return false;
        // ready == 0 is the timeout, where the flag is read once more. EINTR loops, and the time
        // left is recomputed from the fixed end.
        if (ready == 0 || errno != EINTR)
            return !requested();
    }
}

}
