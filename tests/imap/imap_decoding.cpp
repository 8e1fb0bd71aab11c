// The text side of the IMAP client on plain bytes: flag lists, encoded words, header blocks,
// MIME parts, the Date rule and the FETCH answers of the flags and header fetches.
#include "HeaderDecoder.h"
#include "Imap.h"
#include "ImapFlag.h"
#include "ImapResponse.h"

#include <QtTest>

#include <ctime>
#include <utility>

namespace {

// Builds the expected instants in UTC, so the comparisons below do not depend on the machine's own
// zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// One header-fetch response as a standard server writes it: UID, size, flags, literal.
QByteArray fetchResponse(int seq, uint uid, const QByteArray &flags, const QByteArray &header)
{
    // The literal count is the header's byte size, so the parser has to take exactly that many
    // bytes after the CRLF, whatever they contain; the size and section name are fixed because no
    // test reads them.
    return "* " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) + " RFC822.SIZE 1234 FLAGS ("
        + flags + ") BODY[HEADER.FIELDS (FROM TO SUBJECT DATE)] {" + QByteArray::number(header.size()) + "}\r\n"
        + header + ")\r\n";
}

// Wraps one header block in a response under UID 42, followed by a tagged OK. The default "\Seen"
// is what the "flags" row of headerRecordFields expects.
MailHeaders onlyRecord(const QByteArray &header, const QByteArray &flags = "\\Seen")
{
    const QMap<uint, MailHeaders> records =
        Imap::parseHeadersAnswer(fetchResponse(1, 42, flags, header) + "7 OK Fetch completed.\r\n");
    // Anything other than exactly one record under UID 42 gives an empty record, so a parser that
    // drops, splits or renumbers the record fails the field checks rather than passing on stray
    // data.
    if (records.size() != 1 || !records.contains(42))
        return {};
    return records.value(42);
}

}

// Qt Test runs each private slot as a test, and each name_data slot fills the rows that the slot
// of the same name reads back with QFETCH.
class ImapDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void flagLists_data();
    void flagLists();
    void decodeHeader_data();
    void decodeHeader();
    void unloadableCharsetIsAskedForOnce();
    void dates_data();
    void dates();
    void datesWithoutMatchAreNow_data();
    void datesWithoutMatchAreNow();
    void dateInLocalGapStaysExact();
    void headerRecordFields_data();
    void headerRecordFields();
    void headerRecordKeepsFoldedLines();
    void headerRecordKeepsOnlyFieldsSomebodyReads();
    void flagsAnswer_data();
    void flagsAnswer();
    void headersAnswerReadsItemsInAnyOrder();
    void headersAnswerKeepsLiteralBytes();
    void recordsDecodedOnThreads_data();
    void recordsDecodedOnThreads();
    void sectionAnswer_data();
    void sectionAnswer();
    void parseHeaders_data();
    void parseHeaders();
    void parseMessage_data();
    void parseMessage();
    void framerFindsStatusOnlyAtLineStarts_data();
    void framerFindsStatusOnlyAtLineStarts();
};

void ImapDecodingTest::flagLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("bits");
    // "\Flagged" is not one of the kept flags, so only Seen and Deleted count, and together they
    // give 10.
    QTest::newRow("seen deleted and a flag not kept") << "\\Seen \\Deleted \\Flagged" << 10;
    QTest::newRow("answered and recent") << "\\Answered \\Recent" << 5;
    // Flag names match case-sensitively, so "\seen" sets no bit.
    QTest::newRow("lower case is another name") << "\\seen" << 0;
    QTest::newRow("empty list") << "" << 0;
    // An empty item between two blanks is skipped, not treated as the end of the list.
    QTest::newRow("double blank keeps both") << "\\Seen  \\Deleted" << 10;
    // Keywords without a backslash are ignored, and the four kept flags together give 15, which is
    // 10 from the first row plus 5 from the second.
    QTest::newRow("keyword and all four") << "$Forwarded \\Answered \\Deleted \\Recent \\Seen" << 15;
}

void ImapDecodingTest::flagLists()
{
    QFETCH(QString, list);
    QFETCH(int, bits);
    QCOMPARE(Imap::parseFlags(list), bits);
}

