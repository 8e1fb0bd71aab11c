/*
 * Checks, as data-driven Qt tests, the pure rules behind the folder views and the document files.
 * These are HeaderRewriter::rewrite for each folder, and FaxDocument's fax test, part choice, file
 * naming and Base64 decoding. Each test slot has a matching _data slot that adds named, typed
 * columns and rows, and QtTest runs the slot once per row, fetching the columns by name. The rows
 * pin exact behaviour at the edges: letter case, trailing blanks, missing or empty fields, unusual
 * characters and the largest UID. No state is shared between the slots.
 */
#include "FaxDocument.h"
#include "HeaderRewriter.h"
#include "MailboxId.h"

#include <QtTest>

namespace {

// Builds an RFC 2047 encoded word (UTF-8, B encoding), so the rows carry text that the rewriter
// has to decode rather than pass through.
QByteArray encodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

}

// The rewriting of fetched records for the folder views, and the pure rules of document
// extraction: which mails are faxes, which parts hold which document, the Base64 bodies.
class DocumentsHeaders : public QObject
{
    Q_OBJECT

private slots:
    // The columns are the folder id as an unsigned number, the record as fetched, and the whole
    // record expected after rewriting. MailHeaders must be registered as a metatype for QTest to
    // hold it in a column.
    void rewritingPerFolder_data()
    {
        QTest::addColumn<uint>("idMbox");
        QTest::addColumn<MailHeaders>("fetched");
        QTest::addColumn<MailHeaders>("shown");

        // Every received row starts from these fields, which the rewriting leaves unchanged.
        // inbox() sets only the subject, and inboxShown() also replaces from, so each row differs
        // only in what is derived from the subject.
        const MailHeaders inboxBase = {{"from", "Plimsa Fax"}, {"flags", 0}, {"x-brenk-fax-pages", "2"}};
        const auto inbox = [&](const QString &subject) {
            MailHeaders r = inboxBase;
            r.insert("subject", subject);
            return r;
        };
        const auto inboxShown = [&](const QString &from, const QString &subject) {
            MailHeaders r = inboxBase;
            r.insert("from", from);
            r.insert("subject", subject);
            return r;
        };
        // A received subject of the form "number (name)" is split: the digits become from and the
        // bracketed text becomes the subject.
        QTest::newRow("received: number and name")
            << uint(MailboxId::Inbox) << inbox("0145678901 (Cabinet Durand)")
            << inboxShown("0145678901", "Cabinet Durand");
        // A name that only repeats the number carries nothing new, so the subject is left empty.
        QTest::newRow("received: name equal to the number gives an empty subject")
            << uint(MailboxId::Inbox) << inbox("0145678901 (0145678901)") << inboxShown("0145678901", "");
        // Shows the parse order. Text before the digits is ignored, the first digit run before "
        // (" is the number, and the name runs from that bracket to the last ")", so nested
        // brackets stay in the name.
        QTest::newRow("received: text before; first digits before \" (\"; name to the last \")\"")
            << uint(MailboxId::Inbox) << inbox("Fax 12 de 0145 (SARL (Nord) Petit)")
            << inboxShown("0145", "SARL (Nord) Petit");
        // Digits are taken even when they are joined to letters: "Ref123" gives "123".
        QTest::newRow("received: digits inside a word")
            << uint(MailboxId::Inbox) << inbox("Ref123 (Nom)") << inboxShown("123", "Nom");
        QTest::newRow("received: empty name")
            << uint(MailboxId::Inbox) << inbox("0145 ()") << inboxShown("0145", "");
        // In the next three rows the expected record equals the fetched one: a subject that does
        // not end with ")", or has no blank before "(", or is missing, is left alone.
        QTest::newRow("received: subject not ending with \")\" stays")
            << uint(MailboxId::Inbox) << inbox("0145 (Nom) suite") << inbox("0145 (Nom) suite");
        QTest::newRow("received: no blank before \"(\" stays")
            << uint(MailboxId::Inbox) << inbox("0145(Nom)") << inbox("0145(Nom)");
        QTest::newRow("received: no subject stays") << uint(MailboxId::Inbox) << inboxBase << inboxBase;

        // Outgoing records as fetched: the mail's own From, To and Subject, and the fax fields.
        const MailHeaders mailFields = {{"from", "0033123456789@fax.plimsa.net"},
                                        {"to", "Plimsa Fax"},
                                        {"subject", "Fax 4711"},
                                        {"flags", 8},
                                        {"x-brenk-fax-jobid", "4711"},
                                        {"x-brenk-fax-status", QString::fromLatin1(encodedWord("Envoy\u00e9"))},
                                        {"x-brenk-fax-error", "busy"},
                                        {"x-brenk-fax-date-schedule", "2024-03-06 08:00:00"}};
        // outgoing() lays the given fax fields over mailFields. shown() starts from that same
        // record, applies the rewritten values, drops the keys in removed, then drops the four
        // source fields that the rewriting consumes.
        const auto outgoing = [&](const MailHeaders &fax) {
            MailHeaders r = mailFields;
            for (auto it = fax.begin(); it != fax.end(); ++it)
                r.insert(it.key(), it.value());
            return r;
        };
        const auto shown = [&](const MailHeaders &fax, const MailHeaders &rewritten,
                               const QStringList &removed = {}) {
            MailHeaders r = outgoing(fax);
            for (auto it = rewritten.begin(); it != rewritten.end(); ++it)
                r.insert(it.key(), it.value());
            for (const QString &key : removed)
                r.remove(key);
            // The fields the rewriting reads are not kept.
            for (const char *source : {"x-brenk-fax-target", "x-brenk-fax-target-attn", "x-brenk-fax-from",
                                       "x-brenk-fax-jobtag"})
                r.remove(QLatin1String(source));
            return r;
        };

        // Every fax field is set, and both the attention and the job name are encoded words, so
        // this row also checks decoding.
        const MailHeaders full = {
            {"x-brenk-fax-target", "0033198765432"},
            {"x-brenk-fax-target-attn", QString::fromLatin1(encodedWord(QStringLiteral("Mme L\u00e9a Martin")))},
            {"x-brenk-fax-from", "0033123456789"},
            {"x-brenk-fax-jobtag", QString::fromLatin1(encodedWord(QStringLiteral("Devis n\u00b0 17.pdf")))},
            {"x-brenk-fax-pages", "3"},
            {"x-brenk-fax-quality", "normal"}};
        // Expected: to becomes "attention <number>", from becomes the sender number, subject
        // becomes the decoded job name, and "normal" is shown as "standard". The status field is
        // also an encoded word but stays encoded in the expected record, because shown() keeps it
        // from mailFields unchanged.
        QTest::newRow("sent: encoded attention, number in angle brackets, encoded job name")
            << uint(MailboxId::Sent) << outgoing(full)
            << shown(full, {{"to", QStringLiteral("Mme L\u00e9a Martin <0033198765432>")},
                            {"from", "0033123456789"},
                            {"subject", QStringLiteral("Devis n\u00b0 17.pdf")},
                            {"x-brenk-fax-quality", "standard"}});

        // Runs of blanks and tabs inside the text are collapsed to one blank, and blanks at either
        // end are removed.
        MailHeaders spaced = full;
        spaced.insert("x-brenk-fax-target-attn", "  Jean \t  Dupont  ");
        spaced.insert("x-brenk-fax-jobtag", "  Bon   de\tcommande ");
        spaced.insert("x-brenk-fax-quality", "high");
        QTest::newRow("queued: white space of attention and job name simplified, high is premium")
            << uint(MailboxId::InQueue) << outgoing(spaced)
            << shown(spaced, {{"to", "Jean Dupont <0033198765432>"},
                              {"from", "0033123456789"},
                              {"subject", "Bon de commande"},
                              {"x-brenk-fax-quality", "premium"}});

        // With no attention field, to holds the number alone. A page count of "0" is shown as "-".
        MailHeaders noAttention = full;
        noAttention.remove("x-brenk-fax-target-attn");
        noAttention.insert("x-brenk-fax-pages", "0");
        noAttention.insert("x-brenk-fax-quality", "best");
        QTest::newRow("failed: without attention the number alone; pages 0; best is premium")
            << uint(MailboxId::Failed) << outgoing(noAttention)
            << shown(noAttention, {{"to", "0033198765432"},
                                   {"from", "0033123456789"},
                                   {"subject", QStringLiteral("Devis n\u00b0 17.pdf")},
                                   {"x-brenk-fax-pages", "-"},
                                   {"x-brenk-fax-quality", "premium"}});

        // An empty attention behaves like a missing one. The quality names are matched with letter
        // case, so "Normal" counts as unknown and is shown as "-".
        MailHeaders emptyAttention = full;
        emptyAttention.insert("x-brenk-fax-target-attn", "");
        emptyAttention.insert("x-brenk-fax-pages", "");
        emptyAttention.insert("x-brenk-fax-quality", "Normal");
        QTest::newRow("sent: empty attention; empty pages; Normal with a capital is unknown")
            << uint(MailboxId::Sent) << outgoing(emptyAttention)
            << shown(emptyAttention, {{"to", "0033198765432"},
                                      {"from", "0033123456789"},
                                      {"subject", QStringLiteral("Devis n\u00b0 17.pdf")},
                                      {"x-brenk-fax-pages", "-"},
                                      {"x-brenk-fax-quality", "-"}});

        // Only a page count that is not a number is present. The result loses the mail's own to
        // and from, gets an empty subject, and shows "-" for pages and quality.
        const MailHeaders none = {{"x-brenk-fax-pages", "douze"}};
        QTest::newRow("sent: no fax fields: to and from absent, empty subject, pages and quality -")
            << uint(MailboxId::Sent) << outgoing(none)
            << shown(none, {{"subject", ""}, {"x-brenk-fax-pages", "-"}, {"x-brenk-fax-quality", "-"}},
                     {"to", "from"});
    }

