// Header values with encoded words, as Latin-1 text: decoding and the sender rule.
#include "Imap.h"
#include "MailDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QString value = QString::fromLatin1(reinterpret_cast<const char *>(bytes), int(size));
    Imap::decodeHeader(value);
    QString sender;
    MailDecoder::senderOf(value, &sender);
    return 0;
}