void ImapDecodingTest::decodeHeader_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain text unchanged") << "Fax from Paris" << "Fax from Paris";
    QTest::newRow("plain underscores stay") << "a_b=c" << "a_b=c";
    // The blank between two encoded words disappears, and in Q encoding an underscore becomes a
    // blank, so "Fax_de_" keeps its trailing space before "René".
    QTest::newRow("two Q words, blank between dropped, underscore a blank")
        << "=?ISO-8859-1?Q?Fax_de_?= =?ISO-8859-1?Q?Ren=E9?=" << QString::fromUtf8("Fax de René");
    QTest::newRow("B word through UTF-8") << "=?UTF-8?B?w4l0w6kgw6AgUGFyaXM=?=" << QString::fromUtf8("Été à Paris");
    // When a charset cannot be loaded, the whole word stays as written, markers included, instead
    // of being lost or turned into replacement characters.
    QTest::newRow("unknown charset: the word stays as written")
        << "=?x-no-such-charset?B?w6k=?=" << "=?x-no-such-charset?B?w6k=?=";
    QTest::newRow("lower-case q and charset") << "=?utf-8?q?caf=C3=A9?=" << QString::fromUtf8("café");
    QTest::newRow("escaped quotes") << "\\\"Dupont\\\"" << "\"Dupont\"";
    QTest::newRow("encoded equals sign") << "=?ISO-8859-1?Q?a=3Db?=" << "a=b";
    // "=zz" is no hex pair, so it passes through literally rather than ending the word or being
    // dropped.
    QTest::newRow("non-hex sequence stays as written") << "=?ISO-8859-1?Q?a=zzb?=" << "a=zzb";
    // Bytes outside an encoded word are taken as the QString already holds them and are not
    // re-read through the charset of the word that follows.
    QTest::newRow("plain part keeps its own characters, not the word's charset")
        << QString::fromLatin1("\xC3\xA9 =?UTF-8?Q?x?=") << QString::fromLatin1("\xC3\xA9 x");
    QTest::newRow("text around a B word") << "Re: =?UTF-8?B?w6k=?= !" << QString::fromUtf8("Re: é !");
    QTest::newRow("no closing marker stays") << "=?UTF-8?B?w6k=" << "=?UTF-8?B?w6k=";
    QTest::newRow("Latin-2 word in its own charset") << "=?ISO-8859-2?Q?=A3=F3d=BC?=" << QString::fromUtf8("Łódź");
    QTest::newRow("Q word in Latin-1, then B word in UTF-8")
        << "=?ISO-8859-1?Q?Caf=E9?= et =?UTF-8?B?w6l0w6k=?=" << QString::fromUtf8("Café et été");
    QTest::newRow("words of two charsets side by side")
        << "=?ISO-8859-1?Q?=E9?= =?ISO-8859-2?Q?=A3?=" << QString::fromUtf8("éŁ");
    // Adjacent words in the same charset have their bytes joined before decoding, so a character
    // cut across the second and third word still comes out whole. The tab and blank between the
    // words go as well.
    QTest::newRow("UTF-8 character split between two words") << "=?UTF-8?B?w6k=?= =?UTF-8?B?ww==?=\t =?UTF-8?B?qQ==?="
                                                            << QString::fromUtf8("éé");
    // The Base64 text is computed at run time from raw escape-coded bytes. The expected result
    // shows the two words decoded without a replacement character at the seam.
    QTest::newRow("two adjacent ISO-2022-JP words, no replacement character")
        << "=?ISO-2022-JP?B?" + QString::fromLatin1(QByteArray("\x1b$BF|K\\\x1b(B").toBase64()) + "?= =?ISO-2022-JP?B?"
               + QString::fromLatin1(QByteArray("\x1b$B8l\x1b(B").toBase64()) + "?="
        << QString::fromUtf8("日本語");
    // Only white space between two encoded words is dropped; a blank next to plain text, and a
    // double blank, stay as they are.
    QTest::newRow("white space between a word and plain text stays")
        << "=?UTF-8?Q?a?= b  =?UTF-8?Q?c?=" << "a b  c";
    QTest::newRow("folded white space between words goes") << "=?UTF-8?Q?a?=\t  =?UTF-8?Q?b?=" << "ab";
    // A word whose Base64 does not decode counts as plain text, which is why the blank between it
    // and its decoded neighbour stays.
    QTest::newRow("broken Base64 stays as written, its neighbour is decoded")
        << "=?UTF-8?B?w6*k?= =?UTF-8?B?w6k=?=" << QString::fromUtf8("=?UTF-8?B?w6*k?= é");
    QTest::newRow("Base64 without its padding") << "=?UTF-8?B?w6k?=" << QString::fromUtf8("é");
    // A language suffix after "*" in the charset is ignored when the codec is looked up.
    QTest::newRow("charset with a language") << "=?UTF-8*fr?Q?caf=C3=A9?=" << QString::fromUtf8("café");
    // A trailing "=3" with only one hex digit is kept literally.
    QTest::newRow("lone equals sign kept") << "=?UTF-8?Q?a=3?=" << "a=3";
    QTest::newRow("marker-like plain text stays") << "a =? b ?= c" << "a =? b ?= c";
    QTest::newRow("empty encoded text") << "x=?UTF-8?Q?" "?=y" << "xy";
}

void ImapDecodingTest::decodeHeader()
{
    QFETCH(QString, value);
    QFETCH(QString, decoded);
    // decodeHeader takes and returns QString, so each row's input is already characters, not raw
    // bytes.
    QCOMPARE(Imap::decodeHeader(value), decoded);
}

// This machine's codec library lists DEC-MCS but has no table for it: Qt logs a line at
// every request for it. A mail full of such words logs it once.
void ImapDecodingTest::unloadableCharsetIsAskedForOnce()
{
    // The handler is a lambda without captures so it can convert to the plain function pointer
    // that QtMessageHandler is; its state therefore has to live in statics.
    static int logged = 0;
    static QtMessageHandler previous = nullptr;
    // Messages that name the charset are counted and swallowed, and every other message goes on to
    // the handler that was installed before.
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.contains(QLatin1String("DEC-MCS")))
            ++logged;
        else
            previous(type, context, text);
    });
    // Asking twice measures Qt's own behaviour: one log line per request, so 2 is expected before
    // the decoder is tried.
    const bool unloadable = !QTextCodec::codecForName("DEC-MCS") && !QTextCodec::codecForName("DEC-MCS");
    // Takes the count from the probe and resets it to zero, so `logged` afterwards counts only
    // what the decoder causes.
    const int loggedByQt = std::exchange(logged, 0);
    // Three words with the charset in two spellings, decoded twice over; only one log line may
    // come out of all six words, which means a failed lookup is remembered across letter case,
    // words and calls.
    const QString words = "=?DEC-MCS?Q?a?= =?dec-mcs?B?Yg==?= =?DEC-MCS?Q?c?=";
    const QString first = Imap::decodeHeader(words);
    const QString second = Imap::decodeHeader(words);
    // The handler is restored before the checks, because a failing QVERIFY2 or QCOMPARE returns at
    // once and would otherwise leave the counting handler in place.
    qInstallMessageHandler(previous);
    // This guard tells "this machine loads the charset" apart from a decoder fault; if the probe
    // did not log twice, the case proves nothing here.
    QVERIFY2(unloadable && loggedByQt == 2,
             "this machine's codec library loads DEC-MCS, or logs nothing for it: the case needs another charset");
    QCOMPARE(logged, 1);
    // An unloadable charset leaves each word as written, on the first call and on later ones
    // alike.
    QCOMPARE(first, words);
    QCOMPARE(second, words);
}

