#include "PdfPageScan.h"

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Where needle first occurs in data, or -1. Stream data is mostly binary, where the first
// byte of a keyword is rare, so a memchr skip is several times faster than a general search.
template<int N>
int find(const char *data, int size, const char (&needle)[N])
{
    const int length = N - 1;
    if (size < length)
        return -1;
    for (const char *at = data, *const last = data + size - length; at <= last; ++at) {
        at = static_cast<const char *>(std::memchr(at, needle[0], size_t(last - at) + 1));
        if (!at)
            return -1;
        if (std::memcmp(at + 1, needle + 1, size_t(length - 1)) == 0)
            return int(at - data);
    }
    return -1;
}

// Page sizes are compared once rounded to whole points, halves away from zero.
bool fitsA4(double width, double height)
{
    return std::round(width) <= PdfPageScan::a4Width && std::round(height) <= PdfPageScan::a4Height;
}

}

PdfPageScan::PdfPageScan()
    : m_pagePattern(QStringLiteral(R"(/Type\s*/Page[^a-zA-Z])"))
    , m_mediaBoxPattern(QStringLiteral(R"(/MediaBox\s*\[\s*0(?:\.0)?\s+0(?:\.0)?\s+([0-9.]+)\s+([0-9.]+)\s*\])"))
    , m_cropBoxPattern(QStringLiteral(R"(/CropBox\s*\[\s*([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s+([0-9.]+)\s*\])"))
{
}

PdfPageScan::Verdict PdfPageScan::addLine(const QByteArray &line)
{
    const int length = line.endsWith('\r') ? line.size() - 1 : line.size();
    const char *const data = line.constData();
    m_buffer.append(data, length);
    m_bufferPending = true;

    // Stream data is neither bracket-counted nor examined on its own. Its end is the keyword
    // wherever it stands on the line: writers may put it right behind the data, with no line
    // end before it, and waiting for a line that begins with it would swallow the page
    // dictionaries that follow.
    int outside = 0;
    if (m_inStream) {
        outside = find(data, length, "endstream");
        if (outside >= 0)
            m_inStream = false;
    }

    Verdict verdict = Verdict::Continue;
    if (!m_inStream) {
        // One pass counts both brackets: "<<" and ">>" never overlap each other, and each
        // hit skips its two characters, as two separate searches would.
        for (int i = outside; i + 1 < length;) {
            if (data[i] == '<' && data[i + 1] == '<') {
                ++m_depth;
                i += 2;
            } else if (data[i] == '>' && data[i + 1] == '>') {
                --m_depth;
                i += 2;
            } else {
                ++i;
            }
        }
        if (m_depth != 0)
            m_buffer.append('\n');
        else if (examineBuffer())
            verdict = Verdict::Oversize;
    }

    const QByteArray text = QByteArray::fromRawData(data, length);
    if (text.endsWith("stream") && !text.endsWith("endstream"))
        m_inStream = true;
    return verdict;
}

bool PdfPageScan::examineBuffer()
{
    m_bufferPending = false;
    // Every page entry begins with "/Type": a buffer without it, such as an image's data, is
    // dropped without being widened to text for the patterns.
    if (find(m_buffer.constData(), m_buffer.size(), "/Type") < 0) {
        m_buffer.clear();
        return false;
    }
    const QString text = QString::fromLatin1(m_buffer);
    m_buffer.clear();

    int found = 0;
    for (int at = m_pagePattern.indexIn(text); at >= 0;
         at = m_pagePattern.indexIn(text, at + m_pagePattern.matchedLength()))
        ++found;
    if (found == 0)
        return false;
    m_pages += found;
    if (found > 1)
        m_keepPdf = true;

    if (m_mediaBoxPattern.indexIn(text) < 0) {
        m_keepPdf = true;
        return false;
    }
    if (!m_checkSizes || fitsA4(number(m_mediaBoxPattern.cap(1)), number(m_mediaBoxPattern.cap(2))))
        return false;
    if (m_cropBoxPattern.indexIn(text) < 0)
        return true;
    const double width = number(m_cropBoxPattern.cap(3)) - number(m_cropBoxPattern.cap(1));
    const double height = number(m_cropBoxPattern.cap(4)) - number(m_cropBoxPattern.cap(2));
    return !fitsA4(width, height);
}

double PdfPageScan::number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

void PdfPageScan::ignoreSizes()
{
    m_checkSizes = false;
}

void PdfPageScan::finish()
{
    // Lines still held were never examined: the file ended inside a dictionary or a stream,
    // or more ">>" than "<<" left the depth below zero.
    if (m_pages == 0 || m_bufferPending)
        m_keepPdf = true;
}

int PdfPageScan::pages() const
{
    return m_pages;
}

bool PdfPageScan::keepPdf() const
{
    return m_keepPdf;
}

bool PdfPageScan::readLine(QIODevice &in, QByteArray &line)
{
    if (!in.isReadable()) {
        line.clear();
        return false;
    }
    // The line's storage is reused from call to call: a fresh array per line costs more than
    // the scan itself.
    line.resize(std::max(line.capacity(), 256));
    int used = 0;
    for (;;) {
        if (line.size() - used < 2)
            line.resize(std::max(256, line.size() * 2));
        const qint64 got = in.readLine(line.data() + used, line.size() - used);
        if (got <= 0)
            break;
        used += int(got);
        if (line.at(used - 1) == '\n')
            break;
    }
    if (used == 0) {
        line.clear();
        return false;
    }
    line.resize(line.at(used - 1) == '\n' ? used - 1 : used);
    return true;
}

bool PdfPageScan::scan(QIODevice &in, const std::function<bool()> &onOversize)
{
    QByteArray line;
    while (readLine(in, line)) {
        if (addLine(line) == Verdict::Oversize) {
            if (!onOversize())
                return false;
            ignoreSizes();
        }
    }
    finish();
    return true;
}
