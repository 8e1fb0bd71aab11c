// The upload of a 20 MB PDF from the send window, from Send to the closed window, against curl
// posting the very body the window sent to the same endpoint, alternating, medians of three.
// The yardstick is curl's transfer alone (its TLS session's start to the answer, by curl's own
// clock): the whole curl process also pays its start, its handshake and loading the file.
// Goals, printed PASS or MISS: the client within 1.5x that transfer, its peak resident growth
// under 3x the file, and the GUI thread never stalled over 100 ms.
#include "BenchSupport.h"
#include "HttpsTestServer.h"
#include "SendFaxWindow.h"
#include "TestCertificates.h"
#include "TestSendHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QByteArray UploadPath("/cgi-bin/sendfax_http.cgi");
const int PdfBytes = 20 * 1024 * 1024;
const int Runs = 3;

// The server side, in a child process: its port and CA on the pipe, then it serves until
// its parent goes. The last request's body is written to bodyPath for curl.
int serve(int pipeFd, const QString &bodyPath)
{
    int argc = 1;
    char name[] = "bench_upload_server";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    HttpsTestServer server;
    if (!server.listen())
        return 1;
    server.setHandler(UploadPath, [&bodyPath](const HttpsTestServer::Request &request) {
        QFile file(bodyPath);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write(request.header("content-type") + '\n' + request.body);
        return HttpsTestServer::Reply::ok("<fax><return-code>100</return-code></fax>", "text/xml");
    });
    const QByteArray hello = QByteArray::number(server.port()) + ' '
                             + TestCertificates::instance().caCertPath().toLocal8Bit() + '\n';
    if (write(pipeFd, hello.constData(), size_t(hello.size())) != hello.size())
        return 1;
    QTimer orphan;
    QObject::connect(&orphan, &QTimer::timeout, &app, [] {
        if (getppid() == 1)
            QCoreApplication::quit();
    });
    orphan.start(200);
    return app.exec();
}

