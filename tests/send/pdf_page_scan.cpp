// Page count and paper-size verdicts of the PDF scan, over PDFs written by Ghostscript and
// rewritten by qpdf at test time (linearised, with object streams, with incremental updates),
// and small hand-written files for the shapes neither produces.
#include "PdfPageScan.h"
#include "PdfPatternsReference.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>

namespace {

// A page size in points. cropBox is placed into the pdfmark exactly as written, for example "0 0
// 595 842".
struct PageSize {
    double width;
    double height;
    QByteArray cropBox = {};
};

// A PostScript job with one page per size, a line of text on each so that every page has a
// compressed content stream, and a crop box where one is given.
QByteArray postScript(const QList<PageSize> &sizes)
{
    QByteArray job = "%!PS\n/Helvetica findfont 14 scalefont setfont\n";
    for (const PageSize &size : sizes) {
        // setpagedevice before each page gives every page its own size; fractional sizes such as
        // 595.4 are written by QByteArray::number.
        job += "<< /PageSize [" + QByteArray::number(size.width) + ' ' + QByteArray::number(size.height)
               + "] >> setpagedevice\n";
        if (!size.cropBox.isEmpty())
            job += "[ /CropBox [" + size.cropBox + "] /PAGE pdfmark\n";
        job += "72 72 moveto (Page) show showpage\n";
    }
    return job;
}

// A file of numbered objects; the scan reads no cross-reference table, so none is written.
QByteArray pdf(const QList<QByteArray> &objects)
{
    // Objects are numbered from 1, so the catalog is object 1 and the page tree object 2, matching
    // "/Pages 2 0 R" and "/Parent 2 0 R"; /Size is one past the last number.
    QByteArray file = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    int number = 1;
    for (const QByteArray &object : objects)
        file += QByteArray::number(number++) + " 0 obj\n" + object + "\nendobj\n";
    return file + "trailer\n<< /Size " + QByteArray::number(number) + " /Root 1 0 R >>\nstartxref\n0\n%%EOF\n";
}

const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";

QByteArray pageTree(int count, const QByteArray &entries = QByteArray())
{
    // /Kids stays empty. /Count is only text, and extra entries such as an inherited /MediaBox are
    // put in right after it.
    return "<< /Type /Pages /Count " + QByteArray::number(count) + entries + " /Kids [ ] >>";
}

QByteArray page(const QByteArray &entries)
{
    // Every page names object 9 as its contents, whether or not the file has one.
    return "<< /Type /Page /Parent 2 0 R " + entries + " /Contents 9 0 R >>";
}

QByteArray a4Pages(int count)
{
    // Catalog, page tree, then count A4 pages as objects 3 onwards.
    QList<QByteArray> objects{catalog, pageTree(count)};
    for (int n = 0; n < count; ++n)
        objects << page("/MediaBox [0 0 595 842]");
    return pdf(objects);
}

QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
{
    // /Length is the exact data size. Rows that need a wrong or missing length write their stream
    // by hand.
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
           + "\nendstream";
}

// Runs qpdf; its standard output, or a fatal failure.
QByteArray qpdf(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("qpdf"), arguments);
    // Exit code 3 is success with warnings.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || (process.exitCode() != 0 && process.exitCode() != 3))
        qFatal("qpdf %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
               process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

QByteArray firstCapture(const QString &pattern, const QByteArray &text)
{
    // Latin-1 keeps one character per byte. A missing match is fatal because the file being built
    // depends on the capture.
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(QString::fromLatin1(text.constData(), text.size()));
    if (!match.hasMatch())
        qFatal("no %s in %s", qPrintable(pattern), text.constData());
    return match.captured(1).toLatin1();
}

// A device that cannot seek, as a pipe: the scan then searches every stream for its end.
class Pipe : public QIODevice
{
public:
    explicit Pipe(const QByteArray &bytes) : m_bytes(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // At the end size is 0, and the read returns -1 to report end of data rather than an empty
        // read.
        const qint64 size = std::min<qint64>(maxSize, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, size_t(size));
        m_at += size;
        return size > 0 ? size : -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

struct Outcome {
    int pages;
    bool keepPdf;
    int oversizes;
};

// The scan as the send window drives it: Ignore, when asked for, turns the size checks off.
Outcome scanned(QIODevice &in, bool ignore, int blockSize = PdfPageScan::defaultBlockSize)
{
    PdfPageScan scan(blockSize);
    int oversizes = 0;
    for (PdfPageScan::Verdict verdict; (verdict = scan.step(in)) != PdfPageScan::Verdict::End;) {
        if (verdict == PdfPageScan::Verdict::Oversize) {
            ++oversizes;
            if (ignore)
                scan.ignoreSizes();
        }
    }
    // finish comes after End, and only then are the page count and keepPdf read.
    scan.finish();
    return {scan.pages(), scan.keepPdf(), oversizes};
}

}

class PdfPageScanTest : public QObject
{
    Q_OBJECT

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
        // All files go in m_dir; failing to write one is fatal, since the data rows hold its path.
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QString ghostscript(const QString &name, const QList<PageSize> &sizes)
    {
        const QString job = write(name + QStringLiteral(".ps"), postScript(sizes));
        const QString path = m_dir.filePath(name + QStringLiteral(".pdf"));
        QProcess gs;
        // pdfwrite turns the PostScript job into a PDF in m_dir; -dBATCH and -dNOPAUSE let gs exit
        // without asking.
        gs.start(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"),
                                        QStringLiteral("-dBATCH"), QStringLiteral("-sDEVICE=pdfwrite"),
                                        QStringLiteral("-sOutputFile=") + path, job});
        if (!gs.waitForFinished(60000) || gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0)
            qFatal("Ghostscript failed on %s: %s", qPrintable(job), gs.readAllStandardError().constData());
        return path;
    }

    // The file qpdf writes from another with the given options, checked by qpdf.
    QString rewritten(const QString &name, const QString &from, const QStringList &options)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".pdf"));
        qpdf(QStringList(options) << from << path);
        qpdf({QStringLiteral("--check"), path});
        return path;
    }

    // The file with one incremental update appended, as annotating or filling in a form
    // saves it: a new copy of the page at pageIndex (from 1), a cross-reference section for
    // it and a trailer that points back to the file's own. qpdf must read it as the
    // same number of pages.
    QString updated(const QString &name, const QString &from, int pageIndex)
    {
        // --show-pages prints a "page N: OBJ 0 R" line for each page; the number of page pageIndex
        // is taken.
        const QByteArray pageObject = firstCapture(QStringLiteral("page %1: (\\d+) 0 R").arg(pageIndex),
                                                   qpdf({QStringLiteral("--show-pages"), from}));
        QByteArray page = qpdf({QStringLiteral("--show-object=") + QString::fromLatin1(pageObject), from}).trimmed();
        // An empty /Annots, put before the dictionary's last ">>", makes the new copy of the page
        // differ from the old one.
        page.insert(page.lastIndexOf(">>"), "/Annots [ ] ");
        const QByteArray trailer = qpdf({QStringLiteral("--show-object=trailer"), from});
        QFile file(from);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(from));
        QByteArray bytes = file.readAll();
        // The file's own last startxref offset becomes the update's /Prev, which chains the two
        // cross-reference sections.
        const QByteArray previous = firstCapture(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"), bytes);
        if (!bytes.endsWith('\n'))
            bytes += '\n';
        // Byte offset of the new object, padded to the ten digits of a cross-reference entry: 1234
        // becomes "0000001234".
        const QByteArray offset = QByteArray::number(bytes.size()).rightJustified(10, '0');
        bytes += pageObject + " 0 obj\n" + page + "\nendobj\n";
        const QByteArray xref = QByteArray::number(bytes.size());
        // A subsection for object 0, the head of the free list, then a subsection of one entry for
        // the page object at offset.
        bytes += "xref\n0 1\n0000000000 65535 f \n" + pageObject + " 1\n" + offset + " 00000 n \n";
        // /Size and /Root are copied from the old trailer, since the update adds no new object
        // number.
        bytes += "trailer\n<< /Size " + firstCapture(QStringLiteral("/Size (\\d+)"), trailer) + " /Root "
                 + firstCapture(QStringLiteral("/Root (\\d+ \\d+ R)"), trailer) + " /Prev " + previous
                 + " >>\nstartxref\n" + xref + "\n%%EOF\n";
        const QString path = write(name + QStringLiteral(".pdf"), bytes);
        qpdf({QStringLiteral("--check"), path});
        // The page count must not change, since the rows expect the update to count once.
        if (qpdf({QStringLiteral("--show-npages"), path}) != qpdf({QStringLiteral("--show-npages"), from}))
            qFatal("the update of %s changed its page count", qPrintable(from));
        return path;
    }

    // Holds every file of the run. Data functions create them and the test functions read them by
    // path.
    QTemporaryDir m_dir;

