// bench_update_download: the update program fetches a 100 MB installer from the loopback HTTPS
// peer, saves it and checks its digest (then declines the installation); the floor is curl
// writing the same file followed by md5sum, measured in the same run. Also prints how much the
// update program's peak resident memory grows over a run that downloads nothing.
//   tests/run-isolated build-release/bin/bench_update_download [megabytes]
#include "BenchSupport.h"
#include "HttpsTestServer.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

// VmHWM of another process in kB; -1 once it cannot be read.
long peakOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs the program to its end while this thread's event loop serves the peer; peakKb gets the
// child's own peak resident size (read while it runs: a forked child's usage at exit would
// count this process's pages from before its exec).
double runChild(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, int *exitCode,
                long *peakKb = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    long peak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // Only once the program runs as itself, not as the fork of this process.
        if (process.processId() > 0 && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process.processId())) != QCoreApplication::applicationFilePath())
            peak = qMax(peak, peakOf(process.processId()));
    });
    sampler.start(2);
    double ms = BenchSupport::elapsedMs([&] {
        process.start(program, arguments);
        loop.exec();
    });
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (peakKb)
        *peakKb = peak;
    return ms;
}

QByteArray description(const QByteArray &lastBuild, const QUrl &file, const QByteArray &md5)
{
    return "<update><windows><default><lastBuild>" + lastBuild + "</lastBuild><file>" + file.toEncoded()
        + "</file><md5sum>" + md5 + "</md5sum></default></windows></update>";
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 100;
    const QString bin = QCoreApplication::applicationDirPath();
    TestCertificates::instance().trustTestCa();

    QByteArray installer(megabytes * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(installer.data()), installer.size() / 4);
    const QByteArray md5 = QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex();

    HttpsTestServer server;
    if (!server.listen())
        return 1;
    server.setReply("/files/setup", HttpsTestServer::Reply::ok(installer, "application/octet-stream"));
    server.setReply("/none.xml", HttpsTestServer::Reply::ok(description("1.1.3", server.url("/files/setup"), md5), "text/xml"));
    server.setReply("/offer.xml", HttpsTestServer::Reply::ok(description("9.0", server.url("/files/setup"), md5), "text/xml"));

    QTemporaryDir work;
    const QString packageRoot = work.path() + QStringLiteral("/noroot");
    QDir().mkpath(packageRoot);
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("PLIMSA_EXTRA_CA_CERTS"), TestCertificates::instance().caCertPath());
    base.insert(QStringLiteral("PLIMSA_PACKAGE_ROOT"), packageRoot);
    base.insert(QStringLiteral("PLIMSA_PROMPT_LOG"), work.path() + QStringLiteral("/prompts.log"));
    // Download: yes; install: no, so the run ends right after the digest check.
    base.insert(QStringLiteral("PLIMSA_PROMPT_ANSWERS"), QStringLiteral("Yes,No"));
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString client = work.path() + QStringLiteral("/Fax");
    auto updaterArguments = [&](const char *path) {
        return QStringList{QStringLiteral("Plimsa"), QStringLiteral("1.1.3"), server.url(QLatin1String(path)).toString(), client};
    };

    int code = 0;
    long idlePeakKb = 0;
    runChild(bin + QStringLiteral("/updater"), updaterArguments("/none.xml"), base, &code, &idlePeakKb);
    long peakKb = 0;

    QList<double> updaterTimes;
    QList<double> floorTimes;
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir temp;
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        long runPeakKb = 0;
        updaterTimes << runChild(bin + QStringLiteral("/updater"), updaterArguments("/offer.xml"), env, &code, &runPeakKb);
        peakKb = qMax(peakKb, runPeakKb);
        const QString saved = temp.path() + QStringLiteral("/plimsa-files-") + QString::number(::getuid()) + QStringLiteral("/setup");
        if (code != 0 || QFileInfo(saved).size() != installer.size()) {
            std::fprintf(stderr, "the update program did not save the installer (exit %d)\n", code);
            return 1;
        }
        const QString copy = temp.path() + QStringLiteral("/curl-setup");
        int curlCode = 0;
        int md5Code = 0;
        const double curlMs = runChild(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--cacert"),
                                                               TestCertificates::instance().caCertPath(), QStringLiteral("-o"), copy,
                                                               server.url("/files/setup").toString()}, base, &curlCode);
        const double md5Ms = runChild(QStringLiteral("md5sum"), {copy}, base, &md5Code);
        if (curlCode != 0 || md5Code != 0) {
            std::fprintf(stderr, "curl or md5sum failed\n");
            return 1;
        }
        floorTimes << curlMs + md5Ms;
    }
    const double updaterMs = BenchSupport::median(updaterTimes);
    const double floorMs = BenchSupport::median(floorTimes);
    const double fileKb = installer.size() / 1024.0;
    std::printf("update_download %d MB: updater %.0f ms, curl+md5sum %.0f ms, ratio %.2f (target <= 1.5)\n", megabytes,
                updaterMs, floorMs, updaterMs / floorMs);
    std::printf("update_download peak resident: %ld kB idle run, %ld kB download run, growth %.2fx the file (target < 2)\n",
                idlePeakKb, peakKb, (peakKb - idlePeakKb) / fileKb);
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    return 0;
}
