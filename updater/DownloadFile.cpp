/*
 * Names, hashes and checks the downloaded installer. Each function opens the file through
 * openWithoutLink, so a link at the path makes the open fail instead of being followed. md5 and
 * verifyAndMakeExecutable both hash through digestOf from a descriptor. verifyAndMakeExecutable
 * hashes the file and changes its mode through one descriptor, so the file it checks is the one it
 * makes executable.
 */
#include "DownloadFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openWithoutLink(const QString &path)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// Reads in blocks, so that a large installer is never held in memory at once.
QString digestOf(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file;
    // With a negative descriptor nothing is added, so the result is the digest of empty input.
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

}

namespace DownloadFile {

QString fileName(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A path ending in '/' yields an empty name, for example "/dl/" gives "".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar()))
        return QString();
    return name;
}

QString md5(const QString &path, bool *opened)
{
    const int fd = openWithoutLink(path);
    if (opened)
        *opened = fd >= 0;
    const QString digest = digestOf(fd);
    if (fd >= 0)
        ::close(fd);
    return digest;
}

bool isProgram(const QString &path)
{
    const int fd = openWithoutLink(path);
    if (fd < 0)
        return false;
    char head[4] = {};
    const ssize_t count = ::read(fd, head, sizeof head);
    ::close(fd);
    // Checking the count first keeps a file shorter than the magic bytes from matching on
    // zero-filled bytes.
    return (count == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (count >= 2 && head[0] == '#' && head[1] == '!');
}

bool verifyAndMakeExecutable(const QString &path, const QString &expectedDigest)
{
    const int fd = openWithoutLink(path);
    if (fd < 0)
        return false;
    const bool verified = digestOf(fd) == expectedDigest && ::fchmod(fd, S_IRWXU) == 0;
    ::close(fd);
    return verified;
}

}
