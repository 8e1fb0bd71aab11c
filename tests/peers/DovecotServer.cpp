/*
 * Runs a private Dovecot IMAP server for tests, and seeds and inspects its mail. start prepares a
 * temporary tree: a passwd-file for one account, Maildir folders for the four fax folders owned by
 * the mail user, and a configuration filled in from a resource template. It then launches dovecot
 * in the foreground as a child and waits until a TLS LOGIN succeeds, retrying on another loopback
 * port when the chosen one was taken. Mail is seeded by writing Maildir files directly, while
 * UIDs, flags, UID validity, expunges and mailbox changes go through doveadm, which only runs
 * while the server does.
 */
#include "DovecotServer.h"

#include "ImapFlag.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Seeded files are named after this clock so that Dovecot, which orders new Maildir files
// by the time in their names, gives them UIDs in the order they were appended.
constexpr quint64 seedEpoch = 1600000000;

// Who owns and reads the mail: never root. As root "nobody", else the invoking user, whom
// every Dovecot process then runs as.
struct MailOwner
{
    bool asRoot = ::geteuid() == 0;
    uid_t uid = asRoot ? 65534 : ::geteuid();
    gid_t gid = asRoot ? 65534 : ::getegid();
};

// Built on the first call and shared after, so every file and the configuration use the same ids.
const MailOwner &mailOwner()
{
    static const MailOwner owner;
    return owner;
}

// Dovecot's master gets SIGTERM when the test process dies, whatever the way.
class ChildProcess : public QProcess
{
protected:
    // Runs in the child between fork and exec, so the death signal is set on dovecot itself.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// Looks in PATH first, then in the sbin folders, which an unprivileged PATH may lack; empty when
// neither holds the program.
QString findProgram(const QString &name)
{
    const QString inPath = QStandardPaths::findExecutable(name);
    if (!inPath.isEmpty())
        return inPath;
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"),
                                                 QStringLiteral("/usr/local/sbin")});
}

// Port 0 lets the system choose; the probe closes when the function returns, so the port is free
// but not held. Returns 0 on failure.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// False on an open failure or a short write; the permissions are set only after the data is
// written and the file closed.
bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

// As root, this hands the path to the mail owner; otherwise the ids are the process's own.
bool giveToMailUser(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), mailOwner().uid, mailOwner().gid) == 0;
}

QString userName(uid_t uid)
{
    // Empty when the id has no passwd entry; groupName does the same with group entries.
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString groupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

// The configuration shared with the demo provider, filled in as its header says. Empty, with
// the name in `missing`, when the template names a value that is not given.
QString fillConfigTemplate(const QString &text, const QHash<QString, QString> &values, bool asRoot,
                           QString *missing)
{
    // Lines prefixed for the other mode are dropped, and the prefix of this mode is cut: as a
    // user, 'as-user:port = @PORT@' with PORT 10143 becomes 'port = 10143', and an 'as-root:' line
    // vanishes.
    const QString kept = asRoot ? QStringLiteral("as-root:") : QStringLiteral("as-user:");
    const QString dropped = asRoot ? QStringLiteral("as-user:") : QStringLiteral("as-root:");
    // A placeholder is an @, capitals or underscores, then an @; the expression is static, so it
    // is compiled once.
    static const QRegularExpression placeholder(QStringLiteral("@([A-Z_]+)@"));
    QString filled;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(dropped))
            continue;
        if (line.startsWith(kept))
            line.remove(0, kept.size());
        // from marks the end of the last match copied, so the text between placeholders is kept
        // verbatim.
        int from = 0;
        for (QRegularExpressionMatchIterator it = placeholder.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const auto value = values.constFind(match.captured(1));
            // One unknown name aborts the whole fill with an empty result.
            if (value == values.constEnd()) {
                *missing = match.captured(1);
                return QString();
            }
            filled += line.midRef(from, match.capturedStart() - from);
            filled += *value;
            from = match.capturedEnd();
        }
        filled += line.midRef(from);
        filled += QLatin1Char('\n');
    }
    return filled;
}

