// The PDF page scan driven as the send window drives it (read a line, feed it, pending
// events every few milliseconds), over two PDFs written by Ghostscript into a temporary
// folder: 500 pages of image data (about 50 MB) and 2,000 pages of text. Compared in the
// same run with reading the file once in large blocks (the floor), with the window's line
// loop alone, and with pdfinfo.
// Targets: within 3x of the floor, no gap between event-loop turns of 100 ms or more, and a
// peak memory growth bounded by the largest stream rather than the file.
#include "BenchSupport.h"
#include "EventTurn.h"
#include "PdfPageScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

const int runs = 3;

// 500 pages, each a 184 by 184 RGB image of noise, which no filter shrinks: about 100 kB of
// binary stream per page.
QByteArray imageJob()
{
    const int side = 184;
    QByteArray data(side * side * 3, Qt::Uninitialized);
    QRandomGenerator random(1108);
    QByteArray job = "%!PS\n";
    for (int page = 0; page < 500; ++page) {
        random.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        job += "gsave 40 40 translate 515 515 scale\n184 184 8 [184 0 0 -184 0 184] currentfile false 3 colorimage\n";
        job += data;
        job += "\ngrestore showpage\n";
    }
    return job;
}

QByteArray textJob()
{
    return "%!PS\n/Helvetica findfont 10 scalefont setfont\n"
           "1 1 2000 { /page exch def 0 1 59 { 12 mul 780 exch sub 50 exch moveto\n"
           "(Le PDF est lu une fois, ligne par ligne, sans bibliotheque: page ) show page 10 string cvs show } for\n"
           "showpage } for\n";
}

bool ghostscript(const QString &job, const QString &pdf)
{
    QProcess gs;
    gs.start(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"),
                                    QStringLiteral("-dBATCH"), QStringLiteral("-sDEVICE=pdfwrite"),
                                    QStringLiteral("-dAutoFilterColorImages=false"),
                                    QStringLiteral("-dColorImageFilter=/FlateEncode"),
                                    QStringLiteral("-sOutputFile=") + pdf, job});
    return gs.waitForFinished(600000) && gs.exitStatus() == QProcess::NormalExit && gs.exitCode() == 0;
}

QString writeJob(const QTemporaryDir &dir, const QString &name, const QByteArray &job)
{
    const QString path = dir.filePath(name + QStringLiteral(".ps"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(job) != job.size())
        return QString();
    return path;
}

// The longest stream data of the file, from its "stream" keyword to its "endstream".
qint64 largestStream(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    qint64 largest = 0;
    for (int at = bytes.indexOf("stream"); at >= 0;) {
        if (at >= 3 && bytes.mid(at - 3, 3) == "end") {
            at = bytes.indexOf("stream", at + 6);
            continue;
        }
        const int end = bytes.indexOf("endstream", at + 6);
        if (end < 0)
            break;
        largest = std::max<qint64>(largest, end - at);
        at = bytes.indexOf("stream", end + 9);
    }
    return largest;
}

double blockRead(const QString &path)
{
    return BenchSupport::elapsedMs([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        while (file.read(block.data(), block.size()) > 0) {
        }
    });
}

struct LoopRun {
    double ms = 0;
    double longestGapMs = 0;
    qint64 peakGrowthKb = 0;
    int pages = 0;
    bool keepPdf = false;
};

// How often the loop hands control to the event loop.
enum class Events { Never, EveryLine, AsTheWindow };

// The window's loop: one line, the scan (when given), pending events; a zero-delay timer
// records the longest time between two turns of the event loop.
LoopRun lineLoop(const QString &path, bool withScan, Events events)
{
    LoopRun run;
    BenchSupport::resetPeakMemory();
    const qint64 rssBefore = BenchSupport::memoryKb("VmRSS");
    QElapsedTimer sinceTurn;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (sinceTurn.isValid())
            run.longestGapMs = std::max(run.longestGapMs, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.start();
    });
    turns.start();
    PdfPageScan scan;
    run.ms = BenchSupport::elapsedMs([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        EventTurn turn;
        QByteArray line;
        while (PdfPageScan::readLine(file, line)) {
            if (withScan && scan.addLine(line) == PdfPageScan::Verdict::Oversize)
                scan.ignoreSizes();
            if (events == Events::EveryLine || (events == Events::AsTheWindow && turn.due()))
                QCoreApplication::processEvents();
        }
        scan.finish();
    });
    run.peakGrowthKb = BenchSupport::memoryKb("VmHWM") - rssBefore;
    run.pages = scan.pages();
    run.keepPdf = scan.keepPdf();
    return run;
}

