/*
 * Compares the user id the kernel recorded for the socket's peer (SO_PEERCRED) with this process's
 * real user id; a missing descriptor or a failed query means no.
 */
#include "PeerCredentials.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace PeerCredentials {

bool isSameUser(const QLocalSocket *socket)
{
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

}
