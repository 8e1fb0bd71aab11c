/*
 * Derives per-user folder and socket paths from the environment and the real user id, so two
 * processes of one user with the same environment reach the same socket. ensurePrivateFolder makes
 * or checks the fallback folder under the temporary folder.
 */
#include "RuntimeFolders.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isFolder(const char *path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string tempFolder()
{
    const char *env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    // Trailing slashes are dropped so "/tmp/" and "/tmp" give one path; a lone "/" stays.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// Accepts the folder only when it is a real folder of ours that nobody else can enter, so no
// other user can plant files or links in it.
bool ensurePrivateFolder(const std::string &dir)
{
    // An existing folder is accepted here; the checks below decide whether it can be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow a symbolic link, so a link planted at the name is refused instead of
    // being used as the folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return false;
    return true;
}

}

namespace RuntimeFolders {

std::string ownFolderUnderTemp(const std::string &prefix)
{
    const std::string dir = tempFolder() + '/' + prefix + std::to_string(::getuid());
    return ensurePrivateFolder(dir) ? dir : std::string();
}

std::string socketFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && isFolder(runtime))
        return runtime;
    return ownFolderUnderTemp("plimsa-");
}

std::string socketPath(const std::string &name)
{
    const std::string folder = socketFolder();
    return folder.empty() ? std::string() : folder + '/' + name;
}

std::string jobNoticeSocketPath()
{
    return socketPath("plimsa");
}

}