    // The whole returned map is compared, so any key that is added, kept by mistake or lost makes
    // the row fail.
    void rewritingPerFolder()
    {
        QFETCH(uint, idMbox);
        QFETCH(MailHeaders, fetched);
        QFETCH(MailHeaders, shown);

        QCOMPARE(HeaderRewriter::rewrite(fetched, idMbox), shown);
    }

    // fax is the result of isFax on a header with one field. document and acknowledgement are the
    // results of holds() for each kind, on a part that has only a Content-Description.
    void faxTestAndPartChoice_data()
    {
        QTest::addColumn<QString>("typeField");
        QTest::addColumn<QString>("typeValue");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("fax");
        QTest::addColumn<bool>("document");
        QTest::addColumn<bool>("acknowledgement");

        // "FAX document" and "FAX master document" both count as documents, and "FAX AR document"
        // counts only as an acknowledgement.
        QTest::newRow("fax document") << "X-Mailtype" << "Fax" << "FAX document" << true << true << false;
        QTest::newRow("fax master document")
            << "X-Mailtype" << "Fax" << "FAX master document" << true << true << false;
        QTest::newRow("fax acknowledgement")
            << "X-Mailtype" << "Fax" << "FAX AR document" << true << false << true;
        // Descriptions are matched exactly, so a different letter case or a trailing blank matches
        // no kind.
        QTest::newRow("description in other letter case")
            << "X-Mailtype" << "Fax" << "FAX Document" << true << false << false;
        QTest::newRow("description with a trailing blank")
            << "X-Mailtype" << "Fax" << "FAX AR document " << true << false << false;
        // The fax test is exact for both the field name and the value. Part choice does not depend
        // on it, which is why document stays true in these rows.
        QTest::newRow("type in lower case") << "X-Mailtype" << "fax" << "FAX document" << false << true << false;
        QTest::newRow("type field named in other letter case")
            << "X-MailType" << "Fax" << "FAX document" << false << true << false;
    }

