// Feeds arbitrary bytes to the PDF page scan, answering Ignore to the first oversize verdict as
// a user may. The same bytes scanned in blocks of another size must give the same verdicts,
// and the hand-written patterns must find exactly what the regular expressions they stand for
// find.
#include "PdfPageScan.h"
#include "PdfPatterns.h"

#include <QBuffer>
#include <QRegExp>
#include <QString>
#include <QVector>

#include <cmath>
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

QString captured(const char *text, const PdfPatterns::Capture &capture)
{
    return QString::fromLatin1(text + capture.start, capture.length);
}

void comparePatterns(const QByteArray &bytes)
{
    static const QRegExp page(QStringLiteral(R"(/Type\s*/Page[^a-zA-Z])"));
    static const QRegExp mediaBox(QStringLiteral(R"(/MediaBox\s*\[\s*0(?:\.0)?\s+0(?:\.0)?\s+([0-9.]+)\s+([0-9.]+)\s*\])"));
    static const QRegExp cropBox(QStringLiteral(R"(/CropBox\s*\[\s*([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s*\])"));
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    const char *data = bytes.constData();
    QVector<int> names;
    for (int at = 0; at < bytes.size(); ++at) {
        if (data[at] == '/')
            names << at;
    }
    const PdfPatterns::Matches found = PdfPatterns::match(data, bytes.size(), names.constData(), names.size());

    QRegExp pageExpression = page;
    QVector<int> pages;
    for (int at = pageExpression.indexIn(text); at >= 0; at = pageExpression.indexIn(text, at + pageExpression.matchedLength()))
        pages << at;
    if (QVector<int>(found.pages.begin(), found.pages.end()) != pages)
        __builtin_trap();

    QRegExp mediaExpression = mediaBox;
    if (found.mediaBox != (mediaExpression.indexIn(text) >= 0)
        || (found.mediaBox
            && (captured(data, found.width) != mediaExpression.cap(1) || captured(data, found.height) != mediaExpression.cap(2))))
        __builtin_trap();

    QRegExp cropExpression = cropBox;
    if (found.cropBox != (cropExpression.indexIn(text) >= 0))
        __builtin_trap();
    for (int n = 0; found.cropBox && n < 4; ++n) {
        if (captured(data, found.crop[n]) != cropExpression.cap(n + 1))
            __builtin_trap();
        bool ok = false;
        const double value = cropExpression.cap(n + 1).toDouble(&ok);
        if (PdfPatterns::number(data, found.crop[n]) != (ok && std::isfinite(value) ? value : 0.0))
            __builtin_trap();
    }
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
    if (size <= 4096)
        comparePatterns(bytes);
    return 0;
}
