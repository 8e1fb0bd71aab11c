// The back end over listed sessions, for whole-process runs and the print system's tests.
#include "Backend.h"
#include "ListedSessions.h"

#include <csignal>

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    ListedSessions sessions;
    return runBackend(argc, argv, sessions);
}
