#include "LogindSessions.h"

#include <cstdlib>

#include <pwd.h>
#include <systemd/sd-login.h>

namespace {

// One text field of a session. The call is made before its value is read: as arguments of
// one call the two could be evaluated the other way round, and every field came back empty.
std::string sessionField(int (*get)(const char *, char **), const char *id)
{
    char *value = nullptr;
    const int result = get(id, &value);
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
        if (sd_session_get_uid(ids[i], &session.uid) >= 0) {
            if (const passwd *pw = ::getpwuid(session.uid))
                session.user = pw->pw_name;
            session.runtimeDir = "/run/user/" + std::to_string(session.uid);
        }
        session.state = sessionField(sd_session_get_state, ids[i]);
        session.type = sessionField(sd_session_get_type, ids[i]);
        session.display = sessionField(sd_session_get_display, ids[i]);
        result.push_back(session);
        std::free(ids[i]);
    }
    std::free(ids);
    return result;
}
