#include "PdfPatterns.h"

#include <QString>

#include <cmath>
#include <cstring>

namespace PdfPatterns {
namespace {

// QChar::isSpace over Latin-1: tab to carriage return, blank, NEL and the no-break space.
bool isSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xa0;
}

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNumberByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

int skipSpaces(const char *text, int size, int at)
{
    while (at < size && isSpace(text[at]))
        ++at;
    return at;
}

// \s+ at *at: false when there is no white space there.
bool spaces(const char *text, int size, int *at)
{
    const int start = *at;
    *at = skipSpaces(text, size, start);
    return *at > start;
}

// [0-9.]+ at *at.
bool numberRun(const char *text, int size, int *at, Capture *capture)
{
    capture->start = *at;
    while (*at < size && isNumberByte(text[*at]))
        ++*at;
    capture->length = *at - capture->start;
    return capture->length > 0;
}

// 0(?:\.0)?\s+ at *at. Taking ".0" whenever it stands there is the only way to match: without
// it, the "." would have to be white space.
bool zero(const char *text, int size, int *at)
{
    if (*at >= size || text[*at] != '0')
        return false;
    ++*at;
    if (*at + 1 < size && text[*at] == '.' && text[*at + 1] == '0')
        *at += 2;
    return spaces(text, size, at);
}

// "name\s*\[\s*" at *at, leaving *at on the first number.
bool openArray(const char *text, int size, int *at, int nameLength)
{
    *at = skipSpaces(text, size, *at + nameLength);
    if (*at >= size || text[*at] != '[')
        return false;
    *at = skipSpaces(text, size, *at + 1);
    return true;
}

bool closeArray(const char *text, int size, int at)
{
    at = skipSpaces(text, size, at);
    return at < size && text[at] == ']';
}

template<int N>
bool nameAt(const char *text, int size, int at, const char (&name)[N])
{
    return size - at >= N - 1 && std::memcmp(text + at, name, N - 1) == 0;
}

// The page pattern at at: "/Page" after the white space, and one character behind it that is
// not a letter. *end is where the match ends.
bool pageAt(const char *text, int size, int at, int *end)
{
    const int name = skipSpaces(text, size, at + 5);
    if (size - name < 6 || std::memcmp(text + name, "/Page", 5) != 0 || isLetter(text[name + 5]))
        return false;
    *end = name + 6;
    return true;
}

bool mediaBoxAt(const char *text, int size, int at, Capture *width, Capture *height)
{
    return openArray(text, size, &at, 9) && zero(text, size, &at) && zero(text, size, &at)
        && numberRun(text, size, &at, width) && spaces(text, size, &at) && numberRun(text, size, &at, height)
        && closeArray(text, size, at);
}

bool cropBoxAt(const char *text, int size, int at, Capture numbers[4])
{
    if (!openArray(text, size, &at, 8))
        return false;
    for (int n = 0; n < 4; ++n) {
        if (!numberRun(text, size, &at, &numbers[n]) || (n < 3 && !spaces(text, size, &at)))
            return false;
    }
    return closeArray(text, size, at);
}

}

Matches match(const char *text, int size, const int *names, int count)
{
    Matches found;
    int searchFrom = 0;
    for (int n = 0; n < count; ++n) {
        const int at = names[n];
        int end = 0;
        switch (at + 1 < size ? text[at + 1] : 0) {
        case 'T':
            if (at >= searchFrom && nameAt(text, size, at, "/Type") && pageAt(text, size, at, &end)) {
                found.pages.append(at);
                searchFrom = end;
            }
            break;
        case 'M':
            if (!found.mediaBox && nameAt(text, size, at, "/MediaBox"))
                found.mediaBox = mediaBoxAt(text, size, at, &found.width, &found.height);
            break;
        case 'C':
            if (!found.cropBox && nameAt(text, size, at, "/CropBox"))
                found.cropBox = cropBoxAt(text, size, at, found.crop);
            break;
        default:
            break;
        }
    }
    return found;
}

double number(const char *text, const Capture &capture)
{
    // Sizes are nearly always whole points: those need no conversion through text.
    if (capture.length <= 9) {
        int value = 0;
        int at = capture.start;
        for (; at < capture.start + capture.length && text[at] != '.'; ++at)
            value = value * 10 + (text[at] - '0');
        if (at == capture.start + capture.length)
            return value;
    }
    bool ok = false;
    const double value = QString::fromLatin1(text + capture.start, capture.length).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

}
