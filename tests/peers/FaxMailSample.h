#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Fax mails as the provider stores them, for seeding the test IMAP server and the demo.
// A fax mail carries "X-Mailtype: Fax", its details in "X-Brenk-Fax-*" header fields and
// its documents as Base64 PDF parts told apart by "Content-Description": "FAX document"
// (received), "FAX master document" (the document sent) and "FAX AR document" (the
// acknowledgement of a sent fax).
struct FaxMailSample
{
    enum Kind { Received, Queued, Sent, Failed };

    Kind kind = Received;
    QDateTime date = QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0), Qt::UTC);
    // Received: the sender's number and name, written into the subject as "number (name)".
    QString senderNumber = QStringLiteral("0145678901");
    QString senderName = QStringLiteral("Cabinet Durand");
    // Queued, sent and failed faxes.
    QString target = QStringLiteral("0033198765432");
    QString targetAttn = QStringLiteral("Mme L\u00e9a Martin");
    QString faxFrom = QStringLiteral("0033123456789");
    QString jobTag = QStringLiteral("Devis n\u00b0 2024-017.pdf");
    QString jobId = QStringLiteral("4711");
    QString status = QStringLiteral("Envoy\u00e9");
    QString error;
    QString dateSchedule;
    QString quality = QStringLiteral("normal");
    int pages = 2;
    // Adds the acknowledgement part (sent faxes).
    bool withAcknowledgement = true;

    // A sample of the given kind whose numbers, names and date vary with `index`.
    static FaxMailSample make(Kind kind, int index);
    // The whole message, CR LF line ends.
    QByteArray toMail() const;
    // A small valid one-page PDF whose page shows `text`.
    static QByteArray pdf(const QString &text);
    // RFC 2047 B-encoded UTF-8 word, as the provider writes non-ASCII header values.
    static QByteArray encodedWord(const QString &text);
};
