// Feeds arbitrary bytes to the reader of the provider's answer to a fax upload, twice on one
// reader, since every read must start from cleared values.
#include "SendFileReply.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    SendFileReply reply;
    for (int round = 0; round < 2; ++round) {
        QBuffer buffer(&bytes);
        if (reply.read(&buffer)) {
            (void)reply.returnCode();
            (void)reply.msg().size();
            (void)reply.value().size();
        } else if (reply.errorString().isEmpty()) {
            __builtin_trap();
        }
    }
    return 0;
}
