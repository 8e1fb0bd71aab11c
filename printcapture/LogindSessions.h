#pragma once

#include "LoginSession.h"

// The sessions of the machine's session manager (logind, through sd-login).
class LogindSessions : public SessionSource
{
public:
    std::vector<LoginSession> sessions() override;
};