private slots:
    void analysis_data();
    void analysis();
    void lineEnds_data();
    void lineEnds();
    void sameVerdictsWhateverTheBlocks_data();
    void sameVerdictsWhateverTheBlocks();
    void patternsMatchTheirExpressions_data();
    void patternsMatchTheirExpressions();
};

void PdfPageScanTest::analysis_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("keepPdf");
    QTest::addColumn<int>("oversizes");

    QVERIFY(m_dir.isValid());
    const PageSize a4{595, 842};
    const PageSize letter{612, 792};

    QTest::newRow("gs: three A4 pages, one per dictionary")
        << ghostscript(QStringLiteral("a4"), {a4, a4, a4}) << true << 3 << false << 0;
    // Sizes are rounded to whole points before comparison with A4: 595.4 and 842.4 become 595 and
    // 842, which fit, while 595.5 becomes 596, one point too wide.
    QTest::newRow("gs: 595.4 by 842.4 rounds down and fits")
        << ghostscript(QStringLiteral("a4-plus"), {{595.4, 842.4}}) << true << 1 << false << 0;
    QTest::newRow("gs: 595.5 wide rounds up and is larger")
        << ghostscript(QStringLiteral("a4-wide"), {a4, {595.5, 842}}) << true << 2 << false << 1;
    QTest::newRow("gs: 842.5 high rounds up and is larger")
        << ghostscript(QStringLiteral("a4-high"), {{595, 842.5}}) << true << 1 << false << 1;
    QTest::newRow("gs: landscape A4 is larger")
        << ghostscript(QStringLiteral("landscape"), {a4, {842, 595}}) << true << 2 << false << 1;
    QTest::newRow("gs: letter pages, Ignore stops further checks")
        << ghostscript(QStringLiteral("letter"), {letter, letter, letter}) << true << 3 << false << 1;
    // Without Ignore each letter page is checked, so three of the four pages are reported.
    QTest::newRow("gs: letter pages, each checked while not ignored")
        << ghostscript(QStringLiteral("letter-checked"), {letter, a4, letter, letter}) << false << 4 << false << 3;
    // The crop box within A4 lets the first letter page pass; the second letter page has none and
    // is reported.
    QTest::newRow("gs: letter with an A4 crop box")
        << ghostscript(QStringLiteral("letter-crop"), {{612, 792, "0 0 595 842"}, letter}) << false << 2 << false << 1;

    const QString two = ghostscript(QStringLiteral("two"), {a4, a4});
    const QString mixed = ghostscript(QStringLiteral("mixed"), {a4, letter, a4});
    // packed is built once and used both on its own and as the base of an update.
    const QString packed = rewritten(QStringLiteral("packed"), two, {QStringLiteral("--object-streams=generate")});
    QTest::newRow("qpdf: rewritten, streams with direct lengths")
        << rewritten(QStringLiteral("rewritten"), mixed, {QStringLiteral("--object-streams=disable")}) << false << 3
        << false << 1;
    QTest::newRow("qpdf: linearised")
        << rewritten(QStringLiteral("linearised"), mixed, {QStringLiteral("--linearize")}) << true << 3 << false << 1;
    // With the pages inside object streams nothing is found, and keepPdf is expected true.
    QTest::newRow("qpdf: object streams hide the pages") << packed << true << 0 << true << 0;
    // The update writes page 1 again under the same object number; the expected count stays 2.
    QTest::newRow("qpdf: incremental update of one of two pages counts it once")
        << updated(QStringLiteral("updated"), two, 1) << true << 2 << false << 0;
    // Page 3 of mixed is A4 and is rewritten twice. Only the letter page 2 is reported, and the
    // count stays 3.
    QTest::newRow("qpdf: two incremental updates of the same page")
        << updated(QStringLiteral("updated-twice"), updated(QStringLiteral("updated-once"), mixed, 3), 3) << true << 3
        << false << 1;
    // Only the updated page lies outside the object streams, so one page is found and keepPdf
    // stays true.
    QTest::newRow("qpdf: update of a file with object streams shows one page, not to be trusted")
        << updated(QStringLiteral("packed-updated"), packed, 2) << true << 1 << true << 0;

    QTest::newRow("one page per dictionary") << write(QStringLiteral("plain.pdf"), a4Pages(2)) << true << 2 << false << 0;
    // Both pages are expected to count, with no size verdict for the letter one and keepPdf true.
    QTest::newRow("two pages on one line share a buffer")
        << write(QStringLiteral("one-line.pdf"),
                 pdf({catalog, pageTree(2),
                      page("/MediaBox [0 0 595 842]") + ' ' + page("/MediaBox [0 0 612 792]")}))
        << true << 2 << true << 0;
    // The size that matters sits only on the page tree; the page gets no verdict and keepPdf is
    // true.
    QTest::newRow("media box inherited from the page tree is not tested")
        << write(QStringLiteral("inherited.pdf"),
                 pdf({catalog, pageTree(1, " /MediaBox [0 0 612 792]"), page(QByteArray())}))
        << true << 1 << true << 0;
    // The media box pattern requires a 0 0 origin, so an offset box gets no verdict.
    QTest::newRow("media box away from 0 0 is not tested")
        << write(QStringLiteral("offset.pdf"), pdf({catalog, pageTree(1), page("/MediaBox [10 10 622 802]")}))
        << true << 1 << true << 0;
    QTest::newRow("media box at 0.0 0.0 is tested")
        << write(QStringLiteral("decimal-origin.pdf"), pdf({catalog, pageTree(1), page("/MediaBox [ 0.0 0.0 612 792 ]")}))
        << true << 1 << false << 1;
    QTest::newRow("page tree alone counts no page")
        << write(QStringLiteral("tree-only.pdf"), pdf({catalog, pageTree(0, " /MediaBox [0 0 595 842]")}))
        << true << 0 << true << 0;
    // qCompress puts a four-byte length before the zlib data; mid(4) drops it, leaving what
    // FlateDecode holds.
    QTest::newRow("pages in a compressed object stream are not found")
        << write(QStringLiteral("object-stream.pdf"),
                 pdf({catalog,
                      stream("/Type /ObjStm /N 2 /First 8 /Filter /FlateDecode",
                             qCompress(pageTree(1) + ' ' + page("/MediaBox [0 0 595 842]")).mid(4))}))
        << true << 0 << true << 0;
    QTest::newRow("dictionary over several lines is examined once")
        << write(QStringLiteral("lines.pdf"),
                 pdf({catalog, pageTree(1),
                      "<<\n/Type /Page\n/Resources <<\n/Font << /F1 7 0 R >>\n>>\n/MediaBox [0 0 612 792]\n>>"}))
        << false << 1 << false << 1;
    // The image data holds "<<" runs and a page dictionary with a letter media box. Neither may be
    // counted; the one real page is A4.
    QTest::newRow("brackets and page entries in stream data are not counted")
        << write(QStringLiteral("binary.pdf"),
                 pdf({catalog, pageTree(1), stream("/Filter /DCTDecode", "\x01<<<\xff\n<< /Type /Page /MediaBox [0 0 612 792]\n\x80>"),
                      page("/MediaBox [0 0 595 842]")}))
        << true << 1 << false << 0;
    // The stated length ends inside the data; the expected result requires the scan to go on to
    // endstream.
    QTest::newRow("a /Length too short: the data ends at its endstream")
        << write(QStringLiteral("short-length.pdf"),
                 pdf({catalog, pageTree(1), "<< /Length 2 >>\nstream\n\x01<<\x02<< /Type /Page /MediaBox [0 0 612 792]\nendstream",
                      page("/MediaBox [0 0 595 842]")}))
        << true << 1 << false << 0;
    // The length is an object reference rather than a number.
    QTest::newRow("a /Length that names an object: the data ends at its endstream")
        << write(QStringLiteral("indirect-length.pdf"),
                 pdf({catalog, pageTree(1), "<< /Length 5 0 R >>\nstream\n<<\x01<<\nendstream", "9",
                      page("/MediaBox [0 0 595 842]")}))
        << true << 1 << false << 0;
    // Object 3 is appended again with a change; the expected count stays 1.
    QTest::newRow("a page written again by a later update counts once")
        << write(QStringLiteral("rewritten-page.pdf"),
                 pdf({catalog, pageTree(1), page("/MediaBox [0 0 595 842]")}) + "3 0 obj\n"
                     + page("/MediaBox [0 0 595 842] /Annots [ ]") + "\nendobj\n")
        << true << 1 << false << 0;
    // Header, dictionary and keywords run together, with and without spaces; both pages are
    // expected.
    QTest::newRow("header and dictionary on one line, endobj on the next")
        << write(QStringLiteral("one-line-objects.pdf"),
                 "%PDF-1.4\n3 0 obj << /Type /Page /MediaBox [0 0 595 842] >>\nendobj\n"
                 "4 0 obj<</Type/Page/MediaBox[0 0 595 842]>>endobj\n")
        << true << 2 << false << 0;
    // The stray dictionary is counted as a second page, and keepPdf is expected true.
    QTest::newRow("page entry outside any numbered object")
        << write(QStringLiteral("no-object.pdf"), a4Pages(1) + "<< /Type /Page /MediaBox [0 0 595 842] >>\n")
        << true << 2 << true << 0;
    // "endstream" follows the data with no line end, and the second stream starts straight after
    // ">>". The landscape page behind it is the one reported.
    QTest::newRow("stream ended right behind its data")
        << write(QStringLiteral("no-eol.pdf"),
                 pdf({catalog, pageTree(2), "<< /Length 4 >>\nstream\n<<\x9c\x01" "endstream",
                      page("/MediaBox [0 0 595 842]"), "<< /Length 3 >>stream\n\x02\x03<endstream",
                      page("/MediaBox [0 0 842 595]")}))
        << true << 2 << false << 1;
    // "61.2.0" reads as 0, so a width of 0 fits.
    QTest::newRow("number that is not valid reads 0")
        << write(QStringLiteral("bad-number.pdf"), pdf({catalog, pageTree(1), page("/MediaBox [0 0 61.2.0 792]")}))
        << true << 1 << false << 0;
    // The crop box's size is its far corner minus its near one: 605 − 10.4 = 594.6 and 861.6 − 20
    // = 841.6, which round to 595 and 842 and fit.
    QTest::newRow("letter with a crop box within A4 away from 0 0")
        << write(QStringLiteral("crop-offset.pdf"),
                 pdf({catalog, pageTree(1), page("/MediaBox [0 0 612 792] /CropBox [10.4 20 605 861.6]")}))
        << true << 1 << false << 0;
    // 600 − 0 = 600 points wide, beyond A4's 595.
    QTest::newRow("letter with a crop box larger than A4")
        << write(QStringLiteral("crop-large.pdf"),
                 pdf({catalog, pageTree(1), page("/MediaBox [0 0 612 792] /CropBox [0 0 600 792]")}))
        << true << 1 << false << 1;
    QTest::newRow("file ending inside a page dictionary, which is not counted")
        << write(QStringLiteral("truncated.pdf"), a4Pages(1) + "9 0 obj\n<< /Type /Page /MediaBox [0 0 595 842]\n")
        << true << 1 << true << 0;
    // The extra ">>" has no opening bracket; keepPdf is expected true.
    QTest::newRow("stray closing brackets leave the depth below zero")
        << write(QStringLiteral("below-zero.pdf"), a4Pages(1) + ">>\n")
        << true << 1 << true << 0;
    QTest::newRow("file ending inside a stream")
        << write(QStringLiteral("open-stream.pdf"), a4Pages(1) + "9 0 obj\n<< /Length 99 >>\nstream\n\x01\x02")
        << true << 1 << true << 0;
    // Empty, missing and unreadable inputs all give no pages and keepPdf true.
    QTest::newRow("empty file") << write(QStringLiteral("empty.pdf"), QByteArray()) << true << 0 << true << 0;
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("missing.pdf")) << true << 0 << true << 0;
    QTest::newRow("folder instead of a file") << m_dir.path() << true << 0 << true << 0;
}

