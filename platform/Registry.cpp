/*
 * Reads values from an INI file through QSettings, opened anew on every call, so edits to the file
 * show at once.
 */
#include "Registry.h"

#include <QSettings>

namespace Registry {

const char *const machineKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\wPlimsa";

QString filePath()
{
    const QString path = qEnvironmentVariable("PLIMSA_REGISTRY_FILE");
    return path.isEmpty() ? QStringLiteral("/etc/xdg/Brenk/wPlimsa.conf") : path;
}

QVariant value(const QString &key, const QString &name, const QVariant &defaultValue)
{
    const QSettings file(filePath(), QSettings::IniFormat);
    // Only an exact match of the client's own key reads top-level names. Any other key becomes a
    // group path: key "HKEY_LOCAL_MACHINE\SOFTWARE\X" with name "Y" reads
    // "HKEY_LOCAL_MACHINE/SOFTWARE/X/Y".
    if (key == QLatin1String(machineKey))
        return file.value(name, defaultValue);
    QString group = key;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return file.value(group + QLatin1Char('/') + name, defaultValue);
}

}
