#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVector>

class QDateTime;
class QIODevice;

// The multipart form (RFC 2388, CR LF line ends) that carries one fax to the provider's upload
// endpoint: the PDF as the file part "pdfFile", then the fax's fields in the order they are
// added, then the closing delimiter. The body is built in one buffer, since it is posted as
// one buffer with an explicit length; the PDF arrives a step at a time so that the caller can
// keep its window responsive in between.
class UploadForm
{
public:
    // https://<fax web host>/cgi-bin/sendfax_http.cgi
    static QUrl endpoint();
    // Twenty-seven dashes and fifteen random digits.
    static QByteArray newBoundary();
    // The document's name with ".pdf" added unless it ends so already, in any case.
    static QString fileName(const QString &documentName);
    // A local date and time as the provider takes a deferred send: UTC, ISO 8601 with
    // seconds and the Z designator, then " UTC" (2011-05-03T14:30:00Z UTC).
    static QString scheduleValue(const QDateTime &localTime);

    // Starts the body with the file part's headers; pdfSize, when known, reserves the buffer
    // at once so the PDF is copied only once.
    explicit UploadForm(const QString &documentName, qint64 pdfSize = 0);

    // Appends the next bytes of the PDF from pdf, unchanged, up to a megabyte. False at the
    // end of the file or on a read error.
    bool appendPdf(QIODevice &pdf);
    // A form field; name and value go out as ISO 8859-1, other characters as "?".
    void addField(const char *name, const QString &value);
    // Ends the body. The boundary is then one that occurs nowhere in the parts' contents:
    // should the PDF or a value hold it, a new one is drawn for every delimiter.
    QByteArray finish();

    QByteArray boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=..."
    QByteArray contentType() const;

private:
    void appendDelimiter();

    QByteArray m_boundary;
    QByteArray m_body;
    QVector<int> m_delimiters;  // where each copy of the boundary starts in m_body
    bool m_fileEnded = false;
};
