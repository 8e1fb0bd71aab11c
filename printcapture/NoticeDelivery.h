#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <sys/types.h>

namespace NoticeDelivery {
struct Patience
{
    // How long a client started for this job may take to listen: a cold start loads the
    // mailbox cache before its server is up.
    std::chrono::milliseconds whileClientRuns{30000};
    // How long an absent socket is waited for in any case, e.g. while a running client that
    // took the job over is still setting up.
    std::chrono::milliseconds atLeast{1000};
    std::chrono::milliseconds interval{50};
    // Whether a cancel of the job (JobCancel) ends the delivery at once; a notice that tells
    // the client the job was cancelled is still delivered.
    bool endOnCancel = true;
};

enum class Outcome { Delivered, GivenUp, Refused, Cancelled };

struct Result
{
    Outcome outcome;
    // Why the socket was refused.
    std::string reason;
};

// Sends the notice in one message over the user's local socket, but only to a socket of
// `user` in a folder of that user that nobody else may enter, and only when the listening
// process runs as `user`: anything else is refused and nothing is sent. An absent socket, or
// one nobody listens on, is retried while the started client runs (up to whileClientRuns)
// and for atLeast in any case.
Result deliver(const std::string &socketPath, uid_t user, const std::string &notice,
               const std::function<bool()> &clientRunning, const Patience &patience = Patience());
}
