// Feeds arbitrary bytes to the PDF page scan, as lines read from a file, answering Ignore to
// the first oversize verdict as a user may.
#include "PdfPageScan.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    PdfPageScan scan;
    scan.scan(buffer, [] { return true; });
    if (scan.pages() < 0 || (scan.pages() == 0 && !scan.keepPdf()))
        __builtin_trap();
    return 0;
}
