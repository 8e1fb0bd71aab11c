#pragma once

#include <QString>
#include <QVariant>

// Read-only stand-in for the machine-wide registry values the client reads. They come from
// one INI file, /etc/xdg/Brenk/wPlimsa.conf, or the file named by PLIMSA_REGISTRY_FILE.
// Values of the client's own key "HKEY_LOCAL_MACHINE\SOFTWARE\wPlimsa" are top-level keys of
// that file; values of any other key live in a group named after the key path.
namespace Registry {
extern const char *const machineKey;
QString filePath();
QVariant value(const QString &key, const QString &name, const QVariant &defaultValue = QVariant());
}
