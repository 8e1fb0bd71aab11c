#include "MyApplication.h"
#include "Registry.h"
#include "TrustStore.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    // The print back end reads our home folder from the first line; it may close the pipe
    // early, which must not end us.
    std::signal(SIGPIPE, SIG_IGN);
    const QByteArray home = QFile::encodeName(QDir::homePath());
    std::fwrite(home.constData(), 1, size_t(home.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);

    QFile::remove(QDir::homePath() + QStringLiteral("/plimsa.db"));

    const bool reseller = Registry::value(QLatin1String(Registry::machineKey),
                                          QStringLiteral("reseller"), false).toBool();
    TrustStore::addExtraCaCertificates();

    MyApplication app(argc, argv, reseller);
    if (app.isRunning()) {
        app.sendMessage(MyApplication::startHandover(app.arguments()), 5000);
        return 0;
    }
    app.installFrenchFallback();
    return app.exec();
}