    void faxTestAndPartChoice()
    {
        QFETCH(QString, typeField);
        QFETCH(QString, typeValue);
        QFETCH(QString, description);
        QFETCH(bool, fax);
        QFETCH(bool, document);
        QFETCH(bool, acknowledgement);

        QCOMPARE(FaxDocument::isFax({{typeField, typeValue}}), fax);
        const QHash<QString, QVariant> part = {{"Content-Description", description}};
        QCOMPARE(FaxDocument::holds(part, FaxDocument::Kind::Document), document);
        QCOMPARE(FaxDocument::holds(part, FaxDocument::Kind::Acknowledgement), acknowledgement);
    }

    void fileNames_data()
    {
        QTest::addColumn<bool>("acknowledgement");
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<QString>("name");
        // The name is a fixed prefix, "R" or "AR" for the kind, the folder and the UID, joined by
        // "_" and followed by ".pdf". The largest 32-bit UID is printed in full.
        QTest::newRow("received fax") << false << "INBOX" << 4294967295u << "Plimsa_R_INBOX_4294967295.pdf";
        QTest::newRow("sent fax of the same UID has a name of its own")
            << false << "INBOX.Sent" << 4294967295u << "Plimsa_R_INBOX.Sent_4294967295.pdf";
        QTest::newRow("acknowledgement") << true << "INBOX.Sent" << 12u << "Plimsa_AR_INBOX.Sent_12.pdf";
        // The folder is percent-encoded: "/" becomes %2F and "_" becomes %5F, so the name stays in
        // its own folder and "_" can only ever be a separator. The "." characters are kept.
        QTest::newRow("slash and underscore cannot reach another path or name")
            << false << "a/../b_c" << 1u << "Plimsa_R_a%2F..%2Fb%5Fc_1.pdf";
        // A non-ASCII folder name is encoded as its UTF-8 bytes: "ç" becomes %C3%A7.
        QTest::newRow("non-ASCII folder as UTF-8 bytes") << false << QString::fromUtf8("Reçus") << 2u
                                                         << "Plimsa_R_Re%C3%A7us_2.pdf";
    }

