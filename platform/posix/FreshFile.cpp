/*
 * Writes a file under a random hidden name beside its target and renames it over the target on
 * commit. m_fd and m_freshPath mark the pending file: create() sets them, and commit() or
 * discard() clears them; the destructor also runs discard().
 */
#include "FreshFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Twelve hex digits from six random bytes; empty when getrandom yields fewer, which makes create()
// fail.
std::string randomSuffix()
{
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return std::string();
    char text[2 * sizeof bytes + 1];
    for (size_t i = 0; i < sizeof bytes; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

}

FreshFile::FreshFile(std::string path)
    : m_path(std::move(path))
{
}

FreshFile::~FreshFile()
{
    discard();
}

bool FreshFile::create()
{
    const size_t slash = m_path.rfind('/');
    // For "/home/u/job" the fresh file is "/home/u/.job-<suffix>"; a path without a slash puts it
    // in the current folder.
    const std::string folder = slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1);
    const std::string name = m_path.substr(folder.size());
    for (int tries = 0; tries < 16; ++tries) {
        const std::string suffix = randomSuffix();
        if (suffix.empty())
            return false;
        const std::string fresh = folder + '.' + name + '-' + suffix;
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_freshPath = fresh;
            return true;
        }
        // Only a name clash retries with a new suffix, up to 16 tries in all; any other error ends
        // at once with errno kept.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool FreshFile::commit()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!closed || ::rename(m_freshPath.c_str(), m_path.c_str()) != 0) {
        // discard() may change errno, so the first failure's value is restored for the caller.
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    m_freshPath.clear();
    return true;
}

void FreshFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_freshPath.empty())
        ::unlink(m_freshPath.c_str());
    m_freshPath.clear();
}
