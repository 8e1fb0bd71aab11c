// The print back end's copy and comment scan of a 100-page, 50 MB PostScript job (into a fresh
// file renamed into place) against the plain copy of the same job to a file by a read/write
// loop with blocks of the same size, in the same process and run, in alternating order; and
// the back end's peak memory for a small and the large job, which must not grow with the job.
#include "BenchSupport.h"
#include "JobCancel.h"
#include "JobCommentScan.h"
#include "JobCopy.h"
#include "FreshFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Pages of hex image data with a binary section each, as drivers write scanned documents.
QByteArray job(int pages, int bytesPerPage)
{
    QByteArray out("%!PS-Adobe-3.0\n%%Pages: (atend)\n%%BeginFeature: *PageSize A4\n%%EndFeature\n%%EndComments\n");
    QByteArray hexLine;
    for (int i = 0; i < 39; ++i)
        hexLine.append("0f3c");
    hexLine.append('\n');
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) % 256);
    for (int page = 1; page <= pages; ++page) {
        out.append("%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page) + "\n");
        out.append("%%BeginBinary: 4096\n").append(binary).append("\n%%EndBinary\n");
        const int start = out.size();
        while (out.size() - start < bytesPerPage)
            out.append(hexLine);
        out.append("showpage\n");
    }
    return out.append("%%Trailer\n%%Pages: " + QByteArray::number(pages) + "\n%%EOF\n");
}

double copyAndScan(const QString &from, const QString &to, JobCommentScan &scan)
{
    return BenchSupport::elapsedMs([&] {
        const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
        FreshFile out(QFile::encodeName(to).toStdString());
        if (!out.create() || JobCopy::copyJob(in, out.fd(), scan) != JobCopy::Result::Copied || !out.commit())
            std::fprintf(stderr, "copy failed\n");
        ::close(in);
    });
}

// The floor: what any copy of the job to a file costs, with nothing looked at on the way.
double plainCopy(const QString &from, const QString &to)
{
    static char block[256 * 1024];
    return BenchSupport::elapsedMs([&] {
        const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
        const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ssize_t n;
        while ((n = ::read(in, block, sizeof block)) > 0) {
            if (::write(out, block, size_t(n)) != n) {
                std::fprintf(stderr, "plain copy failed\n");
                break;
            }
        }
        ::close(in);
        ::close(out);
    });
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // As in every run of the back end: each block of the copy also waits for a cancel.
    JobCancel::watch();
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.ps"));
    const QString small = dir.filePath(QStringLiteral("small.ps"));
    {
        QFile file(large);
        file.open(QIODevice::WriteOnly);
        file.write(job(100, 500 * 1024));
        QFile smallFile(small);
        smallFile.open(QIODevice::WriteOnly);
        smallFile.write(job(10, 100 * 1024));
    }
    const double megabytes = double(QFile(large).size()) / (1024 * 1024);
    const QString out = dir.filePath(QStringLiteral("Fax42.ps"));

    QList<double> ours;
    QList<double> floor;
    JobCommentScan scan;
    const int rounds = 9;
    for (int round = 0; round < rounds; ++round) {
        // Both meet the page cache and the disk in the same state: each goes first in turn.
        for (int side = 0; side < 2; ++side) {
            if ((round + side) % 2 == 0)
                floor << plainCopy(large, out);
            else
                ours << copyAndScan(large, out, scan);
            QFile::remove(out);
        }
    }
    const double oursMs = BenchSupport::median(ours);
    const double floorMs = BenchSupport::median(floor);
    const double ratio = oursMs / floorMs;
    std::printf("print job of %.1f MB, 100 pages (pages found: %s), medians of %d rounds, %s\n",
                megabytes, scan.pageText().c_str(), rounds, BenchSupport::loadAverage().constData());
    std::printf("  copy and scan: %.1f ms   plain copy: %.1f ms   ratio %.2f (target <= 1.5)  %s\n", oursMs,
                floorMs, ratio, BenchSupport::verdict(ratio <= 1.5));

    qint64 growth[2];
    const QString jobs[2] = {small, large};
    for (int i = 0; i < 2; ++i) {
        BenchSupport::resetPeakMemory();
        const qint64 before = BenchSupport::memoryKb("VmHWM");
        JobCommentScan memoryScan;
        copyAndScan(jobs[i], out, memoryScan);
        QFile::remove(out);
        growth[i] = BenchSupport::memoryKb("VmHWM") - before;
    }
    // A few pages of noise either way; a copy that held the job would grow by megabytes.
    const bool flat = growth[1] <= growth[0] + 128;
    std::printf("  peak memory growth: %lld kB for a %.1f MB job, %lld kB for the %.1f MB job (target: the same)  %s\n",
                static_cast<long long>(growth[0]), double(QFile(small).size()) / (1024 * 1024),
                static_cast<long long>(growth[1]), megabytes, BenchSupport::verdict(flat));
    std::printf("%s at the end\n", BenchSupport::loadAverage().constData());
    return 0;
}
