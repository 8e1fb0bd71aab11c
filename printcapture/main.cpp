/*
 * Runs the back end with logind sessions and the user service manager's environment as its
 * sources.
 */
#include "Backend.h"
#include "LogindSessions.h"
#include "ServiceManagerEnvironment.h"

#include <csignal>

int main(int argc, char *argv[])
{
    // A write to a closed socket then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    LogindSessions sessions;
    ServiceManagerEnvironment userEnvironment;
    return runBackend(argc, argv, sessions, userEnvironment);
}
