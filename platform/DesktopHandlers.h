#pragma once

#include <QString>

// The desktop's applications for a type of file, as their desktop entries and the user's
// choices (mimeapps.list) name them.
namespace DesktopHandlers {

enum class Outcome {
    DefaultIsAnother, // the desktop opens the type with another application, or with none
    OpenedWithAnother,
    NoOther,          // only `ownEntry` takes the type
};

// A program that takes a type itself ("Open with") may be the desktop's choice for it when
// the user chose none: then the desktop would hand the program its own document back. In
// that case this starts the first other application that takes `mimeType` with `path`.
// `ownEntry` is the program's desktop file id ("plimsa.desktop").
Outcome openAvoiding(const QString &path, const QString &mimeType, const QString &ownEntry);

}
