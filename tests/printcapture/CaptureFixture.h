#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// A folder laid out like an installation for whole-process runs of the print back end: a copy
// of the back end over listed sessions beside a fake client, a home and a runtime folder of
// the printing user. Run as root, the printing user is "nobody", so the back end really
// changes user; otherwise it is the user running the test.
class CaptureFixture
{
public:
    // `backend`: the program of the build's bin folder installed as the back end.
    explicit CaptureFixture(const QString &backend = QStringLiteral("tandrel_listed_sessions"));

    bool isValid() const { return m_valid; }
    QString userName() const { return m_user; }
    uid_t uid() const { return m_uid; }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString backendPath() const { return path(QStringLiteral("bin/Tandrel")); }
    QString homePath() const { return path(QStringLiteral("home")); }
    QString runtimePath() const { return path(QStringLiteral("runtime")); }

    // One session of the listed user (or another name) in the given state.
    void setSession(const QString &user, const QString &state = QStringLiteral("active"),
                    const QString &type = QStringLiteral("x11"));
    // The fake client's conf lines, "key=value" each; home= defaults to the user's home, and
    // the record always goes there.
    void setClient(const QStringList &conf);
    // The fake client's record of its last run, waited for up to `waitMs` (the client may
    // still be at work when the back end ends); empty when it never ran.
    QJsonObject clientRecord(int waitMs = 0) const;
    QByteArray noticeReceivedByClient() const;
    QByteArray jobFile(const QString &jobId) const;

    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        qint64 milliseconds = 0;
    };
    Run runBackend(const QStringList &args, const QByteArray &job) const;

private:
    bool prepareFolder(const QString &relative, mode_t mode, bool userOwned);
    bool install(const QString &from, const QString &to);

    QTemporaryDir m_dir;
    QString m_user;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_valid = false;
};
