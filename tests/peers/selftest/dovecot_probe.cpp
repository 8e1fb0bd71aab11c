// Starts the Dovecot test peer as whoever runs this program, seeds one mail, logs in over TLS
// and selects INBOX. While that session is open it prints, one line each, the command name
// and effective uid of every process of the server ("process imap 65534"), then "selected 1"
// with the number of mails the SELECT found. Exits 1 with the reason when anything fails.
#include "DovecotServer.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QRegularExpression>
#include <QTextStream>

#include <unistd.h>

namespace {

QByteArray procFile(const QString &pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 parentOf(const QString &pid)
{
    // "pid (comm) state ppid ...": the command name may hold spaces, so count from its end.
    const QByteArray stat = procFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(1).toLongLong();
}

QString effectiveUid(const QString &pid)
{
    static const QRegularExpression uids(QStringLiteral("^Uid:\\s+\\d+\\s+(\\d+)"),
                                         QRegularExpression::MultilineOption);
    return uids.match(QString::fromLatin1(procFile(pid, "status"))).captured(1);
}

// Dovecot's master is the child of this program, and every other process of the server a
// child of the master.
QStringList serverProcesses()
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    QString master;
    for (const QString &pid : pids)
        if (parentOf(pid) == QCoreApplication::applicationPid()
            && procFile(pid, "comm").trimmed() == "dovecot")
            master = pid;
    QStringList lines;
    for (const QString &pid : pids)
        if (!master.isEmpty() && (pid == master || parentOf(pid) == master.toLongLong()))
            lines << QStringLiteral("process %1 %2")
                         .arg(QString::fromLatin1(procFile(pid, "comm").trimmed()), effectiveUid(pid));
    return lines;
}

// Sends the command, then reads until a whole line that starts with the tag has come.
QByteArray exchange(QSslSocket &socket, const QByteArray &command, const QByteArray &tag)
{
    socket.write(command);
    QByteArray answer;
    const auto complete = [&answer, &tag] {
        const int start = answer.startsWith(tag + ' ') ? 0 : answer.indexOf("\r\n" + tag + ' ');
        return start >= 0 && answer.indexOf("\r\n", start + 2) >= 0;
    };
    while (!complete() && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    return answer;
}

int fail(const QString &reason)
{
    QTextStream(stdout) << "failed " << reason << '\n';
    return 1;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestCertificates::instance().trustTestCa();
    DovecotServer server;
    if (!server.start())
        return fail(server.errorString());
    if (server.appendMail(QStringLiteral("INBOX"), "Subject: probe\r\n\r\nprobe\r\n") == 0)
        return fail(QStringLiteral("no mail seeded: ") + server.errorString());

    QSslSocket socket;
    socket.connectToHostEncrypted(server.host(), server.port());
    if (!socket.waitForEncrypted(10000))
        return fail(QStringLiteral("no TLS session: ") + socket.errorString());
    if (!exchange(socket, QByteArray(), "*").contains("ready."))
        return fail(QStringLiteral("no greeting"));
    const QByteArray login = exchange(socket, "a LOGIN \"" + server.user().toUtf8() + "\" \""
                                                  + server.password().toUtf8() + "\"\r\n", "a");
    if (!login.contains("a OK"))
        return fail(QStringLiteral("login refused: ") + QString::fromUtf8(login));
    const QByteArray selected = exchange(socket, "b SELECT INBOX\r\n", "b");
    const QRegularExpressionMatch exists =
        QRegularExpression(QStringLiteral("\\* (\\d+) EXISTS")).match(QString::fromUtf8(selected));
    if (!selected.contains("b OK") || !exists.hasMatch())
        return fail(QStringLiteral("select refused: ") + QString::fromUtf8(selected));

    QTextStream out(stdout);
    for (const QString &line : serverProcesses())
        out << line << '\n';
    out << "selected " << exists.captured(1) << '\n';
    exchange(socket, "c LOGOUT\r\n", "c");
    return 0;
}