QString maildirFlags(int flags)
{
    // Maildir info letters in ASCII order: R(eplied) S(een) T(rashed).
    QString letters;
    // Answered and Seen give RS, so such a file ends in :2,RS.
    if (flags & ImapFlag::Answered)
        letters += QLatin1Char('R');
    if (flags & ImapFlag::Seen)
        letters += QLatin1Char('S');
    if (flags & ImapFlag::Deleted)
        letters += QLatin1Char('T');
    return letters;
}

// The names joined by spaces; empty when no flag is set.
QString imapFlagList(int flags)
{
    QStringList names;
    if (flags & ImapFlag::Answered)
        names << QStringLiteral("\\Answered");
    if (flags & ImapFlag::Deleted)
        names << QStringLiteral("\\Deleted");
    if (flags & ImapFlag::Seen)
        names << QStringLiteral("\\Seen");
    return names.join(QLatin1Char(' '));
}

// Only these three names are read; any other flag in the text is ignored.
int parseImapFlags(const QString &text)
{
    int flags = 0;
    const QStringList names = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (names.contains(QStringLiteral("\\Answered")))
        flags |= ImapFlag::Answered;
    if (names.contains(QStringLiteral("\\Deleted")))
        flags |= ImapFlag::Deleted;
    if (names.contains(QStringLiteral("\\Seen")))
        flags |= ImapFlag::Seen;
    return flags;
}

// Rows of `doveadm -f tab`: the first line names the columns.
QList<QStringList> tabRows(const QByteArray &output)
{
    QList<QStringList> rows;
    const QList<QByteArray> lines = output.split('\n');
    // Starts at 1 to skip the header line; empty lines, such as the one after the final newline,
    // are skipped.
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            rows << QString::fromUtf8(lines.at(i)).split(QLatin1Char('\t'));
    }
    return rows;
}

QByteArray quotedImap(const QString &text)
{
    QByteArray quoted = text.toUtf8();
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again: a"b becomes "a\"b".
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + '"';
}

}

DovecotServer::DovecotServer(const QString &user, const QString &password)
    : m_user(user), m_password(password), m_dir(QDir::tempPath() + QStringLiteral("/dovecot.XXXXXX"))
{
}

DovecotServer::~DovecotServer()
{
    stop();
}

// The folders that start makes Maildirs for, INBOX first.
QStringList DovecotServer::faxFolders()
{
    return {QStringLiteral("INBOX"), QStringLiteral("INBOX.InQueue"), QStringLiteral("INBOX.Sent"),
            QStringLiteral("INBOX.Failed")};
}

QString DovecotServer::logPath() const
{
    return m_dir.filePath(QStringLiteral("dovecot.log"));
}

QString DovecotServer::log() const
{
    QFile file(logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// False before start, after stop, and once the process has exited.
bool DovecotServer::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// Sets the environment variables that name this server's host and port.
void DovecotServer::pointClientHere() const
{
    qputenv("PLIMSA_IMAP_HOST", host().toLatin1());
    qputenv("PLIMSA_IMAP_PORT", QByteArray::number(m_port));
}

bool DovecotServer::start()
{
    // Calling start again on a running server succeeds without doing anything.
    if (isRunning())
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for Dovecot");
        return false;
    }
    // The passwd-file separates fields with ':' and entries with newlines, so these characters
    // would break the line written below.
    if (m_user.isEmpty() || m_password.contains(QLatin1Char(':'))
        || m_password.contains(QLatin1Char('\n')) || m_user.contains(QLatin1Char(':'))) {
        m_error = QStringLiteral("user or password unfit for a passwd-file");
        return false;
    }
    const QString mailRoot = m_dir.filePath(QStringLiteral("mail"));
    const QString home = mailRoot + QLatin1Char('/') + m_user;
    // The home belongs to the mail user, like every Maildir folder made below.
    if (!QDir().mkpath(home) || !giveToMailUser(home)) {
        m_error = QStringLiteral("cannot make the mail folder");
        return false;
    }
    for (const QString &folder : faxFolders()) {
        if (!makeMaildir(maildirOf(folder))) {
            m_error = QStringLiteral("cannot make the Maildir of ") + folder;
            return false;
        }
    }
    // One entry, user:{PLAIN}password, readable only by its owner.
    if (!writeFile(m_dir.filePath(QStringLiteral("passwd")),
                   m_user.toUtf8() + ":{PLAIN}" + m_password.toUtf8() + "\n",
                   QFile::ReadOwner | QFile::WriteOwner)) {
        m_error = QStringLiteral("cannot write the passwd-file");
        return false;
    }
    // A port taken between our probe and Dovecot's bind makes it exit; try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt takes a new port, so the configuration is rewritten before each launch.
        m_port = freeLoopbackPort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        if (!writeConfig())
            return false;
        if (launch() && waitUntilServing(20000))
            return true;
        // Read before stop; only this log message leads to another try, and any other failure
        // keeps the reason that launch or waitUntilServing recorded.
        const bool portTaken = log().contains(QStringLiteral("Address already in use"));
        stop();
        if (!portTaken)
            return false;
    }
    // Five taken ports in a row end here, with the last attempt's reason.
    return false;
}

