/*
 * Builds sample fax mails as raw MIME bytes for tests. make() derives every field of a sample from
 * its kind and an index, and toMail() turns those fields into a multipart/mixed message of a text
 * part and base64 PDF attachments, choosing its headers by kind. pdf() writes a minimal one-page
 * PDF with a byte-exact cross-reference table, and encodedWord() wraps header text as a UTF-8
 * base64 encoded word.
 */
#include "FaxMailSample.h"

#include <QLocale>
#include <QStringList>

namespace {

const char *const boundary = "=_plimsa+sample?part_0042";

// Base64 text is cut into lines of at most 76 characters, each ending in CRLF: 100 bytes encode to
// 136 characters, giving lines of 76 and 60. Empty input gives no lines.
QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    for (int at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + "\r\n";
    return lines;
}

// The part carries no closing delimiter: the next part's boundary, or the final one written by
// toMail(), ends it.
QByteArray pdfPart(const char *description, const QString &fileName, const QByteArray &pdf)
{
    return QByteArray("--") + boundary + "\r\n"
           + "Content-Type: application/pdf; name=\"" + fileName.toUtf8() + "\"\r\n"
           + "Content-Transfer-Encoding: base64\r\n"
           + "Content-Description: " + description + "\r\n"
           + "Content-Disposition: attachment; filename=\"" + fileName.toUtf8() + "\"\r\n\r\n"
           + base64Lines(pdf);
}

// The C locale keeps day and month names in English whatever the system locale; after conversion
// to UTC the offset is always +0000.
QByteArray rfc2822Date(const QDateTime &date)
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, d MMM yyyy hh:mm:ss")).toLatin1()
           + " +0000";
}

}

// The whole text goes into one encoded word, however long it is.
QByteArray FaxMailSample::encodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray FaxMailSample::pdf(const QString &text)
{
    // Backslashes are escaped first; done after the parentheses, they would double the backslashes
    // just added there.
    QByteArray escaped = text.toLatin1();
    escaped.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    const QByteArray content = "BT /F1 24 Tf 72 720 Td (" + escaped + ") Tj ET\n";
    // Objects are numbered 1 to 5 by their place in this list, and the "n 0 R" references depend
    // on that order.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
            + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray file = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is noted before it is appended, for the xref table.
        offsets << file.size();
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = file.size();
    // The table has objects.size() + 1 entries, entry 0 being the free head. Each entry is 20
    // bytes, with the offset padded to ten digits: 9 becomes "0000000009 00000 n \n".
    file += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    file += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
            + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return file;
}

// Same kind and index, same sample. Names, qualities and page counts cycle with the index, which
// must not be negative, since a negative index would give a negative position in at().
FaxMailSample FaxMailSample::make(Kind kind, int index)
{
    static const QStringList names = {QStringLiteral("Cabinet Durand"),
                                      QStringLiteral("Boulangerie L\u00e9ger"),
                                      QStringLiteral("SARL Petit & Fils"),
                                      QStringLiteral("Mairie de Saint-\u00c9tienne")};
    static const QStringList qualities = {QStringLiteral("normal"), QStringLiteral("high"),
                                          QStringLiteral("best")};
    FaxMailSample sample;
    sample.kind = kind;
    // Each index is one hour after the one before.
    sample.date = sample.date.addSecs(qint64(index) * 3600);
    // Eight digits, zero-padded: index 3 gives "0145000003".
    sample.senderNumber = QStringLiteral("01%1").arg(45000000 + index, 8, 10, QLatin1Char('0'));
    sample.senderName = names.at(index % names.size());
    sample.target = QStringLiteral("00331%1").arg(98000000 + index, 8, 10, QLatin1Char('0'));
    // The next name in the cycle, so the target differs from the sender: index 7 gives sender
    // names[3] and attention names[0], 3 pages (1 + 7 % 5) and "high" (7 % 3 = 1).
    sample.targetAttn = names.at((index + 1) % names.size());
    sample.jobTag = QStringLiteral("Document %1.pdf").arg(index);
    sample.jobId = QString::number(100000 + index);
    sample.pages = 1 + index % 5;
    sample.quality = qualities.at(index % qualities.size());
    switch (kind) {
    // Received samples keep the status, error and schedule fields as initialised.
    case Received:
        break;
    case Queued:
        sample.status = QStringLiteral("En attente");
        sample.dateSchedule = QStringLiteral("2024-03-06 08:00:00");
        // Queued samples carry no acknowledgement PDF in toMail().
        sample.withAcknowledgement = false;
        break;
    case Sent:
        sample.status = QStringLiteral("Envoy\u00e9");
        break;
    case Failed:
        sample.status = QStringLiteral("Echec");
        sample.error = QStringLiteral("Occup\u00e9");
        break;
    }
    return sample;
}