void ImapDecodingTest::dates_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDateTime>("expected");
    // Every expected value is this wall-clock time shifted by its zone: UTC equals local minus
    // offset, so +0100 gives base minus 3600 seconds.
    const QDateTime base = utc(2011, 11, 15, 14, 5, 33);
    QTest::newRow("weekday and +0100") << "Tue, 15 Nov 2011 14:05:33 +0100" << base.addSecs(-3600);
    // With a negative offset the sign flips: 3h30 behind UTC means adding 3*3600+1800 = 12600
    // seconds.
    QTest::newRow("-0330 is 3h30 later in UTC") << "Tue, 15 Nov 2011 14:05:33 -0330" << base.addSecs(3 * 3600 + 1800);
    QTest::newRow("+1230") << "15 Nov 2011 14:05:33 +1230" << base.addSecs(-(12 * 3600 + 1800));
    // A zone name inside a comment still counts; CEST is taken as +0200, hence minus 7200.
    QTest::newRow("zone CEST in parentheses") << "Tue, 15 Nov 2011 14:05:33 (CEST)" << base.addSecs(-7200);
    QTest::newRow("zone MEST") << "15 Nov 2011 14:05:33 MEST" << base.addSecs(-7200);
    // PST is taken as -0800, so eight hours are added.
    QTest::newRow("zone PST") << "15 Nov 2011 14:05:33 PST" << base.addSecs(8 * 3600);
    QTest::newRow("zone EST is five hours behind") << "15 Nov 2011 14:05:33 EST" << base.addSecs(5 * 3600);
    QTest::newRow("zone EDT") << "15 Nov 2011 14:05:33 EDT" << base.addSecs(4 * 3600);
    QTest::newRow("zone UT") << "15 Nov 2011 14:05:33 UT" << base;
    // A single-letter military zone is treated as UTC rather than by its letter offset.
    QTest::newRow("military zone read as UTC") << "15 Nov 2011 14:05:33 Z" << base;
    QTest::newRow("offset +0545") << "Tue, 15 Nov 2011 14:05:33 +0545" << base.addSecs(-(5 * 3600 + 45 * 60));
    QTest::newRow("offset -0930") << "15 Nov 2011 14:05:33 -0930" << base.addSecs(9 * 3600 + 30 * 60);
    // Without seconds the time is read with seconds set to zero.
    QTest::newRow("no seconds") << "Tue, 15 Nov 2011 14:05 +0000" << utc(2011, 11, 15, 14, 5, 0);
    QTest::newRow("zone comment after the offset")
        << "Tue, 15 Nov 2011 14:05:33 +0100 (Central European Standard Time)" << base.addSecs(-3600);
    // Comments, extra blanks, a tab and a blank before the comma are all allowed between tokens.
    QTest::newRow("comments and folding between tokens")
        << "(sent) Tue ,  15 (day)  Nov\t2011 14:05:33 +0100 (CET) " << base.addSecs(-3600);
    // Two-digit years below 50 fall in the 2000s and those from 50 up in the 1900s; three-digit
    // years get 1900 added, so 111 lands in the same year as base.
    QTest::newRow("two-digit year before 50") << "15 Nov 11 14:05:33 +0000" << base;
    QTest::newRow("two-digit year from 50") << "15 Nov 99 14:05:33 +0000" << utc(1999, 11, 15, 14, 5, 33);
    QTest::newRow("three-digit year") << "15 Nov 111 14:05:33 +0000" << base;
    QTest::newRow("month in lower case") << "15 nov 2011 14:05:33 +0000" << base;
    QTest::newRow("zone GMT") << "15 Nov 2011 14:05:33 GMT" << base;
    // When a numeric offset and a zone name are both present, the offset decides, so CET's hour is
    // not applied twice.
    QTest::newRow("offset wins over zone") << "Tue, 15 Nov 2011 14:05:33 +0100 (CET)" << base.addSecs(-3600);
    QTest::newRow("offset wins over a bare zone name") << "15 Nov 2011 14:05:33 -0330 KI" << base.addSecs(3 * 3600 + 1800);
    QTest::newRow("day with leading zero") << "Sat, 05 Nov 2011 14:05:33 +0000" << utc(2011, 11, 5, 14, 5, 33);
    QTest::newRow("blanks after weekday") << "Tue,   15 Nov 2011 14:05:33 +0000" << base;
    // 00:30 at +0100 is 23:30 UTC on the previous day, so the date rolls back too.
    QTest::newRow("offset crosses midnight") << "15 Nov 2011 00:30:00 +0100" << utc(2011, 11, 14, 23, 30, 0);
    // These three rows match the pattern but name an impossible value, and they give an invalid
    // QDateTime, unlike the rows of datesWithoutMatchAreNow.
    QTest::newRow("unknown month is invalid") << "15 Foo 2011 14:05:33 +0000" << QDateTime();
    QTest::newRow("impossible day is invalid") << "31 Feb 2011 14:05:33 +0000" << QDateTime();
    QTest::newRow("hour 24 is invalid") << "15 Nov 2011 24:05:33 +0000" << QDateTime();
    // Second 60 is accepted and becomes the first second of the next minute, here crossing into a
    // new year; under +0100 the same rule applies after the shift.
    QTest::newRow("leap second is the next instant") << "Wed, 31 Dec 2008 23:59:60 +0000" << utc(2009, 1, 1, 0, 0, 0);
    QTest::newRow("leap second under an offset") << "Thu, 1 Jan 2009 00:59:60 +0100" << utc(2009, 1, 1, 0, 0, 0);
    // Second 61 is out of range and makes the date invalid.
    QTest::newRow("second 61 is invalid") << "31 Dec 2008 23:59:61 +0000" << QDateTime();
}

void ImapDecodingTest::dates()
{
    QFETCH(QString, value);
    QFETCH(QDateTime, expected);
    const MailHeaders record = onlyRecord("Date: " + value.toLatin1() + "\r\n\r\n");
    // The record keeps the date as a QVariant under the lower-case key "date".
    const QDateTime date = record.value("date").toDateTime();
    QCOMPARE(date.isValid(), expected.isValid());
    if (expected.isValid()) {
        // Comparing in UTC keeps the check independent of the test machine's zone, while the next
        // line requires the value itself to come back in local time.
        QCOMPARE(date.toUTC(), expected);
        QCOMPARE(date.timeSpec(), Qt::LocalTime);
    }
}

// These rows do not fit the Date pattern at all, or have no Date field, and the parser then stands
// in the current time rather than an invalid value.
void ImapDecodingTest::datesWithoutMatchAreNow_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("zone of five letters") << QByteArray("Date: 15 Nov 2011 14:05:33 ABCDE\r\n");
    QTest::newRow("no Date field") << QByteArray("Subject: x\r\n");
    QTest::newRow("unclosed comment") << QByteArray("Date: 15 Nov 2011 14:05:33 +0000 (CET\r\n");
    QTest::newRow("offset minutes beyond 59") << QByteArray("Date: 15 Nov 2011 14:05:33 +0175\r\n");
    QTest::newRow("one-digit hour") << QByteArray("Date: 15 Nov 2011 4:05:33 +0000\r\n");
    QTest::newRow("weekday without comma") << QByteArray("Date: Tue 15 Nov 2011 14:05:33 +0000\r\n");
    QTest::newRow("text after the zone") << QByteArray("Date: 15 Nov 2011 14:05:33 +0000 later\r\n");
}

void ImapDecodingTest::datesWithoutMatchAreNow()
{
    QFETCH(QByteArray, header);
    // One second of slack on each side allows for the clock ticking while the parse runs.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime date = onlyRecord(header + "\r\n").value("date").toDateTime();
    QVERIFY(date.isValid());
    QVERIFY(date >= before);
    QVERIFY(date <= QDateTime::currentDateTime().addSecs(1));
}

