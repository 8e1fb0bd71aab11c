#pragma once

#include "MailHeaders.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QVector>
#include <QString>
#include <QVariant>

// The text rules for mail headers and MIME messages: RFC 2047 encoded words, header blocks,
// the split of a message into its parts, the Date field and the record of one fetched mail.
// Pure functions of their input, safe in any thread.
namespace MailDecoder {

// Decodes the encoded words of a header value. One charset, that of the last encoded word
// handled, applies to the whole value.
QString decodeHeader(const QString &value);

// Fields of a header block (lines split at CR LF), names with their case; continuation
// lines are not joined, and a later field of a name replaces an earlier one.
QHash<QString, QVariant> parseHeaders(const QString &block);

// The message's fields, and under "parts" the fields and "body" of each MIME part when the
// Content-Type names a quoted boundary.
QHash<QString, QVariant> parseMessage(const QString &header, const QString &body);

// The Date field as a local date-time: the current one when the value has not the expected
// form, an invalid one for an impossible date or month name.
QDateTime parseDate(const QString &value);

// The shown sender of a From value "Name <address>" or "<address>": the display name, or
// the address when the name is empty, decoded. False when the value has another form.
bool senderOf(const QString &from, QString *sender);

// The lower-case field names met so far, shared by the records of one fetch so that each
// name is made once, not once per record.
class HeaderNames
{
public:
    QString lowerCase(const char *name, int length, int line);

private:
    QVector<QPair<QByteArray, QString>> m_byLine;
};

// One fetched mail from its requested header fields (as received, Latin-1) and its flags:
// lower-case field names, "flags", "from", "subject" and "date".
MailHeaders headerRecord(const QByteArray &block, int flags, HeaderNames &names);

}
