/*
 * Opens the INI settings file that SettingsFiles picks and keeps it readable and writable by the
 * owner only. The constructor creates the file and its folder, and the destructor sets the mode
 * again after the final sync. It also turns typed fax numbers into a digits-only form.
 */
#include "ClientSettings.h"

#include "SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Makes the file (and its folder) private before QSettings first writes it; QSettings then
// rewrites it through a save file that keeps these permissions.
void makePrivate(const QString &path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QFile file(path);
    // Only a missing file is created empty, so existing settings are never truncated; the
    // permissions are set either way.
    if (!info.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    file.setPermissions(ownerOnly);
}

}

ClientSettings::ClientSettings(Store store)
    : QSettings(store == Preferred ? SettingsFiles::preferredFile() : SettingsFiles::nativeFile(), QSettings::IniFormat)
{
    makePrivate(fileName());
}

ClientSettings::~ClientSettings()
{
    // The sync comes first, so the mode applies to the file as finally written.
    sync();
    QFile::setPermissions(fileName(), ownerOnly);
}

QString ClientSettings::portableFilePath()
{
    return SettingsFiles::portableFile();
}

QString ClientSettings::normalizeFaxNumber(const QString &number)
{
    QString digits;
    for (const QChar c : number)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    // For example, "01 23 45 67 89" gives the digits "0123456789", which become "0033123456789";
    // "0044..." stays as it is.
    if (digits.startsWith(QLatin1Char('0')) && !digits.startsWith(QLatin1String("00")))
        digits.replace(0, 1, QStringLiteral("0033"));
    return digits;
}
