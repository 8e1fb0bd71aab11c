#pragma once

#include <QString>

class QUrl;

// The downloaded installer in the private temporary folder: its name, its digest and the
// last check before it runs. The file is always opened without following a link.
namespace DownloadFile {

// The last component of the URL's path; empty when it cannot name a file of its own
// ("", "." or "..").
QString fileName(const QUrl &url);
// The MD5 digest as 32 lower-case hexadecimal digits; opened is false (and the digest that of
// no content) when the file cannot be read.
QString md5(const QString &path, bool *opened = nullptr);
// Checks the digest again right before the file is used and only then makes it executable
// by its owner; false when the file is gone, changed or cannot be made executable.
bool verifyAndMakeExecutable(const QString &path, const QString &expectedDigest);
// Whether this machine can run the file as a program: an ELF executable or a "#!" script.
// A Windows installer is neither.
bool isProgram(const QString &path);

}
