/*
 * Wraps RuntimeFolders, turning its std::string paths into QString and outgoing names into bytes,
 * with QFile's file-name encoding in both directions.
 */
#include "RuntimePaths.h"

#include "RuntimeFolders.h"

#include <QFile>

namespace RuntimePaths {

QString socketFolder()
{
    return QFile::decodeName(RuntimeFolders::socketFolder().c_str());
}

QString socketPath(const QString &name)
{
    return QFile::decodeName(RuntimeFolders::socketPath(QFile::encodeName(name).toStdString()).c_str());
}

QString jobNoticeSocketPath()
{
    return QFile::decodeName(RuntimeFolders::jobNoticeSocketPath().c_str());
}

QString privateTempFolder()
{
    return QFile::decodeName(RuntimeFolders::ownFolderUnderTemp("plimsa-files-").c_str());
}

}
