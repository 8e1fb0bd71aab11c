// Feeds arbitrary bytes to the PDF page scan, answering Ignore to the first oversize verdict as
// a user may. The same bytes scanned in blocks of another size must give the same verdicts,
// and the hand-written patterns must find exactly what the regular expressions they stand for
// find.
#include "PdfPageScan.h"
#include "../send/PdfPatternsReference.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

struct Outcome {
    int pages;
    bool keepPdf;
    int oversizes;
    bool operator!=(const Outcome &other) const
    {
        return pages != other.pages || keepPdf != other.keepPdf || oversizes != other.oversizes;
    }
};

Outcome scanned(QByteArray bytes, int blockSize)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    PdfPageScan scan(blockSize);
    int oversizes = 0;
    scan.scan(buffer, [&oversizes] { return ++oversizes > 0; });
    return {scan.pages(), scan.keepPdf(), oversizes};
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const Outcome whole = scanned(bytes, PdfPageScan::defaultBlockSize);
    if (whole.pages < 0 || (whole.pages == 0 && !whole.keepPdf))
        __builtin_trap();
    // Lines, keywords and streams cut at block ends anywhere.
    if (size > 0 && scanned(bytes, 1 + data[0] % 13) != whole)
        __builtin_trap();
    // The regular expressions are slow: the patterns are compared on short inputs only.
    if (size <= 4096 && !pdfPatternsMismatch(bytes).isEmpty())
        __builtin_trap();
    return 0;
}
