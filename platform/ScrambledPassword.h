#pragma once

#include <QString>

// The reversible stored form of the account and proxy passwords. The client writes it and
// the update program reads the proxy password back, so both link this one unit; the stored
// files of existing users depend on the seeds never changing.
namespace ScrambledPassword {

constexpr char firstSeed = 0x5A;
constexpr char secondSeed = 0x2B;

QString encode(const QString &password);
QString decode(const QString &scrambled);

}
