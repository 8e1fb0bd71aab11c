#include "FreshFile.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

FreshFile::FreshFile(const QString &path)
    : m_path(path)
{
}

FreshFile::~FreshFile() = default;

bool FreshFile::open()
{
    const QFileInfo info(m_path);
    // QTemporaryFile creates its file exclusively, owner-only: nothing planted can be reused.
    m_file = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                              + QStringLiteral(".XXXXXX"));
    if (m_file->open())
        return true;
    m_error = m_file->errorString();
    m_file.reset();
    return false;
}

bool FreshFile::write(const QByteArray &bytes)
{
    if (!m_file)
        return false;
    if (m_file->write(bytes) == bytes.size())
        return true;
    m_error = m_file->errorString();
    return false;
}

bool FreshFile::commit()
{
    if (!m_file)
        return false;
    if (!m_file->flush()) {
        m_error = m_file->errorString();
        return false;
    }
    m_file->close();
    // rename() replaces the name: a link at the final path goes, its target stays as it was.
    if (::rename(QFile::encodeName(m_file->fileName()).constData(), QFile::encodeName(m_path).constData()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_file->setAutoRemove(false);
    m_file.reset();
    return true;
}
