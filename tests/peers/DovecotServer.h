#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// A private Dovecot IMAP server for one test process: `dovecot -F` from a configuration of
// its own (never the system's /etc/dovecot nor its service), TLS only on an imaps listener
// on a free loopback port, with the test certificate (tests/peers/TestCertificates.h).
// One account whose user name is a normalised fax number, in a passwd-file; its Maildir
// holds INBOX, INBOX.InQueue, INBOX.Sent and INBOX.Failed. Everything (config, base_dir,
// state_dir, log, mail) lives in one temporary folder that goes with the object.
//
// The configuration comes from the template it shares with the demo provider
// (tests/peers/dovecot.conf.in). As root (as CI runs), the mail processes run as uid 65534,
// chrooted into the mail folder so that they need no access to the private temporary folders
// above it; as a plain user, every Dovecot process runs as that user.
//
// The server is stopped by its pid in the destructor; it also gets SIGTERM when the test
// process dies without running destructors (parent-death signal), so nothing is left running.
class DovecotServer
{
public:
    static constexpr const char *defaultUser = "0033123456789";
    static constexpr const char *defaultPassword = "fax-S3cret";

    explicit DovecotServer(const QString &user = QString::fromLatin1(defaultUser),
                           const QString &password = QString::fromLatin1(defaultPassword));
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // Writes the configuration, starts Dovecot and returns once a TLS login of the account
    // succeeds (so the authentication process is up, not only the listener). False with a
    // reason in errorString() otherwise. The password must hold no ':' nor line break.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // Points the client's IMAP endpoint (PLIMSA_IMAP_HOST, PLIMSA_IMAP_PORT) at this server.
    void pointClientHere() const;
    QString logPath() const;
    QString log() const;

    // The four folders of a fax account, as the client names them.
    static QStringList faxFolders();

    // Adds mails to a folder of the running server and returns their UIDs, in order. Mails
    // are written straight into the Maildir (10,000 take well under a second) and Dovecot
    // assigns their UIDs in that order; one doveadm call then reads the UIDs back.
    // `flags` are ImapFlag bits (Answered, Deleted, Seen) given to every mail.
    QList<uint> appendMails(const QString &mailbox, const QList<QByteArray> &mails, int flags = 0);
    uint appendMail(const QString &mailbox, const QByteArray &mail, int flags = 0);

    // ImapFlag bits (Answered, Deleted, Seen; never Recent, which depends on the session)
    // by UID, read through doveadm.
    QMap<uint, int> flags(const QString &mailbox);
    // Makes the message's Answered, Deleted and Seen flags exactly `flags`.
    bool setFlags(const QString &mailbox, uint uid, int flags);
    bool expunge(const QString &mailbox, uint uid);
    bool setUidValidity(const QString &mailbox, uint uidValidity);
    uint uidValidity(const QString &mailbox);
    // Creates another folder, or removes one (the missing-folder cases).
    bool createMailbox(const QString &mailbox);
    bool deleteMailbox(const QString &mailbox);

    // IMAP sessions opened from now on are recorded. clientCommands() gives the lines that
    // clients sent (tagged, without line ends) between two times of
    // QDateTime::currentMSecsSinceEpoch(), in time order. A session writes its record in
    // blocks, completely only once it has ended: end the sessions before reading.
    bool recordSessions();
    QList<QByteArray> clientCommands(qint64 sinceMs, qint64 untilMs) const;

    // Runs `doveadm -c <our config> <arguments>` with `input` on standard input; returns
    // true on exit code 0 and leaves standard output in `output` when given.
    bool doveadm(const QStringList &arguments, const QByteArray &input = QByteArray(),
                 QByteArray *output = nullptr);

private:
    bool writeConfig();
    bool launch();
    bool waitUntilServing(int timeoutMs);
    QString maildirOf(const QString &mailbox) const;
    QString sessionFolder() const;
    bool makeMaildir(const QString &path) const;

    QString m_user;
    QString m_password;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint64 m_mailCounter = 0;
    QString m_error;
};
