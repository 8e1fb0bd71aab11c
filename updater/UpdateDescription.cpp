/*
 * Parses the update description XML into four package entries, a force flag and a details text.
 * read() requires an "update" root, readUpdate() walks its children, and readPackages() maps each
 * known child name to an entry that readPackage() fills. Unknown elements at every level are
 * skipped, so extra content does not stop parsing. The getters go through field(), which picks an
 * entry or falls back to the default one.
 */
#include "UpdateDescription.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>

bool UpdateDescription::read(QIODevice *device)
{
    setDevice(device);
    if (readNextStartElement()) {
        if (name() == QLatin1String("update"))
            readUpdate();
        else
            raiseError(QCoreApplication::translate(
                "QObject", "Le fichier de description des mises à jour n'est pas dans un format correct."));
    }
    // True only when the stream raised no error; a root named other than "update" raises one
    // above.
    return !hasError();
}

QString UpdateDescription::errorString() const
{
    return QCoreApplication::translate("QObject", "%1\nLigne %2, colonne %3")
        .arg(QXmlStreamReader::errorString())
        .arg(lineNumber())
        .arg(columnNumber());
}

QString UpdateDescription::file(int index) const
{
    return field(index, &UpdatePackage::file);
}

QString UpdateDescription::lastBuild(int index) const
{
    return field(index, &UpdatePackage::lastBuild);
}

QString UpdateDescription::md5sum(int index) const
{
    return field(index, &UpdatePackage::md5sum);
}

QString UpdateDescription::field(int index, QString UpdatePackage::*member) const
{
    // Linux entries come back as they are, even when empty, so a missing deb file never turns into
    // the Windows installer.
    if (index == AptPackage || index == RpmPackage)
        return m_entries[index].*member;
    // Example: a portable entry with a lastBuild but no file gives the portable build but the
    // default file. Any index outside 1 to 3 falls to the default entry.
    if (index == Portable && !(m_entries[index].*member).isEmpty())
        return m_entries[index].*member;
    return m_entries[Default].*member;
}

void UpdateDescription::readUpdate()
{
    while (readNextStartElement()) {
        if (name() == QLatin1String("windows")) {
            // Only "windows" carries the force flag. It changes only when the attribute is
            // present, and any value other than "on" clears it.
            if (attributes().hasAttribute(QLatin1String("force")))
                m_force = attributes().value(QLatin1String("force")) == QLatin1String("on");
            readWindows();
        } else if (name() == QLatin1String("linux")) {
            readLinux();
        } else if (name() == QLatin1String("details")) {
            m_details = readElementText(SkipChildElements);
        } else {
            skipCurrentElement();
        }
    }
}

void UpdateDescription::readWindows()
{
    readPackages({{QLatin1String("default"), Default}, {QLatin1String("portable"), Portable}});
}

void UpdateDescription::readLinux()
{
    readPackages({{QLatin1String("deb"), AptPackage}, {QLatin1String("rpm"), RpmPackage}});
}

void UpdateDescription::readPackages(std::initializer_list<std::pair<QLatin1String, Entry>> packages)
{
    while (readNextStartElement()) {
        const auto package = std::find_if(packages.begin(), packages.end(),
                                          [this](const std::pair<QLatin1String, Entry> &p) { return name() == p.first; });
        if (package == packages.end()) {
            skipCurrentElement();
            continue;
        }
        readPackage(m_entries[package->second]);
    }
}

void UpdateDescription::readPackage(UpdatePackage &package)
{
    while (readNextStartElement()) {
        // Texts are trimmed and nested elements are dropped; a repeated package element overwrites
        // only the fields it contains.
        if (name() == QLatin1String("lastBuild"))
            package.lastBuild = readElementText(SkipChildElements).trimmed();
        else if (name() == QLatin1String("file"))
            package.file = readElementText(SkipChildElements).trimmed();
        else if (name() == QLatin1String("md5sum"))
            package.md5sum = readElementText(SkipChildElements).trimmed();
        else
            skipCurrentElement();
    }
}
