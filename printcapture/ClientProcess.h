#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// The fax client started for one job: in a session of its own, so that it outlives the print
// job, with its standard output on a pipe for the home line and nothing else of ours.
class ClientProcess
{
public:
    ClientProcess() = default;
    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;
    ~ClientProcess();

    // Runs `program` with plain arguments (no shell) and exactly the given environment. False
    // with errno set when it could not be run at all.
    bool start(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> &env);
    // The first line of the client's output without "\n" and one "\r" before it; nothing when
    // the output ends, fails or grows past any path before a line feed, or the job is
    // cancelled while it waits (JobCancel). Closes our end of the pipe, so later output of
    // the client can never block it.
    std::optional<std::string> readHomeLine();
    // Whether the client still runs; collects it once it has ended.
    bool isRunning();

private:
    pid_t m_pid = -1;
    int m_output = -1;
};
