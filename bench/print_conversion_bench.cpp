// The send window's conversion of a print job to PDF (the Ghostscript wrapper beside the
// client, its page markers followed on the waiting dialog) against the same Ghostscript
// command run by hand on the same 100-page job of about 50 MB, in the same run.
// Target: within 1.1x of the hand-run command.
#include "BenchSupport.h"
#include "ClientResources.h"
#include "SendFaxWindow.h"
#include "TestSendHost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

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

double byHand(const QString &jobFile, const QString &pdf)
{
    const QString rsp = QCoreApplication::applicationDirPath() + QStringLiteral("/plimsa.rsp");
    QProcess gs;
    const double ms = BenchSupport::elapsedMs([&] {
        gs.start(QStringLiteral("gs"), {QLatin1Char('@') + rsp, QStringLiteral("-sOutputFile=") + pdf, jobFile});
        gs.waitForFinished(-1);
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
    const QString jobFile = QDir::homePath() + QStringLiteral("/Fax") + jobId + QStringLiteral(".ps");
    QFile::remove(jobFile);
    if (!QFile::copy(job, jobFile))
        return -1;
    QPointer<SendFaxWindow> window = new SendFaxWindow(&host, jobId, QStringLiteral("Rapport"));
    window->show();
    QCoreApplication::processEvents();
    bool ready = false;
    const double ms = BenchSupport::elapsedMs([&] {
        window->printJobAnalysed({jobId.toUtf8(), QByteArray::number(pageCount), QByteArray("0\0", 2)});
        while (window && !(ready = window->isPdfReady())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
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
    for (int run = 0; run < 3; ++run) {
        hand << byHand(jobPath, dir.filePath(QStringLiteral("hand.pdf")));
        window << inTheWindow(host, jobPath);
    }
    const int pages = pdfPages(dir.filePath(QStringLiteral("hand.pdf")));
    if (hand.contains(-1) || window.contains(-1) || pages != pageCount) {
        std::fprintf(stderr, "a conversion failed\n");
        return 1;
    }
    const double handMs = BenchSupport::median(hand);
    const double windowMs = BenchSupport::median(window);
    const double ratio = windowMs / handMs;
    std::printf("print job of %.1f MB, %d pages, converted to a PDF of %d pages (medians of 3)\n",
                double(QFile(jobPath).size()) / (1024 * 1024), pageCount, pages);
    std::printf("  send window: %.0f ms   gs by hand: %.0f ms   ratio %.2f (target <= 1.1)  %s\n", windowMs,
                handMs, ratio, ratio <= 1.1 ? "PASS" : "MISS");
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    return 0;
}
