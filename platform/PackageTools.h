#pragma once

#include <QString>

// The system's package tools and the desktop's prompt that runs one of them with the
// administrator's rights. Tests point both elsewhere: PLIMSA_PACKAGE_ROOT is the folder under
// which the tools are looked for (so a test decides whether the machine "has" one), and
// PLIMSA_AUTH_PROMPT a program that stands in for the authorisation prompt.
namespace PackageTools {

// Where the tool of the given absolute path (e.g. "/usr/bin/apt-get") is on this machine.
QString location(const QString &toolPath);
bool exists(const QString &toolPath);
// The program that runs its arguments as a command with the administrator's rights.
QString authorisationPrompt();

}
