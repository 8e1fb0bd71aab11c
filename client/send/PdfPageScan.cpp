#include "PdfPageScan.h"

#include "PdfPatterns.h"

#include <QIODevice>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const int firstReadSize = 4096;
const char endstream[] = "endstream";
const int endstreamLength = 9;
// An object header whose number is not one: the object is there, which one is not known.
const qint64 unknownObject = -2;
const qint64 noObject = -1;
const qint64 notMarker = -3;
// The largest object number a PDF may have; a larger one names no object readers take.
const qint64 largestObjectNumber = 8388607;

// Where "endstream" first occurs in text from from on, or -1. Stream data is mostly binary,
// where the keyword's first byte is rare: a memchr skip beats a general search.
int findEndstream(const char *text, int size, int from)
{
    const char *const last = text + size - endstreamLength;
    for (const char *at = text + from; at <= last; ++at) {
        // A call costs more than looking at a few bytes.
        if (last - at >= 32)
            at = static_cast<const char *>(std::memchr(at, endstream[0], size_t(last - at) + 1));
        else
            while (at <= last && *at != endstream[0])
                ++at;
        if (!at || at > last)
            return -1;
        if (std::memcmp(at + 1, endstream + 1, size_t(endstreamLength - 1)) == 0)
            return int(at - text);
    }
    return -1;
}

template<int N>
bool endsWith(const char *text, int size, const char (&suffix)[N])
{
    return size >= N - 1 && std::memcmp(text + size - (N - 1), suffix, N - 1) == 0;
}

// PDF's classes of bytes: white space, delimiters, and the regular bytes of tokens.
enum ByteClass : unsigned char { Regular, Space, Delimiter };

constexpr std::array<unsigned char, 256> byteClasses()
{
    std::array<unsigned char, 256> classes{};
    for (const unsigned char c : {' ', '\n', '\r', '\t', '\f', '\0'})
        classes[c] = Space;
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        classes[c] = Delimiter;
    return classes;
}

constexpr std::array<unsigned char, 256> classOf = byteClasses();

bool isPdfSpace(unsigned char c)
{
    return classOf[c] == Space;
}

