#pragma once

#include <QString>

// Per-user places for what must not be shared with other users of the machine (the Qt face
// of RuntimeFolders).
namespace RuntimePaths {
// Folder of the client's sockets: $XDG_RUNTIME_DIR, else a 0700 folder "plimsa-<uid>" of
// ours under the temporary folder (refused when it exists but is not ours or is open to others).
QString socketFolder();
// Full path of the local socket with the given name (e.g. "plimsa") in socketFolder().
QString socketPath(const QString &name);
// The socket on which print-job notices arrive; the print back end computes the same path.
QString jobNoticeSocketPath();
// The private 0700 folder for extracted faxes, mails, print-job PDFs and downloads.
QString privateTempFolder();
}
