/*
 * Cuts a growing IMAP answer into complete responses and reads FETCH responses, all on plain byte
 * buffers. Framer keeps its offsets across calls, so each call to next scans only new bytes and
 * skips announced literals even when they arrive split over several calls; once the tagged status
 * line has been returned it stops. parseFetch walks a response with the Reader cursor, which
 * consumes one value, string, literal or list at a time, while parseFlagsFetch handles the common
 * flags-only form directly. flagBits turns a flag list into ImapFlag bits.
 */
#include "ImapResponse.h"

#include "ImapFlag.h"

#include <cstring>

namespace ImapResponse {

namespace {

// ASCII only, with no locale lookup, so bytes above 127 are left as they are.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Whether data[0..length) begins with word (upper case), in any letter case.
template<int N>
bool startsWithWord(const char *data, int length, const char (&word)[N])
{
    // N counts the terminating NUL, so for "NIL" N is 4 and n is 3.
    constexpr int n = N - 1;
    if (length < n)
        return false;
    for (int i = 0; i < n; ++i)
        if (upper(data[i]) != word[i])
            return false;
    return true;
}

// The size announced by a line that ends in "{n}" or "{n+}" (before its CR LF), or -1.
qint64 literalAnnounced(const char *data, int lineBegin, int newline)
{
    // Walks back from the line feed over an optional CR, the "}", an optional "+" and the digits.
    // For "a {5+}\r\n" it finds "{" and returns 5.
    int i = newline - 1;
    if (i >= lineBegin && data[i] == '\r')
        --i;
    if (i < lineBegin || data[i] != '}')
        return -1;
    --i;
    if (i >= lineBegin && data[i] == '+')
        --i;
    const int lastDigit = i;
    // At most 12 digits are taken, so the size stays far below the qint64 limit.
    while (i >= lineBegin && data[i] >= '0' && data[i] <= '9' && lastDigit - i < 12)
        --i;
    // Fails when there are no digits or no "{" before them.
    if (i == lastDigit || i < lineBegin || data[i] != '{')
        return -1;
    qint64 size = 0;
    for (int k = i + 1; k <= lastDigit; ++k)
        size = size * 10 + (data[k] - '0');
    return size;
}

// A cursor over one complete response.
struct Reader
{
    const char *p;
    const char *end;

    bool atEnd() const { return p >= end; }
    // Gives '\0' past the end, so callers can test a character without checking bounds.
    char peek() const { return p < end ? *p : '\0'; }

    bool expect(char c)
    {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    // The exact text, as servers write it.
    template<int N>
    bool expect(const char (&text)[N])
    {
        // Case-sensitive, unlike startsWithWord.
        if (end - p < N - 1 || std::memcmp(p, text, N - 1) != 0)
            return false;
        p += N - 1;
        return true;
    }

    bool number(quint32 *value)
    {
        quint64 v = 0;
        const char *start = p;
        while (p < end && *p >= '0' && *p <= '9') {
            v = v * 10 + quint64(*p - '0');
            // Fails as soon as the value exceeds 32 bits: "4294967296" fails on its last digit.
            if (v > 0xFFFFFFFFull)
                return false;
            ++p;
        }
        *value = quint32(v);
        // False when no digit was read.
        return p != start;
    }

    // A literal "{n}" CRLF and n bytes, the "{" already seen.
    bool literal(std::string_view *out)
    {
        quint32 size = 0;
        if (!number(&size))
            return false;
        // Accepts the optional "+" of a non-synchronising literal.
        expect('+');
        if (!expect('}'))
            return false;
        // The CR is optional, so a bare LF is accepted as well.
        expect('\r');
        // The whole literal must lie inside the response.
        if (!expect('\n') || quint64(end - p) < size)
            return false;
        if (out)
            *out = std::string_view(p, size);
        p += size;
        return true;
    }

    // A quoted string, the opening quote already seen; backslash escapes resolved, into
    // unescaped when there are any.
    bool quoted(std::string_view *out, QByteArray *unescaped)
    {
        const char *start = p;
        bool escaped = false;
        while (p < end && *p != '"') {
            // A backslash also consumes the next character, so an escaped quote does not end the
            // string.
            if (*p == '\\') {
                escaped = true;
                ++p;
            }
            // Keeps a backslash at the very end from stepping past end.
            if (p < end)
                ++p;
        }
        // An unterminated string fails.
        if (p >= end)
            return false;
        if (out) {
            if (!escaped) {
                *out = std::string_view(start, size_t(p - start));
            } else {
                // The view then points into unescaped, so it stays valid only until that buffer is
                // next written. For a\"b it gives a"b.
                unescaped->clear();
                for (const char *q = start; q < p; ++q) {
                    if (*q == '\\')
                        ++q;
                    unescaped->append(*q);
                }
                *out = std::string_view(unescaped->constData(), size_t(unescaped->size()));
            }
        }
        ++p;
        return true;
    }

    // A parenthesised list, the "(" already seen: skipped with everything nested inside.
    bool list()
    {
        // Strings and literals are skipped whole, so parentheses inside them do not change the
        // depth.
        int depth = 1;
        while (p < end) {
            const char c = *p++;
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0)
                    return true;
            } else if (c == '"') {
                if (!quoted(nullptr, nullptr))
                    return false;
            } else if (c == '{') {
                if (!literal(nullptr))
                    return false;
            }
        }
        // The input ended before the list was closed.
        return false;
    }

