#pragma once

#include "UserEnvironment.h"

// The user's service manager (systemd --user) on the user bus "<runtime folder>/bus": the
// `Environment` property of org.freedesktop.systemd1.Manager, through sd-bus.
class ServiceManagerEnvironment : public UserEnvironment
{
public:
    std::vector<std::string> variables(const std::string &runtimeDir) override;
};
