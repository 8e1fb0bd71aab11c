#include "FileRemoval.h"

#include <QFile>
#include <QString>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

bool FileRemoval::removeInBackground(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // The data goes with the last descriptor of a file whose name is gone: this one, closed
    // on a worker thread. Should the process end first, the system closes it all the same.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return ::unlink(name.constData()) == 0;
    if (::unlink(name.constData()) != 0) {
        ::close(fd);
        return false;
    }
    QThreadPool::globalInstance()->start([fd] { ::close(fd); });
    return true;
}
