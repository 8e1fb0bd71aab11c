#include "FaxDocument.h"

#include "RuntimePaths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace FaxDocument {

bool isFax(const QHash<QString, QVariant> &message)
{
    return message.value(QStringLiteral("X-Mailtype")).toString() == QLatin1String("Fax");
}

bool holds(const QHash<QString, QVariant> &part, Kind kind)
{
    const QString description = part.value(QStringLiteral("Content-Description")).toString();
    if (kind == Kind::Acknowledgement)
        return description == QLatin1String("FAX AR document");
    return description == QLatin1String("FAX document")
           || description == QLatin1String("FAX master document");
}

QString fileName(Kind kind, const QString &mailbox, uint uid)
{
    const QLatin1String prefix(kind == Kind::Acknowledgement ? "Plimsa_AR" : "Plimsa_R");
    // UIDs count from 1 in every folder: the folder tells two documents of one UID apart.
    // Bytes other than letters, digits, "." and "-" are written as %XX, so that no folder
    // name can reach another path, nor two folders share a name.
    QString folder;
    for (const char c : mailbox.toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '.' || c == '-';
        folder += plain ? QString(QLatin1Char(c))
                        : QStringLiteral("%%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return prefix + QLatin1Char('_') + folder + QLatin1Char('_') + QString::number(uid) + QLatin1String(".pdf");
}

QString mailFileName()
{
    return QStringLiteral("tmp.eml");
}

QByteArray decodeBase64(const QString &body)
{
    QByteArray alphabet;
    alphabet.reserve(body.size());
    for (const QChar c : body) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
            || u == '/')
            alphabet.append(char(u));
    }
    return QByteArray::fromBase64(alphabet);
}

QByteArray mailFile(const QByteArray &header, const QByteArray &body)
{
    return header + "\r\n" + body;
}

QString save(const QString &name, const QByteArray &data)
{
    const QString folder = RuntimePaths::privateTempFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QLatin1Char('/') + name;
    // QSaveFile would write to a link's target; a link in the file's place is dropped instead,
    // so that the file is always written here.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return QString();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(data) != data.size()) {
        file.cancelWriting();
        return QString();
    }
    return file.commit() ? path : QString();
}

}
