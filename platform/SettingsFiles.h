#pragma once

#include <QString>

// Where the client keeps its settings, in both editions. The update program reads the user's
// language and proxy from the very files the client writes, whatever name it is started with.
namespace SettingsFiles {

// The per-user native store of "Brenk"/"Plimsa": "lang" and the group "cleanup" always live here.
QString nativeFile();
// "Plimsa.ini" in the home folder.
QString portableFile();
// The store of every other key: the portable file when it exists, else the native one.
QString preferredFile();

}
