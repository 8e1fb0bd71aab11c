#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// A folder laid out like an installation for whole-process runs of the print back end: a copy
// of the back end over listed sessions beside a fake client, a home and a runtime folder of
// the printing user. Run as root, the printing user is "nobody", so the back end really
// changes user; otherwise it is the user running the test. Clients started from the folder
// live on after the back end, as they do for users; the fixture ends them when it goes.
class CaptureFixture
{
public:
    // `backend`: the program of the build's bin folder installed as the back end.
    explicit CaptureFixture(const QString &backend = QStringLiteral("tandrel_listed_sessions"));
    ~CaptureFixture();
    CaptureFixture(const CaptureFixture &) = delete;
    CaptureFixture &operator=(const CaptureFixture &) = delete;

    bool isValid() const { return m_valid; }
    QString userName() const { return m_user; }
    uid_t uid() const { return m_uid; }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString backendPath() const { return path(QStringLiteral("bin/Tandrel")); }
    QString homePath() const { return path(QStringLiteral("home")); }
    QString runtimePath() const { return path(QStringLiteral("runtime")); }
    // The user's own temporary folder (0700), for a client given it as TMPDIR.
    QString tempPath() const { return path(QStringLiteral("tmp")); }

    // One session of the listed user (or another name) in the given state, with the session's
    // own variables ("NAME=value") for the programs started in it.
    void setSession(const QString &user, const QString &state = QStringLiteral("active"),
                    const QString &type = QStringLiteral("x11"), const QStringList &environment = {});
    // Puts the build's real client in place of the fake one, with its Ghostscript wrapper and
    // response file beside it, where the client looks for them.
    bool installRealClient();
    // installRealClient, and a session of the given type that gives the client what it needs
    // to live in the test's isolated world (no provider, no session bus of anybody's): the
    // user's own folders, the system's own language, boxes logged to promptLogPath() and
    // answered with `answers`, and Qt's platform `platform`; with none the client finds its
    // display server as on a desktop.
    bool prepareRealClient(const QString &answers, const QString &sessionType = QStringLiteral("x11"),
                           const QString &platform = QStringLiteral("offscreen"));
    QString promptLogPath() const { return path(QStringLiteral("home/prompts.log")); }
    // The PDF the real client's send window makes of a job.
    QString jobPdfPath(const QString &jobId) const;
    // The processes that run the folder's client.
    QList<pid_t> clientProcesses() const;
    // Asks every client started from the folder to quit (SIGTERM, the end of the session) and
    // waits for it; false when one had to be killed.
    bool stopClients() const;
    // The fake client's conf lines, "key=value" each; home= defaults to the user's home, and
    // the record always goes there.
    void setClient(const QStringList &conf);
    // The fake client's record of its last run, waited for up to `waitMs` (the client may
    // still be at work when the back end ends); empty when it never ran.
    QJsonObject clientRecord(int waitMs = 0) const;
    QByteArray noticeReceivedByClient() const;
    QByteArray jobFile(const QString &jobId) const;
    // What the back end has written so far of a job it still copies: the fresh file beside the
    // job's name that becomes the job file once complete; empty when there is none.
    QByteArray jobInProgress(const QString &jobId) const;

    // Starts a program of the build's bin folder (copied into the fixture's, which the user
    // can reach) or of the system as the printing user, with the user's home and runtime
    // folder and the given variables on top of the test's own.
    void startAsUser(QProcess &process, const QString &program, const QStringList &args,
                     const QStringList &environment = {}) const;

    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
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
