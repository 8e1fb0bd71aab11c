#include "UploadForm.h"

#include "ProviderEndpoints.h"

#include <QDateTime>
#include <QIODevice>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace {

const int BoundaryDashes = 27;
const int BoundaryDigits = 15;
// The PDF is copied into the body in steps this large: each takes well under a millisecond,
// so the caller can let events run between them, while a step per line (a large PDF has
// hundreds of thousands) cost many times the copy itself.
const qint64 Step = 1 << 20;

// A name in the file part's header, escaped as browsers do: a quote, CR or LF taken as they
// are would end the header early and let the name add headers or parts of its own.
QByteArray quotedFileName(const QString &name)
{
    QByteArray escaped;
    for (const char byte : name.toUtf8()) {
        switch (byte) {
        case '"':
            escaped += "%22";
            break;
        case '\r':
            escaped += "%0D";
            break;
        case '\n':
            escaped += "%0A";
            break;
        default:
            escaped += byte;
        }
    }
    return '"' + escaped + '"';
}

// memmem, since the body is searched whole and holds tens of MB: Qt's own search took
// several times as long.
int occurrences(const QByteArray &haystack, const QByteArray &needle)
{
    int count = 0;
    const char *end = haystack.constEnd();
    for (const char *at = haystack.constBegin();
         (at = static_cast<const char *>(memmem(at, size_t(end - at), needle.constData(), size_t(needle.size()))));
         ++at)
        ++count;
    return count;
}

}

QUrl UploadForm::endpoint()
{
    return ProviderEndpoints::faxWebUrl(QStringLiteral("/cgi-bin/sendfax_http.cgi"));
}

QByteArray UploadForm::newBoundary()
{
    QByteArray boundary(BoundaryDashes, '-');
    QRandomGenerator *random = QRandomGenerator::global();
    for (int i = 0; i < BoundaryDigits; ++i)
        boundary += char('0' + random->bounded(10));
    return boundary;
}

QString UploadForm::fileName(const QString &documentName)
{
    if (documentName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return documentName;
    return documentName + QStringLiteral(".pdf");
}

QString UploadForm::scheduleValue(const QDateTime &localTime)
{
    return localTime.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) + QStringLiteral(" UTC");
}

UploadForm::UploadForm(const QString &documentName, qint64 pdfSize)
    : m_boundary(newBoundary())
{
    m_body.reserve(int(std::min<qint64>(pdfSize, INT_MAX / 2) + Step) + 4096);
    appendDelimiter();
    m_body += "Content-Disposition: form-data; name=\"pdfFile\"; filename="
              + quotedFileName(fileName(documentName)) + "\r\n"
              + "Content-Type: application/forcedownload\r\n\r\n";
}

bool UploadForm::appendPdf(QIODevice &pdf)
{
    const int start = m_body.size();
    m_body.resize(start + int(Step));
    const qint64 got = pdf.read(m_body.data() + start, Step);
    m_body.resize(start + int(std::max<qint64>(got, 0)));
    return got > 0;
}

void UploadForm::addField(const char *name, const QString &value)
{
    if (!m_fileEnded) {
        m_body += "\r\n";
        m_fileEnded = true;
    }
    appendDelimiter();
    m_body += "Content-Disposition: form-data; name=\"" + QByteArray(name) + "\"\r\n\r\n"
              + value.toLatin1() + "\r\n";
}

QByteArray UploadForm::finish()
{
    if (!m_fileEnded) {
        m_body += "\r\n";
        m_fileEnded = true;
    }
    m_delimiters.append(m_body.size() + 2);
    m_body += "--" + m_boundary + "--\r\n";
    // Each delimiter holds the boundary once; any further copy came with the contents.
    while (occurrences(m_body, m_boundary) != m_delimiters.size()) {
        m_boundary = newBoundary();
        for (const int at : qAsConst(m_delimiters))
            std::copy(m_boundary.cbegin(), m_boundary.cend(), m_body.begin() + at);
    }
    return std::move(m_body);
}

QByteArray UploadForm::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

void UploadForm::appendDelimiter()
{
    m_delimiters.append(m_body.size() + 2);
    m_body += "--" + m_boundary + "\r\n";
}
