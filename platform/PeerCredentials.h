#pragma once

#include <QtGlobal>

class QLocalSocket;

// Whether the process at the other end of a local socket runs as our own user.
namespace PeerCredentials {
bool isSameUser(const QLocalSocket *socket);
}
