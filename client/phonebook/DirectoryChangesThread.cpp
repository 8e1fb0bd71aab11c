/*
 * Watches a folder and every folder below it with inotify, on a thread of its own, and reports
 * changed files by their paths relative to that folder. The constructor registers the whole tree
 * before the thread starts. run then polls the inotify descriptor together with an eventfd that
 * the destructor writes to stop it. Each batch of records goes to handleBatch, which maps watch
 * ids to relative folders through m_folders, pairs moves by cookie and watches new folders.
 */
#include "DirectoryChangesThread.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// IN_ONLYDIR makes a watch fail on anything but a directory, and IN_DONT_FOLLOW keeps a symbolic
// link from being watched as its target.
const uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO
    | IN_ONLYDIR | IN_DONT_FOLLOW;

// An empty folder stands for the watched folder itself: joined("", "a.vcf") gives "a.vcf", and
// joined("work", "a.vcf") gives "work/a.vcf".
QString joined(const QString &folder, const char *name)
{
    const QString file = QFile::decodeName(name);
    return folder.isEmpty() ? file : folder + QLatin1Char('/') + file;
}

}

DirectoryChangesThread::DirectoryChangesThread(const QString &folderPath)
    : m_folderPath(folderPath)
    , m_stopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    // Watched before the thread starts, so that no change made after construction is missed.
    if (m_inotify >= 0) {
        addWatches(m_inotify, QString());
        // The root's watch id is found by its empty relative path. It is -1 when the folder could
        // not be watched, and then run returns at once.
        m_rootWatch = m_folders.key(QString(), -1);
    }
}

DirectoryChangesThread::~DirectoryChangesThread()
{
    // Writing to the eventfd wakes the poll in run. If the write fails, the interruption flag,
    // which the loop checks between polls, is set instead.
    const uint64_t one = 1;
    if (m_stopEvent >= 0 && write(m_stopEvent, &one, sizeof one) < 0)
        requestInterruption();
    wait();
    if (m_stopEvent >= 0)
        close(m_stopEvent);
    if (m_inotify >= 0)
        close(m_inotify);
}

void DirectoryChangesThread::addWatches(int inotify, const QString &relativeFolder)
{
    const QString absolute = relativeFolder.isEmpty() ? m_folderPath
                                                      : m_folderPath + QLatin1Char('/') + relativeFolder;
    const int watch = inotify_add_watch(inotify, QFile::encodeName(absolute).constData(), watchedEvents);
    // A folder that cannot be watched is skipped together with everything below it.
    if (watch < 0)
        return;
    m_folders.insert(watch, relativeFolder);
    QDirIterator subfolders(absolute, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    while (subfolders.hasNext()) {
        subfolders.next();
        addWatches(inotify, joined(relativeFolder, QFile::encodeName(subfolders.fileName()).constData()));
    }
}

void DirectoryChangesThread::run()
{
    const int inotify = m_inotify;
    const int rootWatch = m_rootWatch;
    alignas(struct inotify_event) char buffer[16384];
    pollfd fds[2] = {{inotify, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    while (rootWatch >= 0 && !isInterruptionRequested()) {
        // Without a stop eventfd, poll wakes every 200 ms so the interruption flag is still
        // checked. A poll cut short by a signal (EINTR) loops again.
        if (poll(fds, m_stopEvent >= 0 ? 2 : 1, m_stopEvent >= 0 ? -1 : 200) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t length = read(inotify, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break;
        }
        handleBatch(inotify, buffer, length);
        // An IN_IGNORED record for the root, as when the folder is deleted, drops its watch, and
        // no more records can arrive.
        if (!m_folders.contains(rootWatch))
            break;
    }
}

void DirectoryChangesThread::handleBatch(int inotify, const char *buffer, long length)
{
    // A move inside the folder arrives as a moved-from record and, with the same cookie,
    // the moved-to record right after it; an unpaired one left or entered the folder.
    QString movedFrom;
    uint32_t movedCookie = 0;
    const auto flushMove = [&] {
        if (!movedFrom.isEmpty())
            emit fileRemoved(movedFrom);
        movedFrom.clear();
    };
    for (long offset = 0; offset < length;) {
        const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
        // A record is a fixed header followed by len bytes of name, so the next record starts
        // right after the name.
        offset += sizeof(struct inotify_event) + event->len;
        // Records were lost here. Any pending move-out is reported first, then the loss is
        // reported as a modification with an empty path.
        if (event->mask & IN_Q_OVERFLOW) {
            flushMove();
            emit fileModified(QString());
            continue;
        }
        if (event->mask & IN_IGNORED) {
            m_folders.remove(event->wd);
            continue;
        }
        // A record without a name is about the watched folder itself.
        if (!m_folders.contains(event->wd) || event->len == 0)
            continue;
        const QString path = joined(m_folders.value(event->wd), event->name);
        // Renaming a.vcf to b.vcf gives MOVED_FROM a.vcf and then MOVED_TO b.vcf with the same
        // cookie, which is reported as one fileRenamed("a.vcf", "b.vcf").
        if (event->mask & IN_MOVED_TO && !movedFrom.isEmpty() && event->cookie == movedCookie) {
            const QString from = movedFrom;
            movedFrom.clear();
            if (event->mask & IN_ISDIR)
                addWatches(inotify, path);
            emit fileRenamed(from, path);
            continue;
        }
        flushMove();
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
            if (event->mask & IN_ISDIR)
                addWatches(inotify, path);
            emit fileAdded(path);
        } else if (event->mask & IN_DELETE) {
            emit fileRemoved(path);
        } else if (event->mask & IN_MODIFY) {
            emit fileModified(path);
        } else if (event->mask & IN_MOVED_FROM) {
            // The move-out is held until the next record, or the end of the batch, decides between
            // a rename and a removal.
            movedFrom = path;
            movedCookie = event->cookie;
        }
    }
    flushMove();
}