bool DovecotServer::writeConfig()
{
    // Registers the peers resource so the :/peers template can be opened.
    Q_INIT_RESOURCE(peers);
    const QString base = m_dir.filePath(QStringLiteral("run"));
    // Dovecot's sockets live in base_dir; a Unix socket path holds at most 107 bytes.
    if (base.toUtf8().size() > 70) {
        m_error = QStringLiteral("temporary folder path too long for Dovecot's sockets: ") + base;
        return false;
    }
    QFile templateFile(QStringLiteral(":/peers/dovecot.conf.in"));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the Dovecot configuration template");
        return false;
    }
    const MailOwner &owner = mailOwner();
    const TestCertificates &certificates = TestCertificates::instance();
    // INSTANCE carries the test process id, so servers of concurrent test runs differ; USER and
    // GROUP are the names of the mail owner, empty when unknown.
    const QHash<QString, QString> values = {
        {QStringLiteral("BASE_DIR"), base},
        {QStringLiteral("STATE_DIR"), m_dir.filePath(QStringLiteral("state"))},
        {QStringLiteral("LOG_PATH"), logPath()},
        {QStringLiteral("INSTANCE"), QStringLiteral("plimsa-test-%1").arg(QCoreApplication::applicationPid())},
        {QStringLiteral("SSL_CERT"), certificates.serverCertPath()},
        {QStringLiteral("SSL_KEY"), certificates.serverKeyPath()},
        {QStringLiteral("MAIL_UID"), QString::number(owner.uid)},
        {QStringLiteral("MAIL_GID"), QString::number(owner.gid)},
        {QStringLiteral("MAIL_ROOT"), m_dir.filePath(QStringLiteral("mail"))},
        {QStringLiteral("PASSWD_FILE"), m_dir.filePath(QStringLiteral("passwd"))},
        {QStringLiteral("PORT"), QString::number(m_port)},
        {QStringLiteral("USER"), userName(owner.uid)},
        {QStringLiteral("GROUP"), groupName(owner.gid)},
    };
    QString missing;
    const QString config =
        fillConfigTemplate(QString::fromUtf8(templateFile.readAll()), values, owner.asRoot, &missing);
    // An empty result means a placeholder had no value; missing holds its name.
    if (config.isEmpty()) {
        m_error = QStringLiteral("the Dovecot configuration template names a value the test server lacks: ")
                  + missing;
        return false;
    }
    // The state folder is made before the configuration that names it is written.
    if (!QDir().mkpath(m_dir.filePath(QStringLiteral("state")))
        || !writeFile(m_dir.filePath(QStringLiteral("dovecot.conf")), config.toUtf8(),
                      QFile::ReadOwner | QFile::WriteOwner)) {
        m_error = QStringLiteral("cannot write the Dovecot configuration");
        return false;
    }
    return true;
}

bool DovecotServer::launch()
{
    const QString program = findProgram(QStringLiteral("dovecot"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("dovecot not installed (Debian package dovecot-imapd)");
        return false;
    }
    // Replaces any earlier process object.
    m_process = std::make_unique<ChildProcess>();
    // Output and errors are merged, so the readAll in waitUntilServing shows both when dovecot
    // exits.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps dovecot in the foreground, so the QProcess is the master itself and the terminate
    // in stop reaches it; -c names the generated configuration.
    m_process->start(program, {QStringLiteral("-F"), QStringLiteral("-c"),
                               m_dir.filePath(QStringLiteral("dovecot.conf"))});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("dovecot did not start: ") + m_process->errorString();
        return false;
    }
    return true;
}