    // Any value: list, quoted string, literal, or atom (numbers and NIL included).
    bool value(std::string_view *out, QByteArray *unescaped = nullptr, bool *isNil = nullptr)
    {
        if (atEnd())
            return false;
        if (expect('('))
            return list();
        if (expect('"'))
            return quoted(out, unescaped);
        if (expect('{'))
            return literal(out);
        const char *start = p;
        // An atom runs up to a space, a parenthesis, CR or LF.
        while (p < end && *p != ' ' && *p != ')' && *p != '(' && *p != '\r' && *p != '\n')
            ++p;
        if (p == start)
            return false;
        if (isNil)
            *isNil = startsWithWord(start, int(p - start), "NIL") && p - start == 3;
        if (out)
            *out = std::string_view(start, size_t(p - start));
        return true;
    }
};

}

Status taggedStatus(const char *line, int length, const QByteArray &tag)
{
    const int t = tag.size();
    // Needs the tag, a space and at least two more bytes, as in "A7 OK done\r\n" with tag "A7".
    if (t == 0 || length < t + 3 || std::memcmp(line, tag.constData(), size_t(t)) != 0 || line[t] != ' ')
        return Status::None;
    const char *word = line + t + 1;
    const int rest = length - t - 1;
    Status status = Status::None;
    int n = 0;
    if (startsWithWord(word, rest, "OK")) {
        status = Status::Ok;
        n = 2;
    } else if (startsWithWord(word, rest, "NO")) {
        status = Status::No;
        n = 2;
    } else if (startsWithWord(word, rest, "BAD")) {
        status = Status::Bad;
        n = 3;
    } else {
        return Status::None;
    }
    // The status word stands alone: "12 OKAY" is no status line.
    if (n < rest && word[n] != ' ' && word[n] != '\r' && word[n] != '\n')
        return Status::None;
    return status;
}

Framer::Framer(QByteArray tag)
    : m_tag(std::move(tag))
{
}

void Framer::discard(int bytes)
{
    // All offsets move together so they stay relative to the shortened data. Dropping more than
    // position() bytes would make them negative.
    m_begin -= bytes;
    m_scan -= bytes;
    m_lineBegin -= bytes;
}

bool Framer::next(const QByteArray &data, int *begin, int *end)
{
    const char *bytes = data.constData();
    const int size = data.size();
    // Once a status has been recorded, every later call returns false.
    while (m_status == Status::None) {
        if (m_literalLeft > 0) {
            // Literal bytes may arrive over several calls. What is present is skipped, and the
            // rest stays in m_literalLeft.
            const qint64 skip = qMin<qint64>(m_literalLeft, size - m_scan);
            m_scan += int(skip);
            m_literalLeft -= skip;
            if (m_literalLeft > 0)
                return false;
            // The line goes on after the literal.
            m_lineBegin = m_scan;
        }
        if (m_scan >= size)
            return false;
        // The search starts at m_scan, so each byte is scanned only once.
        const void *found = std::memchr(bytes + m_scan, '\n', size_t(size - m_scan));
        if (!found) {
            // With no line feed yet, everything up to size counts as seen.
            m_scan = size;
            return false;
        }
        const int newline = int(static_cast<const char *>(found) - bytes);
        const int lineBegin = m_lineBegin;
        m_scan = newline + 1;
        m_lineBegin = m_scan;
        // A status line can only open a response. Its text may end in "{5}" without announcing a
        // literal, so literal detection is skipped for it.
        const bool statusLine = lineBegin == m_begin
            && taggedStatus(bytes + m_begin, m_scan - m_begin, m_tag) != Status::None;
        const qint64 literal = statusLine ? -1 : literalAnnounced(bytes, lineBegin, newline);
        if (literal >= 0) {
            // Skips the literal first, then reads the rest of the line it belongs to.
            m_literalLeft = literal;
            continue;
        }
        *begin = m_begin;
        *end = m_scan;
        // A non-None status ends the loop, both for this call and for every later one.
        m_status = taggedStatus(bytes + m_begin, m_scan - m_begin, m_tag);
        m_begin = m_scan;
        return true;
    }
    return false;
}

