#pragma once

#include "ScrambledPassword.h"

#include <QSettings>

// The client's settings store. The portable file "Plimsa.ini" in the home folder wins when it
// exists; otherwise the per-user native store of "Brenk"/"Plimsa" is used. "lang" and the
// group "cleanup" always live in the native store (Store::Native). The files hold scrambled
// passwords, so they are created 0600 and kept so.
class ClientSettings : public QSettings
{
public:
    enum Store { Preferred, Native };

    explicit ClientSettings(Store store = Preferred);
    ~ClientSettings() override;

    static QString portableFilePath();

    static QString encodePassword(const QString &password) { return ScrambledPassword::encode(password); }
    static QString decodePassword(const QString &scrambled) { return ScrambledPassword::decode(scrambled); }

    // Digits only; a leading "0" that does not begin "00" becomes "0033".
    static QString normalizeFaxNumber(const QString &number);
};
