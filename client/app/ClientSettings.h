#pragma once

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

    // The reversible stored form of the account and proxy passwords; the update program
    // shares the two seeds.
    static QString encodePassword(const QString &password);
    static QString decodePassword(const QString &scrambled);

    // Digits only; a leading "0" that does not begin "00" becomes "0033".
    static QString normalizeFaxNumber(const QString &number);

    static constexpr char firstSeed = 0x5A;
    static constexpr char secondSeed = 0x2B;
};