void ImapDecodingTest::dateInLocalGapStaysExact()
{
    // 02:30 on 27 March 2011 does not exist in Paris: read as local time first, it would move.
    struct ZoneScope
    {
        // Default member initialisers run before the constructor body, so `saved` holds the
        // caller's TZ before it is overwritten.
        QByteArray saved = qgetenv("TZ");
        ZoneScope()
        {
            qputenv("TZ", "Europe/Paris");
            // tzset makes the C library reread TZ, which the local-time conversions depend on.
            tzset();
        }
        ~ZoneScope()
        {
            // The destructor restores the zone even when a QCOMPARE leaves the function early.
            qputenv("TZ", saved);
            tzset();
        }
    } paris;
    // The instant is built from UTC and only then shown in local time: 02:30 UTC is 04:30 under
    // summer time, whereas building 02:30 as a local time first would have shifted it.
    const QDateTime date = onlyRecord("Date: Sun, 27 Mar 2011 02:30:00 +0000\r\n\r\n").value("date").toDateTime();
    // CET is taken as +0100, so 02:30 in CET is 01:30 UTC.
    const QDateTime zoned = onlyRecord("Date: Sun, 27 Mar 2011 02:30:00 (CET)\r\n\r\n").value("date").toDateTime();
    QCOMPARE(date.toUTC(), utc(2011, 3, 27, 2, 30, 0));
    QCOMPARE(date.time(), QTime(4, 30));
    QCOMPARE(zoned.toUTC(), utc(2011, 3, 27, 1, 30, 0));
}

void ImapDecodingTest::headerRecordFields_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("quoted display name with comma")
        << QByteArray("From: \"Dupont, Jean\" <jean@example.org>\r\n") << "from" << QVariant("Dupont, Jean");
    QTest::newRow("display name without quotes")
        << QByteArray("From: Jean   Dupont <jean@example.org>\r\n") << "from" << QVariant("Jean Dupont");
    QTest::newRow("address alone in angle brackets")
        << QByteArray("From: <jean@example.org>\r\n") << "from" << QVariant("jean@example.org");
    QTest::newRow("encoded display name")
        << QByteArray("From: =?UTF-8?B?w6k=?= <e@example.org>\r\n") << "from" << QVariant(QString::fromUtf8("é"));
    // Encoded words are decoded only in a display name or a comment; in a bare address they stay
    // as written.
    QTest::newRow("bare address stays, encoded words too")
        << QByteArray("From: =?UTF-8?B?w6k=?=@example.org\r\n") << "from" << QVariant("=?UTF-8?B?w6k=?=@example.org");
    // Comments nest, and the encoded words in each level are decoded, each in its own charset.
    QTest::newRow("encoded words in a comment are decoded")
        << QByteArray("From: jean@example.org (=?UTF-8?Q?Jos=C3=A9?= (=?ISO-8859-1?Q?Rh=F4ne?=))\r\n") << "from"
        << QVariant(QString::fromUtf8("jean@example.org (José (Rhône))"));
    // Parentheses inside a quoted string do not open a comment, so that part keeps its word and
    // its quotes, while the real comment after it is decoded.
    QTest::newRow("parentheses in a quoted string are no comment")
        << QByteArray("From: \"(=?UTF-8?Q?a?=)\"@example.org (=?UTF-8?Q?b?=)\r\n") << "from"
        << QVariant("\"(=?UTF-8?Q?a?=)\"@example.org (b)");
    // The double underscore gives two blanks, which simplification then collapses; the surrounding
    // blanks are trimmed.
    QTest::newRow("subject decoded then simplified")
        << QByteArray("Subject:   =?ISO-8859-1?Q?Fax__re=E7u?=  \r\n") << "subject" << QVariant(QString::fromUtf8("Fax reçu"));
    // Subject is always present, as an empty string when the header has none.
    QTest::newRow("no subject gives empty text") << QByteArray("To: 0123\r\n") << "subject" << QVariant(QString(""));
    QTest::newRow("field names lower case, value trimmed")
        << QByteArray("X-Brenk-Fax-Pages:  3 \r\n") << "x-brenk-fax-pages" << QVariant("3");
    // Field names compare case-insensitively, and a repeated field replaces the earlier value.
    QTest::newRow("later field replaces earlier")
        << QByteArray("To: a\r\nTO: b\r\n") << "to" << QVariant("b");
    // Backslash escapes before parentheses are removed even outside comments.
    QTest::newRow("escaped parentheses lose the backslash")
        << QByteArray("X-Brenk-Fax-Target-Attn: M. \\(Dupont\\)\r\n") << "x-brenk-fax-target-attn" << QVariant("M. (Dupont)");
    // The "flags" entry comes from the FETCH FLAGS item (onlyRecord's default "\Seen"), not from
    // the header text.
    QTest::newRow("flags") << QByteArray("To: a\r\n") << "flags" << QVariant(int(ImapFlag::Seen));
    QTest::newRow("failure reason decoded")
        << QByteArray("X-Brenk-Fax-Status: =?ISO-8859-1?Q?Occup=E9?=\r\n") << "x-brenk-fax-status"
        << QVariant(QString::fromUtf8("Occupé"));
    QTest::newRow("error code decoded") << QByteArray("X-Brenk-Fax-Error: =?UTF-8?B?TGlnbmUgb2NjdXDDqWU=?=\r\n")
                                        << "x-brenk-fax-error" << QVariant(QString::fromUtf8("Ligne occupée"));
    // Unlike From, To keeps the address after the decoded display name.
    QTest::newRow("recipient decoded") << QByteArray("To: =?ISO-8859-1?Q?Soci=E9t=E9?= <s@example.org>\r\n")
                                       << "to" << QVariant(QString::fromUtf8("Société <s@example.org>"));
    // "%", "_" and "=" are special only inside encoded words, so plain text passes unchanged.
    QTest::newRow("plain status left as it is") << QByteArray("X-Brenk-Fax-Status: 100% a_b=c\r\n")
                                                << "x-brenk-fax-status" << QVariant("100% a_b=c");
    // Raw 8-bit bytes that form valid UTF-8 are read as UTF-8.
    QTest::newRow("raw UTF-8 display name")
        << QByteArray("From: Comptabilit\xC3\xA9 <c@example.org>\r\n") << "from" << QVariant(QString::fromUtf8("Comptabilité"));
    QTest::newRow("raw UTF-8 subject") << QByteArray("Subject: R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC\r\n") << "subject"
                                       << QVariant(QString::fromUtf8("Résumé €"));
    // The last byte, 0xA0, is white space in Latin-1; trimming before the UTF-8 decode would cut
    // the second byte off "à".
    QTest::newRow("raw UTF-8 ending in a byte that is Latin-1 white space")
        << QByteArray("X-Brenk-Fax-Status: Voil\xC3\xA0\r\n") << "x-brenk-fax-status" << QVariant(QString::fromUtf8("Voilà"));
    // Bytes that are not valid UTF-8 fall back to Latin-1, here including a lone lead byte at the
    // end.
    QTest::newRow("8-bit bytes that are not UTF-8 are Latin-1")
        << QByteArray("Subject: Comptabilit\xE9 \xC3\r\n") << "subject" << QVariant(QString::fromLatin1("Comptabilit\xE9 \xC3"));
    // The fallback applies per sequence: a single invalid byte does not push the valid UTF-8
    // around it into Latin-1.
    QTest::newRow("one Latin-1 byte leaves the rest UTF-8")
        << QByteArray("Subject: Caf\xC3\xA9 cr\xE8me \xE2\x82\xAC\r\n") << "subject" << QVariant(QString::fromUtf8("Café crème €"));
    QTest::newRow("a UTF-8 lead byte without its follower is Latin-1")
        << QByteArray("Subject: \xC3\xA9\xC3 x\r\n") << "subject" << QVariant(QString::fromUtf8("éÃ x"));
    // These byte forms have UTF-8 shape but are not accepted as UTF-8, so each byte comes out as a
    // Latin-1 character.
    QTest::newRow("overlong and surrogate forms are Latin-1 bytes")
        << QByteArray("X-Brenk-Fax-Status: \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80\r\n") << "x-brenk-fax-status"
        << QVariant(QString::fromLatin1("\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80"));
    // Folding removes the CRLF but keeps the leading blank, so the two halves join with one space.
    QTest::newRow("folded raw UTF-8")
        << QByteArray("X-Brenk-Fax-Status: \xC3\xA9t\xC3\xA9\r\n \xC3\xA0 Paris\r\n") << "x-brenk-fax-status"
        << QVariant(QString::fromUtf8("été à Paris"));
}

