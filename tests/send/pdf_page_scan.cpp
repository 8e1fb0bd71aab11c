// Page count and paper-size verdicts of the PDF scan, over PDFs written by Ghostscript at test
// time and small hand-written files for the shapes Ghostscript does not produce.
#include "PdfPageScan.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
    QByteArray file = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    int number = 1;
    for (const QByteArray &object : objects)
        file += QByteArray::number(number++) + " 0 obj\n" + object + "\nendobj\n";
    return file + "trailer\n<< /Size " + QByteArray::number(number) + " /Root 1 0 R >>\nstartxref\n0\n%%EOF\n";
}

const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";

QByteArray pageTree(int count, const QByteArray &entries = QByteArray())
{
    return "<< /Type /Pages /Count " + QByteArray::number(count) + entries + " /Kids [ ] >>";
}

QByteArray page(const QByteArray &entries)
{
    return "<< /Type /Page /Parent 2 0 R " + entries + " /Contents 9 0 R >>";
}

QByteArray a4Pages(int count)
{
    QList<QByteArray> objects{catalog, pageTree(count)};
    for (int n = 0; n < count; ++n)
        objects << page("/MediaBox [0 0 595 842]");
    return pdf(objects);
}

QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
           + "\nendstream";
}

}

class PdfPageScanTest : public QObject
{
    Q_OBJECT

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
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
        gs.start(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"),
                                        QStringLiteral("-dBATCH"), QStringLiteral("-sDEVICE=pdfwrite"),
                                        QStringLiteral("-sOutputFile=") + path, job});
        if (!gs.waitForFinished(60000) || gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0)
            qFatal("Ghostscript failed on %s: %s", qPrintable(job), gs.readAllStandardError().constData());
        return path;
    }

    QTemporaryDir m_dir;

private slots:
    void analysis_data();
    void analysis();
    void lineEnds_data();
    void lineEnds();
    void readerKeepsBytesAndLastLine();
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
    QTest::newRow("gs: letter pages, each checked while not ignored")
        << ghostscript(QStringLiteral("letter-checked"), {letter, a4, letter, letter}) << false << 4 << false << 3;
    QTest::newRow("gs: letter with an A4 crop box")
        << ghostscript(QStringLiteral("letter-crop"), {{612, 792, "0 0 595 842"}, letter}) << false << 2 << false << 1;

    QTest::newRow("one page per dictionary") << write(QStringLiteral("plain.pdf"), a4Pages(2)) << true << 2 << false << 0;
    QTest::newRow("two pages on one line share a buffer")
        << write(QStringLiteral("one-line.pdf"),
                 pdf({catalog, pageTree(2),
                      page("/MediaBox [0 0 595 842]") + ' ' + page("/MediaBox [0 0 612 792]")}))
        << true << 2 << true << 0;
    QTest::newRow("media box inherited from the page tree is not tested")
        << write(QStringLiteral("inherited.pdf"),
                 pdf({catalog, pageTree(1, " /MediaBox [0 0 612 792]"), page(QByteArray())}))
        << true << 1 << true << 0;
    QTest::newRow("media box away from 0 0 is not tested")
        << write(QStringLiteral("offset.pdf"), pdf({catalog, pageTree(1), page("/MediaBox [10 10 622 802]")}))
        << true << 1 << true << 0;
    QTest::newRow("media box at 0.0 0.0 is tested")
        << write(QStringLiteral("decimal-origin.pdf"), pdf({catalog, pageTree(1), page("/MediaBox [ 0.0 0.0 612 792 ]")}))
        << true << 1 << false << 1;
    QTest::newRow("page tree alone counts no page")
        << write(QStringLiteral("tree-only.pdf"), pdf({catalog, pageTree(0, " /MediaBox [0 0 595 842]")}))
        << true << 0 << true << 0;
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
    QTest::newRow("brackets and page names in stream data are not counted")
        << write(QStringLiteral("binary.pdf"),
                 pdf({catalog, pageTree(1), stream("/Filter /DCTDecode", "\x01<<<\xff\n<< /Type /Pages\n\x80>"),
                      page("/MediaBox [0 0 595 842]")}))
        << true << 1 << false << 0;
    QTest::newRow("stream ended right behind its data")
        << write(QStringLiteral("no-eol.pdf"),
                 pdf({catalog, pageTree(2), "<< /Length 4 >>\nstream\n<<\x9c\x01" "endstream",
                      page("/MediaBox [0 0 595 842]"), "<< /Length 3 >>stream\n\x02\x03<endstream",
                      page("/MediaBox [0 0 842 595]")}))
        << true << 2 << false << 1;
    QTest::newRow("number that is not valid reads 0")
        << write(QStringLiteral("bad-number.pdf"), pdf({catalog, pageTree(1), page("/MediaBox [0 0 61.2.0 792]")}))
        << true << 1 << false << 0;
    QTest::newRow("letter with a crop box within A4 away from 0 0")
        << write(QStringLiteral("crop-offset.pdf"),
                 pdf({catalog, pageTree(1), page("/MediaBox [0 0 612 792] /CropBox [10.4 20 605 861.6]")}))
        << true << 1 << false << 0;
    QTest::newRow("letter with a crop box larger than A4")
        << write(QStringLiteral("crop-large.pdf"),
                 pdf({catalog, pageTree(1), page("/MediaBox [0 0 612 792] /CropBox [0 0 600 792]")}))
        << true << 1 << false << 1;
    QTest::newRow("file ending inside a page dictionary, which is not counted")
        << write(QStringLiteral("truncated.pdf"), a4Pages(1) + "9 0 obj\n<< /Type /Page /MediaBox [0 0 595 842]\n")
        << true << 1 << true << 0;
    QTest::newRow("stray closing brackets leave the depth below zero")
        << write(QStringLiteral("below-zero.pdf"), a4Pages(1) + ">>\n")
        << true << 1 << true << 0;
    QTest::newRow("file ending inside a stream")
        << write(QStringLiteral("open-stream.pdf"), a4Pages(1) + "9 0 obj\n<< /Length 99 >>\nstream\n\x01\x02")
        << true << 1 << true << 0;
    QTest::newRow("empty file") << write(QStringLiteral("empty.pdf"), QByteArray()) << true << 0 << true << 0;
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("missing.pdf")) << true << 0 << true << 0;
    QTest::newRow("folder instead of a file") << m_dir.path() << true << 0 << true << 0;
}