void PdfPageScanTest::analysis()
{
    QFETCH(QString, path);
    QFETCH(bool, ignore);
    QFETCH(int, pages);
    QFETCH(bool, keepPdf);
    QFETCH(int, oversizes);

    QFile file(path);
    // The open may fail: the missing-file and folder rows scan a closed device. Unbuffered lets
    // each read reach the file directly.
    file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const Outcome outcome = scanned(file, ignore);
    QCOMPARE(outcome.pages, pages);
    QCOMPARE(outcome.keepPdf, keepPdf);
    QCOMPARE(outcome.oversizes, oversizes);
}

void PdfPageScanTest::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("keepPdf");
    QTest::addColumn<int>("oversizes");

    // An A4 page, a compressed stream whose data holds "<<", then a letter page spread over
    // several lines.
    const QByteArray letter = pdf({catalog, pageTree(2), page("/MediaBox [0 0 595 842]"),
                                   stream("/Filter /FlateDecode", "\x01<<\x02"), "<<\n/Type /Page\n/MediaBox [0 0 612 792]\n>>"});
    QTest::newRow("LF") << letter << 2 << false << 1;
    // Every line feed gets a carriage return, those in the stream data included.
    QTest::newRow("CR LF") << QByteArray(letter).replace("\n", "\r\n") << 2 << false << 1;
    // chopped(2) drops the final CR LF after %%EOF.
    QTest::newRow("CR LF without a final line end") << QByteArray(letter).replace("\n", "\r\n").chopped(2) << 2 << false << 1;
}

