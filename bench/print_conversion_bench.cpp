// The send window's conversion of a print job to PDF (the Ghostscript wrapper beside the
// client, its page markers followed on the waiting dialog) against the same wrapper with the
// same arguments run by hand on the same 100-page job of about 50 MB, in the same run: the
// window's side adds only its own work. The two take turns at going first; medians of the
// rounds. Target: within 1.1x of the hand-run wrapper.
#include "BenchSupport.h"
#include "ClientResources.h"
#include "SendFaxWindow.h"
#include "TestSendHost.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

namespace {

const QString jobId = QStringLiteral("77");
const int pageCount = 100;

// Pages of grey image data in hex, as drivers write scanned documents: about 500 kB a page.
QByteArray job()
{
    const int side = 500;
    QByteArray out("%!PS-Adobe-3.0\n%%Pages: " + QByteArray::number(pageCount) + "\n%%EndComments\n");
    QByteArray row;
    for (int x = 0; x < side; ++x)
        row.append(QByteArray::number((x * 7) % 256, 16).rightJustified(2, '0'));
    row.append('\n');
    for (int page = 1; page <= pageCount; ++page) {
        out.append("%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page) + "\n");
        out.append("gsave 50 100 translate 500 500 scale /DeviceGray setcolorspace\n"
                   "<< /ImageType 1 /Width 500 /Height 500 /BitsPerComponent 8 /Decode [0 1]\n"
                   "   /ImageMatrix [500 0 0 -500 0 500] /DataSource currentfile /ASCIIHexDecode filter >> image\n");
        for (int y = 0; y < side; ++y)
            out.append(row);
        out.append(">\ngrestore showpage\n");
    }
    return out.append("%%EOF\n");
}

// Both sides convert a job file written just before, as the back end leaves it, and written
// out to the disk, so that neither side's Ghostscript competes with the write-back of its job;
// and each writes a new PDF.
bool freshCopy(const QString &job, const QString &copy, const QString &pdf)
{
    QFile::remove(copy);
    QFile::remove(pdf);
    QFile file(copy);
    return QFile::copy(job, copy) && file.open(QIODevice::ReadOnly) && ::fsync(file.handle()) == 0;
}

// The wrapper as the window starts it, from the client's folder, its output read and dropped,
// waited for in an event loop as the window's side is.
double byHand(const QString &job, const QString &jobFile, const QString &pdf)
{
    if (!freshCopy(job, jobFile, pdf))
        return -1;
    QProcess gs;
    gs.setWorkingDirectory(QCoreApplication::applicationDirPath());
    QEventLoop loop;
    QObject::connect(&gs, &QProcess::readyReadStandardOutput, [&gs] { gs.readAllStandardOutput(); });
    QObject::connect(&gs, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&gs, &QProcess::errorOccurred, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const double ms = BenchSupport::elapsedMs([&] {
        gs.start(QCoreApplication::applicationDirPath() + QStringLiteral("/plimsa-gs"),
                 {QStringLiteral("@plimsa.rsp"), QStringLiteral("-sOutputFile=") + pdf, jobFile});
        loop.exec();
    });
    return gs.exitStatus() == QProcess::NormalExit && gs.exitCode() == 0 ? ms : -1;
}

// The page count pdfinfo reads in a PDF, -1 when it reads none.
int pdfPages(const QString &pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(-1);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// From the notice to a ready PDF, with the window's event loop running as in the client.
double inTheWindow(TestSendHost &host, const QString &job)
{
    const QString jobFile = SendFaxWindow::printJobFile(QDir::homePath(), jobId);
    if (!freshCopy(job, jobFile, SendFaxWindow::jobPdfPath(jobId)))
        return -1;
    QPointer<SendFaxWindow> window = new SendFaxWindow(&host, jobId, QStringLiteral("Rapport"));
    window->show();
    QCoreApplication::processEvents();
    bool ready = false;
    const double ms = BenchSupport::elapsedMs([&] {
        window->printJobAnalysed({jobId.toUtf8(), QByteArray::number(pageCount), QByteArray("0\0", 2)});
        // The client's event loop, which sleeps until Ghostscript says something or ends; the
        // window handles the end before the loop hears of it.
        QEventLoop loop;
        if (auto *gs = window->findChild<QProcess *>())
            QObject::connect(gs, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        if (!window->isPdfReady())
            loop.exec();
        ready = window && window->isPdfReady();
    });
    if (window) {
        window->close();
        QCoreApplication::processEvents();
    }
    return ready ? ms : -1;
}

}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ClientResources::init();
    QTemporaryDir dir;
    const QString jobPath = dir.filePath(QStringLiteral("job.ps"));
    {
        QFile file(jobPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(job()) < 0)
            return 1;
    }
    TestSendHost host;
    host.folder = dir.path();
    QList<double> hand;
    QList<double> window;
    const int rounds = 11;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((round + side) % 2 == 0)
                hand << byHand(jobPath, dir.filePath(QStringLiteral("hand.ps")), dir.filePath(QStringLiteral("hand.pdf")));
            else
                window << inTheWindow(host, jobPath);
        }
    }
    const int pages = pdfPages(dir.filePath(QStringLiteral("hand.pdf")));
    if (hand.contains(-1) || window.contains(-1) || pages != pageCount) {
        std::fprintf(stderr, "a conversion failed\n");
        return 1;
    }
    const double handMs = BenchSupport::median(hand);
    const double windowMs = BenchSupport::median(window);
    const double ratio = windowMs / handMs;
    std::printf("print job of %.1f MB, %d pages, converted to a PDF of %d pages (medians of %d rounds), %s\n",
                double(QFile(jobPath).size()) / (1024 * 1024), pageCount, pages, rounds,
                BenchSupport::loadAverage().constData());
    std::printf("  send window: %.0f ms   wrapper by hand: %.0f ms   ratio %.2f (target <= 1.1)  %s\n", windowMs,
                handMs, ratio, BenchSupport::verdict(ratio <= 1.1));
    std::printf("%s at the end\n", BenchSupport::loadAverage().constData());
    return 0;
}
