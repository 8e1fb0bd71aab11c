// The back end over listed sessions, for whole-process runs and the print system's tests; the
// display variables come from the user's service manager as in the installed back end.
#include "Backend.h"
#include "ListedSessions.h"
#include "ServiceManagerEnvironment.h"

#include <csignal>

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    ListedSessions sessions;
    ServiceManagerEnvironment userEnvironment;
    return runBackend(argc, argv, sessions, userEnvironment);
}