void ImapDecodingTest::headerRecordFields()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    const MailHeaders record = onlyRecord(header + "\r\n");
    // On failure, the message lists the keys the record does hold.
    QVERIFY2(record.contains(key), qPrintable(QStringList(record.keys()).join(',')));
    QCOMPARE(record.value(key), value);
}

void ImapDecodingTest::headerRecordKeepsFoldedLines()
{
    const MailHeaders record = onlyRecord("Subject: Fax\r\n\tsuite\r\nX-Brenk-Fax-Status: a\r\n b\r\n\r\n");
    // The subject is simplified, the other fields keep the continuation as received.
    QCOMPARE(record.value("subject").toString(), QString("Fax suite"));
    // The fold's CRLF is removed and its leading blank stays, giving "a b" without further
    // simplification.
    QCOMPARE(record.value("x-brenk-fax-status").toString(), QString("a b"));
    const MailHeaders tab = onlyRecord("X-Brenk-Fax-Error: a\r\n\tb\r\n\r\n");
    // A tab that starts a continuation stays a tab, since only the subject is simplified.
    QCOMPARE(tab.value("x-brenk-fax-error").toString(), QString("a\tb"));
}

void ImapDecodingTest::headerRecordKeepsOnlyFieldsSomebodyReads()
{
    // Fields such as Cc, Message-ID, References and Content-Type are sent and must be left out;
    // "flags" comes from the FETCH item and "date" from the Date field.
    const QByteArray header =
        "From: <a@example.org>\r\nTo: b\r\nCc: c\r\nSubject: s\r\nDate: 15 Nov 2011 14:05:33 +0000\r\n"
        "Message-ID: <1@x>\r\nPriority: normal\r\nX-Priority: 3\r\nReferences: <0@x>\r\n <00@x>\r\n"
        "Newsgroups: n\r\nIn-Reply-To: <0@x>\r\nContent-Type: multipart/mixed;\r\n boundary=x\r\n"
        "X-Brenk-Fax-Pages: 2\r\nX-Brenk-Fax-Quality: normal\r\nX-Brenk-Fax-Target: 0145\r\n"
        "X-Brenk-Fax-Target-Attn: M. A\r\nX-Brenk-Fax-Jobid: 7\r\nX-Brenk-Fax-jobtag: t\r\n"
        "X-Brenk-Fax-Error: e\r\nX-Brenk-Fax-Status: ok\r\nX-Brenk-Fax-From: 0146\r\n"
        "X-Brenk-Fax-Date-Schedule: 2024-03-06 08:00:00\r\n\r\n";
    // Sorted so that the comparison does not depend on the order in which the record hands out its
    // keys.
    QStringList keys = onlyRecord(header).keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"date", "flags", "from", "subject", "to", "x-brenk-fax-date-schedule",
                                "x-brenk-fax-error", "x-brenk-fax-from", "x-brenk-fax-jobid", "x-brenk-fax-jobtag",
                                "x-brenk-fax-pages", "x-brenk-fax-quality", "x-brenk-fax-status",
                                "x-brenk-fax-target", "x-brenk-fax-target-attn"}));
    // A field folded over many lines keeps every line (and costs time linear in its length).
    QByteArray folded = "X-Brenk-Fax-Status: start\r\n";
    QString expected = "start";
    // Forty thousand continuation lines, each adding its blank and text with CRLF dropped; the
    // expected string is built the same way.
    for (int i = 0; i < 40000; ++i) {
        folded += " <" + QByteArray::number(i) + "@x>\r\n";
        expected += " <" + QString::number(i) + "@x>";
    }
    QCOMPARE(onlyRecord(folded + "\r\n").value("x-brenk-fax-status").toString(), expected);
}

