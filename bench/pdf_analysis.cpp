// The PDF page scan driven as the send window drives it (one step, pending events every few
// milliseconds), over two PDFs written by Ghostscript into a temporary folder: 500 pages of
// image data (about 50 MB) and 2,000 pages of text. Compared in the same run, round by round,
// with reading the file once in large blocks (the floor, warm) and with pdfinfo, which a user
// would reach for to count pages.
// Targets: within 2x of the floor, faster than pdfinfo, no gap between event-loop turns of
// 100 ms or more, and a peak memory growth of one block and a dictionary, not the file.
#include "BenchSupport.h"
#include "Pace.h"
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

const int rounds = 9;
const qint64 memoryBoundKb = 1024;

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

double blockRead(const QString &path)
{
    return BenchSupport::elapsedMs([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QByteArray block(1 << 20, Qt::Uninitialized);
        while (file.read(block.data(), block.size()) > 0) {
        }
    });
}

struct ScanRun {
    double ms = 0;
    double longestGapMs = 0;
    qint64 peakGrowthKb = 0;
    int pages = 0;
    bool keepPdf = false;
};

// The window's loop: one step, pending events when due (or never). The longest gap between
// two turns of the event loop, the scan's start and end counting as turns, is what a user
// would feel; a zero-delay timer marks the turns.
ScanRun windowScan(const QString &path, bool withEvents)
{
    ScanRun run;
    BenchSupport::resetPeakMemory();
    const qint64 rssBefore = BenchSupport::memoryKb("VmRSS");
    QElapsedTimer sinceTurn;
    const auto turn = [&] {
        run.longestGapMs = std::max(run.longestGapMs, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.start();
    };
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, turn);
    if (withEvents)
        turns.start();
    PdfPageScan scan;
    run.ms = BenchSupport::elapsedMs([&] {
        sinceTurn.start();
        QFile file(path);
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        Pace due;
        for (PdfPageScan::Verdict verdict; (verdict = scan.step(file)) != PdfPageScan::Verdict::End;) {
            if (verdict == PdfPageScan::Verdict::Oversize)
                scan.ignoreSizes();
            if (withEvents && due.due())
                QCoreApplication::processEvents();
        }
        scan.finish();
        turn();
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
    // Warm: the file is in the page cache for every contender.
    blockRead(path);
    QList<double> floor, scanned, alone, info;
    ScanRun last;
    double longestGap = 0;
    qint64 peakGrowth = 0;
    int infoPages = -1;
    for (int n = 0; n < rounds; ++n) {
        floor << blockRead(path);
        last = windowScan(path, true);
        scanned << last.ms;
        longestGap = std::max(longestGap, last.longestGapMs);
        peakGrowth = std::max(peakGrowth, last.peakGrowthKb);
        alone << windowScan(path, false).ms;
        info << pdfinfo(path, &infoPages);
    }

    const double floorMs = BenchSupport::median(floor);
    const double scanMs = BenchSupport::median(scanned);
    const double infoMs = BenchSupport::median(info);
    const bool nearFloor = scanMs <= 2 * floorMs;
    const bool beatsPdfinfo = infoMs > 0 && scanMs < infoMs;
    const bool responsive = longestGap < 100;
    const bool bounded = peakGrowth <= memoryBoundKb;
    std::printf("== %s: %lld kB; scan found %d pages (keepPdf %d), pdfinfo %d; %s\n", name, fileKb,
                last.pages, int(last.keepPdf), infoPages, BenchSupport::loadAverage().constData());
    const auto row = [&](const char *what, const QList<double> &times) {
        const double ms = BenchSupport::median(times);
        std::printf("  %-52s %8.2f ms  %6.2fx floor  %6.2fx pdfinfo\n", what, ms, ms / floorMs, ms / infoMs);
    };
    std::printf("  medians of %d rounds, each round all four in turn\n", rounds);
    row("floor: one warm read in 1 MB blocks", floor);
    row("scan as the window drives it (events every 5 ms)", scanned);
    row("scan alone, no events", alone);
    row("pdfinfo (a process of its own)", info);
    std::printf("  target within 2x of the floor: %.2fx  %s\n", scanMs / floorMs, BenchSupport::verdict(nearFloor));
    std::printf("  target faster than pdfinfo: %.2fx  %s\n", scanMs / infoMs, BenchSupport::verdict(beatsPdfinfo));
    std::printf("  target longest event-loop gap under 100 ms: %.2f ms  %s\n", longestGap, BenchSupport::verdict(responsive));
    std::printf("  target peak RSS growth at most %lld kB: %lld kB  %s\n", memoryBoundKb, peakGrowth, BenchSupport::verdict(bounded));
    return nearFloor && beatsPdfinfo && responsive && bounded && last.pages == infoPages;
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