double pdfinfo(const QString &path, int *pages)
{
    QProcess process;
    const double ms = BenchSupport::elapsedMs([&] {
        process.start(QStringLiteral("pdfinfo"), {path});
        process.waitForFinished(120000);
    });
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(process.readAllStandardOutput()));
    *pages = match.hasMatch() ? match.captured(1).toInt() : -1;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? ms : -1;
}

// Prints one document's figures; returns whether every target was met.
bool measure(const char *name, const QString &path)
{
    const qint64 fileKb = QFile(path).size() / 1024;
    const qint64 streamKb = largestStream(path) / 1024;
    QList<double> floor, reading, scanAlone, loop, scanned, perLine;
    LoopRun last;
    double longestGap = 0;
    double perLineGap = 0;
    qint64 peakGrowth = 0;
    for (int n = 0; n < runs; ++n) {
        floor << blockRead(path);
        reading << lineLoop(path, false, Events::Never).ms;
        scanAlone << lineLoop(path, true, Events::Never).ms;
        loop << lineLoop(path, false, Events::EveryLine).ms;
        last = lineLoop(path, true, Events::AsTheWindow);
        scanned << last.ms;
        longestGap = std::max(longestGap, last.longestGapMs);
        peakGrowth = std::max(peakGrowth, last.peakGrowthKb);
        const LoopRun perLineRun = lineLoop(path, true, Events::EveryLine);
        perLine << perLineRun.ms;
        perLineGap = std::max(perLineGap, perLineRun.longestGapMs);
    }
    int infoPages = -1;
    QList<double> info;
    for (int n = 0; n < runs; ++n)
        info << pdfinfo(path, &infoPages);

    const double floorMs = BenchSupport::median(floor);
    const double scanMs = BenchSupport::median(scanned);
    const double infoMs = BenchSupport::median(info);
    const bool fast = scanMs <= 3 * floorMs;
    const bool responsive = longestGap < 100;
    const bool bounded = peakGrowth <= 3 * streamKb + 1024;
    std::printf("== %s: %lld kB, largest stream %lld kB; scan found %d pages (keepPdf %d), pdfinfo %d\n", name,
                fileKb, streamKb, last.pages, int(last.keepPdf), infoPages);
    const auto row = [&](const char *what, const QList<double> &times) {
        const double ms = BenchSupport::median(times);
        std::printf("  %-50s %8.1f ms  %6.2fx floor  %6.2fx pdfinfo\n", what, ms, ms / floorMs, ms / infoMs);
    };
    row("floor: one read in 1 MB blocks", floor);
    row("lines read, nothing else", reading);
    row("lines read and scanned, no events", scanAlone);
    row("lines read, events after each, no scan", loop);
    row("scan as the window drives it (events every 5 ms)", scanned);
    row("scan with events after every line", perLine);
    row("pdfinfo", info);
    std::printf("  target within 3x of the floor: %.2fx  %s\n", scanMs / floorMs, BenchSupport::verdict(fast));
    std::printf("  target longest event-loop gap under 100 ms: %.2f ms  %s (events after every line: %.2f ms)\n", longestGap,
                BenchSupport::verdict(responsive), perLineGap);
    std::printf("  target peak RSS growth bounded by the largest stream (<= 3 x %lld kB + 1 MB): %lld kB  %s\n",
                streamKb, peakGrowth, BenchSupport::verdict(bounded));
    return fast && responsive && bounded && last.pages == infoPages;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString images = dir.filePath(QStringLiteral("images.pdf"));
    const QString text = dir.filePath(QStringLiteral("text.pdf"));
    const double madeMs = BenchSupport::elapsedMs([&] {
        if (!ghostscript(writeJob(dir, QStringLiteral("images"), imageJob()), images)
            || !ghostscript(writeJob(dir, QStringLiteral("text"), textJob()), text)) {
            std::fprintf(stderr, "Ghostscript could not write the documents in %s\n", qPrintable(dir.path()));
            std::exit(1);
        }
    });
    std::printf("documents written by Ghostscript in %.1f s\n", madeMs / 1000);
    const bool imagesMet = measure("500 pages of images", images);
    const bool textMet = measure("2,000 pages of text", text);
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    return imagesMet && textMet ? 0 : 1;
}