// A carriage return before the line feed must not hide "stream" at a line's end: the binary
// brackets of the data would be counted and the page behind it never examined.
void PdfPageScanTest::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pages);
    QFETCH(bool, keepPdf);
    QFETCH(int, oversizes);

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    PdfPageScan scan;
    int oversized = 0;
    // The callback counts each oversize and always returns true, so the scan carries on to the
    // end.
    QVERIFY(scan.scan(buffer, [&] { return ++oversized > 0; }));
    QCOMPARE(scan.pages(), pages);
    QCOMPARE(scan.keepPdf(), keepPdf);
    QCOMPARE(oversized, oversizes);

    QVERIFY(buffer.seek(0));
    PdfPageScan aborted;
    // A callback that returns false stops the scan at the first oversize, and scan then returns
    // false.
    QVERIFY(!aborted.scan(buffer, [] { return false; }));
}

void PdfPageScanTest::sameVerdictsWhateverTheBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("keepPdf");
    QTest::addColumn<int>("oversizes");
    // Only a file can be skipped through by a stream's length; a pipe is searched.
    QTest::addColumn<bool>("alsoPiped");

    // Two letter pages around an A4 one give 2 oversizes.
    QFile letters(ghostscript(QStringLiteral("blocks"), {{612, 792}, {595, 842}, {612, 792}}));
    QVERIFY(letters.open(QIODevice::ReadOnly));
    QTest::newRow("gs: streams with lengths given elsewhere") << letters.readAll() << 3 << false << 2 << true;
    // The update writes the letter page 1 again. Pages stay 3, but 3 oversizes are expected: both
    // copies of page 1 are size-checked.
    QFile updated(this->updated(QStringLiteral("blocks-updated"),
                                rewritten(QStringLiteral("blocks-qpdf"), letters.fileName(), {}), 1));
    QVERIFY(updated.open(QIODevice::ReadOnly));
    QTest::newRow("qpdf: direct lengths, an update") << updated.readAll() << 3 << false << 3 << true;
    // Lengths absent with a cut-off "endstrea" in the data, too short with CR LF, past the end of
    // the file, and absent after an empty dictionary. Three of the four pages are letter.
    QTest::newRow("lengths right, short, long, absent, with CR LF")
        << QByteArray(pdf({catalog, pageTree(4), stream("/Filter /DCTDecode", "<<\x01endstrea"), page("/MediaBox [0 0 612 792]"),
                           "<< /Length 1 >>\r\nstream\r\n\x02<<\x03\r\nendstream", page("/MediaBox [0 0 612 792]"),
                           "<< /Length 400 >>\nstream\n>>\nendstream", page("/MediaBox [0 0 595 842]"),
                           "<<>>stream\n<<endstream", page("/MediaBox [0 0 612 792]")}))
        << 4 << false << 3 << true;
    // A file skips the data by its length, passing the false endstream and the page inside it. A
    // pipe has to search and would stop there, so only the file is tried.
    QTest::newRow("a right length passes a keyword and a page inside the data")
        << pdf({catalog, pageTree(1),
                stream("/Filter /FlateDecode", "\x01\nendstream\n<< /Type /Page /MediaBox [0 0 612 792] >>\n"),
                page("/MediaBox [0 0 595 842]")})
        << 1 << false << 0 << false;
}

