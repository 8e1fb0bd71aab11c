// Feeds arbitrary bytes to the reader of the update description, and asks every field of
// every entry afterwards, as the update program does after a read.
#include "UpdateDescription.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    UpdateDescription description;
    if (description.read(&buffer)) {
        for (int index = -1; index <= UpdateDescription::EntryCount; ++index) {
            description.file(index);
            description.lastBuild(index);
            description.md5sum(index);
        }
        description.details();
        description.isForced();
    } else {
        description.errorString();
    }
    return 0;
}