// Lines of 1 to 160 bytes, binary, as in image streams.
QByteArray pdfBytes()
{
    QByteArray pdf("%PDF-1.4\n");
    pdf.reserve(PdfBytes + 200);
    QRandomGenerator random(42);
    while (pdf.size() < PdfBytes) {
        const int length = int(random.bounded(1, 160));
        for (int i = 0; i < length; ++i) {
            char byte = char(random.bounded(256));
            pdf += byte == '\n' ? ' ' : byte;
        }
        pdf += '\n';
    }
    return pdf + "%%EOF\n";
}

}

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    const QString bodyPath = dir.filePath(QStringLiteral("body"));
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        _exit(serve(fds[1], bodyPath));
    }
    close(fds[1]);
    char hello[4096] = {};
    FILE *in = fdopen(fds[0], "r");
    if (!in || !fgets(hello, sizeof hello, in))
        return 1;
    const QList<QByteArray> words = QByteArray(hello).trimmed().split(' ');
    const QByteArray port = words.value(0);
    const QString caPath = QString::fromLocal8Bit(words.value(1));

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PLIMSA_WEB_HOST", "127.0.0.1:" + port);
    QApplication app(argc, argv);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(tls.caCertificates() + QSslCertificate::fromPath(caPath));
    QSslConfiguration::setDefaultConfiguration(tls);

    const QString pdfPath = dir.filePath(QStringLiteral("big.pdf"));
    {
        QFile file(pdfPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdfBytes()) < PdfBytes)
            return 1;
    }
    TestSendHost host;
    host.withContacts = false;

    // The longest gap between two ticks of a 10 ms timer is the longest stall of the GUI.
    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QElapsedTimer clock;
    QPointer<SendFaxWindow> alive;
    double builtMs = 0;
    double bodyOutMs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, sinceTick.restart());
        // The phases, as the progress dialog shows them.
        const auto dialogs = alive ? alive->findChildren<QProgressDialog *>() : QList<QProgressDialog *>();
        if (dialogs.isEmpty())
            return;
        if (!builtMs && dialogs.last()->labelText().contains(QLatin1String("transmission")))
            builtMs = clock.nsecsElapsed() / 1e6;
        if (!bodyOutMs && builtMs && dialogs.last()->labelText().contains(QLatin1String("transmis.")))
            bodyOutMs = clock.nsecsElapsed() / 1e6;
    });

    // The client's runs alternate with curl's on the body the first window sent, with the
    // same content type. curl's own clock gives the transfer alone (from its TLS session's
    // start to the answer): its process start, handshake and file load are not the work the
    // client is compared for.
    const qint64 rssBeforeKb = BenchSupport::memoryKb("VmRSS");
    BenchSupport::resetPeakMemory();
    const QString curlBody = dir.filePath(QStringLiteral("curl-body"));
    QByteArray contentType;
    QList<double> clientTimes, curlTimes, curlTransfers;
    for (int run = 0; run < Runs; ++run) {
        auto *window = new SendFaxWindow(&host, pdfPath, QModelIndex());
        alive = window;
        window->show();
        if (!QTest::qWaitFor([window] { return window->findChildren<QProgressDialog *>().isEmpty(); }, 120000))
            return 1;
        window->setFaxNumber(QStringLiteral("01 23 45 67 89"));
        QPushButton *send = nullptr;
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("&Envoyer"))
                send = button;
        builtMs = bodyOutMs = 0;
        clock.start();
        sinceTick.start();
        ticker.start();
        // A real event loop: QTest::qWaitFor sleeps 10 ms between its turns, which would hold
        // up every chunk of the body that the network thread asks the GUI thread for.
        QEventLoop loop;
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        send->click();
        loop.exec();
        clientTimes << clock.nsecsElapsed() / 1e6;
        ticker.stop();
        if (alive) {
            std::printf("upload did not finish\n");
            return 1;
        }

        if (run == 0) {
            QFile recorded(bodyPath);
            QFile out(curlBody);
            if (!recorded.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                return 1;
            contentType = recorded.readLine().trimmed();
            if (out.write(recorded.readAll()) <= 0)
                return 1;
        }
        QProcess curl;
        curl.setProgram(QStringLiteral("curl"));
        curl.setArguments({QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                           QStringLiteral("-w"), QStringLiteral("%{time_appconnect} %{time_total}"),
                           QStringLiteral("--cacert"), caPath, QStringLiteral("-H"),
                           QStringLiteral("Content-Type: ") + QString::fromLatin1(contentType),
                           QStringLiteral("--data-binary"), QLatin1Char('@') + curlBody,
                           QStringLiteral("https://127.0.0.1:%1%2").arg(QString::fromLatin1(port),
                                                                         QString::fromLatin1(UploadPath))});
        curlTimes << BenchSupport::elapsedMs([&curl] {
            curl.start();
            curl.waitForFinished(120000);
        });
        const QList<QByteArray> clocks = curl.readAllStandardOutput().trimmed().split(' ');
        if (curl.exitCode() != 0 || clocks.size() != 2) {
            std::printf("curl failed: %s\n", curl.readAllStandardError().constData());
            return 1;
        }
        curlTransfers << (clocks.at(1).toDouble() - clocks.at(0).toDouble()) * 1000;
    }
    const double clientMs = BenchSupport::median(clientTimes);
    const double curlMs = BenchSupport::median(curlTimes);
    const double transferMs = BenchSupport::median(curlTransfers);
    const qint64 peakGrowthKb = BenchSupport::memoryKb("VmHWM") - rssBeforeKb;
    const double fileKb = PdfBytes / 1024.0;
    const double ratio = clientMs / transferMs;
    std::printf("upload of a %d MB PDF (medians of %d, alternating): client %.0f ms (Send to closed window); "
                "curl's transfer %.0f ms (time_total - time_appconnect), its whole process %.0f ms\n",
                PdfBytes / (1024 * 1024), Runs, clientMs, transferMs, curlMs);
    std::printf("last client run: body built after %.0f ms, body out after %.0f ms, answer after %.0f ms\n",
                builtMs, bodyOutMs, clientTimes.last());
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    std::printf("goal client within 1.5x curl's transfer (ratio %.2f)          %s\n", ratio,
                BenchSupport::verdict(ratio <= 1.5));
    std::printf("goal peak resident growth under 3x the file (%.1f MB, %.2fx)   %s\n", peakGrowthKb / 1024.0,
                peakGrowthKb / fileKb, BenchSupport::verdict(peakGrowthKb < 3 * fileKb));
    std::printf("goal GUI never stalled over 100 ms (%lld ms)                  %s\n",
                static_cast<long long>(longestStallMs), BenchSupport::verdict(longestStallMs <= 100));
    kill(child, SIGTERM);
    return 0;
}
