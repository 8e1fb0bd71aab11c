// The text side of the IMAP client on plain bytes: flag lists, encoded words, header blocks,
// MIME parts, the Date rule and the FETCH answers of the flags and header fetches.
#include "Imap.h"
#include "ImapFlag.h"
#include "ImapResponse.h"

#include <QtTest>

#include <ctime>

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// One header-fetch response as a standard server writes it: UID, size, flags, literal.
QByteArray fetchResponse(int seq, uint uid, const QByteArray &flags, const QByteArray &header)
{
    return "* " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) + " RFC822.SIZE 1234 FLAGS ("
        + flags + ") BODY[HEADER.FIELDS (FROM TO SUBJECT DATE)] {" + QByteArray::number(header.size()) + "}\r\n"
        + header + ")\r\n";
}

MailHeaders onlyRecord(const QByteArray &header, const QByteArray &flags = "\\Seen")
{
    const QMap<uint, MailHeaders> records =
        Imap::parseHeadersAnswer(fetchResponse(1, 42, flags, header) + "7 OK Fetch completed.\r\n");
    if (records.size() != 1 || !records.contains(42))
        return {};
    return records.value(42);
}

}

class ImapDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void flagLists_data();
    void flagLists();
    void decodeHeader_data();
    void decodeHeader();
    void dates_data();
    void dates();
    void datesWithoutMatchAreNow_data();
    void datesWithoutMatchAreNow();
    void dateInLocalGapStaysExact();
    void headerRecordFields_data();
    void headerRecordFields();
    void headerRecordKeepsFoldedLines();
    void flagsAnswer_data();
    void flagsAnswer();
    void headersAnswerReadsItemsInAnyOrder();
    void headersAnswerKeepsLiteralBytes();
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
    QTest::newRow("seen deleted and a flag not kept") << "\\Seen \\Deleted \\Flagged" << 10;
    QTest::newRow("answered and recent") << "\\Answered \\Recent" << 5;
    QTest::newRow("lower case is another name") << "\\seen" << 0;
    QTest::newRow("empty list") << "" << 0;
    QTest::newRow("double blank keeps both") << "\\Seen  \\Deleted" << 10;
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
    QTest::newRow("two Q words, blank between dropped, underscore a blank")
        << "=?ISO-8859-1?Q?Fax_de_?= =?ISO-8859-1?Q?Ren=E9?=" << QString::fromUtf8("Fax de René");
    QTest::newRow("B word through UTF-8") << "=?UTF-8?B?w4l0w6kgw6AgUGFyaXM=?=" << QString::fromUtf8("Été à Paris");
    QTest::newRow("unknown charset leaves Latin-1 bytes")
        << "=?x-no-such-charset?B?w6k=?=" << QString::fromLatin1("\xC3\xA9");
    QTest::newRow("lower-case q and charset") << "=?utf-8?q?caf=C3=A9?=" << QString::fromUtf8("café");
    QTest::newRow("escaped quotes") << "\\\"Dupont\\\"" << "\"Dupont\"";
    QTest::newRow("encoded equals sign") << "=?ISO-8859-1?Q?a=3Db?=" << "a=b";
    QTest::newRow("non-hex sequence decodes to nothing") << "=?ISO-8859-1?Q?a=zzb?=" << "ab";
    QTest::newRow("last charset applies to the plain part")
        << QString::fromLatin1("\xC3\xA9 =?UTF-8?Q?x?=") << QString::fromUtf8("é x");
    QTest::newRow("text around a B word") << "Re: =?UTF-8?B?w6k=?= !" << QString::fromUtf8("Re: é !");
    QTest::newRow("no closing marker stays") << "=?UTF-8?B?w6k=" << "=?UTF-8?B?w6k=";
}

void ImapDecodingTest::decodeHeader()
{
    QFETCH(QString, value);
    QFETCH(QString, decoded);
    QCOMPARE(Imap::decodeHeader(value), decoded);
}

