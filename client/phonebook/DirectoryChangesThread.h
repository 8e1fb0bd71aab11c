#pragma once

#include <QHash>
#include <QString>
#include <QThread>

// Watches a folder and its subfolders (those made later included) and reports each change
// by its path relative to the folder. Every record of a batch is reported; a move within the
// folder is one rename; a lost batch (the kernel's queue overflowed) is a modification of
// the empty path, since anything may have changed.
class DirectoryChangesThread : public QThread
{
    Q_OBJECT

public:
    explicit DirectoryChangesThread(const QString &folderPath);
    // Stops the watch and waits for the thread.
    ~DirectoryChangesThread() override;

Q_SIGNALS:
    void fileAdded(const QString &relativePath);
    void fileModified(const QString &relativePath);
    void fileRemoved(const QString &relativePath);
    void fileRenamed(const QString &oldRelativePath, const QString &newRelativePath);

protected:
    void run() override;

private:
    void addWatches(int inotify, const QString &relativeFolder);
    void handleBatch(int inotify, const char *buffer, long length);

    const QString m_folderPath;
    int m_stopEvent = -1;
    int m_inotify = -1;
    // Without the folder's own watch there is nothing to watch.
    int m_rootWatch = -1;
    QHash<int, QString> m_folders;
};
