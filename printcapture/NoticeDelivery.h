#pragma once

#include <chrono>
#include <functional>
#include <string>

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
};

// Sends the notice in one message over the user's local socket; retries while the started
// client runs (up to whileClientRuns) and for atLeast in any case. False when given up.
bool deliver(const std::string &socketPath, const std::string &notice,
             const std::function<bool()> &clientRunning, const Patience &patience = Patience());
}
