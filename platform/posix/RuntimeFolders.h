#pragma once

#include <string>

// Per-user places shared by the client and the print back end, which links no Qt: both must
// compute the same socket path from the same environment.
namespace RuntimeFolders {
// $XDG_RUNTIME_DIR when it names a folder, else a 0700 folder "plimsa-<uid>" of ours under
// the temporary folder ($TMPDIR, else /tmp); empty when that folder exists but is not ours or
// is open to others.
std::string socketFolder();
// Full path of the local socket with the given name in socketFolder(); empty without one.
std::string socketPath(const std::string &name);
// The socket on which the client receives print-job notices.
std::string jobNoticeSocketPath();
// A 0700 folder "<prefix><uid>" under the temporary folder, made when missing; empty when it
// cannot be made or is not a private folder of ours.
std::string ownFolderUnderTemp(const std::string &prefix);
}
