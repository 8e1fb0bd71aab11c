// Stands in for the fax client started by the print back end. Reads "fakefax.conf" beside
// itself (home=, record=, lineEnd=crlf|lf|none, homeDelay=<ms>, listen=yes|no, stay=<ms>),
// writes the home line (homeDelay ms after its start), receives one notice on the job-notice
// socket when asked to, and records its arguments, environment, user and the notice as JSON
// in the file record= names.
#include "RuntimePaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QSettings>
#include <QThread>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QSettings conf(QCoreApplication::applicationDirPath() + QStringLiteral("/fakefax.conf"),
                         QSettings::IniFormat);
    const QByteArray home = conf.value(QStringLiteral("home")).toByteArray();
    const QString lineEnd = conf.value(QStringLiteral("lineEnd"), QStringLiteral("lf")).toString();
    QThread::msleep(conf.value(QStringLiteral("homeDelay"), 0).toUInt());
    if (lineEnd != QLatin1String("none")) {
        std::fputs(home.constData(), stdout);
        std::fputs(lineEnd == QLatin1String("crlf") ? "\r\n" : "\n", stdout);
        std::fflush(stdout);
    }

    QJsonObject record;
    record.insert(QStringLiteral("args"), QJsonArray::fromStringList(app.arguments().mid(1)));
    record.insert(QStringLiteral("env"),
                  QJsonArray::fromStringList(QProcessEnvironment::systemEnvironment().toStringList()));
    record.insert(QStringLiteral("uid"), int(::getuid()));
    record.insert(QStringLiteral("stdinIsNull"), QFile::symLinkTarget(QStringLiteral("/proc/self/fd/0")) == QLatin1String("/dev/null"));

    if (conf.value(QStringLiteral("listen")).toString() == QLatin1String("yes")) {
        QLocalServer server;
        const QString path = RuntimePaths::jobNoticeSocketPath();
        QLocalServer::removeServer(path);
        if (server.listen(path) && server.waitForNewConnection(20000)) {
            QLocalSocket *socket = server.nextPendingConnection();
            QByteArray notice;
            while (socket->state() == QLocalSocket::ConnectedState && socket->waitForReadyRead(5000))
                notice += socket->readAll();
            notice += socket->readAll();
            record.insert(QStringLiteral("notice"), QString::fromLatin1(notice.toBase64()));
        }
    }
    // Whole or not at all: the back end may end, and the test look, while we write.
    QSaveFile out(conf.value(QStringLiteral("record")).toString());
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(record).toJson());
        out.commit();
    }
    QThread::msleep(conf.value(QStringLiteral("stay"), 0).toUInt());
    return 0;
}