// Ready means: the TLS greeting says so and the account's LOGIN is accepted. Right after
// the start the login process may greet with "Waiting for authentication process".
bool DovecotServer::waitUntilServing(int timeoutMs)
{
    // Adds the test CA so the server's certificate verifies; each attempt then uses a new socket.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(
        QSslCertificate::fromPath(TestCertificates::instance().caCertPath()));
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A master that has exited will not serve, so this fails at once with its output and the
        // log.
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("dovecot exited: ") + QString::fromUtf8(m_process->readAll())
                      + log();
            return false;
        }
        QSslSocket socket;
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(host(), m_port);
        // Allows 2 seconds for TLS and for each read; a failed handshake or a silent server leads
        // to another attempt after 50 ms, until the deadline.
        if (socket.waitForEncrypted(2000)) {
            QByteArray answer;
            bool sent = false;
            while (socket.waitForReadyRead(2000)) {
                answer += socket.readAll();
                // LOGIN goes out once, only after a greeting containing ' ready.'.
                if (!sent && answer.contains(" ready.")) {
                    socket.write("a LOGIN " + quotedImap(m_user) + ' ' + quotedImap(m_password)
                                 + "\r\n");
                    sent = true;
                }
                // The tagged reply follows the greeting line, hence the leading newline: '\na OK'
                // means the login worked.
                if (answer.contains("\na OK"))
                    return true;
                // A refused login ends this attempt; the outer loop tries again while time
                // remains.
                if (answer.contains("\na NO") || answer.contains("\na BAD"))
                    break;
            }
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("dovecot did not serve in time: ") + log();
    return false;
}

void DovecotServer::stop()
{
    // Nothing to do before a launch or after an earlier stop.
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // SIGTERM first, with 15 seconds for a clean exit, then SIGKILL.
        m_process->terminate();
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Releasing the process makes isRunning false, which also blocks doveadm.
    m_process.reset();
}

