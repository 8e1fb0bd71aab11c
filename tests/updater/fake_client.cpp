// Stands in for the client in the update program's whole-process tests. Every start appends
// "start" to $FAKE_CLIENT_LOG; started with "wait" it then runs until SIGTERM (appending
// "term") or for 20 s at most, as a running client would. With FAKE_CLIENT_IGNORE_TERM set it
// ignores SIGTERM, as a client that hangs would.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

volatile sig_atomic_t terminated = 0;

void note(const char *line)
{
    const char *path = std::getenv("FAKE_CLIENT_LOG");
    if (!path)
        return;
    if (FILE *log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", line);
        std::fclose(log);
    }
}

void onTerm(int)
{
    terminated = 1;
}

}

int main(int argc, char **argv)
{
    std::signal(SIGTERM, std::getenv("FAKE_CLIENT_IGNORE_TERM") ? SIG_IGN : onTerm);
    note("start");
    if (argc < 2 || std::strcmp(argv[1], "wait") != 0)
        return 0;
    for (int i = 0; i < 2000 && !terminated; ++i)
        usleep(10000);
    if (terminated)
        note("term");
    return 0;
}
