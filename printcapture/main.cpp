#include "Backend.h"
#include "LogindSessions.h"

#include <csignal>

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    LogindSessions sessions;
    return runBackend(argc, argv, sessions);
}
