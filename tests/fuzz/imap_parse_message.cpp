// Whole messages: header block and body (split at the first NUL byte, or the first blank
// line), read into fields and MIME parts.
#include "Imap.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(bytes), int(size));
    int split = message.indexOf('\0');
    int skip = 1;
    if (split < 0) {
        split = message.indexOf("\r\n\r\n");
        skip = 4;
    }
    if (split < 0) {
        split = message.size();
        skip = 0;
    }
    const QString header = QString::fromLatin1(message.left(split));
    const QString body = QString::fromLatin1(message.mid(split + skip));
    const QHash<QString, QVariant> parsed = Imap::parseMessage(header, body);
    // Every part is a piece of the body: together they cannot be longer.
    int total = 0;
    for (const QVariant &part : parsed.value(QStringLiteral("parts")).toList())
        total += part.toHash().value(QStringLiteral("body")).toString().size();
    if (total > body.size())
        std::abort();
    Imap::parseHeaders(body);
    return 0;
}
