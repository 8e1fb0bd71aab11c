#pragma once

#include "LoginSession.h"

// Sessions read from the file "sessions" beside the program, one per line, tab-separated:
// id, user, uid, state, type, display, runtime folder, then the session's own variables
// ("NAME=value"). Lets a copy of the back end run without a session manager; the print
// system hands back ends no environment to point it elsewhere.
class ListedSessions : public SessionSource
{
public:
    std::vector<LoginSession> sessions() override;
};