// Drives the scan as the send window does: Ignore, when asked for, turns the size checks off.
void PdfPageScanTest::analysis()
{
    QFETCH(QString, path);
    QFETCH(bool, ignore);
    QFETCH(int, pages);
    QFETCH(bool, keepPdf);
    QFETCH(int, oversizes);

    QFile file(path);
    file.open(QIODevice::ReadOnly);
    PdfPageScan scan;
    int oversized = 0;
    QByteArray line;
    while (PdfPageScan::readLine(file, line)) {
        if (scan.addLine(line) == PdfPageScan::Verdict::Oversize) {
            ++oversized;
            if (ignore)
                scan.ignoreSizes();
        }
    }
    scan.finish();
    QCOMPARE(scan.pages(), pages);
    QCOMPARE(scan.keepPdf(), keepPdf);
    QCOMPARE(oversized, oversizes);
}

void PdfPageScanTest::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("keepPdf");
    QTest::addColumn<int>("oversizes");

    const QByteArray letter = pdf({catalog, pageTree(2), page("/MediaBox [0 0 595 842]"),
                                   stream("/Filter /FlateDecode", "\x01<<\x02"), "<<\n/Type /Page\n/MediaBox [0 0 612 792]\n>>"});
    QTest::newRow("LF") << letter << 2 << false << 1;
    QTest::newRow("CR LF") << QByteArray(letter).replace("\n", "\r\n") << 2 << false << 1;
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
    QVERIFY(scan.scan(buffer, [&] { return ++oversized > 0; }));
    QCOMPARE(scan.pages(), pages);
    QCOMPARE(scan.keepPdf(), keepPdf);
    QCOMPARE(oversized, oversizes);

    QVERIFY(buffer.seek(0));
    PdfPageScan aborted;
    QVERIFY(!aborted.scan(buffer, [] { return false; }));
}

// The reader reuses the line's storage: a long line, then shorter ones, must come back whole
// and without what the longer one left behind.
void PdfPageScanTest::readerKeepsBytesAndLastLine()
{
    const QByteArray binary = QByteArray("\xff\x00<<\r", 5);
    const QByteArray longLine = QByteArray("\x01\x80stream", 8).repeated(9000);
    QByteArray bytes = binary + '\n' + longLine + "\n\nshort\nlast";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QByteArray line;
    QList<QByteArray> lines;
    while (PdfPageScan::readLine(buffer, line))
        lines << line;
    QCOMPARE(lines, (QList<QByteArray>{binary, longLine, QByteArray(), "short", "last"}));
}

QTEST_GUILESS_MAIN(PdfPageScanTest)
#include "pdf_page_scan.moc"
