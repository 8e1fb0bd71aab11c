#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// One login session of the machine as the session manager describes it.
struct LoginSession
{
    std::string id;
    std::string user;     // name of the session's user
    uid_t uid = 0;
    std::string state;    // "active", "online", "closing"
    std::string type;     // "x11", "wayland", "tty", ...
    std::string display;  // X display, when the session has one
    std::string runtimeDir;
    // Variables the session sets for its programs ("NAME=value"), winning over the account's
    // own. The session manager gives none; a listed session of the tests gives the client
    // its private folders and offscreen display this way.
    std::vector<std::string> environment;
};

// Where the sessions come from: the session manager, or a list in tests.
class SessionSource
{
public:
    virtual ~SessionSource() = default;
    virtual std::vector<LoginSession> sessions() = 0;
};

// The first active graphical session whose user name equals `user` byte for byte.
std::optional<LoginSession> findUserSession(const std::vector<LoginSession> &sessions, const std::string &user);

// The environment the client gets in that session: the user's account values, the session's
// display, runtime folder and session bus; then the display variables that the user's
// service manager holds (`managerVariables`: DISPLAY, WAYLAND_DISPLAY and XAUTHORITY, nothing
// else of it), which win over what the session manager says and over a guessed Wayland
// display; then the session's own variables.
std::vector<std::string> sessionEnvironment(const LoginSession &session, const std::string &home,
                                            const std::string &shell, const char *lang,
                                            const std::vector<std::string> &managerVariables);
