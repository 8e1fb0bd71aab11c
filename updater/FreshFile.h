#pragma once

#include <QString>

#include <memory>

class QByteArray;
class QTemporaryFile;

// A file written afresh under a new, unique name beside its final path and put in place only
// once complete. Whatever was at the final path (an older file, a planted link) is replaced as
// a name: a link is never followed and its target never written. The file is 0600; one that
// is dropped before commit() is removed.
class FreshFile
{
public:
    explicit FreshFile(const QString &path);
    ~FreshFile();

    bool open();
    bool write(const QByteArray &bytes);
    // Closes the file and renames it onto the final path.
    bool commit();
    QString errorString() const { return m_error; }

private:
    QString m_path;
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_error;
};
