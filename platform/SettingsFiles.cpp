/*
 * Only works out settings file paths; nothing is read or written here.
 */
#include "SettingsFiles.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace SettingsFiles {

QString nativeFile()
{
    // A temporary QSettings is built only to ask Qt where its native user-scope store lives.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenk"), QStringLiteral("Plimsa"))
        .fileName();
}

QString portableFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/Plimsa.ini");
}

QString preferredFile()
{
    const QString portable = portableFile();
    // Only the portable file's existence decides, so creating an empty one in the home folder
    // moves every such key to it.
    return QFileInfo::exists(portable) ? portable : nativeFile();
}

}
