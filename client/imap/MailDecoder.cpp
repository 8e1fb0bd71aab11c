#include "MailDecoder.h"

#include "FaxField.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>
#include <QTextCodec>
#include <QVariantList>

namespace MailDecoder {

namespace {

// One encoded word =?charset?Q|B?text?= (RFC 2047): the charset holds no "?", the text
// runs to the first "?=".
struct EncodedWord
{
    int begin = 0;
    int end = 0;
    int charsetBegin = 0;
    int charsetEnd = 0;
    QChar encoding;
    int textBegin = 0;
    int textEnd = 0;
};

// The leftmost encoded word at or after from. Every character is looked at a bounded number
// of times, so a search over a long value stays linear.
bool findEncodedWord(const QString &text, int from, EncodedWord *word)
{
    const int n = text.size();
    int begin = text.indexOf(QLatin1String("=?"), from);
    while (begin >= 0) {
        int c = begin + 2;
        while (c < n && text.at(c) != QLatin1Char('?') && !text.at(c).isSpace())
            ++c;
        if (c >= n)
            return false;
        if (text.at(c) == QLatin1Char('?') && c + 2 < n && text.at(c + 2) == QLatin1Char('?')) {
            const QChar e = text.at(c + 1).toUpper();
            if (e == QLatin1Char('Q') || e == QLatin1Char('B')) {
                const int close = text.indexOf(QLatin1String("?="), c + 3);
                // No end marker further on: no encoded word can follow at all.
                if (close < 0)
                    return false;
                word->begin = begin;
                word->end = close + 2;
                word->charsetBegin = begin + 2;
                word->charsetEnd = c;
                word->encoding = e;
                word->textBegin = c + 3;
                word->textEnd = close;
                return true;
            }
        }
        // A word may still begin at the "=" before this "?".
        begin = text.indexOf(QLatin1String("=?"), qMax(c - 1, begin + 1));
    }
    return false;
}

int hexValue(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of a Q-encoded text; false when it holds a character no byte stands for.
bool decodeQ(const QStringRef &text, QByteArray *bytes)
{
    bytes->reserve(bytes->size() + text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const ushort c = text.at(i).unicode();
        if (c > 0xFF)
            return false;
        if (c == '_') {
            bytes->append(' ');
        } else if (c == '=' && i + 2 < n && hexValue(text.at(i + 1).unicode()) >= 0
                   && hexValue(text.at(i + 2).unicode()) >= 0) {
            bytes->append(char(hexValue(text.at(i + 1).unicode()) * 16 + hexValue(text.at(i + 2).unicode())));
            i += 2;
        } else {
            // A lone "=" is kept as written, as decoders of quoted-printable do.
            bytes->append(char(c));
        }
    }
    return true;
}

// The bytes of a B-encoded text; false for anything but Base64 (missing padding allowed).
bool decodeB(const QStringRef &text, QByteArray *bytes)
{
    QByteArray encoded;
    encoded.reserve(text.size() + 3);
    for (const QChar ch : text) {
        const ushort c = ch.unicode();
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/' || c == '=')
            encoded.append(char(c));
        else
            return false;
    }
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    bytes->append(result.decoded);
    return true;
}

// The codec of a charset name, asked of Qt once per name: for a charset that its codec
// library lists but cannot load, Qt tries again and logs a line at every call.
QTextCodec *codecNamed(const QByteArray &name)
{
    static QMutex lock;
    static QHash<QByteArray, QTextCodec *> known;
    const QByteArray key = name.toLower();
    const QMutexLocker locker(&lock);
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return found.value();
    QTextCodec *codec = QTextCodec::codecForName(name);
    // Bounded: mails may name any number of made-up charsets.
    if (known.size() < 256)
        known.insert(key, codec);
    return codec;
}

// The codec of an encoded word's charset, without an RFC 2231 language suffix ("*fr").
QTextCodec *codecOf(const QStringRef &charset)
{
    QStringRef name = charset;
    const int star = name.indexOf(QLatin1Char('*'));
    if (star >= 0)
        name = name.left(star);
    if (name.isEmpty())
        return nullptr;
    return codecNamed(name.toLatin1());
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII white space only: a byte above 0x7F may be part of a UTF-8 character.
bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

const char *const monthNames[] = {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Minutes east of UTC of the zone names of RFC 5322 and of those the provider's mails carry;
// every other name (military letters included) is read as UTC, as RFC 5322 asks.
int zoneMinutes(const QStringRef &zone)
{
    static const struct
    {
        const char *name;
        int minutes;
    } zones[] = {
        {"EST", -300}, {"EDT", -240}, {"CST", -360}, {"CDT", -300}, {"MST", -420},
        {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"BRT", -180}, {"CET", 60},
        {"MET", 60},   {"CEST", 120}, {"MEST", 120},
    };
    for (const auto &z : zones)
        if (zone.compare(QLatin1String(z.name), Qt::CaseInsensitive) == 0)
            return z.minutes;
    return 0;
}

// The fields of a Date value in the forms RFC 5322 allows, obsolete ones included:
// [Www,] d Mon yy[yy] hh:mm[:ss] [+hhmm | zone name], with comments and white space
// anywhere between the tokens. A zone named only in a comment, "(CEST)", counts when no
// other zone is given.
struct DateFields
{
    int day = 0;
    bool dayValid = true;
    int month = -1;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offsetMinutes = 0;
};

class DateReader
{
public:
    explicit DateReader(const QString &text) : s(text), n(text.size()) {}

    bool read(DateFields *f)
    {
        bool spaced = false;
        if (!skipComments(&spaced))
            return false;
        const int wordBegin = i;
        while (i < n && isAsciiLetter(s.at(i)))
            ++i;
        if (i > wordBegin) {
            if (i - wordBegin != 3 || !skipComments(&spaced) || i >= n || s.at(i) != QLatin1Char(','))
                return false;
            ++i;
            if (!skipComments(&spaced))
                return false;
        }
        int dayDigits = 0;
        const int dayBegin = i;
        if (!number(&f->day, &dayDigits))
            return false;
        // One leading zero is dropped; more than two digits name no day.
        if (dayDigits >= 2 && s.at(dayBegin) == QLatin1Char('0'))
            --dayDigits;
        f->dayValid = dayDigits <= 2;
        if (!separated())
            return false;
        const int monthBegin = i;
        while (i < n && isAsciiLetter(s.at(i)))
            ++i;
        if (i - monthBegin != 3)
            return false;
        for (int m = 1; m <= 12; ++m)
            if (s.midRef(monthBegin, 3).compare(QLatin1String(monthNames[m]), Qt::CaseInsensitive) == 0)
                f->month = m;
        int yearDigits = 0;
        if (!separated() || !number(&f->year, &yearDigits) || yearDigits < 2 || yearDigits > 4)
            return false;
        // Two-digit years before 50 are of this century; three-digit ones count from 1900.
        if (yearDigits == 2)
            f->year += f->year < 50 ? 2000 : 1900;
        else if (yearDigits == 3)
            f->year += 1900;
        if (!separated() || !twoDigits(&f->hour) || !colon() || !twoDigits(&f->minute))
            return false;
        if (i < n && s.at(i) == QLatin1Char(':') && (!colon() || !twoDigits(&f->second)))
            return false;
        const int beforeZone = i;
        m_afterTime = true;
        if (!skipComments(&spaced))
            return false;
        bool zoned = false;
        if (i < n && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')) && i > beforeZone) {
            const int sign = s.at(i) == QLatin1Char('-') ? -1 : 1;
            ++i;
            int hhmm = 0;
            int digits = 0;
            if (!number(&hhmm, &digits) || digits != 4 || hhmm % 100 > 59)
                return false;
            f->offsetMinutes = sign * (hhmm / 100 * 60 + hhmm % 100);
            zoned = true;
            // A zone name may follow the offset ("+0100 CET"); the offset is what counts.
            const int afterOffset = i;
            if (!skipComments(&spaced))
                return false;
            const int nameBegin = i;
            while (i < n && isAsciiLetter(s.at(i)))
                ++i;
            if (i > nameBegin && (nameBegin == afterOffset || i - nameBegin > 4))
                return false;
        } else if (i < n && isAsciiLetter(s.at(i)) && i > beforeZone) {
            const int zoneBegin = i;
            while (i < n && isAsciiLetter(s.at(i)))
                ++i;
            if (i - zoneBegin > 4)
                return false;
            f->offsetMinutes = zoneMinutes(s.midRef(zoneBegin, i - zoneBegin));
            zoned = true;
        }
        if (!skipComments(&spaced) || i != n)
            return false;
        if (!zoned && !m_commentZone.isNull())
            f->offsetMinutes = zoneMinutes(m_commentZone);
        return true;
    }

private:
    // White space and comments (nested, with quoted pairs); false for an unclosed comment.
    bool skipComments(bool *skipped)
    {
        const int start = i;
        for (;;) {
            while (i < n && s.at(i).isSpace())
                ++i;
            if (i >= n || s.at(i) != QLatin1Char('('))
                break;
            const int contentBegin = ++i;
            int depth = 1;
            while (i < n && depth > 0) {
                const QChar c = s.at(i++);
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == QLatin1Char('('))
                    ++depth;
                else if (c == QLatin1Char(')'))
                    --depth;
            }
            if (depth > 0)
                return false;
            if (m_afterTime && m_commentZone.isNull())
                m_commentZone = s.midRef(contentBegin, i - 1 - contentBegin).trimmed();
        }
        *skipped = i > start;
        return true;
    }

    // White space or a comment must part two tokens.
    bool separated()
    {
        bool spaced = false;
        return skipComments(&spaced) && spaced;
    }

    bool number(int *value, int *digits)
    {
        const int begin = i;
        int v = 0;
        while (i < n && s.at(i).unicode() >= '0' && s.at(i).unicode() <= '9') {
            if (i - begin < 9)
                v = v * 10 + (s.at(i).unicode() - '0');
            ++i;
        }
        *value = v;
        *digits = i - begin;
        return i > begin;
    }

    bool twoDigits(int *value)
    {
        int digits = 0;
        const int begin = i;
        if (!number(value, &digits) || digits != 2) {
            i = begin;
            return false;
        }
        return true;
    }

    bool colon()
    {
        if (i >= n || s.at(i) != QLatin1Char(':'))
            return false;
        ++i;
        return true;
    }

    const QString &s;
    const int n;
    int i = 0;
    bool m_afterTime = false;
    QStringRef m_commentZone;
};

// "Name" or Name before "<address>": the name and the address of a From value, or false.
bool splitAddress(const QString &from, QStringRef *name, QStringRef *address)
{
    int last = from.size() - 1;
    while (last >= 0 && from.at(last).isSpace())
        --last;
    if (last < 0 || from.at(last) != QLatin1Char('>'))
        return false;
    // The name: an optional quote, text without quotes, an optional quote, blanks. Where its
    // quotes stand is found once, so that a value full of "<" is read in linear time.
    const int start = !from.isEmpty() && from.at(0) == QLatin1Char('"') ? 1 : 0;
    const int quote = from.indexOf(QLatin1Char('"'), start);
    int afterQuote = quote < 0 ? -1 : quote + 1;
    while (afterQuote >= 0 && afterQuote < from.size() && from.at(afterQuote).isSpace())
        ++afterQuote;
    // The longest name that fits wins, so the rightmost "<" with a well-formed name before it.
    for (int open = last - 1; open >= 0; --open) {
        if (from.at(open) != QLatin1Char('<'))
            continue;
        if (open == 0) {
            *name = QStringRef();
        } else if (quote >= 0 && quote < open) {
            if (afterQuote < open)
                continue;
            *name = from.midRef(start, quote - start);
        } else {
            *name = from.midRef(start, open - start);
        }
        *address = from.midRef(open + 1, last - open - 1);
        return true;
    }
    return false;
}


// The value of the last field of that name (in any letter case) in a header block, its
// continuation lines joined to it without their line breaks.
QString unfoldedField(const QString &block, QLatin1String name)
{
    QString value;
    bool inField = false;
    const int n = block.size();
    int pos = 0;
    while (pos < n) {
        int end = block.indexOf(QLatin1String("\r\n"), pos);
        if (end < 0)
            end = n;
        const QStringRef line = block.midRef(pos, end - pos);
        if (!line.isEmpty() && (line.at(0) == QLatin1Char(' ') || line.at(0) == QLatin1Char('\t'))) {
            if (inField)
                value += line;
        } else {
            inField = line.size() > name.size() && line.at(name.size()) == QLatin1Char(':')
                      && line.left(name.size()).compare(name, Qt::CaseInsensitive) == 0;
            if (inField)
                value = line.mid(name.size() + 1).toString();
        }
        pos = end + 2;
    }
    return value;
}

// The characters of an RFC 2231 extended value: %XX escapes decoded, in the given charset
// (Latin-1 when it is not known).
QString extendedValue(const QString &value, const QByteArray &charset)
{
    QByteArray bytes;
    bytes.reserve(value.size());
    const int n = value.size();
    for (int i = 0; i < n; ++i) {
        const ushort c = value.at(i).unicode();
        if (c == '%' && i + 2 < n && hexValue(value.at(i + 1).unicode()) >= 0
            && hexValue(value.at(i + 2).unicode()) >= 0) {
            bytes.append(char(hexValue(value.at(i + 1).unicode()) * 16 + hexValue(value.at(i + 2).unicode())));
            i += 2;
        } else {
            bytes.append(char(c <= 0xFF ? c : '?'));
        }
    }
    QTextCodec *codec = charset.isEmpty() ? nullptr : codecNamed(charset);
    return codec ? codec->toUnicode(bytes) : QString::fromLatin1(bytes);
}

// A parameter of a structured field value ("multipart/mixed; boundary=..."), its name in
// any letter case, its value a quoted string or a token; empty when absent. The forms of
// RFC 2231 count too, and win over the plain one: "name*=charset'language'%XX..." and the
// continuations "name*0", "name*1*", ... joined in order.
QString parameterOf(const QString &field, QLatin1String name)
{
    QString plain;
    // By segment number; an extended value (name*=, name*N*=) is kept with its charset.
    QMap<int, QPair<QString, bool>> segments;
    const int n = field.size();
    int i = field.indexOf(QLatin1Char(';'));
    while (i >= 0 && i < n) {
        ++i;
        while (i < n && field.at(i).isSpace())
            ++i;
        const int nameBegin = i;
        while (i < n && field.at(i) != QLatin1Char('=') && field.at(i) != QLatin1Char(';'))
            ++i;
        const QStringRef parameter = field.midRef(nameBegin, i - nameBegin).trimmed();
        if (i >= n || field.at(i) == QLatin1Char(';'))
            continue;
        ++i;
        while (i < n && field.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && field.at(i) == QLatin1Char('"')) {
            for (++i; i < n && field.at(i) != QLatin1Char('"'); ++i) {
                if (field.at(i) == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value += field.at(i);
            }
            if (i < n)
                ++i;
        } else {
            const int valueBegin = i;
            while (i < n && field.at(i) != QLatin1Char(';') && !field.at(i).isSpace())
                ++i;
            value = field.mid(valueBegin, i - valueBegin);
        }
        if (parameter.compare(name, Qt::CaseInsensitive) == 0) {
            plain = value;
        } else if (parameter.size() > name.size() && parameter.at(name.size()) == QLatin1Char('*')
                   && parameter.left(name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            QStringRef rest = parameter.mid(name.size() + 1);
            const bool extended = rest.isEmpty() || rest.endsWith(QLatin1Char('*'));
            if (rest.endsWith(QLatin1Char('*')))
                rest.chop(1);
            bool numbered = true;
            const int segment = rest.isEmpty() ? 0 : rest.toInt(&numbered);
            // "name*" alone is segment 0 of one; a segment number has no sign nor leading zero.
            if (numbered && segment >= 0 && (rest.size() <= 1 || rest.at(0) != QLatin1Char('0'))
                && !rest.startsWith(QLatin1Char('+')) && !segments.contains(segment))
                segments.insert(segment, {value, extended});
        }
        i = field.indexOf(QLatin1Char(';'), i);
    }
    if (!segments.contains(0))
        return plain;
    QString joined;
    QByteArray charset;
    for (int k = 0; segments.contains(k); ++k) {
        QString value = segments.value(k).first;
        if (!segments.value(k).second) {
            joined += value;
            continue;
        }
        // Only the first segment names the charset and the language.
        if (k == 0) {
            const int charsetEnd = value.indexOf(QLatin1Char('\''));
            const int languageEnd = charsetEnd < 0 ? -1 : value.indexOf(QLatin1Char('\''), charsetEnd + 1);
            if (languageEnd >= 0) {
                charset = value.left(charsetEnd).toLatin1();
                value = value.mid(languageEnd + 1);
            }
        }
        joined += extendedValue(value, charset);
    }
    return joined;
}
}

HeaderNames::Name HeaderNames::lowerCase(const char *name, int length, int line)
{
    const auto matches = [&](const Entry &known) {
        return known.raw.size() == length && qstrnicmp(known.raw.constData(), name, uint(length)) == 0;
    };
    // Servers send the fields of every record in the same order: try the same line first.
    if (line < m_byLine.size() && matches(m_byLine.at(line)))
        return m_byLine.at(line).name;
    for (const Entry &known : qAsConst(m_byLine)) {
        if (matches(known)) {
            if (line < m_byLine.size())
                m_byLine[line] = known;
            return known.name;
        }
    }
    const QByteArray lower = QByteArray(name, length).toLower();
    Entry entry{lower, {}};
    // Only what the views, the rewriting and the cache read is kept: a record is held by
    // the thousand, and the other requested fields would more than double its size.
    static const char *const shown[] = {"from", "to", "subject", "date"};
    bool kept = lower.startsWith(FaxField::prefix);
    for (const char *key : shown)
        kept = kept || lower == key;
    if (kept) {
        entry.name.key = QString::fromLatin1(lower);
        // From, Subject and Date have rules of their own; the target's attention text and
        // the job tag are decoded by the rewriting, after their white space is simplified.
        entry.name.decoded = !(lower == "from" || lower == "subject" || lower == "date"
                               || lower == FaxField::key(FaxField::TargetAttn).toLatin1()
                               || lower == FaxField::key(FaxField::JobTag).toLatin1());
    }
    if (line >= m_byLine.size() && m_byLine.size() < 64)
        m_byLine.append(entry);
    return entry.name;
}

QString HeaderNames::shared(const QString &value)
{
    // Long texts rarely repeat; the bound keeps a fetch of unique values from growing the set.
    if (value.size() > 32)
        return value;
    const auto known = m_values.constFind(value);
    if (known != m_values.constEnd())
        return *known;
    if (m_values.size() < 4096)
        m_values.insert(value);
    return value;
}

// The length of the well-formed UTF-8 sequence (RFC 3629) that starts at data, or 0.
static int utf8SequenceLength(const uchar *data, int available)
{
    const uchar lead = data[0];
    int size = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        // No overlong form, no surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        // No overlong form, nothing beyond U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (available < size || data[1] < low || data[1] > high)
        return 0;
    for (int k = 2; k < size; ++k)
        if (data[k] < 0x80 || data[k] > 0xBF)
            return 0;
    return size;
}

// Raw UTF-8 is allowed in headers (RFC 6532); a byte that begins no UTF-8 character is
// Latin-1 on its own, so that one such byte leaves the rest of its field UTF-8.
static QString headerText(const char *data, int length)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    int i = 0;
    while (i < length && bytes[i] < 0x80)
        ++i;
    if (i == length)
        return QString::fromLatin1(data, length);
    QString text;
    text.reserve(length);
    int runBegin = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const int size = utf8SequenceLength(bytes + i, length - i);
        if (size > 0) {
            i += size;
            continue;
        }
        text += QString::fromUtf8(data + runBegin, i - runBegin);
        text += QChar(bytes[i]);
        runBegin = ++i;
    }
    text += QString::fromUtf8(data + runBegin, length - runBegin);
    return text;
}

QString decodeHeader(const QString &value)
{
    QString text = value;
    if (text.contains(QLatin1String("\\\"")))
        text.replace(QLatin1String("\\\""), QLatin1String("\""));
    EncodedWord word;
    if (!findEncodedWord(text, 0, &word))
        return text;

    QString out;
    out.reserve(text.size());
    // Adjacent words of one charset are decoded together: a character may be split between
    // them, and stateful charsets (ISO-2022-JP) need their bytes as one stream.
    QByteArray runBytes;
    QTextCodec *runCodec = nullptr;
    const auto flush = [&] {
        if (runCodec)
            out += runCodec->toUnicode(runBytes);
        runBytes.clear();
        runCodec = nullptr;
    };
    int copied = 0;
    int lastWordEnd = -1;
    int from = 0;
    while (findEncodedWord(text, from, &word)) {
        from = word.end;
        QTextCodec *codec = codecOf(text.midRef(word.charsetBegin, word.charsetEnd - word.charsetBegin));
        QByteArray bytes;
        const QStringRef encoded = text.midRef(word.textBegin, word.textEnd - word.textBegin);
        const bool decoded = codec
            && (word.encoding == QLatin1Char('Q') ? decodeQ(encoded, &bytes) : decodeB(encoded, &bytes));
        // An undecodable word stays as it stands, as plain text.
        if (!decoded)
            continue;
        bool adjacent = lastWordEnd == copied;
        for (int i = copied; adjacent && i < word.begin; ++i)
            adjacent = text.at(i).isSpace();
        if (!adjacent || codec != runCodec) {
            flush();
            // The white space between two encoded words goes; any other text stays.
            if (!adjacent)
                out += text.midRef(copied, word.begin - copied);
            runCodec = codec;
        }
        // Each ISO-2022 word returns to ASCII at its end; the switch back and forth between
        // two words is redundant, and the decoder would mark it as an error.
        if (bytes.startsWith('\x1b') && runBytes.endsWith("\x1b(B"))
            runBytes.chop(3);
        runBytes += bytes;
        copied = word.end;
        lastWordEnd = word.end;
    }
    flush();
    out += text.midRef(copied);
    return out;
}

QHash<QString, QVariant> parseHeaders(const QString &block)
{
    QHash<QString, QVariant> fields;
    const int n = block.size();
    int pos = 0;
    while (pos <= n) {
        int end = block.indexOf(QLatin1String("\r\n"), pos);
        if (end < 0)
            end = n;
        // name: a word character, word characters or hyphens, a word character; then ": ".
        int i = pos;
        while (i < end && (isWordChar(block.at(i)) || block.at(i) == QLatin1Char('-')))
            ++i;
        if (i - pos >= 2 && isWordChar(block.at(pos)) && isWordChar(block.at(i - 1)) && i + 1 < end
            && block.at(i) == QLatin1Char(':') && block.at(i + 1) == QLatin1Char(' '))
            fields.insert(block.mid(pos, i - pos), block.mid(i + 2, end - i - 2));
        pos = end + 2;
    }
    return fields;
}

QHash<QString, QVariant> parseMessage(const QString &header, const QString &body)
{
    QHash<QString, QVariant> message = parseHeaders(header);
    const QString boundary = parameterOf(unfoldedField(header, QLatin1String("Content-Type")),
                                         QLatin1String("boundary"));
    if (boundary.isEmpty())
        return message;
    // Taken literally: a boundary may hold any character, "+" and "?" included.
    const QString dashes = QStringLiteral("--") + boundary;
    const int n = body.size();

    // A delimiter line (RFC 2046 5.1.1): at the start of the body or of a line, "--" and
    // exactly the boundary, "--" more for the close delimiter, then only blanks or tabs to
    // the line's end. The line break before it belongs to it. Found from pos on.
    auto findDelimiter = [&](int pos, int *begin, int *end, bool *close) {
        for (int i = body.indexOf(dashes, pos); i >= 0; i = body.indexOf(dashes, i + 1)) {
            if (i > 0 && body.at(i - 1) != QLatin1Char('\n'))
                continue;
            int e = i + dashes.size();
            *close = body.midRef(e, 2) == QLatin1String("--");
            if (*close)
                e += 2;
            while (e < n && (body.at(e) == QLatin1Char(' ') || body.at(e) == QLatin1Char('\t')))
                ++e;
            if (body.midRef(e, 2) == QLatin1String("\r\n"))
                e += 2;
            else if (e < n && body.at(e) == QLatin1Char('\n'))
                ++e;
            else if (e < n)
                continue;
            *begin = i;
            if (i - 1 >= pos && body.at(i - 1) == QLatin1Char('\n'))
                *begin = i - 2 >= pos && body.at(i - 2) == QLatin1Char('\r') ? i - 2 : i - 1;
            *end = e;
            return true;
        }
        return false;
    };

    QVariantList parts;
    int begin = 0;
    int previousEnd = 0;
    bool close = false;
    // The preamble before the first delimiter and the epilogue after the close one are no
    // parts, whatever they hold.
    if (findDelimiter(0, &begin, &previousEnd, &close)) {
        int end = 0;
        while (!close && findDelimiter(previousEnd, &begin, &end, &close)) {
            const QString part = body.mid(previousEnd, begin - previousEnd);
            const int blank = part.indexOf(QLatin1String("\r\n\r\n"));
            QHash<QString, QVariant> fields = parseHeaders(blank < 0 ? part : part.left(blank));
            fields.insert(QStringLiteral("body"), blank < 0 ? QString() : part.mid(blank + 4));
            parts.append(fields);
            previousEnd = end;
        }
    }
    message.insert(QStringLiteral("parts"), parts);
    return message;
}

QDateTime parseDate(const QString &value)
{
    DateFields f;
    if (!DateReader(value).read(&f))
        return QDateTime::currentDateTime();
    const QDate date = f.dayValid && f.month > 0 ? QDate(f.year, f.month, f.day) : QDate();
    // A leap second (RFC 5322 allows 60) is the instant after the minute's last second, as
    // POSIX time counts it.
    const bool leapSecond = f.second == 60;
    const QTime time(f.hour, f.minute, leapSecond ? 59 : f.second);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // Built as UTC from the fields: a time that does not exist locally is not moved.
    return QDateTime(date, time, Qt::UTC)
        .addSecs(-qint64(f.offsetMinutes) * 60 + (leapSecond ? 1 : 0))
        .toLocalTime();
}

bool senderOf(const QString &from, QString *sender)
{
    QStringRef name;
    QStringRef address;
    if (!splitAddress(from, &name, &address))
        return false;
    const QString shown = name.toString().simplified();
    *sender = decodeHeader(shown.isEmpty() ? address.toString().simplified() : shown);
    return true;
}

// A From value with the encoded words of its comments decoded (RFC 2047 allows them there,
// and in no other part of an address); quoted strings and the rest stay as written.
static QString withDecodedComments(const QString &value)
{
    if (!value.contains(QLatin1String("=?")))
        return value;
    QString out;
    const int n = value.size();
    bool quoted = false;
    int copied = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('(') && !quoted) {
            int depth = 1;
            int close = i + 1;
            for (; close < n && depth > 0; ++close) {
                if (value.at(close) == QLatin1Char('\\'))
                    ++close;
                else if (value.at(close) == QLatin1Char('('))
                    ++depth;
                else if (value.at(close) == QLatin1Char(')'))
                    --depth;
            }
            // An unclosed comment is not one.
            if (depth > 0)
                break;
            out += value.midRef(copied, i + 1 - copied);
            out += decodeHeader(value.mid(i + 1, close - 2 - i));
            copied = close - 1;
            i = close - 1;
        }
    }
    out += value.midRef(copied);
    return out;
}

MailHeaders headerRecord(const QByteArray &fetched, int flags, HeaderNames &names)
{
    QByteArray unescaped;
    if (fetched.contains('\\')) {
        unescaped = fetched;
        unescaped.replace("\\(", "(");
        unescaped.replace("\\)", ")");
    }
    const QByteArray &block = unescaped.isNull() ? fetched : unescaped;
    const char *data = block.constData();
    const int n = block.size();

    MailHeaders record;
    // The field being read: its continuation lines are collected as bytes, so that a field
    // folded over many lines costs time linear in its length.
    HeaderNames::Name current;
    QByteArray value;
    const auto finish = [&] {
        if (current.key.isNull())
            return;
        const QString text = headerText(value.constData(), value.size());
        record.insert(current.key, names.shared(current.decoded ? decodeHeader(text) : text));
        current = HeaderNames::Name();
    };
    int line = 0;
    int pos = 0;
    while (pos < n) {
        int end = block.indexOf("\r\n", pos);
        if (end < 0)
            end = n;
        if (end > pos) {
            int i = pos;
            if (isAsciiLetter(data[i])) {
                ++i;
                while (i < end && (isAsciiLetter(data[i]) || data[i] == '-'))
                    ++i;
            }
            if (i > pos && i < end && data[i] == ':') {
                finish();
                current = names.lowerCase(data + pos, i - pos, line++);
                int valueBegin = i + 1;
                int valueEnd = end;
                while (valueBegin < valueEnd && isAsciiSpace(data[valueBegin]))
                    ++valueBegin;
                while (valueEnd > valueBegin && isAsciiSpace(data[valueEnd - 1]))
                    --valueEnd;
                value = QByteArray(data + valueBegin, valueEnd - valueBegin);
            } else if (!current.key.isNull()) {
                value.append(data + pos, end - pos);
            }
        }
        pos = end + 2;
    }
    finish();
    record.insert(QStringLiteral("flags"), flags);
    const auto from = record.find(QStringLiteral("from"));
    if (from != record.end()) {
        QString sender;
        if (senderOf(from->toString(), &sender))
            *from = names.shared(sender);
        else
            *from = names.shared(withDecodedComments(from->toString()));
    }
    record.insert(QStringLiteral("subject"),
                  names.shared(decodeHeader(record.value(QStringLiteral("subject")).toString()).simplified()));
    record.insert(QStringLiteral("date"), parseDate(record.value(QStringLiteral("date")).toString()));
    return record;
}

}