void ImapDecodingTest::flagsAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<uint>>("uids");
    QTest::addColumn<QList<int>>("flags");
    // A tagged OK alone gives an empty map.
    QTest::newRow("empty folder") << QByteArray("3 OK Fetch completed.\r\n") << QList<uint>() << QList<int>();
    QTest::newRow("two messages")
        << QByteArray("* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n* 2 FETCH (UID 9 FLAGS ())\r\n3 OK done\r\n")
        << QList<uint>{4, 9} << QList<int>{ImapFlag::Seen, 0};
    QTest::newRow("flags before UID")
        << QByteArray("* 1 FETCH (FLAGS (\\Deleted \\Seen) UID 4)\r\n3 OK\r\n") << QList<uint>{4}
        << QList<int>{ImapFlag::Deleted | ImapFlag::Seen};
    // A second FETCH for the same UID overwrites the first.
    QTest::newRow("later response of a UID wins")
        << QByteArray("* 1 FETCH (UID 4 FLAGS ())\r\n* 1 FETCH (UID 4 FLAGS (\\Answered))\r\n")
        << QList<uint>{4} << QList<int>{ImapFlag::Answered};
    // Unasked updates of an earlier message may come at any point of the answer.
    QTest::newRow("updates of earlier UIDs between later ones")
        << QByteArray("* 1 FETCH (UID 4 FLAGS ())\r\n* 2 FETCH (UID 9 FLAGS ())\r\n"
                      "* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n* 3 FETCH (UID 12 FLAGS ())\r\n"
                      "* 1 FETCH (UID 2 FLAGS (\\Deleted))\r\n* 2 FETCH (UID 9 FLAGS (\\Answered))\r\n")
        << QList<uint>{2, 4, 9, 12} << QList<int>{ImapFlag::Deleted, ImapFlag::Seen, ImapFlag::Answered, 0};
    // FETCH and item names match regardless of case.
    QTest::newRow("lower-case items")
        << QByteArray("* 1 fetch (uid 7 flags (\\Recent))\r\n") << QList<uint>{7} << QList<int>{ImapFlag::Recent};
    // Untagged responses other than FETCH are ignored, and a FETCH without a UID is dropped.
    QTest::newRow("untagged noise ignored")
        << QByteArray("* 5 EXISTS\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 2 FETCH (UID 8 FLAGS ())\r\n")
        << QList<uint>{8} << QList<int>{0};
    QTest::newRow("other items between")
        << QByteArray("* 1 FETCH (UID 4 RFC822.SIZE 120 FLAGS (\\Seen))\r\n") << QList<uint>{4}
        << QList<int>{ImapFlag::Seen};
    // A nested list inside FLAGS is skipped whole, and the flags after it still count.
    QTest::newRow("a list nested in the flags")
        << QByteArray("* 1 FETCH (UID 4 FLAGS (\\Seen (x) \\Deleted))\r\n") << QList<uint>{4}
        << QList<int>{ImapFlag::Seen | ImapFlag::Deleted};
    QTest::newRow("spaces before the closing parenthesis and the line end")
        << QByteArray("* 1 FETCH (FLAGS (\\Seen) UID 4 ) \r\n") << QList<uint>{4} << QList<int>{ImapFlag::Seen};
    // When UID appears twice in one response, the later value is used.
    QTest::newRow("UID twice: the later one")
        << QByteArray("* 1 FETCH (UID 4 UID 5 FLAGS ())\r\n") << QList<uint>{5} << QList<int>{0};
    // 4294967296 does not fit in 32 bits, so that response is dropped rather than wrapped to 0;
    // 4294967295 is the largest UID that is kept.
    QTest::newRow("UID beyond 32 bits dropped")
        << QByteArray("* 1 FETCH (UID 4294967296 FLAGS ())\r\n* 2 FETCH (UID 4294967295 FLAGS ())\r\n")
        << QList<uint>{4294967295u} << QList<int>{0};
}

void ImapDecodingTest::flagsAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<uint>, uids);
    QFETCH(QList<int>, flags);
    // Walking the map with const iterators collects keys and values in its own iteration order,
    // which the expected lists fix.
    const QMap2 map = Imap::parseFlagsAnswer(answer);
    QList<uint> keys;
    QList<int> values;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        keys << it.key();
        values << it.value();
    }
    QCOMPARE(keys, uids);
    QCOMPARE(values, flags);
}

void ImapDecodingTest::recordsDecodedOnThreads_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<uint>("repeatedUid");
    // Batches hold 256 records; fewer are decoded without threads.
    QTest::newRow("one short of a batch") << 255 << 0u;
    QTest::newRow("one batch") << 256 << 0u;
    QTest::newRow("several batches and a part of one") << 1000 << 0u;
    // UID 70 from the first batch is added again after every other record, so the last-wins rule
    // must hold across batches.
    QTest::newRow("a uid of the first batch again in the last") << 1000 << 7u;
}

// Whatever threads decode them on, the records come back under their UIDs, rewritten, and a
// UID the answer repeats holds its last record.
void ImapDecodingTest::recordsDecodedOnThreads()
{
    QFETCH(int, count);
    QFETCH(uint, repeatedUid);

    // The decoder applies this function to every record; appending "!" to the subject shows that
    // it ran on each one.
    HeaderDecoder decoder([](MailHeaders record) {
        record.insert(QStringLiteral("subject"), record.value(QStringLiteral("subject")).toString() + QStringLiteral("!"));
        return record;
    });
    // block(-1) gives the repeated record a subject and recipient that no other n produces.
    const auto block = [](int n) { return "Subject: Fax " + QByteArray::number(n) + "\r\nTo: <0" + QByteArray::number(n) + ">\r\n\r\n"; };
    for (int n = 1; n <= count; ++n) {
        const QByteArray fields = block(n);
        // UIDs are 10, 20, 30 and so on; odd n are marked Seen and even n get no flags.
        decoder.add(uint(n) * 10, n % 2 ? ImapFlag::Seen : 0, fields.constData(), fields.size());
    }
    if (repeatedUid) {
        const QByteArray fields = block(-1);
        decoder.add(repeatedUid * 10, ImapFlag::Deleted, fields.constData(), fields.size());
    }
    // take hands over everything decoded so far, and the final check shows that it leaves the
    // decoder empty.
    const QMap<uint, MailHeaders> records = decoder.take();

    // The repeated UID replaces its record rather than adding one, so the count stays the same.
    QCOMPARE(records.size(), count);
    int n = 0;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        ++n;
        // Keys rising in steps of 10 show the results ordered by UID, whichever thread decoded
        // them.
        QCOMPARE(it.key(), uint(n) * 10);
        const bool repeated = uint(n) == repeatedUid;
        QCOMPARE(it.value().value(QStringLiteral("subject")).toString(),
                 QStringLiteral("Fax %1!").arg(repeated ? -1 : n));
        QCOMPARE(it.value().value(QStringLiteral("to")).toString(), QStringLiteral("<0%1>").arg(repeated ? -1 : n));
        QCOMPARE(it.value().value(QStringLiteral("flags")).toInt(),
                 repeated ? int(ImapFlag::Deleted) : n % 2 ? int(ImapFlag::Seen) : 0);
    }
    QVERIFY(decoder.take().isEmpty());
}

