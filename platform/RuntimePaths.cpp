#include "RuntimePaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes dir (mode 0700) when missing; accepts it only when it is a real folder of ours that
// nobody else can enter, so no other user can plant files or links in it.
bool ensurePrivateFolder(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString ownFolderUnderTemp(const char *prefix)
{
    const QString dir = QDir::tempPath() + QLatin1Char('/') + QLatin1String(prefix)
        + QString::number(::getuid());
    return ensurePrivateFolder(dir) ? dir : QString();
}

}

namespace RuntimePaths {

QString socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return ownFolderUnderTemp("plimsa-");
}

QString socketPath(const QString &name)
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QString privateTempFolder()
{
    return ownFolderUnderTemp("plimsa-files-");
}

}