// A byte of a token: neither white space nor a delimiter.
bool isRegular(unsigned char c)
{
    return classOf[c] == Regular;
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// The digits that end at end (exclusive), read backwards; their first index, or end when
// there are none.
int digitsBefore(const char *text, int end)
{
    while (end > 0 && isDigit(text[end - 1]))
        --end;
    return end;
}

int spacesBefore(const char *text, int end)
{
    while (end > 0 && isPdfSpace(text[end - 1]))
        --end;
    return end;
}

// Where the digits, or the white space, from at on end.
int digitsAfter(const char *text, int size, int at)
{
    while (at < size && isDigit(text[at]))
        ++at;
    return at;
}

int spacesAfter(const char *text, int size, int at)
{
    while (at < size && isPdfSpace(text[at]))
        ++at;
    return at;
}

// At most 15 digits as a number; -1 for more.
qint64 digitsValue(const char *text, int start, int end)
{
    if (end - start > 15)
        return -1;
    qint64 value = 0;
    for (int i = start; i < end; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// The object number of the header "N G obj" whose "obj" stands at at; noObject when the bytes
// before it are no header.
qint64 headerNumber(const char *text, int size, int at)
{
    if (at + 3 < size && isRegular(text[at + 3]))
        return noObject;
    const int generationEnd = spacesBefore(text, at);
    if (generationEnd == at)
        return noObject;
    const int generation = digitsBefore(text, generationEnd);
    if (generation == generationEnd)
        return noObject;
    const int numberEnd = spacesBefore(text, generation);
    if (numberEnd == generation)
        return noObject;
    const int number = digitsBefore(text, numberEnd);
    if (number == numberEnd || (number > 0 && isRegular(text[number - 1])))
        return noObject;
    const qint64 value = digitsValue(text, number, numberEnd);
    return value < 0 ? unknownObject : value;
}

// What the "obj" whose "j" stands at end marks: the number of the object its header begins,
// unknownObject for a header whose number cannot be read, noObject for "endobj", notMarker
// when the bytes are neither.
qint64 markerAt(const char *text, int size, int end)
{
    const int at = end - 2;
    if (at < 0 || text[at] != 'o' || text[at + 1] != 'b')
        return notMarker;
    if (at >= 3 && std::memcmp(text + at - 3, "end", 3) == 0)
        return noObject;
    const qint64 object = headerNumber(text, size, at);
    return object == noObject ? notMarker : object;
}

// The /Length of a dictionary when it is a number written out; -1 when it names the object
// that holds the number. at is where "/Length" stands.
qint64 directLength(const char *text, int size, int at)
{
    const int digits = spacesAfter(text, size, at + 7);
    const int digitsEnd = digitsAfter(text, size, digits);
    const qint64 value = digitsValue(text, digits, digitsEnd);
    if (digitsEnd == digits || value < 0 || (digitsEnd < size && isRegular(text[digitsEnd])))
        return -1;
    // "N G R" is a reference.
    const int generation = spacesAfter(text, size, digitsEnd);
    const int afterGeneration = digitsAfter(text, size, generation);
    if (generation > digitsEnd && afterGeneration > generation) {
        const int j = spacesAfter(text, size, afterGeneration);
        if (j > afterGeneration && j < size && text[j] == 'R' && (j + 1 == size || !isRegular(text[j + 1])))
            return -1;
    }
    return value;
}

// Whether the name at at is the whole of name: /Length1 is another key than /Length.
template<int N>
bool isName(const char *text, int size, int at, const char (&name)[N])
{
    return size - at >= N - 1 && std::memcmp(text + at, name, N - 1) == 0
        && (at + N - 1 == size || !isRegular(text[at + N - 1]));
}

// The names that matter begin so: /Type, /Length, /MediaBox, /CropBox.
bool isNameStart(char byte)
{
    return byte == 'T' || byte == 'L' || byte == 'M' || byte == 'C';
}

// The bytes among the 64 from base on (fewer before end) that the line scan needs to see, one
// bit each: line feeds, and those that may end a line ending in "stream" (behind an "m" or a
// carriage return); "j", brackets with a twin behind them, and "/" that may begin a name that
// matters. At the end of the data a bracket or "/" is taken with the byte behind it unread.
// Wide runs cost fewer turns of the loop over them, whose end a processor cannot foretell.
const int runLength = 64;
using RunMask = quint64;

struct SpecialBytes {
    RunMask lineFeeds;
    RunMask streamLineFeeds;
    RunMask others;
};

// The bits below the first n of a run.
RunMask bitsBelow(int n)
{
    return n >= runLength ? ~RunMask(0) : (RunMask(1) << n) - 1;
}

SpecialBytes specialBytes(const char *data, int base, int end)
{
#ifdef __SSE2__
    // Each byte is compared together with the one before and the one behind it, so that a
    // run needs only three masks; the first and the last run of the data are looked at one
    // byte at a time.
    if (base > 0 && end - base > runLength) {
        SpecialBytes found{0, 0, 0};
        const auto load = [](const char *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
        const auto is = [](__m128i bytes, char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
        const auto mask = [](__m128i bits, int part) { return RunMask(unsigned(_mm_movemask_epi8(bits))) << part; };
        for (int part = 0; part < runLength; part += 16) {
            const char *at = data + base + part;
            const __m128i bytes = load(at);
            const __m128i before = load(at - 1);
            const __m128i behind = load(at + 1);
            const __m128i lineFeeds = is(bytes, '\n');
            const __m128i nameStart = _mm_or_si128(_mm_or_si128(is(behind, 'T'), is(behind, 'L')),
                                                   _mm_or_si128(is(behind, 'M'), is(behind, 'C')));
            const __m128i pairs = _mm_or_si128(_mm_and_si128(is(bytes, '<'), is(behind, '<')),
                                               _mm_and_si128(is(bytes, '>'), is(behind, '>')));
            found.lineFeeds |= mask(lineFeeds, part);
            found.streamLineFeeds |= mask(_mm_and_si128(lineFeeds, _mm_or_si128(is(before, 'm'), is(before, '\r'))), part);
            found.others |= mask(_mm_or_si128(_mm_or_si128(is(bytes, 'j'), pairs), _mm_and_si128(is(bytes, '/'), nameStart)), part);
        }
        return found;
    }
#endif
    SpecialBytes found{0, 0, 0};
    for (int i = 0; i < runLength && base + i < end; ++i) {
        const char byte = data[base + i];
        const RunMask bit = RunMask(1) << i;
        if (byte == '\n') {
            found.lineFeeds |= bit;
            const char before = base + i > 0 ? data[base + i - 1] : 0;
            if (before == 'm' || before == '\r')
                found.streamLineFeeds |= bit;
        } else if (byte == '<' || byte == '>' || byte == 'j'
                   || (byte == '/' && (base + i + 1 == end || isNameStart(data[base + i + 1])))) {
            found.others |= bit;
        }
    }
    return found;
}

// The place behind the last line feed of lineFeeds, a non-empty mask of the run from base on.
int behindLastLineFeed(RunMask lineFeeds, int base)
{
    return base + runLength - __builtin_clzll(lineFeeds);
}

// Page sizes are compared once rounded to whole points, halves away from zero.
bool fitsA4(double width, double height)
{
    return std::round(width) <= PdfPageScan::a4Width && std::round(height) <= PdfPageScan::a4Height;
}

}

void PdfPageScan::Held::clear()
{
    dictionaries = false;
    names.clear();
    objectEnds.clear();
}

void PdfPageScan::Held::appendShifted(const Held &other, int by)
{
    dictionaries = dictionaries || other.dictionaries;
    for (const int at : other.names)
        names.push_back(at + by);
    for (const int at : other.objectEnds)
        objectEnds.push_back(at + by);
}

PdfPageScan::PdfPageScan(int blockSize)
    : m_blockSize(std::max(blockSize, 1))
    , m_readSize(std::min(firstReadSize, m_blockSize))
{
}

PdfPageScan::Verdict PdfPageScan::step(QIODevice &in)
{
    if (m_atEnd)
        return Verdict::End;
    bool hasRead = false;
    for (;;) {
        const Progress progress = m_inStream ? passStreamData(in) : passLines();
        if (progress == Progress::Oversize)
            return Verdict::Oversize;
        if (progress == Progress::Advanced)
            continue;
        if (hasRead)
            return Verdict::Continue;
        hasRead = true;
        if (readMore(in))
            continue;
        m_atEnd = true;
        // The last line needs no line feed.
        if (!m_inStream && endLine(m_end, m_end))
            return Verdict::Oversize;
        return Verdict::End;
    }
}

bool PdfPageScan::readMore(QIODevice &in)
{
    if (!in.isReadable())
        return false;
    if (m_blockOffset < 0)
        m_blockOffset = in.isSequential() ? 0 : in.pos();
    if (m_seekTo >= 0) {
        const qint64 to = m_seekTo;
        m_seekTo = -1;
        if (!in.seek(to))
            return false;
        m_blockOffset = to;
        m_keep = m_pos = m_end = 0;
        m_readSize = std::min(firstReadSize, m_blockSize);
    } else if (m_keep > 0) {
        // What is still needed (the lines held, the end of stream data that may be cut)
        // moves to the front.
        const int shift = m_keep;
        std::memmove(m_block.data(), m_block.constData() + shift, size_t(m_end - shift));
        m_blockOffset += shift;
        m_keep = 0;
        m_pos -= shift;
        m_end -= shift;
        m_heldStart -= shift;
    }
    if (m_block.size() < m_end + m_readSize) {
        // One allocation for the largest read and a line begun before it, in most files.
        if (m_block.isEmpty())
            m_block.reserve(m_blockSize + firstReadSize);
        m_block.resize(m_end + m_readSize);
    }
    const qint64 got = in.read(m_block.data() + m_end, m_readSize);
    if (got <= 0)
        return false;
    m_end += int(got);
    m_readSize = std::min(m_readSize * 2, m_blockSize);
    return true;
}

PdfPageScan::Progress PdfPageScan::passLines()
{
    // Only line feeds, brackets, the "j" of "obj" and the "/" of names need a look: the bytes
    // between them are passed a run at a time. A line feed matters only where a stream may
    // begin, and at depth 0 while something is held to be examined at the line's end: other
    // lines are passed whole, their starts noted a run at a time. A "/", bracket
    // or (with nothing held) "j" at the end of what is read waits for the byte behind it.
    const char *data = m_block.constData();
    int next = m_pos;
    for (int base = m_pos; base < m_end; base += runLength) {
        const SpecialBytes special = specialBytes(data, base, m_end);
        const auto wanted = [&](int from) {
            const RunMask lineFeeds = m_depth == 0 && isHolding() ? special.lineFeeds : special.streamLineFeeds;
            return (lineFeeds | special.others) & ~bitsBelow(from - base);
        };
        // Where the line that at stands on begins, while nothing is held.
        const auto lineStart = [&](int at) {
            const RunMask before = special.lineFeeds & bitsBelow(at - base);
            return before ? std::max(m_heldStart, behindLastLineFeed(before, base)) : m_heldStart;
        };
        const auto needData = [&](int at) {
            if (!isHolding())
                m_keep = m_heldStart = lineStart(at);
            m_pos = at;
            return Progress::NeedData;
        };
        for (RunMask mask = wanted(std::max(next, base)); mask;) {
            const int at = base + __builtin_ctzll(mask);
            mask &= mask - 1;
            if (at < next)
                continue;
            next = at + 1;
            switch (data[at]) {
            case '\n':
                m_pos = at + 1;
                if (endLine(at, at + 1))
                    return Progress::Oversize;
                if (m_inStream)
                    return Progress::Advanced;
                // What was held has been examined: the line feeds behind it no longer matter.
                mask = wanted(next);
                break;
            case 'j':
                if (isHolding()) {
                    m_held.objectEnds.push_back(at - m_heldStart);
                    break;
                }
                // An object header or end on a line of its own (or with nothing else that
                // matters) is followed at once; whether it is one depends on the byte behind.
                if (at + 1 == m_end)
                    return needData(at);
                followObject(data, lineStart(at), at);
                break;
            case '/':
                if (at + 1 == m_end)
                    return needData(at);
                if (isNameStart(data[at + 1])) {
                    const bool wasHolding = isHolding();
                    if (!wasHolding)
                        m_heldStart = lineStart(at);
                    m_held.names.push_back(at - m_heldStart);
                    // Its line is to be examined at its end.
                    if (!wasHolding)
                        mask = wanted(next);
                }
                break;
            default:
                if (at + 1 == m_end)
                    return needData(at);
                // "<<" and ">>" never overlap each other, and each pair is passed whole, as
                // two separate searches along the line would.
                if (data[at + 1] == data[at]) {
                    const bool wasTopLevel = m_depth == 0;
                    if (!isHolding())
                        m_heldStart = lineStart(at);
                    if (data[at] == '<') {
                        ++m_depth;
                        m_held.dictionaries = true;
                    } else {
                        --m_depth;
                    }
                    next = at + 2;
                    // Into or out of a dictionary: other line feeds matter from here on.
                    if (wasTopLevel != (m_depth == 0))
                        mask = wanted(std::min(next, base + runLength));
                }
                break;
            }
        }
        if (!isHolding() && special.lineFeeds)
            m_heldStart = std::max(m_heldStart, behindLastLineFeed(special.lineFeeds, base));
    }
    if (!isHolding())
        m_keep = m_heldStart;
    m_pos = m_end;
    return Progress::NeedData;
}

bool PdfPageScan::endLine(int end, int next)
{
    const char *data = m_block.constData();
    // The line begins at m_heldStart or behind it, and behind it only once a line feed is
    // passed, which no keyword holds: the keyword at its end is seen the same from there.
    if (end > m_heldStart && data[end - 1] == '\r')
        --end;
    const char *line = data + m_heldStart;
    const int length = end - m_heldStart;
    const bool streamBegins =
        length > 0 && line[length - 1] == 'm' && endsWith(line, length, "stream") && !endsWith(line, length, endstream);

    // At depth 0 the lines held, normally one whole top-level dictionary with whatever else
    // stood on its lines, are examined. They are examined as they stand in the file: white
    // space to every rule, a carriage return between them changes nothing.
    bool oversize = false;
    if (m_depth == 0) {
        if (!m_held.isEmpty() || !m_carried.isEmpty())
            oversize = examineHeld(end);
        m_keep = m_heldStart = next;
    }
    if (streamBegins) {
        if (m_depth != 0) {
            carryHeld(end);
            // The line end behind the keyword keeps it apart from what follows the data.
            m_carried.append('\n');
        }
        m_inStream = true;
        m_streamStart = m_blockOffset + next;
        m_keep = m_pos = next;
    }
    return oversize;
}

bool PdfPageScan::examineHeld(int end)
{
    if (m_carried.isEmpty()) {
        const bool oversize = examine(m_block.constData() + m_heldStart, end - m_heldStart, m_held);
        m_held.clear();
        return oversize;
    }
    carryHeld(end);
    const bool oversize = examine(m_carried.constData(), m_carried.size(), m_carriedHeld);
    m_carried.clear();
    m_carriedHeld.clear();
    return oversize;
}

void PdfPageScan::carryHeld(int end)
{
    m_carriedHeld.appendShifted(m_held, m_carried.size());
    m_carried.append(m_block.constData() + m_heldStart, end - m_heldStart);
    m_held.clear();
}

PdfPageScan::Progress PdfPageScan::passStreamData(QIODevice &in)
{
    if (m_seekTo >= 0)
        return Progress::NeedData;
    if (m_streamLength >= 0) {
        // Straight to the end the dictionary gives, when "endstream" stands there.
        const qint64 target = m_streamStart + m_streamLength;
        m_streamLength = -1;
        if (!in.isSequential()) {
            if (target + endstreamLength + 2 <= m_blockOffset + m_end) {
                const int at = endstreamBehind(int(target - m_blockOffset));
                if (at >= 0) {
                    leaveStream(at);
                    return Progress::Advanced;
                }
            } else if (target + endstreamLength <= in.size()) {
                m_seekTo = target;
                m_verifyLength = true;
                return Progress::NeedData;
            }
        }
    } else if (m_verifyLength) {
        // A small block may hold less than the keyword and the line end before it: only a
        // file that ends sooner has no more to show.
        if (m_end - m_pos < endstreamLength + 2 && m_blockOffset + m_end < in.size())
            return Progress::NeedData;
        m_verifyLength = false;
        const int at = endstreamBehind(m_pos);
        if (at >= 0) {
            leaveStream(at);
            return Progress::Advanced;
        }
        // The length was wrong: the data is searched after all, from its start.
        m_seekTo = m_streamStart;
        return Progress::NeedData;
    }

    // The keyword wherever it stands: writers may put it right behind the data, with no line
    // end before it, and waiting for a line that begins with it would swallow the page
    // dictionaries that follow.
    const int at = findEndstream(m_block.constData(), m_end, m_pos);
    if (at >= 0) {
        leaveStream(at);
        return Progress::Advanced;
    }
    // A keyword cut by the end of what is held is found once more is read.
    m_keep = m_pos = std::max(m_pos, m_end - (endstreamLength - 1));
    return Progress::NeedData;
}

int PdfPageScan::endstreamBehind(int at) const
{
    const char *data = m_block.constData();
    if (at < m_end && data[at] == '\r')
        ++at;
    if (at < m_end && data[at] == '\n')
        ++at;
    return m_end - at >= endstreamLength && std::memcmp(data + at, endstream, endstreamLength) == 0 ? at : -1;
}

void PdfPageScan::leaveStream(int endstreamAt)
{
    // The rest of the line, from the keyword on, is outside the stream.
    m_inStream = false;
    m_keep = m_pos = m_heldStart = endstreamAt;
}

bool PdfPageScan::examine(const char *text, int size, const Held &held)
{
    findObjectMarkers(text, size, held.objectEnds);
    // The length a stream that begins next may take: that of the dictionary just closed.
    bool lengthWanted = held.dictionaries;
    if (lengthWanted || !m_markers.empty())
        m_streamLength = -1;
    bool typed = false;
    for (const int at : held.names) {
        if (text[at + 1] == 'L') {
            if (!lengthWanted || !isName(text, size, at, "/Length"))
                continue;
            // The first is the one, whatever it holds.
            m_streamLength = directLength(text, size, at);
            lengthWanted = false;
        } else if (text[at + 1] == 'T' && isName(text, size, at, "/Type")) {
            typed = true;
            // "/Type /ObjStm": pages packed in such a stream are compressed, out of sight.
            if (isName(text, size, spacesAfter(text, size, at + 5), "/ObjStm"))
                m_keepPdf = true;
        }
    }
    // Every page entry begins with "/Type".
    const bool oversize = typed && examinePages(text, size, held.names);
    if (!m_markers.empty())
        m_object = m_markers.back().object;
    return oversize;
}

bool PdfPageScan::examinePages(const char *text, int size, const std::vector<int> &names)
{
    const PdfPatterns::Matches found = PdfPatterns::match(text, size, names.data(), int(names.size()));
    if (found.pages.isEmpty())
        return false;
    int counted = 0;
    QVarLengthArray<qint64, 4> objects;
    for (const int at : found.pages) {
        const qint64 object = objectAt(at);
        if (object < 0 || object > largestObjectNumber) {
            // Which object this page is, and so whether it was counted before, is unknown.
            m_keepPdf = true;
        } else if (size_t(object) < m_pageObjects.size() && m_pageObjects[size_t(object)]) {
            // A later copy of a page, written by an incremental update.
            continue;
        } else {
            objects.append(object);
        }
        ++counted;
    }
    for (const qint64 object : objects) {
        if (size_t(object) >= m_pageObjects.size())
            m_pageObjects.resize(std::max(size_t(object) + 1, m_pageObjects.size() * 2));
        m_pageObjects[size_t(object)] = true;
    }
    m_pages += counted;
    if (found.pages.size() > 1)
        m_keepPdf = true;

    if (!found.mediaBox) {
        m_keepPdf = true;
        return false;
    }
    if (!m_checkSizes || fitsA4(PdfPatterns::number(text, found.width), PdfPatterns::number(text, found.height)))
        return false;
    if (!found.cropBox)
        return true;
    return !fitsA4(PdfPatterns::number(text, found.crop[2]) - PdfPatterns::number(text, found.crop[0]),
                   PdfPatterns::number(text, found.crop[3]) - PdfPatterns::number(text, found.crop[1]));
}

void PdfPageScan::findObjectMarkers(const char *text, int size, const std::vector<int> &objectEnds)
{
    m_markers.clear();
    for (const int end : objectEnds) {
        const qint64 object = markerAt(text, size, end);
        if (object != notMarker)
            m_markers.push_back({end - 2, object});
    }
}

void PdfPageScan::followObject(const char *data, int lineStart, int end)
{
    const qint64 object = markerAt(data + lineStart, m_end - lineStart, end - lineStart);
    if (object != notMarker) {
        m_object = object;
        m_streamLength = -1;
    }
}

qint64 PdfPageScan::objectAt(int at) const
{
    qint64 object = m_object;
    for (const Marker &marker : m_markers) {
        if (marker.at > at)
            break;
        object = marker.object;
    }
    return object;
}

void PdfPageScan::ignoreSizes()
{
    m_checkSizes = false;
}

void PdfPageScan::finish()
{
    // Lines still held were never examined: the file ended inside a dictionary or a stream,
    // or more ">>" than "<<" left the depth below zero.
    if (m_pages == 0 || m_inStream || m_depth != 0)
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

bool PdfPageScan::scan(QIODevice &in, const std::function<bool()> &onOversize)
{
    for (Verdict verdict; (verdict = step(in)) != Verdict::End;) {
        if (verdict == Verdict::Oversize) {
            if (!onOversize())
                return false;
            ignoreSizes();
        }
    }
    finish();
    return true;
}
