#pragma once

#include <QString>
#include <QXmlStreamReader>

#include <initializer_list>
#include <utility>

class QIODevice;

struct UpdatePackage
{
    QString file;
    QString lastBuild;
    QString md5sum;
};

// Reader of the update description the provider publishes for each edition: the newest
// build of each installer package, where to fetch it, its MD5 digest, whether it is forced,
// and a text for the user. Entry 0 is the default package and 3 the portable one, under
// "windows"; 1 and 2 are the Linux packages for apt-get and rpm, "deb" and "rpm" under
// "linux", which readers of the older format skip.
class UpdateDescription : public QXmlStreamReader
{
public:
    enum Entry { Default = 0, AptPackage = 1, RpmPackage = 2, Portable = 3, EntryCount = 4 };

    bool read(QIODevice *device);
    QString errorString() const;

    bool isForced() const { return m_force; }
    // The field of entry index when it is filled, else the same field of the default entry;
    // the Linux packages never borrow from the Windows installer.
    QString file(int index) const;
    QString lastBuild(int index) const;
    QString md5sum(int index) const;
    QString details() const { return m_details.trimmed(); }

private:
    void readUpdate();
    void readWindows();
    void readLinux();
    // The packages among the children of the current element, each by its name and entry.
    void readPackages(std::initializer_list<std::pair<QLatin1String, Entry>> packages);
    void readPackage(UpdatePackage &package);
    QString field(int index, QString UpdatePackage::*member) const;

    bool m_force = false;
    UpdatePackage m_entries[EntryCount];
    QString m_details;
};