QString DovecotServer::maildirOf(const QString &mailbox) const
{
    // INBOX is the Maildir itself; any other folder is a dot subfolder, so INBOX.Sent lives in
    // Maildir/.INBOX.Sent.
    QString path = m_dir.filePath(QStringLiteral("mail/")) + m_user + QStringLiteral("/Maildir");
    if (mailbox.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral("/.") + mailbox;
    return path;
}

bool DovecotServer::makeMaildir(const QString &path) const
{
    QStringList made;
    // Walks up from path while folders are missing and prepends each one, so parents are made
    // before children: with only the home present, made starts with Maildir, then
    // Maildir/.INBOX.Sent.
    for (QString folder = path; !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
        made.prepend(folder);
    // Then cur, new and tmp inside the folder itself.
    for (const char *sub : {"cur", "new", "tmp"})
        made << path + QLatin1Char('/') + QLatin1String(sub);
    for (const QString &folder : made) {
        // Folders already present are left as they are; each new one is handed to the mail user.
        if (!QFileInfo::exists(folder) && (!QDir().mkdir(folder) || !giveToMailUser(folder)))
            return false;
    }
    // Subfolders also get an empty maildirfolder marker file; the root Maildir does not.
    if (!path.endsWith(QLatin1String("/Maildir"))) {
        const QString marker = path + QStringLiteral("/maildirfolder");
        if (!writeFile(marker, QByteArray(), QFile::ReadOwner | QFile::WriteOwner)
            || !giveToMailUser(marker))
            return false;
    }
    return true;
}

QList<uint> DovecotServer::appendMails(const QString &mailbox, const QList<QByteArray> &mails,
                                       int flags)
{
    const QString maildir = maildirOf(mailbox);
    // doveadm is needed below, so the server has to be running; the folder is made if the mailbox
    // has none yet.
    if (!isRunning() || !makeMaildir(maildir))
        return {};
    // Every mail of one call gets the same flags in the info part of its name.
    const QString info = QStringLiteral(":2,") + maildirFlags(flags);
    QStringList names;
    names.reserve(mails.size());
    for (const QByteArray &mail : mails) {
        // The counter spans all calls on this server, so names stay unique and their seconds
        // increase: the first seeded mail is named seedEpoch + 1, then .M1P and the process id.
        ++m_mailCounter;
        const QString name = QStringLiteral("%1.M%2P%3.plimsa-seed")
                                 .arg(seedEpoch + m_mailCounter)
                                 .arg(m_mailCounter)
                                 .arg(QCoreApplication::applicationPid());
        const QString temporary = maildir + QStringLiteral("/tmp/") + name;
        // Maildir delivery: complete in tmp/, then renamed into place.
        if (!writeFile(temporary, mail, QFile::ReadOwner | QFile::WriteOwner)
            || !giveToMailUser(temporary)
            || !QFile::rename(temporary, maildir + QStringLiteral("/cur/") + name + info))
            return {};
        names << name;
    }
    QByteArray output;
    // Fetches the uid and guid of every mail; the matching below expects each guid to equal a
    // file's base name, the part before :2,.
    if (!doveadm({QStringLiteral("-f"), QStringLiteral("tab"), QStringLiteral("fetch"),
                  QStringLiteral("-u"), m_user, QStringLiteral("uid guid"),
                  QStringLiteral("mailbox"), mailbox, QStringLiteral("all")},
                 QByteArray(), &output))
        return {};
    QHash<QString, uint> uidByName;
    for (const QStringList &row : tabRows(output)) {
        // Rows with fewer than two fields are skipped; each guid maps to its uid.
        if (row.size() >= 2)
            uidByName.insert(row.at(1), row.at(0).toUInt());
    }
    QList<uint> uids;
    uids.reserve(names.size());
    for (const QString &name : names) {
        // A name that is not found gives 0, and the whole call then returns no uids.
        const uint uid = uidByName.value(name);
        if (uid == 0)
            return {};
        uids << uid;
    }
    return uids;
}

uint DovecotServer::appendMail(const QString &mailbox, const QByteArray &mail, int flags)
{
    const QList<uint> uids = appendMails(mailbox, {mail}, flags);
    // 0 when seeding failed.
    return uids.isEmpty() ? 0 : uids.first();
}

// Every mail's uid, mapped to its three flag bits; empty when doveadm fails.
QMap<uint, int> DovecotServer::flags(const QString &mailbox)
{
    QByteArray output;
    QMap<uint, int> result;
    if (!doveadm({QStringLiteral("-f"), QStringLiteral("tab"), QStringLiteral("fetch"),
                  QStringLiteral("-u"), m_user, QStringLiteral("uid flags"),
                  QStringLiteral("mailbox"), mailbox, QStringLiteral("all")},
                 QByteArray(), &output))
        return result;
    for (const QStringList &row : tabRows(output)) {
        if (row.size() >= 2)
            result.insert(row.at(0).toUInt(), parseImapFlags(row.at(1)));
    }
    return result;
}

bool DovecotServer::setFlags(const QString &mailbox, uint uid, int flags)
{
    // Only these three flags are managed; other flags on the mail are left untouched.
    const int all = ImapFlag::Answered | ImapFlag::Deleted | ImapFlag::Seen;
    const QStringList where = {QStringLiteral("mailbox"), mailbox, QStringLiteral("uid"),
                               QString::number(uid)};
    // Sets exactly the given flags: Seen alone removes \Answered \Deleted, then adds \Seen. A step
    // with nothing to do is skipped.
    const QString removed = imapFlagList(all & ~flags);
    const QString added = imapFlagList(flags & all);
    if (!removed.isEmpty()
        && !doveadm(QStringList{QStringLiteral("flags"), QStringLiteral("remove"),
                                QStringLiteral("-u"), m_user, removed} + where))
        return false;
    return added.isEmpty()
           || doveadm(QStringList{QStringLiteral("flags"), QStringLiteral("add"),
                                  QStringLiteral("-u"), m_user, added} + where);
}

bool DovecotServer::expunge(const QString &mailbox, uint uid)
{
    return doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), m_user,
                    QStringLiteral("mailbox"), mailbox, QStringLiteral("uid"),
                    QString::number(uid)});
}

bool DovecotServer::setUidValidity(const QString &mailbox, uint uidValidity)
{
    return doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"),
                    m_user, QStringLiteral("--uid-validity"), QString::number(uidValidity),
                    mailbox});
}

