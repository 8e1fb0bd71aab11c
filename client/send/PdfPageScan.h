#pragma once

#include <QByteArray>
#include <QRegExp>

#include <functional>

class QIODevice;

// Counts the pages of a PDF file and finds pages larger than A4 without parsing the file: the
// file is read once as text lines, every top-level dictionary (with whatever shares its lines)
// is collected until its brackets balance, and only then searched for page entries, media
// boxes and crop boxes. Stream data is held up to its "endstream" and examined with it, but
// never bracket-counted, so binary "<<" in images cannot unbalance the count.
//
// The caller owns the reading loop so that it can process events and ask the user between
// lines:
//
//     PdfPageScan scan;
//     QByteArray line;
//     while (PdfPageScan::readLine(file, line)) {
//         if (scan.addLine(line) == PdfPageScan::Verdict::Oversize)
//             ...ask; Abort stops here, Ignore calls scan.ignoreSizes() and goes on
//     }
//     scan.finish();
//
// Memory: only the lines since the brackets last balanced are held, which is one dictionary
// or one stream's data, never the whole file. Each line costs time in proportion to its length,
// so the scan is linear in the file size.
//
// One object per analysis and per thread: the patterns it holds are not thread-safe.
class PdfPageScan
{
public:
    enum class Verdict { Continue, Oversize };

    // The A4 limit, in points, applied to rounded sizes; it does not turn the page.
    static constexpr int a4Width = 595;
    static constexpr int a4Height = 842;

    PdfPageScan();

    // One line as read from the file, its line feed removed (a carriage return before it is
    // dropped here). Returns Oversize when the buffer this line closed held a page larger than
    // A4 (a crop box within A4 saves it), and size checks are still on.
    Verdict addLine(const QByteArray &line);
    // The user chose Ignore: no later page is tested.
    void ignoreSizes();
    // End of file: settles pages() and keepPdf().
    void finish();

    // The page total, 0 when none was found.
    int pages() const;
    // The count can't be trusted: no page found, two page entries in one dictionary, a page
    // without a media box at 0 0, or a file that ended inside a dictionary or a stream.
    bool keepPdf() const;

    // Reads the next line of in, up to and without its line feed (a carriage return stays for
    // addLine to drop), holding no more than that line. Returns false at the end of the data,
    // on a read error, and for a device that is not open for reading. Bytes are kept as they
    // are: the patterns read them as Latin-1.
    static bool readLine(QIODevice &in, QByteArray &line);

    // The whole analysis of in, for tests, benchmarks and the fuzzer: every line is fed, then
    // finish(). onOversize answers each Oversize verdict: true is Ignore, false stops reading
    // (Abort; finish() is not called then). Returns false when stopped.
    bool scan(QIODevice &in, const std::function<bool()> &onOversize);

private:
    bool examineBuffer();
    static double number(const QString &text);

    QRegExp m_pagePattern;
    QRegExp m_mediaBoxPattern;
    QRegExp m_cropBoxPattern;

    QByteArray m_buffer;
    bool m_bufferPending = false;
    qint64 m_depth = 0;
    bool m_inStream = false;
    bool m_checkSizes = true;
    int m_pages = 0;
    bool m_keepPdf = false;
};