QByteArray FaxMailSample::toMail() const
{
    QByteArray mail;
    mail += "Return-Path: <fax@plimsa.net>\r\n";
    mail += "Date: " + rfc2822Date(date) + "\r\n";
    // The id joins the job id and the date's seconds, so each index gives a distinct id.
    mail += "Message-ID: <" + jobId.toLatin1() + "." + QByteArray::number(date.toSecsSinceEpoch())
            + "@fax.plimsa.net>\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "X-Mailtype: Fax\r\n";
    // A received fax goes from the service to the account. The other kinds go the other way and
    // describe the job in X-Brenk-Fax headers.
    if (kind == Received) {
        mail += "From: \"Plimsa Fax\" <fax@plimsa.net>\r\n";
        mail += "To: <" + faxFrom.toLatin1() + "@fax.plimsa.net>\r\n";
        mail += "Subject: " + encodedWord(senderNumber + QStringLiteral(" (") + senderName
                                          + QLatin1Char(')'))
                + "\r\n";
        mail += "X-Brenk-Fax-Pages: " + QByteArray::number(pages) + "\r\n";
    } else {
        mail += "From: <" + faxFrom.toLatin1() + "@fax.plimsa.net>\r\n";
        mail += "To: \"Plimsa Fax\" <fax@plimsa.net>\r\n";
        mail += "Subject: Fax " + jobId.toLatin1() + "\r\n";
        mail += "X-Brenk-Fax-Target: " + target.toLatin1() + "\r\n";
        // Optional headers are written only when their field is non-empty.
        if (!targetAttn.isEmpty())
            mail += "X-Brenk-Fax-Target-Attn: " + encodedWord(targetAttn) + "\r\n";
        mail += "X-Brenk-Fax-From: " + faxFrom.toLatin1() + "\r\n";
        mail += "X-Brenk-Fax-Jobid: " + jobId.toLatin1() + "\r\n";
        mail += "X-Brenk-Fax-jobtag: " + encodedWord(jobTag) + "\r\n";
        mail += "X-Brenk-Fax-Pages: " + QByteArray::number(pages) + "\r\n";
        mail += "X-Brenk-Fax-Quality: " + quality.toLatin1() + "\r\n";
        mail += "X-Brenk-Fax-Status: " + encodedWord(status) + "\r\n";
        if (!error.isEmpty())
            mail += "X-Brenk-Fax-Error: " + encodedWord(error) + "\r\n";
        if (!dateSchedule.isEmpty())
            mail += "X-Brenk-Fax-Date-Schedule: " + dateSchedule.toLatin1() + "\r\n";
    }
    // The boundary is quoted, since '=' and '?' may not appear unquoted in a MIME parameter value.
    // The blank line ends the header block.
    mail += QByteArray("Content-Type: multipart/mixed; boundary=\"") + boundary + "\"\r\n\r\n";
    mail += "This is a multi-part message in MIME format.\r\n";
    mail += QByteArray("--") + boundary + "\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    if (kind == Received) {
        mail += "Fax de " + senderNumber.toUtf8() + ", " + QByteArray::number(pages)
                + " page(s).\r\n";
        mail += pdfPart("FAX document", QStringLiteral("fax-%1.pdf").arg(jobId),
                        pdf(QStringLiteral("Fax from %1").arg(senderNumber)));
    } else {
        mail += "Fax " + jobId.toUtf8() + " vers " + target.toUtf8() + ".\r\n";
        mail += pdfPart("FAX master document", jobTag, pdf(QStringLiteral("Job %1").arg(jobId)));
        // Set by make() for every kind but Queued, so only queued jobs lack this part.
        if (withAcknowledgement)
            mail += pdfPart("FAX AR document", QStringLiteral("ar-%1.pdf").arg(jobId),
                            pdf(QStringLiteral("Acknowledgement %1").arg(jobId)));
    }
    // The final delimiter, the boundary with a trailing "--", closes the multipart body.
    mail += QByteArray("--") + boundary + "--\r\n";
    return mail;
}