// 0 when doveadm fails or prints no row.
uint DovecotServer::uidValidity(const QString &mailbox)
{
    QByteArray output;
    if (!doveadm({QStringLiteral("-f"), QStringLiteral("tab"), QStringLiteral("mailbox"),
                  QStringLiteral("status"), QStringLiteral("-u"), m_user,
                  QStringLiteral("uidvalidity"), mailbox},
                 QByteArray(), &output))
        return 0;
    const QList<QStringList> rows = tabRows(output);
    // Columns: the mailbox name, then the value.
    return rows.isEmpty() ? 0 : rows.first().value(1).toUInt();
}

QString DovecotServer::sessionFolder() const
{
    // The rawlog folder under the account's home.
    return m_dir.filePath(QStringLiteral("mail/")) + m_user + QStringLiteral("/rawlog");
}

bool DovecotServer::recordSessions()
{
    const QString folder = sessionFolder();
    // True if the folder already exists, or if it could be made and given to the mail user.
    return QFileInfo::exists(folder) || (QDir().mkpath(folder) && giveToMailUser(folder));
}

QList<QByteArray> DovecotServer::clientCommands(qint64 sinceMs, qint64 untilMs) const
{
    // Lines from every *.in file whose time falls in [sinceMs, untilMs), in time order, each with
    // its stamp cut off and its whitespace trimmed.
    const QDir folder(sessionFolder());
    // By the microsecond of each line; lines of one session stamped alike keep their order.
    std::vector<std::pair<qint64, QByteArray>> byTime;
    for (const QString &name : folder.entryList({QStringLiteral("*.in")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Each line: "<seconds>.<microseconds> <what the client sent>".
        for (const QByteArray &line : file.readAll().split('\n')) {
            const int space = line.indexOf(' ');
            const QByteArray stamp = line.left(space);
            const int dot = stamp.indexOf('.');
            bool secondsRead = false;
            bool microsRead = false;
            // The fraction is padded or cut to six digits: '12.5' gives 12 * 1000000 + 500000 =
            // 12500000 microseconds.
            const qint64 atUs = stamp.left(dot).toLongLong(&secondsRead) * 1000000
                + stamp.mid(dot + 1).leftJustified(6, '0', true).toLongLong(&microsRead);
            // Lines with no space, with no dot before it, or with unreadable numbers are skipped;
            // the window bounds are milliseconds, compared here in microseconds.
            if (space > 0 && dot > 0 && secondsRead && microsRead && atUs >= sinceMs * 1000 && atUs < untilMs * 1000)
                byTime.emplace_back(atUs, line.mid(space + 1).trimmed());
        }
    }
    // Stable, so lines with equal stamps keep the order they were read in, file by file.
    std::stable_sort(byTime.begin(), byTime.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QByteArray> lines;
    for (const auto &entry : byTime)
        lines << entry.second;
    return lines;
}

bool DovecotServer::createMailbox(const QString &mailbox)
{
    return doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"),
                    m_user, mailbox});
}

bool DovecotServer::deleteMailbox(const QString &mailbox)
{
    return doveadm({QStringLiteral("mailbox"), QStringLiteral("delete"), QStringLiteral("-u"),
                    m_user, mailbox});
}

bool DovecotServer::doveadm(const QStringList &arguments, const QByteArray &input,
                            QByteArray *output)
{
    const QString program = findProgram(QStringLiteral("doveadm"));
    // Fails when no doveadm program is found or the server is not running.
    if (program.isEmpty() || !isRunning())
        return false;
    QProcess process;
    process.start(program, QStringList{QStringLiteral("-c"),
                                       m_dir.filePath(QStringLiteral("dovecot.conf"))}
                               + arguments);
    if (!process.waitForStarted(10000))
        return false;
    // The input is written and the channel closed, so a command that reads standard input sees its
    // end instead of waiting.
    process.write(input);
    process.closeWriteChannel();
    // Each command gets a minute; a hung doveadm is killed and counts as a failure.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // The output is handed back even when the exit code then reports a failure.
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Only failures by exit status set m_error, which then holds doveadm's error output.
        m_error = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}
