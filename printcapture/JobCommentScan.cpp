#include "JobCommentScan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace {

constexpr std::string_view pagesPrefix = "%%Pages: ";
constexpr std::string_view pageSizePrefix = "%%BeginFeature: *PageSize ";
constexpr std::string_view customPageSizePrefix = "%%BeginFeature: *CustomPageSize";
constexpr std::string_view boundingBoxPrefix = "%%BoundingBox: 0 0 ";

// A4 in points: the client's PDF analysis uses the same limit.
constexpr long a4Width = 595;
constexpr long a4Height = 842;

constexpr std::array<std::string_view, 47> oversizePageSizes = {
    "Tabloid", "Ledger", "Legal", "Letter", "LetterSmall", "A0", "A1", "A2", "A3",
    "ISOB0", "ISOB1", "ISOB2", "ISOB3", "ISOB4", "JISB0", "JISB1", "JISB2", "JISB3", "JISB4",
    "C0", "C1", "C2", "C3", "C4", "ARCHE", "ARCHD", "ARCHC", "ARCHB", "ARCHA", "FLSA", "FLSE",
    "OversizeA2", "OversizeA1", "OversizeA0", "Oversize92", "AnsiC", "AnsiD", "AnsiE", "AnsiF",
    "ARCHE1", "ARCHE2", "ARCHE3", "Screen0800", "Screen1024", "Screen1280",
    "TVHDTV1280x720", "TVHDTV1920x1080"};

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads decimal integers (an optional sign each) separated by white space, up to the first
// thing that is not one, the way a formatted stream read does; at most three are needed to
// tell "exactly two". A value beyond the range of long ends the reading, as a failed
// extraction would.
int readIntegers(std::string_view text, long (&values)[3])
{
    int count = 0;
    size_t pos = 0;
    while (count < 3) {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        size_t digits = pos;
        bool negative = false;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
            negative = text[digits++] == '-';
        const size_t first = digits;
        std::uint64_t magnitude = 0;
        bool inRange = true;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
            magnitude = magnitude * 10 + std::uint64_t(text[digits] - '0');
            if (magnitude > std::uint64_t(1) << 62)
                inRange = false;
            ++digits;
        }
        if (digits == first || !inRange)
            break;
        values[count++] = negative ? -long(magnitude) : long(magnitude);
        pos = digits;
    }
    return count;
}

}

bool isOversizePageSize(std::string_view name)
{
    return std::find(oversizePageSizes.begin(), oversizePageSizes.end(), name) != oversizePageSizes.end();
}

void JobCommentScan::scanLine(std::string_view line)
{
    // Every comment looked for begins so; most lines of a job are data.
    if (line.size() < 2 || line[0] != '%' || line[1] != '%')
        return;
    if (line.back() == '\r')
        line.remove_suffix(1);
    if (startsWith(line, pagesPrefix)) {
        const std::string_view rest = line.substr(pagesPrefix.size());
        // "(atend)" defers the count to the trailer, whose comment is the one that counts.
        if (rest.empty() || rest.front() != '(')
            m_pageText.assign(rest);
    }
    if (startsWith(line, pageSizePrefix)) {
        if (isOversizePageSize(line.substr(pageSizePrefix.size())))
            m_oversize = true;
    } else if (startsWith(line, customPageSizePrefix)) {
        m_customPageSize = true;
    } else if (m_customPageSize && startsWith(line, boundingBoxPrefix)) {
        long values[3];
        if (readIntegers(line.substr(boundingBoxPrefix.size()), values) == 2
            && (values[0] > a4Width || values[1] > a4Height))
            m_oversize = true;
    }
}
