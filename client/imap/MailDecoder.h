#pragma once

#include "MailHeaders.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVector>
#include <QString>
#include <QVariant>

// The text rules for mail headers and MIME messages: RFC 2047 encoded words, header blocks,
// the split of a message into its parts, the Date field and the record of one fetched mail.
// Pure functions of their input, safe in any thread.
namespace MailDecoder {

// Decodes the RFC 2047 encoded words of a header value, each in its own charset; the white
// space between two encoded words goes, and adjacent words of one charset are decoded as one
// byte stream. Words of an unknown charset or a broken encoding, and plain text, stay as
// they stand. Linear in the value's length.
QString decodeHeader(const QString &value);

// Fields of a header block (lines split at CR LF), names with their case; continuation
// lines are not joined, and a later field of a name replaces an earlier one.
QHash<QString, QVariant> parseHeaders(const QString &block);

// The message's fields, and under "parts" the fields and "body" of each MIME part when the
// Content-Type field (any letter case, folded or not) names a boundary, quoted or not, or in
// the forms of RFC 2231. A delimiter is a line of its own with exactly that boundary; the
// close delimiter ends the parts.
QHash<QString, QVariant> parseMessage(const QString &header, const QString &body);

// The Date field as a local date-time, in every form RFC 5322 allows (obsolete zone names,
// two-digit years and leap seconds included): the current one when the value has no such
// form, an invalid one for an impossible date or month name.
QDateTime parseDate(const QString &value);

// The shown sender of a From value "Name <address>" or "<address>": the display name, or
// the address when the name is empty, decoded. False when the value has another form.
bool senderOf(const QString &from, QString *sender);

// The lower-case field names met so far, and the short values, shared by the records of one
// fetch so that each name, and each value many mails repeat (the account's number, a status,
// a page count), is held once, not once per record.
class HeaderNames
{
public:
    struct Name
    {
        // Null for a field the record does not keep.
        QString key;
        // Whether its encoded words are decoded as it is stored.
        bool decoded = false;
    };
    Name lowerCase(const char *name, int length, int line);
    // The same text, sharing the data of an equal one met before when it is short.
    QString shared(const QString &value);

private:
    struct Entry
    {
        QByteArray raw;
        Name name;
    };
    QVector<Entry> m_byLine;
    QSet<QString> m_values;
};

// One fetched mail from its requested header fields (as received: UTF-8 where it is valid,
// each other byte Latin-1) and its flags: "flags", "from", "to", "subject", "date" and the
// fax fields under their lower-case names; the other requested fields are read by nobody and
// not kept. A From value not of the form "Name <address>" keeps it, its comments decoded.
MailHeaders headerRecord(const QByteArray &block, int flags, HeaderNames &names);

}
