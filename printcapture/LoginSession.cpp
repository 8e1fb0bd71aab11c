/*
 * Picks the user's active graphical session and builds the client's environment from fixed account
 * values, the session's fields and the sockets found in its runtime folder. Later entries override
 * earlier ones through setVariable, which gives the manager's display variables, and then the
 * session's own variables, precedence over the values pushed first.
 */
#include "LoginSession.h"

#include <algorithm>

#include <sys/stat.h>

namespace {

bool isGraphical(const std::string &type)
{
    // Sessions of any other type, tty among them, are never chosen.
    return type == "x11" || type == "wayland" || type == "mir";
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Replaces the variable of the same name or adds it; entries without a name are ignored.
void setVariable(std::vector<std::string> &env, const std::string &entry)
{
    const size_t eq = entry.find('=');
    // eq == 0 is "=value" with no name; npos means the entry has no '=' at all.
    if (eq == 0 || eq == std::string::npos)
        return;
    // The name keeps its '=' so that "PATH=" cannot match "PATHX=..."; for example, "DISPLAY=:1"
    // replaces "DISPLAY=:0".
    const std::string name = entry.substr(0, eq + 1);
    const auto same = std::find_if(env.begin(), env.end(),
                                   [&name](const std::string &e) { return e.compare(0, name.size(), name) == 0; });
    if (same != env.end())
        *same = entry;
    else
        env.push_back(entry);
}

}

std::optional<LoginSession> findUserSession(const std::vector<LoginSession> &sessions, const std::string &user)
{
    for (const LoginSession &session : sessions) {
        // The first match in the source's order wins; online and closing sessions are skipped.
        if (session.state == "active" && isGraphical(session.type) && session.user == user)
            return session;
    }
    return std::nullopt;
}

std::vector<std::string> sessionEnvironment(const LoginSession &session, const std::string &home,
                                            const std::string &shell, const char *lang,
                                            const std::vector<std::string> &managerVariables)
{
    std::vector<std::string> env = {
        "HOME=" + home,
        "USER=" + session.user,
        "LOGNAME=" + session.user,
        "SHELL=" + shell,
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "XDG_SESSION_ID=" + session.id,
        "XDG_SESSION_TYPE=" + session.type,
    };
    if (!session.display.empty())
        env.push_back("DISPLAY=" + session.display);
    const auto fromManager = [&managerVariables](const char *name) {
        const std::string prefix = std::string(name) + '=';
        return std::any_of(managerVariables.begin(), managerVariables.end(),
                           [&prefix](const std::string &entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
    };
    if (!session.runtimeDir.empty()) {
        env.push_back("XDG_RUNTIME_DIR=" + session.runtimeDir);
        // The bus address is added only when the socket file exists.
        if (exists(session.runtimeDir + "/bus"))
            env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + session.runtimeDir + "/bus");
        // wayland-0 is assumed only when the manager gives no WAYLAND_DISPLAY and that socket
        // exists; otherwise the variable is left out here.
        if (session.type == "wayland" && !fromManager("WAYLAND_DISPLAY") && exists(session.runtimeDir + "/wayland-0"))
            env.push_back("WAYLAND_DISPLAY=wayland-0");
    }
    if (lang && *lang)
        env.push_back(std::string("LANG=") + lang);
    for (const std::string &entry : managerVariables) {
        // An entry without '=' yields its whole text as the name; should that be one of the three,
        // setVariable ignores it anyway.
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XAUTHORITY")
            setVariable(env, entry);
    }
    // Applied last, so the session's own variables win over every earlier value.
    for (const std::string &entry : session.environment)
        setVariable(env, entry);
    return env;
}