void ImapDecodingTest::headersAnswerReadsItemsInAnyOrder()
{
    const QByteArray header = "Subject: Fax\r\n\r\n";
    // {16} is the header's size: "Subject: Fax" is 12 bytes plus two CRLFs. The third response has
    // no UID and no literal, so it yields no record.
    const QByteArray answer =
        "* 1 FETCH (FLAGS (\\Seen) UID 11 RFC822.SIZE 9 BODY[HEADER.FIELDS (SUBJECT)] {16}\r\n" + header + ")\r\n"
        "* 2 FETCH (BODY[HEADER.FIELDS (SUBJECT)] {16}\r\n" + header + " UID 12 FLAGS ())\r\n"
        "* 3 FETCH (FLAGS (\\Seen))\r\n"
        "5 OK Fetch completed.\r\n";
    const QMap<uint, MailHeaders> records = Imap::parseHeadersAnswer(answer);
    // Items are read whether the literal comes before or after UID and FLAGS.
    QCOMPARE(records.keys(), (QList<uint>{11, 12}));
    QCOMPARE(records.value(11).value("flags").toInt(), int(ImapFlag::Seen));
    QCOMPARE(records.value(12).value("subject").toString(), QString("Fax"));
}

void ImapDecodingTest::headersAnswerKeepsLiteralBytes()
{
    // A header line that looks like a closing parenthesis or a status line is data.
    const QByteArray header = "Subject: a\r\n)\r\n5 OK Fetch completed.\r\nTo: b\r\n\r\n";
    // Both responses have empty flag lists; the first literal's length covers its ")" and
    // status-like lines, so they cannot end the response early.
    const QByteArray answer = fetchResponse(1, 3, "", header) + fetchResponse(2, 4, "", "To: c\r\n\r\n")
        + "5 OK Fetch completed.\r\n";
    const QMap<uint, MailHeaders> records = Imap::parseHeadersAnswer(answer);
    QCOMPARE(records.keys(), (QList<uint>{3, 4}));
    QCOMPARE(records.value(3).value("to").toString(), QString("b"));
    // The expected subject shows lines without a field name appended to the field before them,
    // with the CRLF removed.
    QCOMPARE(records.value(3).value("subject").toString(), QString("a)5 OK Fetch completed."));
    QCOMPARE(records.value(4).value("to").toString(), QString("c"));
}

void ImapDecodingTest::sectionAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("section");
    // {8} covers "ab\r\ncd\r\n", 2+2+2+2 bytes, and the section's final CRLF is cut to give
    // "ab\r\ncd".
    QTest::newRow("literal, final CR LF cut")
        << QByteArray("* 1 FETCH (UID 5 BODY[TEXT] {8}\r\nab\r\ncd\r\n)\r\n9 OK FETCH completed\r\n")
        << QByteArray("ab\r\ncd");
    // {9} covers "To: a" plus two CRLFs; one CRLF is cut, and the FLAGS after the literal do not
    // disturb the result.
    QTest::newRow("flags after the literal")
        << QByteArray("* 1 FETCH (UID 5 BODY[HEADER] {9}\r\nTo: a\r\n\r\n FLAGS (\\Seen))\r\n9 OK\r\n")
        << QByteArray("To: a\r\n");
    // A quoted string is returned with its escapes removed.
    QTest::newRow("quoted string") << QByteArray("* 1 FETCH (BODY[TEXT] \"a\\\"b\")\r\n") << QByteArray("a\"b");
    QTest::newRow("NIL") << QByteArray("* 1 FETCH (UID 5 BODY[TEXT] NIL)\r\n") << QByteArray();
    QTest::newRow("no FETCH response") << QByteArray("9 OK FETCH completed\r\n") << QByteArray();
    // A literal count that runs past the data gives an empty result rather than a partial one.
    QTest::newRow("literal longer than the answer")
        << QByteArray("* 1 FETCH (UID 5 BODY[TEXT] {99}\r\nab)\r\n") << QByteArray();
}

void ImapDecodingTest::sectionAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, section);
    QCOMPARE(Imap::parseSectionAnswer(answer), section);
}

void ImapDecodingTest::parseHeaders_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QVariantHash>("fields");
    QTest::newRow("names keep their case")
        << "X-Mailtype: Fax\r\nContent-Type: text/plain" << QVariantHash{{"X-Mailtype", "Fax"}, {"Content-Type", "text/plain"}};
    QTest::newRow("continuation lines ignored")
        << "Subject: a\r\n\tb\r\nTo: c" << QVariantHash{{"Subject", "a"}, {"To", "c"}};
    QTest::newRow("one blank after the colon, more kept")
        << "To:  a\r\nCc:b" << QVariantHash{{"To", " a"}};
    QTest::newRow("name of one character or ending in a hyphen")
        << "A: x\r\nAb-: y\r\nAb: z" << QVariantHash{{"Ab", "z"}};
    QTest::newRow("later field wins, empty lines skipped")
        << "To: a\r\n\r\nTo: b\r\n" << QVariantHash{{"To", "b"}};
    QTest::newRow("empty value") << "To: " << QVariantHash{{"To", ""}};
}

void ImapDecodingTest::parseHeaders()
{
    QFETCH(QString, block);
    QFETCH(QVariantHash, fields);
    QCOMPARE(Imap::parseHeaders(block), fields);
}

