// Feeds arbitrary bytes to the reader of the provider's XML answers (status and upload).
#include "StatusReply.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QBuffer buffer(&bytes);
        StatusReply reply;
        if (reply.read(&buffer)) {
            for (const auto &job : reply.jobs())
                job.value(FaxServiceReply::ReturnCodeKey).toInt();
        }
    }
    {
        QBuffer buffer(&bytes);
        FaxServiceReply reply;
        reply.read(&buffer);
    }
    return 0;
}
