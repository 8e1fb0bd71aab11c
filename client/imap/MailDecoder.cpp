#include "MailDecoder.h"

#include <QStringList>
#include <QTextCodec>
#include <QVariantList>

namespace MailDecoder {

namespace {

// One match of the encoded-word pattern =?charset?Q|B?text?=, each part as short as it can be.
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

// The leftmost encoded word at or after from. The shortest charset wins, then the shortest
// text: the same match a non-greedy pattern finds.
bool findEncodedWord(const QString &text, int from, EncodedWord *word)
{
    const int begin = text.indexOf(QLatin1String("=?"), from);
    if (begin < 0)
        return false;
    const int n = text.size();
    for (int c = begin + 2; c + 2 < n; ++c) {
        if (text.at(c) != QLatin1Char('?') || text.at(c + 2) != QLatin1Char('?'))
            continue;
        const QChar e = text.at(c + 1).toUpper();
        if (e != QLatin1Char('Q') && e != QLatin1Char('B'))
            continue;
        // A later "=?" can only offer a charset end at or after this one, and the end "?="
        // must follow it: when this one has none, no encoded word follows at all.
        const int close = text.indexOf(QLatin1String("?="), c + 3);
        if (close < 0)
            return false;
        word->begin = begin;
        word->end = close + 2;
        word->charsetBegin = begin + 2;
        word->charsetEnd = c;
        word->encoding = text.at(c + 1);
        word->textBegin = c + 3;
        word->textEnd = close;
        return true;
    }
    return false;
}

// Drops the white space between adjacent encoded words: "?=" blanks "=?" becomes "?==?".
QString joinAdjacentWords(const QString &text)
{
    if (!text.contains(QLatin1String("?=")))
        return text;
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        if (text.at(i) == QLatin1Char('?') && i + 1 < n && text.at(i + 1) == QLatin1Char('=')) {
            int j = i + 2;
            while (j < n && text.at(j).isSpace())
                ++j;
            if (j > i + 2 && j + 1 < n && text.at(j) == QLatin1Char('=') && text.at(j + 1) == QLatin1Char('?')) {
                out += QLatin1String("?==?");
                i = j + 2;
                continue;
            }
        }
        out += text.at(i++);
    }
    return out;
}

// Q decoding as the provider's mails need it: every encoded word becomes its text, then
// underscores and "=XX" sequences are decoded throughout the value.
void decodeQ(QString &text)
{
    QString out;
    out.reserve(text.size());
    int pos = 0;
    EncodedWord word;
    while (findEncodedWord(text, pos, &word)) {
        out += text.midRef(pos, word.begin - pos);
        out += text.midRef(word.textBegin, word.textEnd - word.textBegin);
        pos = word.end;
    }
    out += text.midRef(pos);
    text = out;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Each round shortens the text by at least two characters, so this ends.
    for (;;) {
        int first = -1;
        for (int i = 0; i + 2 < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('=')) {
                first = i;
                break;
            }
        }
        if (first < 0)
            break;
        const QString sequence = text.mid(first, 3);
        // Characters that are not hexadecimal digits are skipped; a zero byte gives nothing.
        const QByteArray byte = QByteArray::fromHex(sequence.midRef(1).toLatin1());
        const QString replacement = byte.isEmpty() || byte.at(0) == '\0'
            ? QString()
            : QString(QChar(uchar(byte.at(0))));
        text.replace(sequence, replacement);
    }
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The white space that QString::trimmed removes, among Latin-1 characters.
bool isLatin1Space(char c)
{
    const uchar u = uchar(c);
    return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x85 || u == 0xA0;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isUpper(QChar c)
{
    return c.unicode() >= 'A' && c.unicode() <= 'Z';
}

bool isLower(QChar c)
{
    return c.unicode() >= 'a' && c.unicode() <= 'z';
}

int digitsValue(const QStringRef &digits)
{
    int value = 0;
    for (QChar c : digits)
        value = value * 10 + (c.unicode() - '0');
    return value;
}

const char *const monthNames[] = {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Hours east of UTC of the zone names the provider's mails carry; every other name is UTC.
int zoneHours(const QStringRef &zone)
{
    static const struct
    {
        const char *name;
        int hours;
    } zones[] = {
        {"BRT", -3}, {"CEST", 2}, {"CET", 1}, {"MDT", -6},
        {"MEST", 2}, {"MET", 1}, {"PDT", -7}, {"PST", -8},
    };
    for (const auto &z : zones)
        if (zone == QLatin1String(z.name))
            return z.hours;
    return 0;
}

// The captured fields of a Date value of the form
// [Www, ]d Mon yyyy hh:mm:ss[ +hhm0][ [(]ZONE[)]], with the offset's minutes 00 or 30.
struct DateFields
{
    QStringRef day;
    QStringRef month;
    QStringRef year;
    QStringRef time;
    QStringRef offsetHours;
    QChar offsetSign;
    QChar offsetHalf;
    QStringRef zone;
};

bool matchDate(const QString &s, DateFields *f)
{
    const int n = s.size();
    int i = 0;
    if (n >= 4 && isUpper(s.at(0)) && isLower(s.at(1)) && isLower(s.at(2)) && s.at(3) == QLatin1Char(',')) {
        i = 4;
        if (i >= n || !s.at(i).isSpace())
            return false;
        while (i < n && s.at(i).isSpace())
            ++i;
    }
    int dayBegin = i;
    while (i < n && isAsciiDigit(s.at(i)))
        ++i;
    if (i == dayBegin)
        return false;
    if (i - dayBegin >= 2 && s.at(dayBegin) == QLatin1Char('0'))
        ++dayBegin;
    f->day = s.midRef(dayBegin, i - dayBegin);
    if (i + 4 > n || s.at(i) != QLatin1Char(' ') || !isUpper(s.at(i + 1)) || !isLower(s.at(i + 2))
        || !isLower(s.at(i + 3)))
        return false;
    f->month = s.midRef(i + 1, 3);
    i += 4;
    if (i + 5 > n || s.at(i) != QLatin1Char(' '))
        return false;
    for (int k = 1; k <= 4; ++k)
        if (!isAsciiDigit(s.at(i + k)))
            return false;
    f->year = s.midRef(i + 1, 4);
    i += 5;
    if (i + 9 > n || s.at(i) != QLatin1Char(' '))
        return false;
    for (int k = 1; k <= 8; ++k) {
        const QChar c = s.at(i + k);
        if ((k == 3 || k == 6) ? c != QLatin1Char(':') : !isAsciiDigit(c))
            return false;
    }
    f->time = s.midRef(i + 1, 8);
    i += 9;
    if (i + 6 <= n && s.at(i) == QLatin1Char(' ') && (s.at(i + 1) == QLatin1Char('+') || s.at(i + 1) == QLatin1Char('-'))) {
        const QChar tens = s.at(i + 2);
        if ((tens != QLatin1Char('0') && tens != QLatin1Char('1')) || !isAsciiDigit(s.at(i + 3))
            || (s.at(i + 4) != QLatin1Char('0') && s.at(i + 4) != QLatin1Char('3')) || s.at(i + 5) != QLatin1Char('0'))
            return false;
        f->offsetSign = s.at(i + 1);
        f->offsetHours = s.midRef(i + 2, 2);
        f->offsetHalf = s.at(i + 4);
        i += 6;
    }
    if (i < n) {
        if (s.at(i) != QLatin1Char(' '))
            return false;
        ++i;
        if (i < n && s.at(i) == QLatin1Char('('))
            ++i;
        const int zoneBegin = i;
        while (i < n && isUpper(s.at(i)))
            ++i;
        const int length = i - zoneBegin;
        if (length < 2 || length > 4)
            return false;
        f->zone = s.midRef(zoneBegin, length);
        if (i < n && s.at(i) == QLatin1Char(')'))
            ++i;
    }
    return i == n;
}

// "Name" or Name before "<address>": the name and the address of a From value, or false.
bool splitAddress(const QString &from, QStringRef *name, QStringRef *address)
{
    int last = from.size() - 1;
    while (last >= 0 && from.at(last).isSpace())
        --last;
    if (last < 0 || from.at(last) != QLatin1Char('>'))
        return false;
    // The longest name that fits wins, so the rightmost "<" with a well-formed name before it.
    for (int open = last - 1; open >= 0; --open) {
        if (from.at(open) != QLatin1Char('<'))
            continue;
        const int start = open > 0 && from.at(0) == QLatin1Char('"') ? 1 : 0;
        const int quote = from.indexOf(QLatin1Char('"'), start);
        int nameEnd = open;
        if (quote >= 0 && quote < open) {
            bool blanksOnly = true;
            for (int k = quote + 1; k < open && blanksOnly; ++k)
                blanksOnly = from.at(k).isSpace();
            if (!blanksOnly)
                continue;
            nameEnd = quote;
        }
        *name = from.midRef(start, nameEnd - start);
        *address = from.midRef(open + 1, last - open - 1);
        return true;
    }
    return false;
}

}

QString HeaderNames::lowerCase(const char *name, int length, int line)
{
    const auto matches = [&](const QByteArray &known) {
        return known.size() == length && qstrnicmp(known.constData(), name, uint(length)) == 0;
    };
    // Servers send the fields of every record in the same order: try the same line first.
    if (line < m_byLine.size() && matches(m_byLine.at(line).first))
        return m_byLine.at(line).second;
    for (const auto &known : qAsConst(m_byLine)) {
        if (matches(known.first)) {
            if (line < m_byLine.size())
                m_byLine[line] = known;
            return known.second;
        }
    }
    const QByteArray lower = QByteArray(name, length).toLower();
    const QPair<QByteArray, QString> entry(lower, QString::fromLatin1(lower));
    if (line >= m_byLine.size() && m_byLine.size() < 64)
        m_byLine.append(entry);
    return entry.second;
}

QString decodeHeader(const QString &value)
{
    QString text = joinAdjacentWords(value);
    text.replace(QLatin1String("\\\""), QLatin1String("\""));
    QString charset;
    EncodedWord word;
    while (findEncodedWord(text, 0, &word)) {
        charset = text.mid(word.charsetBegin, word.charsetEnd - word.charsetBegin);
        if (word.encoding.toUpper() == QLatin1Char('Q')) {
            decodeQ(text);
        } else {
            const QString whole = text.mid(word.begin, word.end - word.begin);
            const QByteArray bytes =
                QByteArray::fromBase64(text.midRef(word.textBegin, word.textEnd - word.textBegin).toLatin1());
            text.replace(whole, QString::fromLatin1(bytes));
        }
    }
    if (!charset.isEmpty()) {
        if (QTextCodec *codec = QTextCodec::codecForName(charset.toLatin1()))
            text = codec->toUnicode(text.toLatin1());
    }
    return text;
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
    const QString contentType = message.value(QStringLiteral("Content-Type")).toString();
    const QLatin1String parameter(" boundary=\"");
    const int at = contentType.indexOf(parameter, 0, Qt::CaseInsensitive);
    if (at < 0)
        return message;
    const int boundaryBegin = at + parameter.size();
    const int boundaryEnd = contentType.indexOf(QLatin1Char('"'), boundaryBegin);
    if (boundaryEnd <= boundaryBegin)
        return message;
    // Taken literally: a boundary may hold any character, "+" and "?" included.
    const QString dashes = QStringLiteral("--") + contentType.mid(boundaryBegin, boundaryEnd - boundaryBegin);

    // A delimiter: [CR LF] "--" boundary ["--"] [CR LF], found from pos on.
    auto findDelimiter = [&](int pos, int *begin, int *end) {
        const int i = body.indexOf(dashes, pos, Qt::CaseInsensitive);
        if (i < 0)
            return false;
        *begin = i - 2 >= pos && body.midRef(i - 2, 2) == QLatin1String("\r\n") ? i - 2 : i;
        int e = i + dashes.size();
        if (body.midRef(e, 2) == QLatin1String("--"))
            e += 2;
        if (body.midRef(e, 2) == QLatin1String("\r\n"))
            e += 2;
        *end = e;
        return true;
    };

    QVariantList parts;
    int begin = 0;
    int previousEnd = 0;
    if (findDelimiter(0, &begin, &previousEnd)) {
        int end = 0;
        while (findDelimiter(previousEnd, &begin, &end)) {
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
    if (!matchDate(value, &f))
        return QDateTime::currentDateTime();
    int month = -1;
    for (int m = 1; m <= 12; ++m)
        if (f.month == QLatin1String(monthNames[m]))
            month = m;
    const QDate date = f.day.size() <= 2 && month > 0
        ? QDate(digitsValue(f.year), month, digitsValue(f.day))
        : QDate();
    const QTime time(digitsValue(f.time.mid(0, 2)), digitsValue(f.time.mid(3, 2)), digitsValue(f.time.mid(6, 2)));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    QDateTime utc(date, time, Qt::UTC);
    if (!f.offsetHours.isEmpty()) {
        const int hours = digitsValue(f.offsetHours);
        const int sign = f.offsetSign == QLatin1Char('-') ? -1 : 1;
        int seconds = sign * hours * 3600;
        if (f.offsetHalf == QLatin1Char('3'))
            seconds += sign * 1800;
        utc = utc.addSecs(-seconds);
    } else if (!f.zone.isEmpty()) {
        utc = utc.addSecs(-zoneHours(f.zone) * 3600);
    }
    return utc.toLocalTime();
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
    record.reserve(32);
    QString current;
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
                current = names.lowerCase(data + pos, i - pos, line++);
                int valueBegin = i + 1;
                int valueEnd = end;
                while (valueBegin < valueEnd && isLatin1Space(data[valueBegin]))
                    ++valueBegin;
                while (valueEnd > valueBegin && isLatin1Space(data[valueEnd - 1]))
                    --valueEnd;
                record.insert(current, QString::fromLatin1(data + valueBegin, valueEnd - valueBegin));
            } else {
                QVariant &value = record[current];
                value = value.toString() + QString::fromLatin1(data + pos, end - pos);
            }
        }
        pos = end + 2;
    }
    record.insert(QStringLiteral("flags"), flags);
    const auto from = record.find(QStringLiteral("from"));
    if (from != record.end()) {
        QString sender;
        if (senderOf(from->toString(), &sender))
            *from = sender;
    }
    record.insert(QStringLiteral("subject"),
                  decodeHeader(record.value(QStringLiteral("subject")).toString()).simplified());
    record.insert(QStringLiteral("date"), parseDate(record.value(QStringLiteral("date")).toString()));
    return record;
}

}
