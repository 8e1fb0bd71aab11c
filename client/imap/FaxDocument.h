#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

// The documents a fax mail carries, and the files they are extracted to. A fax mail says
// so in "X-Mailtype: Fax"; its PDF parts are told apart by their "Content-Description".
// Pure functions of their input except save(), safe in any thread.
namespace FaxDocument {

enum class Kind {
    // The fax received, or the document sent ("Plimsa_R_<folder>_<uid>.pdf").
    Document,
    // The acknowledgement of a sent fax ("Plimsa_AR_<folder>_<uid>.pdf").
    Acknowledgement,
};

// Whether a message split by Imap::parseMessage is a fax mail: its "X-Mailtype" field, with
// that very name, is exactly "Fax".
bool isFax(const QHash<QString, QVariant> &message);
// Whether a part of a fax mail holds a document of that kind (description compared exactly).
bool holds(const QHash<QString, QVariant> &part, Kind kind);
// The file name a document of that kind of the message `uid` of `mailbox` is extracted to.
QString fileName(Kind kind, const QString &mailbox, uint uid);
// The name of the file a mail that is not a fax is saved to.
QString mailFileName();
// A Base64 part body as bytes; characters outside the Base64 alphabet (line breaks, the
// closing equals signs) are skipped.
QByteArray decodeBase64(const QString &body);
// The mail file of a message that is not a fax: its header and body as fetched, joined by
// the CR LF that ends the header block.
QByteArray mailFile(const QByteArray &header, const QByteArray &body);

// Writes `data` as `name` into the user's private temporary folder, readable by the user
// only, replacing a file of that name at once (a concurrent reader or writer sees the old
// file or the new one, never a mix). Returns the file's path, or null text when the file
// cannot be written.
QString save(const QString &name, const QByteArray &data);

}