bool parseFetch(const char *data, int length, FetchItems *items)
{
    // Every field is reset, so a failed parse or a reused struct leaves no stale values behind.
    items->sequence = 0;
    items->hasUid = false;
    items->uid = 0;
    items->hasFlags = false;
    items->flags = {};
    items->hasSection = false;
    items->section = {};
    Reader r{data, data + length};
    if (!r.expect('*') || !r.expect(' ') || !r.number(&items->sequence) || !r.expect(' '))
        return false;
    // Matches "FETCH (" in any letter case. The next line skips its 7 characters.
    if (!startsWithWord(r.p, int(r.end - r.p), "FETCH ("))
        return false;
    r.p += 7;
    for (;;) {
        // Any number of spaces between items is tolerated.
        while (r.expect(' ')) {
        }
        if (r.expect(')'))
            break;
        const char *name = r.p;
        while (!r.atEnd() && r.peek() != ' ' && r.peek() != '[' && r.peek() != '(' && r.peek() != ')')
            ++r.p;
        const int nameLength = int(r.p - name);
        if (nameLength == 0)
            return false;
        bool section = false;
        // A section "[...]" is skipped without nesting, and a partial origin "<n>" is read and
        // ignored.
        if (r.expect('[')) {
            section = true;
            while (!r.atEnd() && r.peek() != ']')
                ++r.p;
            if (!r.expect(']'))
                return false;
            if (r.expect('<')) {
                quint32 origin = 0;
                if (!r.number(&origin) || !r.expect('>'))
                    return false;
            }
        }
        if (!r.expect(' '))
            return false;
        // Only the first BODY[...] is kept; any later one is skipped as a plain value further
        // down.
        if (section && nameLength == 4 && startsWithWord(name, nameLength, "BODY") && !items->hasSection) {
            bool nil = false;
            if (!r.value(&items->section, &items->unescaped, &nil))
                return false;
            if (nil)
                items->section = {};
            items->hasSection = true;
        } else if (!section && nameLength == 3 && startsWithWord(name, nameLength, "UID")) {
            if (!r.number(&items->uid))
                return false;
            items->hasUid = true;
        } else if (!section && nameLength == 5 && startsWithWord(name, nameLength, "FLAGS")) {
            if (!r.expect('('))
                return false;
            const char *listBegin = r.p;
            if (!r.list())
                return false;
            // list() leaves p after the closing parenthesis, so that parenthesis is excluded:
            // "(\Seen)" gives "\Seen".
            items->flags = std::string_view(listBegin, size_t(r.p - listBegin - 1));
            items->hasFlags = true;
        } else if (!r.value(nullptr)) {
            return false;
        }
    }
    // Only the line end may follow the closing parenthesis.
    while (!r.atEnd() && (r.peek() == ' ' || r.peek() == '\r'))
        ++r.p;
    return r.expect('\n') && r.atEnd();
}

bool parseFlagsFetch(const char *data, int length, quint32 *uid, int *flags)
{
    Reader r{data, data + length};
    quint32 sequence = 0;
    // Case-sensitive, so any other casing is left to parseFetch.
    if (!r.expect('*') || !r.expect(' ') || !r.number(&sequence) || !r.expect(" FETCH ("))
        return false;
    bool hasUid = false;
    const char *list = nullptr;
    int listLength = 0;
    // Exactly two items, in either order. Each may appear only once, and a repeat falls to the
    // final branch.
    for (int item = 0; item < 2; ++item) {
        if (item == 1 && !r.expect(' '))
            return false;
        if (!hasUid && r.expect("UID ")) {
            if (!r.number(uid))
                return false;
            hasUid = true;
        } else if (!list && r.expect("FLAGS (")) {
            list = r.p;
            // A list with anything nested in it is the general parser's.
            while (!r.atEnd() && r.peek() != ')') {
                if (r.peek() == '(' || r.peek() == '"' || r.peek() == '{')
                    return false;
                ++r.p;
            }
            listLength = int(r.p - list);
            if (!r.expect(')'))
                return false;
        } else {
            return false;
        }
    }
    // This closes the FETCH item list.
    if (!r.expect(')'))
        return false;
    while (!r.atEnd() && (r.peek() == ' ' || r.peek() == '\r'))
        ++r.p;
    if (!r.expect('\n') || !r.atEnd())
        return false;
    *flags = flagBits(list, listLength);
    return true;
}

int flagBits(const char *list, int length)
{
    static const struct
    {
        const char *name;
        int length;
        int bit;
    } known[] = {
        {"\\Answered", 9, ImapFlag::Answered},
        {"\\Deleted", 8, ImapFlag::Deleted},
        {"\\Recent", 7, ImapFlag::Recent},
        {"\\Seen", 5, ImapFlag::Seen},
    };
    int bits = 0;
    int start = 0;
    // The <= lets the last piece be checked too. Empty pieces, from doubled spaces or an empty
    // list, match no name. For "\Seen \Deleted" the result is 8|2, which is 10.
    while (start <= length) {
        const void *space = start < length ? std::memchr(list + start, ' ', size_t(length - start)) : nullptr;
        const int stop = space ? int(static_cast<const char *>(space) - list) : length;
        const int n = stop - start;
        for (const auto &flag : known)
            if (n == flag.length && std::memcmp(list + start, flag.name, size_t(n)) == 0)
                bits |= flag.bit;
        // Moves past the space, or to length+1 after the last piece, which ends the loop.
        start = stop + 1;
    }
    return bits;
}

}
