#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A print system of the test's own: cupsd with Debian's default policies and its own
// configuration, spool, cache and state folders, listening only on a socket in its folder,
// with Debian's filters and the given back end as its only one. Stopped when the object goes.
class CupsServer
{
public:
    // `backend` becomes the back end "plimsa" (a link, so it finds its own folder); with none,
    // the back-end folder starts empty for an installation to fill.
    explicit CupsServer(const QString &backend = QString());
    ~CupsServer();

    bool start();
    QString socketPath() const { return m_dir.filePath(QStringLiteral("cups.sock")); }
    QString backendFolder() const { return m_dir.filePath(QStringLiteral("serverbin/backend")); }
    // The description the server keeps for a queue.
    QString ppdPath(const QString &queue) const { return m_dir.filePath(QStringLiteral("conf/ppd/%1.ppd").arg(queue)); }
    // Runs a client tool (lpadmin, lp, lpstat) or an installation script (by its path)
    // against this server and its back-end folder, as `runAs` when given; returns its exit
    // code, output and errors go to `output`.
    int run(const QString &tool, const QStringList &args, QString *output = nullptr, const QString &runAs = QString()) const;
    QString errorLog() const;

private:
    QTemporaryDir m_dir;
    QString m_backend;
    QProcess m_cupsd;
};
