// A program of the printing user that listens on the job-notice socket, as a client that
// already runs does: `notice_listener <socket path>` listens, says "listening" on standard
// output, takes every notice that comes, and when its standard input ends, writes them
// (base64, one line each) and ends.
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QLocalServer server;
    const QString path = QString::fromLocal8Bit(argv[1]);
    QLocalServer::removeServer(path);
    if (!server.listen(path)) {
        std::fprintf(stderr, "cannot listen on %s: %s\n", argv[1], qPrintable(server.errorString()));
        return 1;
    }
    QList<QByteArray> notices;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, &notices] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            const int index = notices.size();
            notices.append(QByteArray());
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [socket, &notices, index] { notices[index] += socket->readAll(); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    std::puts("listening");
    std::fflush(stdout);
    app.exec();
    for (QLocalSocket *socket : server.findChildren<QLocalSocket *>())
        socket->waitForReadyRead(0);
    for (const QByteArray &notice : notices)
        std::printf("%s\n", notice.toBase64().constData());
    return 0;
}