    void fileNames()
    {
        QFETCH(bool, acknowledgement);
        QFETCH(QString, mailbox);
        QFETCH(uint, uid);
        QFETCH(QString, name);
        const auto kind = acknowledgement ? FaxDocument::Kind::Acknowledgement : FaxDocument::Kind::Document;
        QCOMPARE(FaxDocument::fileName(kind, mailbox, uid), name);
    }

    void base64Bodies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("bytes");

        // binary holds every byte value from 0 to 255 once. Its 256 bytes encode to 4*ceil(256/3)
        // = 344 characters, which split into four lines of 76 and one line of 40, each ended by CR
        // LF.
        QByteArray binary;
        for (int i = 0; i < 256; ++i)
            binary.append(char(i));
        QString lines;
        const QString encoded = QString::fromLatin1(binary.toBase64());
        for (int at = 0; at < encoded.size(); at += 76)
            lines += encoded.mid(at, 76) + QStringLiteral("\r\n");
        QTest::newRow("76-character lines with CR LF") << lines << binary;
        // The padding "=" signs and an empty line after the data must not add bytes or stop the
        // decoding.
        QTest::newRow("closing equals signs and trailing blank line")
            << QStringLiteral("UERGLQ==\r\n\r\n") << QByteArray("PDF-");
        // A blank, "*", a tab and a non-ASCII letter fall outside the Base64 alphabet. They are
        // skipped rather than failing the decode, and the rest decodes as if it were joined.
        QTest::newRow("stray characters outside the alphabet")
            << QStringLiteral(" UE*RG\tLS0x\u00e9") << QByteArray("PDF--1");
        QTest::newRow("empty body") << QString() << QByteArray();
    }

    void base64Bodies()
    {
        QFETCH(QString, body);
        QFETCH(QByteArray, bytes);
        QCOMPARE(FaxDocument::decodeBase64(body), bytes);
    }
};

// Runs every private slot under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(DocumentsHeaders)
#include "documents_headers.moc"