void ImapDecodingTest::parseMessage_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("bodies");
    QTest::addColumn<bool>("hasParts");
    const QString part1 = "Content-Description: FAX document\r\n\r\nJVBERi0x\r\n";
    const QString part2 = "Content-Description: FAX AR document\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD";
    const QStringList bothDescriptions{"FAX document", "FAX AR document"};
    const QStringList bothBodies{"JVBERi0x\r\n", "QUJD"};
    // The CRLF before each delimiter belongs to the delimiter, which is why part one's own
    // trailing CRLF stays in its body ("JVBERi0x\r\n").
    auto body = [&](const QString &b) {
        return "preamble\r\n--" + b + "\r\n" + part1 + "\r\n--" + b + "\r\n" + part2 + "\r\n--" + b + "--\r\nepilogue";
    };
    QTest::newRow("two parts")
        << "Content-Type: multipart/mixed; boundary=\"b1\"" << body("b1")
        << bothDescriptions << bothBodies << true;
    QTest::newRow("boundary with plus and question mark")
        << "Content-Type: multipart/mixed; boundary=\"=_a+b?c.*\"" << body("=_a+b?c.*")
        << bothDescriptions << bothBodies << true;
    QTest::newRow("parameter name in any case, the boundary exactly")
        << "Content-Type: multipart/mixed; BOUNDARY=\"AbC\"" << body("AbC")
        << bothDescriptions << bothBodies << true;
    QTest::newRow("boundary in another case is no delimiter")
        << "Content-Type: multipart/mixed; boundary=\"AbC\"" << body("aBc") << QStringList() << QStringList() << true;
    // With no matching delimiter, "parts" is still present but empty, because the message is
    // multipart.
    QTest::newRow("regex-looking boundary is not a pattern")
        << "Content-Type: multipart/mixed; boundary=\"a.c\"" << body("abc") << QStringList() << QStringList() << true;
    QTest::newRow("boundary not quoted")
        << "Content-Type: multipart/mixed; boundary=b1" << body("b1")
        << bothDescriptions << bothBodies << true;
    QTest::newRow("boundary on a folded line")
        << "Subject: x\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"b1\"\r\nX-Mailtype: Fax" << body("b1")
        << bothDescriptions << bothBodies << true;
    QTest::newRow("field name in lower case, more parameters after the boundary")
        << "content-type: multipart/mixed; boundary=\"b1\"; charset=us-ascii" << body("b1")
        << bothDescriptions << bothBodies << true;
    QTest::newRow("boundary-like text inside another parameter is no boundary")
        << "Content-Type: multipart/mixed; x=\"; boundary=b2\"; boundary=b1" << body("b1")
        << bothDescriptions << bothBodies << true;
    // Without a Content-Type, the "parts" key is absent altogether.
    QTest::newRow("no Content-Type") << "Subject: x" << body("b1") << QStringList() << QStringList() << false;
    const QString b1 = "Content-Type: multipart/mixed; boundary=\"b1\"";
    QTest::newRow("delimiter inside a line is text")
        << b1 << "--b1\r\nContent-Description: FAX document\r\n\r\nsee --b1 here\r\nx --b1\r\n--b1--"
        << QStringList{"FAX document"} << QStringList{"see --b1 here\r\nx --b1"} << true;
    QTest::newRow("a longer boundary that starts with this one is text")
        << b1 << "--b1\r\nContent-Description: FAX document\r\n\r\n--b1x\r\n--b1-2--\r\n--b1--"
        << QStringList{"FAX document"} << QStringList{"--b1x\r\n--b1-2--"} << true;
    QTest::newRow("blanks and tabs after a delimiter")
        << b1 << "--b1 \t\r\n" + part1 + "\r\n--b1\t\r\n" + part2 + "\r\n--b1--  \r\n"
        << bothDescriptions << bothBodies << true;
    QTest::newRow("nothing after the close delimiter is a part")
        << b1 << "--b1\r\n" + part1 + "\r\n--b1--\r\n" + part2 + "\r\n--b1\r\n" + part2 + "\r\n--b1--"
        << QStringList{"FAX document"} << QStringList{"JVBERi0x\r\n"} << true;
    QTest::newRow("extended boundary parameter")
        << "Content-Type: multipart/mixed; boundary*=us-ascii'en'b%2B1" << body("b+1")
        << bothDescriptions << bothBodies << true;
    QTest::newRow("boundary in continuations, one extended")
        << "Content-Type: multipart/mixed; boundary*1=\"_x\"; boundary*0*=''%3D" << body("=_x")
        << bothDescriptions << bothBodies << true;
    QTest::newRow("part without blank line has an empty body")
        << "Content-Type: multipart/mixed; boundary=\"b\"" << "--b\r\nContent-Description: FAX document\r\n--b--"
        << QStringList{"FAX document"} << QStringList{""} << true;
}

void ImapDecodingTest::parseMessage()
{
    QFETCH(QString, header);
    QFETCH(QString, body);
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, bodies);
    QFETCH(bool, hasParts);
    // Each part is a hash holding its header fields by their original names, plus its content
    // under "body".
    const QHash<QString, QVariant> message = Imap::parseMessage(header, body);
    QCOMPARE(message.contains("parts"), hasParts);
    const QVariantList parts = message.value("parts").toList();
    QStringList gotDescriptions;
    QStringList gotBodies;
    for (const QVariant &part : parts) {
        gotDescriptions << part.toHash().value("Content-Description").toString();
        gotBodies << part.toHash().value("body").toString();
    }
    QCOMPARE(gotDescriptions, descriptions);
    QCOMPARE(gotBodies, bodies);
}

void ImapDecodingTest::framerFindsStatusOnlyAtLineStarts_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("end");
    using S = ImapResponse::Status;
    // 24 is the length of the status line with its CRLF, so "rest" after it is left unread.
    QTest::newRow("provider wording") << QByteArray("12 OK FETCH completed.\r\nrest") << int(S::Ok) << 24;
    // 57 is the whole answer: 12 bytes of untagged EXISTS plus 45 bytes of the tagged line.
    QTest::newRow("standard wording") << QByteArray("* 1 EXISTS\r\n12 OK Fetch completed (0.001 + 0.000 secs).\r\n")
                                      << int(S::Ok) << 57;
    // Status words match in any case; 18 is the length of the line with its CRLF.
    QTest::newRow("lower case no") << QByteArray("12 no such thing\r\n") << int(S::No) << 18;
    QTest::newRow("bad") << QByteArray("12 BAD\r\n") << int(S::Bad) << 8;
    // The tag must match as a whole word, so neither "112" nor "2" counts for tag "12".
    QTest::newRow("other tag") << QByteArray("112 OK\r\n2 OK\r\n") << int(S::None) << 0;
    // The status word has to end at a blank or the line end, so "OKAY" is not OK.
    QTest::newRow("OKAY is no status") << QByteArray("12 OKAY\r\n") << int(S::None) << 0;
    // {9} covers "12 OK" and two CRLFs, which lie inside the literal and are skipped.
    QTest::newRow("status inside a literal") << QByteArray("* 1 FETCH (BODY[] {9}\r\n12 OK\r\n\r\n)\r\n") << int(S::None) << 0;
    // Without the line's CRLF, no status is reported yet.
    QTest::newRow("line not yet ended") << QByteArray("12 OK FETCH completed.") << int(S::None) << 0;
}

void ImapDecodingTest::framerFindsStatusOnlyAtLineStarts()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(int, end);
    // Fed byte by byte, as the worst chunking would bring it.
    ImapResponse::Framer framer("12");
    QByteArray data;
    int begin = 0;
    int stop = 0;
    for (char c : answer) {
        data.append(c);
        // next is called after every byte until it returns false, so each chunk is drained before
        // the next byte arrives; begin and stop are out parameters this test does not check.
        while (framer.next(data, &begin, &stop)) {
        }
    }
    QCOMPARE(int(framer.status()), status);
    // The end position is checked only when the framer reports finished, which leaves the None
    // rows' end of 0 unused.
    if (framer.finished())
        QCOMPARE(framer.position(), end);
}

// The test runs with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(ImapDecodingTest)
#include "imap_decoding.moc"
