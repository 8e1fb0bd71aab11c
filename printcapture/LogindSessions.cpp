#include "LogindSessions.h"

#include <cstdlib>

#include <pwd.h>
#include <systemd/sd-login.h>

namespace {

std::string takeString(int result, char *value)
{
    std::string text = result >= 0 && value ? value : "";
    std::free(value);
    return text;
}

}

std::vector<LoginSession> LogindSessions::sessions()
{
    std::vector<LoginSession> result;
    char **ids = nullptr;
    const int count = sd_get_sessions(&ids);
    for (int i = 0; i < count; ++i) {
        LoginSession session;
        session.id = ids[i];
        char *value = nullptr;
        if (sd_session_get_uid(ids[i], &session.uid) >= 0) {
            if (const passwd *pw = ::getpwuid(session.uid))
                session.user = pw->pw_name;
            session.runtimeDir = "/run/user/" + std::to_string(session.uid);
        }
        session.state = takeString(sd_session_get_state(ids[i], &value), value);
        value = nullptr;
        session.type = takeString(sd_session_get_type(ids[i], &value), value);
        value = nullptr;
        session.display = takeString(sd_session_get_display(ids[i], &value), value);
        result.push_back(session);
        std::free(ids[i]);
    }
    std::free(ids);
    return result;
}