void ImapDecodingTest::dates_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime base = utc(2011, 11, 15, 14, 5, 33);
    QTest::newRow("weekday and +0100") << "Tue, 15 Nov 2011 14:05:33 +0100" << base.addSecs(-3600);
    QTest::newRow("-0330 is 3h30 later in UTC") << "Tue, 15 Nov 2011 14:05:33 -0330" << base.addSecs(3 * 3600 + 1800);
    QTest::newRow("+1230") << "15 Nov 2011 14:05:33 +1230" << base.addSecs(-(12 * 3600 + 1800));
    QTest::newRow("zone CEST in parentheses") << "Tue, 15 Nov 2011 14:05:33 (CEST)" << base.addSecs(-7200);
    QTest::newRow("zone MEST") << "15 Nov 2011 14:05:33 MEST" << base.addSecs(-7200);
    QTest::newRow("zone PST") << "15 Nov 2011 14:05:33 PST" << base.addSecs(8 * 3600);
    QTest::newRow("zone EST counts as UTC") << "15 Nov 2011 14:05:33 EST" << base;
    QTest::newRow("zone GMT") << "15 Nov 2011 14:05:33 GMT" << base;
    QTest::newRow("offset wins over zone") << "Tue, 15 Nov 2011 14:05:33 +0100 (CET)" << base.addSecs(-3600);
    QTest::newRow("day with leading zero") << "Sat, 05 Nov 2011 14:05:33 +0000" << utc(2011, 11, 5, 14, 5, 33);
    QTest::newRow("blanks after weekday") << "Tue,   15 Nov 2011 14:05:33 +0000" << base;
    QTest::newRow("offset crosses midnight") << "15 Nov 2011 00:30:00 +0100" << utc(2011, 11, 14, 23, 30, 0);
    QTest::newRow("unknown month is invalid") << "15 Foo 2011 14:05:33 +0000" << QDateTime();
    QTest::newRow("impossible day is invalid") << "31 Feb 2011 14:05:33 +0000" << QDateTime();
    QTest::newRow("hour 24 is invalid") << "15 Nov 2011 24:05:33 +0000" << QDateTime();
}

void ImapDecodingTest::dates()
{
    QFETCH(QString, value);
    QFETCH(QDateTime, expected);
    const MailHeaders record = onlyRecord("Date: " + value.toLatin1() + "\r\n\r\n");
    const QDateTime date = record.value("date").toDateTime();
    QCOMPARE(date.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(date.toUTC(), expected);
        QCOMPARE(date.timeSpec(), Qt::LocalTime);
    }
}

void ImapDecodingTest::datesWithoutMatchAreNow_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("offset +0545 does not match") << QByteArray("Date: Tue, 15 Nov 2011 14:05:33 +0545\r\n");
    QTest::newRow("no seconds") << QByteArray("Date: Tue, 15 Nov 2011 14:05\r\n");
    QTest::newRow("zone of five letters") << QByteArray("Date: 15 Nov 2011 14:05:33 ABCDE\r\n");
    QTest::newRow("lower-case month") << QByteArray("Date: 15 nov 2011 14:05:33 +0000\r\n");
    QTest::newRow("no Date field") << QByteArray("Subject: x\r\n");
}

void ImapDecodingTest::datesWithoutMatchAreNow()
{
    QFETCH(QByteArray, header);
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
        QByteArray saved = qgetenv("TZ");
        ZoneScope()
        {
            qputenv("TZ", "Europe/Paris");
            tzset();
        }
        ~ZoneScope()
        {
            qputenv("TZ", saved);
            tzset();
        }
    } paris;
    const QDateTime date = onlyRecord("Date: Sun, 27 Mar 2011 02:30:00 +0000\r\n\r\n").value("date").toDateTime();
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
    QTest::newRow("bare address stays, encoded words too")
        << QByteArray("From: =?UTF-8?B?w6k=?=@example.org\r\n") << "from" << QVariant("=?UTF-8?B?w6k=?=@example.org");
    QTest::newRow("subject decoded then simplified")
        << QByteArray("Subject:   =?ISO-8859-1?Q?Fax__re=E7u?=  \r\n") << "subject" << QVariant(QString::fromUtf8("Fax reçu"));
    QTest::newRow("no subject gives empty text") << QByteArray("To: 0123\r\n") << "subject" << QVariant(QString(""));
    QTest::newRow("field names lower case, value trimmed")
        << QByteArray("X-Brenk-Fax-Pages:  3 \r\n") << "x-brenk-fax-pages" << QVariant("3");
    QTest::newRow("later field replaces earlier")
        << QByteArray("To: a\r\nTO: b\r\n") << "to" << QVariant("b");
    QTest::newRow("escaped parentheses lose the backslash")
        << QByteArray("X-Brenk-Fax-Target-Attn: M. \\(Dupont\\)\r\n") << "x-brenk-fax-target-attn" << QVariant("M. (Dupont)");
    QTest::newRow("flags") << QByteArray("To: a\r\n") << "flags" << QVariant(int(ImapFlag::Seen));
}

