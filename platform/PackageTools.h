#pragma once

#include <QString>

// The system's package tools and the desktop's prompt that runs one of them with the
// administrator's rights. Tests point both elsewhere: PLIMSA_PACKAGE_ROOT is the folder under
// which the tools (and the package databases' query programs, dpkg and rpm) are looked for, so
// a test decides what the machine "has" and who owns the client; PLIMSA_AUTH_PROMPT is a
// program that stands in for the authorisation prompt.
namespace PackageTools {

enum class Kind { None, Deb, Rpm };

// Where the tool of the given absolute path (e.g. "/usr/bin/apt-get") is on this machine.
QString location(const QString &toolPath);
bool exists(const QString &toolPath);
// The package tool that updates the client at clientPath: the one this machine has; where it
// has both, the one whose package database owns the client, else apt-get. None when the
// machine has neither.
Kind forClient(const QString &clientPath);
// The absolute path of the kind's tool ("/usr/bin/apt-get", "/bin/rpm"); empty for None.
QString toolPath(Kind kind);
// The file name ending of the kind's packages (".deb", ".rpm"); empty for None.
QString packageSuffix(Kind kind);
// The program that runs its arguments as a command with the administrator's rights.
QString authorisationPrompt();

}
