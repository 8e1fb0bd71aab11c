// The print back end's copy and comment scan of a 100-page, 50 MB PostScript job against cat
// of the same job to a file, measured in the same run; and the back end's peak memory for a
// small and the large job, which must not grow with the job.
#include "BenchSupport.h"
#include "JobCancel.h"
#include "JobCommentScan.h"
#include "JobCopy.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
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
        const int out = JobCopy::createJobFile(QFile::encodeName(to).toStdString());
        if (JobCopy::copyJob(in, out, scan) != JobCopy::Result::Copied)
            std::fprintf(stderr, "copy failed\n");
        ::close(in);
        ::close(out);
    });
}

double catToFile(const QString &from, const QString &to)
{
    return BenchSupport::elapsedMs([&] {
        QProcess cat;
        cat.setStandardInputFile(from);
        cat.setStandardOutputFile(to);
        cat.start(QStringLiteral("cat"), QStringList());
        cat.waitForFinished(-1);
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
    QList<double> cat;
    JobCommentScan scan;
    for (int run = 0; run < 7; ++run) {
        cat << catToFile(large, out);
        QFile::remove(out);
        ours << copyAndScan(large, out, scan);
        QFile::remove(out);
    }
    const double oursMs = BenchSupport::median(ours);
    const double catMs = BenchSupport::median(cat);
    std::printf("print job of %.1f MB, 100 pages (pages found: %s)\n", megabytes, scan.pageText().c_str());
    std::printf("  copy and scan: %.1f ms   cat to a file: %.1f ms   ratio %.2f (target <= 1.5)\n",
                oursMs, catMs, oursMs / catMs);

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
    std::printf("  peak memory growth: %lld kB for a %.1f MB job, %lld kB for the %.1f MB job (target: the same)\n",
                static_cast<long long>(growth[0]), double(QFile(small).size()) / (1024 * 1024),
                static_cast<long long>(growth[1]), megabytes);
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    return 0;
}
