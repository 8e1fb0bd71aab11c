/*
 * Reads login sessions from the file "sessions" in the running program's folder, found through
 * /proc/self/exe, with one line per session; a missing or unreadable file gives an empty list.
 */
#include "ListedSessions.h"

#include <climits>
#include <fstream>
#include <sstream>

#include <unistd.h>

std::vector<LoginSession> ListedSessions::sessions()
{
    char own[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", own, sizeof own - 1);
    // readlink writes no terminating zero, so only n bytes are kept; on failure the path is empty,
    // rfind finds no slash, and the file looked for becomes "/sessions".
    std::string path(own, n > 0 ? size_t(n) : 0);
    path = path.substr(0, path.rfind('/')) + "/sessions";

    std::vector<LoginSession> result;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LoginSession s;
        std::string uid;
        std::getline(fields, s.id, '\t');
        std::getline(fields, s.user, '\t');
        std::getline(fields, uid, '\t');
        std::getline(fields, s.state, '\t');
        std::getline(fields, s.type, '\t');
        std::getline(fields, s.display, '\t');
        std::getline(fields, s.runtimeDir, '\t');
        for (std::string variable; std::getline(fields, variable, '\t');)
            s.environment.push_back(variable);
        s.uid = uid_t(std::stoul(uid));
        result.push_back(s);
    }
    return result;
}
