// bench_update_download: the update program fetches a 100 MB installer from the loopback HTTPS
// peer, saves it and checks its digest (then declines the installation); the floor is curl
// writing the same file followed by md5sum, measured in the same run. The peer serves the
// file from memory on a thread of its own, and its own rate (curl to /dev/null) is printed, so
// that it is seen not to limit either side. Also prints how much the update program's peak
// resident memory grows over a run that downloads nothing.
//   tests/run-isolated build-release/bin/bench_update_download [megabytes] [rounds]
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
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

const double ratioGoal = 1.3;
const double memoryGoal = 0.1;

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

// Runs the program to its end; peakKb gets the child's own peak resident size (read while it
// runs: a forked child's usage at exit would count this process's pages from before its exec).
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
    if (peakKb) {
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            // Only once the program runs as itself, not as the fork of this process.
            if (process.processId() > 0
                && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process.processId())) != QCoreApplication::applicationFilePath())
                peak = qMax(peak, peakOf(process.processId()));
        });
        sampler.start(2);
    }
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

// The HTTPS peer on a thread of its own, so that this thread's waiting on the programs never
// slows what it serves.
class ServerThread
{
public:
    ServerThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~ServerThread()
    {
        onThread([this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    void onThread(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }
    bool start()
    {
        bool listening = false;
        onThread([&] {
            m_server = std::make_unique<HttpsTestServer>();
            listening = m_server->listen();
        });
        return listening;
    }
    HttpsTestServer *server() const { return m_server.get(); }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<HttpsTestServer> m_server;
};

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 100;
    const int rounds = qMax(5, argc > 2 ? QByteArray(argv[2]).toInt() : 7);
    const QString bin = QCoreApplication::applicationDirPath();
    TestCertificates::instance().trustTestCa();
    std::printf("update_download %s at the start\n", BenchSupport::loadAverage().constData());

    QByteArray installer(megabytes * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(installer.data()), installer.size() / 4);
    // A program this machine can run, as the update program checks before it offers to install.
    const QByteArray head = "#!/bin/sh\nexit 0\n";
    installer.replace(0, head.size(), head);
    const QByteArray md5 = QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex();

    ServerThread serverThread;
    if (!serverThread.start())
        return 1;
    HttpsTestServer *server = serverThread.server();
    const QUrl fileUrl = server->url(QStringLiteral("/files/setup"));
    serverThread.onThread([&] {
        server->setReply("/files/setup", HttpsTestServer::Reply::ok(installer, "application/octet-stream"));
        server->setReply("/none.xml", HttpsTestServer::Reply::ok(description("1.1.3", fileUrl, md5), "text/xml"));
        server->setReply("/offer.xml", HttpsTestServer::Reply::ok(description("9.0", fileUrl, md5), "text/xml"));
    });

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
        return QStringList{QStringLiteral("Plimsa"), QStringLiteral("1.1.3"), server->url(QLatin1String(path)).toString(), client};
    };
    const QStringList curlOptions{QStringLiteral("-sS"), QStringLiteral("--cacert"), TestCertificates::instance().caCertPath()};

    int code = 0;
    long idlePeakKb = 0;
    const double idleMs = runChild(bin + QStringLiteral("/updater"), updaterArguments("/none.xml"), base, &code, &idlePeakKb);
    std::printf("update_download a check that finds nothing: %.0f ms (start, description, end)\n", idleMs);
    long peakKb = 0;

    QList<double> updaterTimes;
    QList<double> floorTimes;
    QList<double> serverTimes;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir temp;
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        const QString copy = temp.path() + QStringLiteral("/curl-setup");
        auto updaterSide = [&] {
            long runPeakKb = 0;
            updaterTimes << runChild(bin + QStringLiteral("/updater"), updaterArguments("/offer.xml"), env, &code, &runPeakKb);
            peakKb = qMax(peakKb, runPeakKb);
            const QString saved = temp.path() + QStringLiteral("/plimsa-files-") + QString::number(::getuid()) + QStringLiteral("/setup");
            return code == 0 && QFileInfo(saved).size() == installer.size();
        };
        auto floorSide = [&] {
            int curlCode = 0;
            int md5Code = 0;
            const double curlMs = runChild(QStringLiteral("curl"), curlOptions + QStringList{QStringLiteral("-o"), copy, fileUrl.toString()},
                                           base, &curlCode);
            const double md5Ms = runChild(QStringLiteral("md5sum"), {copy}, base, &md5Code);
            floorTimes << curlMs + md5Ms;
            return curlCode == 0 && md5Code == 0;
        };
        // Alternated, so that neither side always meets a warmer cache or a quieter machine.
        const bool updaterFirst = round % 2 == 0;
        if (!(updaterFirst ? updaterSide() : floorSide()) || !(updaterFirst ? floorSide() : updaterSide())) {
            std::fprintf(stderr, "round %d: the update program did not save the installer (exit %d), or curl or md5sum failed\n",
                         round, code);
            return 1;
        }
        int nullCode = 0;
        serverTimes << runChild(QStringLiteral("curl"), curlOptions + QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                                                  fileUrl.toString()}, base, &nullCode);
        std::printf("update_download round %d (%s first): updater %.0f ms, curl+md5sum %.0f ms, curl to /dev/null %.0f ms\n",
                    round + 1, updaterFirst ? "updater" : "curl", updaterTimes.last(), floorTimes.last(), serverTimes.last());
    }
    const double updaterMs = BenchSupport::median(updaterTimes);
    const double floorMs = BenchSupport::median(floorTimes);
    const double serverMs = BenchSupport::median(serverTimes);
    const double ratio = updaterMs / floorMs;
    const double fileKb = installer.size() / 1024.0;
    const double growth = (peakKb - idlePeakKb) / fileKb;
    std::printf("update_download server alone: %.0f MB/s to curl -o /dev/null (median of %d), against %.0f MB/s for the "
                "updater and %.0f MB/s for curl+md5sum\n",
                megabytes * 1000.0 / serverMs, rounds, megabytes * 1000.0 / updaterMs, megabytes * 1000.0 / floorMs);
    std::printf("update_download %d MB, medians of %d rounds: updater %.0f ms, curl+md5sum %.0f ms, ratio %.2f (goal <= %.1f) %s\n",
                megabytes, rounds, updaterMs, floorMs, ratio, ratioGoal, BenchSupport::verdict(ratio <= ratioGoal));
    std::printf("update_download peak resident: %ld kB idle run, %ld kB download run, growth %.3fx the file (goal < %.1f) %s\n",
                idlePeakKb, peakKb, growth, memoryGoal, BenchSupport::verdict(growth < memoryGoal));
    std::printf("update_download %s at the end\n", BenchSupport::loadAverage().constData());
    return 0;
}
