#pragma once

#include <QString>

// Closing the running client before its files are replaced. Only processes of this user whose
// executable is the very file at executablePath count: another user's client, or a program
// that merely has the same name, is never touched. Each one is asked to quit with SIGTERM
// (the client leaves through its normal Quit and writes its settings), given timeoutMs to
// end, and then killed. Signals go through a pidfd, so a process that ended meanwhile and
// whose id was reused is never hit.
namespace ClientProcesses {

// False when a matching process could not be opened or signalled.
bool close(const QString &executablePath, int timeoutMs = 5000);

}