void ImapDecodingTest::headerRecordFields()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    const MailHeaders record = onlyRecord(header + "\r\n");
    QVERIFY2(record.contains(key), qPrintable(QStringList(record.keys()).join(',')));
    QCOMPARE(record.value(key), value);
}

void ImapDecodingTest::headerRecordKeepsFoldedLines()
{
    const MailHeaders record = onlyRecord("Subject: Fax\r\n\tsuite\r\nX-Brenk-Fax-Status: a\r\n b\r\n\r\n");
    // The subject is simplified, the other fields keep the continuation as received.
    QCOMPARE(record.value("subject").toString(), QString("Fax suite"));
    QCOMPARE(record.value("x-brenk-fax-status").toString(), QString("a b"));
    const MailHeaders tab = onlyRecord("X-Brenk-Fax-Error: a\r\n\tb\r\n\r\n");
    QCOMPARE(tab.value("x-brenk-fax-error").toString(), QString("a\tb"));
}

void ImapDecodingTest::flagsAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<uint>>("uids");
    QTest::addColumn<QList<int>>("flags");
    QTest::newRow("empty folder") << QByteArray("3 OK Fetch completed.\r\n") << QList<uint>() << QList<int>();
    QTest::newRow("two messages")
        << QByteArray("* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n* 2 FETCH (UID 9 FLAGS ())\r\n3 OK done\r\n")
        << QList<uint>{4, 9} << QList<int>{ImapFlag::Seen, 0};
    QTest::newRow("flags before UID")
        << QByteArray("* 1 FETCH (FLAGS (\\Deleted \\Seen) UID 4)\r\n3 OK\r\n") << QList<uint>{4}
        << QList<int>{ImapFlag::Deleted | ImapFlag::Seen};
    QTest::newRow("later response of a UID wins")
        << QByteArray("* 1 FETCH (UID 4 FLAGS ())\r\n* 1 FETCH (UID 4 FLAGS (\\Answered))\r\n")
        << QList<uint>{4} << QList<int>{ImapFlag::Answered};
    QTest::newRow("lower-case items")
        << QByteArray("* 1 fetch (uid 7 flags (\\Recent))\r\n") << QList<uint>{7} << QList<int>{ImapFlag::Recent};
    QTest::newRow("untagged noise ignored")
        << QByteArray("* 5 EXISTS\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 2 FETCH (UID 8 FLAGS ())\r\n")
        << QList<uint>{8} << QList<int>{0};
    QTest::newRow("UID beyond 32 bits dropped")
        << QByteArray("* 1 FETCH (UID 4294967296 FLAGS ())\r\n* 2 FETCH (UID 4294967295 FLAGS ())\r\n")
        << QList<uint>{4294967295u} << QList<int>{0};
}

void ImapDecodingTest::flagsAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(QList<uint>, uids);
    QFETCH(QList<int>, flags);
    const QMap<uint, int> map = Imap::parseFlagsAnswer(answer);
    QCOMPARE(map.keys(), uids);
    QCOMPARE(map.values(), flags);
}

void ImapDecodingTest::headersAnswerReadsItemsInAnyOrder()
{
    const QByteArray header = "Subject: Fax\r\n\r\n";
    const QByteArray answer =
        "* 1 FETCH (FLAGS (\\Seen) UID 11 RFC822.SIZE 9 BODY[HEADER.FIELDS (SUBJECT)] {16}\r\n" + header + ")\r\n"
        "* 2 FETCH (BODY[HEADER.FIELDS (SUBJECT)] {16}\r\n" + header + " UID 12 FLAGS ())\r\n"
        "* 3 FETCH (FLAGS (\\Seen))\r\n"
        "5 OK Fetch completed.\r\n";
    const QMap<uint, MailHeaders> records = Imap::parseHeadersAnswer(answer);
    QCOMPARE(records.keys(), (QList<uint>{11, 12}));
    QCOMPARE(records.value(11).value("flags").toInt(), int(ImapFlag::Seen));
    QCOMPARE(records.value(12).value("subject").toString(), QString("Fax"));
}