// Lines, dictionaries, stream data and the keyword itself cut at any place by the end of a
// read, skips that land inside or beyond what is held: the verdicts never change.
void PdfPageScanTest::sameVerdictsWhateverTheBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pages);
    QFETCH(bool, keepPdf);
    QFETCH(int, oversizes);
    QFETCH(bool, alsoPiped);

    // One-byte blocks up to the default size split every token at every possible place.
    for (const int blockSize : {1, 2, 7, 100, 4096, PdfPageScan::defaultBlockSize}) {
        QBuffer file(&bytes);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The buffer and the pipe are built anew for each size, since a scan consumes them.
        Pipe pipe(bytes);
        QList<QIODevice *> devices{&file};
        if (alsoPiped)
            devices << &pipe;
        for (QIODevice *device : devices) {
            const Outcome outcome = scanned(*device, false, blockSize);
            const QByteArray where = "blocks of " + QByteArray::number(blockSize) + (device == &pipe ? " from a pipe" : "");
            QVERIFY2(outcome.pages == pages && outcome.keepPdf == keepPdf && outcome.oversizes == oversizes,
                     where.constData());
        }
    }
}

void PdfPageScanTest::patternsMatchTheirExpressions_data()
{
    QTest::addColumn<QByteArray>("text");
    // QRegExp's \s also matches the Latin-1 bytes 0x85 and 0xA0, so the hand-written matcher must
    // treat them as white space.
    QTest::newRow("white space of every kind") << QByteArray("/Type\t\x85\xa0\r\n/Page\x0b /MediaBox\f[\xa0" "0 0\x85" "612 792]");
    // The page pattern needs one character after "/Page", so this text has no entry.
    QTest::newRow("page name at the very end") << QByteArray("/Type /Page");
    // Only a following letter rules a match out: "/Pages" does not match, while "/Page1" and
    // "/Page/" do.
    QTest::newRow("pages, page and page tree") << QByteArray("/Type /Pages /Type/Page/Type /Page1 /Type /Page/");
    QTest::newRow("match ends where the next search begins") << QByteArray("/Type /Page/Type /Page ");
    // "0.00" is not an accepted origin, so only the second box matches, capturing "612." and ".5".
    QTest::newRow("origin 0.0 and 0.00") << QByteArray("/MediaBox [0.00 0 1 2] /MediaBox [0.0 0.0 612. .5]");
    // The first box whose origin is 0 0 is taken, not the first box in the text.
    QTest::newRow("first media box that matches") << QByteArray("/MediaBox [10 0 1 2] /MediaBox[0 0 3 4 ] /MediaBox [0 0 5 6]");
    // Without white space before 612 the media box fails; a fifth number leaves the crop box
    // without its closing bracket.
    QTest::newRow("no space before a number") << QByteArray("/MediaBox [0 0612 792] /CropBox [1 2 3 4 5]");
    // "." and "1.2.3" are captured but read as 0; the twenty-digit number parses to a finite
    // double.
    QTest::newRow("crop box of dots and long numbers")
        << QByteArray("/CropBox [ . 1.2.3 12345678901234567890 0.5 ] /CropBox [1 2 3 4]");
    // Neither array closes, so neither box is found.
    QTest::newRow("unclosed arrays") << QByteArray("/MediaBox [0 0 612 792 /CropBox [0 0 1 1");
}

// The scan matches by hand what three regular expressions describe; they must agree.
void PdfPageScanTest::patternsMatchTheirExpressions()
{
    QFETCH(QByteArray, text);
    const QString mismatch = pdfPatternsMismatch(text);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

QTEST_GUILESS_MAIN(PdfPageScanTest)
#include "pdf_page_scan.moc"
