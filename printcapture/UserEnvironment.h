#pragma once

#include <string>
#include <vector>

// Where desktops keep the variables that the programs of a user's session need to reach its
// display: the user's service manager, which GNOME and KDE fill with DISPLAY, WAYLAND_DISPLAY
// and XAUTHORITY as the session starts.
class UserEnvironment
{
public:
    virtual ~UserEnvironment() = default;
    // The manager's variables ("NAME=value") for the user whose runtime folder is given;
    // none when it cannot be asked. Asked once the back end is that user, on that user's bus.
    virtual std::vector<std::string> variables(const std::string &runtimeDir) = 0;
};