void ImapDecodingTest::headersAnswerKeepsLiteralBytes()
{
    // A header line that looks like a closing parenthesis or a status line is data.
    const QByteArray header = "Subject: a\r\n)\r\n5 OK Fetch completed.\r\nTo: b\r\n\r\n";
    const QByteArray answer = fetchResponse(1, 3, "", header) + fetchResponse(2, 4, "", "To: c\r\n\r\n")
        + "5 OK Fetch completed.\r\n";
    const QMap<uint, MailHeaders> records = Imap::parseHeadersAnswer(answer);
    QCOMPARE(records.keys(), (QList<uint>{3, 4}));
    QCOMPARE(records.value(3).value("to").toString(), QString("b"));
    QCOMPARE(records.value(3).value("subject").toString(), QString("a)5 OK Fetch completed."));
    QCOMPARE(records.value(4).value("to").toString(), QString("c"));
}

void ImapDecodingTest::sectionAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("section");
    QTest::newRow("literal, final CR LF cut")
        << QByteArray("* 1 FETCH (UID 5 BODY[TEXT] {8}\r\nab\r\ncd\r\n)\r\n9 OK FETCH completed\r\n")
        << QByteArray("ab\r\ncd");
    QTest::newRow("flags after the literal")
        << QByteArray("* 1 FETCH (UID 5 BODY[HEADER] {9}\r\nTo: a\r\n\r\n FLAGS (\\Seen))\r\n9 OK\r\n")
        << QByteArray("To: a\r\n");
    QTest::newRow("quoted string") << QByteArray("* 1 FETCH (BODY[TEXT] \"a\\\"b\")\r\n") << QByteArray("a\"b");
    QTest::newRow("NIL") << QByteArray("* 1 FETCH (UID 5 BODY[TEXT] NIL)\r\n") << QByteArray();
    QTest::newRow("no FETCH response") << QByteArray("9 OK FETCH completed\r\n") << QByteArray();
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
    auto body = [&](const QString &b) {
        return "preamble\r\n--" + b + "\r\n" + part1 + "\r\n--" + b + "\r\n" + part2 + "\r\n--" + b + "--\r\nepilogue";
    };
    QTest::newRow("two parts")
        << "Content-Type: multipart/mixed; boundary=\"b1\"" << body("b1")
        << QStringList{"FAX document", "FAX AR document"} << QStringList{"JVBERi0x\r\n", "QUJD"} << true;
    QTest::newRow("boundary with plus and question mark")
        << "Content-Type: multipart/mixed; boundary=\"=_a+b?c.*\"" << body("=_a+b?c.*")
        << QStringList{"FAX document", "FAX AR document"} << QStringList{"JVBERi0x\r\n", "QUJD"} << true;
    QTest::newRow("boundary compared in any case")
        << "Content-Type: multipart/mixed; BOUNDARY=\"AbC\"" << body("aBc")
        << QStringList{"FAX document", "FAX AR document"} << QStringList{"JVBERi0x\r\n", "QUJD"} << true;
    QTest::newRow("regex-looking boundary is not a pattern")
        << "Content-Type: multipart/mixed; boundary=\"a.c\"" << body("abc") << QStringList() << QStringList() << true;
    QTest::newRow("boundary not quoted: no parts")
        << "Content-Type: multipart/mixed; boundary=b1" << body("b1") << QStringList() << QStringList() << false;
    QTest::newRow("no Content-Type") << "Subject: x" << body("b1") << QStringList() << QStringList() << false;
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
    QTest::newRow("provider wording") << QByteArray("12 OK FETCH completed.\r\nrest") << int(S::Ok) << 24;
    QTest::newRow("standard wording") << QByteArray("* 1 EXISTS\r\n12 OK Fetch completed (0.001 + 0.000 secs).\r\n")
                                      << int(S::Ok) << 57;
    QTest::newRow("lower case no") << QByteArray("12 no such thing\r\n") << int(S::No) << 18;
    QTest::newRow("bad") << QByteArray("12 BAD\r\n") << int(S::Bad) << 8;
    QTest::newRow("other tag") << QByteArray("112 OK\r\n2 OK\r\n") << int(S::None) << 0;
    QTest::newRow("OKAY is no status") << QByteArray("12 OKAY\r\n") << int(S::None) << 0;
    QTest::newRow("status inside a literal") << QByteArray("* 1 FETCH (BODY[] {9}\r\n12 OK\r\n\r\n)\r\n") << int(S::None) << 0;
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
        while (framer.next(data, &begin, &stop)) {
        }
    }
    QCOMPARE(int(framer.status()), status);
    if (framer.finished())
        QCOMPARE(framer.position(), end);
}

QTEST_GUILESS_MAIN(ImapDecodingTest)
#include "imap_decoding.moc"
