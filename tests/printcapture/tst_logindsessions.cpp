// The sessions the installed back end reads through sd-login. The session manager's files are
// laid under a tmpfs over /run/systemd in a mount namespace of this process alone (a plain
// user's inside a user namespace of its own), so the machine's own sessions are neither seen
// nor touched.
#include "LogindSessions.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Folder the session files are written to; it exists only inside the tmpfs that enterPrivateRun
// mounts, so both writeSession and cleanup act on this process's mount namespace alone.
const char sessionsFolder[] = "/run/systemd/sessions";

// True only when the file opened and every byte went out in one write; each /proc/self map file
// below accepts a single write of this kind.
bool writeOnce(const char *path, const QByteArray &text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A plain user is root in a user namespace of its own, which may mount in its mount namespace.
bool becomeRootOfOwnUserNamespace()
{
    // The ids are read before unshare, because inside a new user namespace no outer id is mapped
    // until uid_map and gid_map are written.
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    // The order is required: an unprivileged process may write gid_map only after setgroups is set
    // to deny. Each map makes id 0 inside stand for the caller's own id, one id wide; for euid
    // 1000 the text is "0 1000 1".
    return ::unshare(CLONE_NEWUSER) == 0 && writeOnce("/proc/self/setgroups", "deny")
        && writeOnce("/proc/self/uid_map", "0 " + uid + " 1") && writeOnce("/proc/self/gid_map", "0 " + gid + " 1");
}

// Entered before QtTest starts any thread: a namespace can only be left single-threaded.
QString enterPrivateRun()
{
    // Returns an empty string when ready, else a reason. init skips every test on a reason that
    // starts with "needs root" and fails on any other.
    if (::geteuid() != 0 && !becomeRootOfOwnUserNamespace())
        return QStringLiteral("needs root: a private mount namespace to lay the session manager's files in (no user "
                              "namespace for a plain user here: %1)")
            .arg(QString::fromLocal8Bit(strerror(errno)));
    // Marking "/" private, recursively, keeps the tmpfs mounted next from propagating back to the
    // machine's mount namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    // The tmpfs hides whatever /run/systemd holds on the machine, so every test starts with no
    // session files but its own.
    if (!QDir().mkpath(QStringLiteral("/run/systemd"))
        || ::mount("tmpfs", "/run/systemd", "tmpfs", 0, "mode=0755") != 0)
        return QStringLiteral("no tmpfs over /run/systemd: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return QString();
}

// Set once in main, before qExec; empty means the private /run/systemd is in place.
QString g_unavailable;

// A failing QVERIFY here returns only from this helper; the failure is recorded, but the calling
// test still runs on. The leading comment line is written as the session manager writes it, so the
// reader has to pass over it.
void writeSession(const QString &id, const QByteArray &fields)
{
    QVERIFY(QDir().mkpath(QString::fromLatin1(sessionsFolder)));
    QFile file(QString::fromLatin1(sessionsFolder) + QLatin1Char('/') + id);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write("# This is private data. Do not parse.\n" + fields) > 0);
}

}

class TestLogindSessions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fieldsOfASession_data();
    void fieldsOfASession();
    void findsTheUsersGraphicalSession();
};

void TestLogindSessions::init()
{
    // init runs before every test function, so a failed setup skips or fails each one rather than
    // letting it read the machine's real sessions.
    if (!g_unavailable.isEmpty()) {
        if (g_unavailable.startsWith(QLatin1String("needs root")))
            QSKIP(qPrintable(g_unavailable));
        QFAIL(qPrintable(g_unavailable));
    }
}

void TestLogindSessions::cleanup()
{
    // Removing the whole folder leaves the next test with only the sessions it writes;
    // writeSession creates the folder again.
    QDir(QString::fromLatin1(sessionsFolder)).removeRecursively();
}

void TestLogindSessions::fieldsOfASession_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("display");

    // Each row writes the same session "c7" for uid 65534. Only the state, type and display
    // differ, and the display is expected empty when no DISPLAY line is given.
    QTest::newRow("active X11 session with its display")
        << QByteArray("UID=65534\nUSER=nobody\nACTIVE=1\nSTATE=active\nTYPE=x11\nCLASS=user\nSEAT=seat0\nDISPLAY=:7\n")
        << "active" << "x11" << ":7";
    QTest::newRow("Wayland session in the background, no X display")
        << QByteArray("UID=65534\nUSER=nobody\nACTIVE=0\nSTATE=online\nTYPE=wayland\nCLASS=user\n")
        << "online" << "wayland" << QString();
    QTest::newRow("text console closing")
        << QByteArray("UID=65534\nUSER=nobody\nSTATE=closing\nTYPE=tty\nCLASS=user\n") << "closing" << "tty" << QString();
}

void TestLogindSessions::fieldsOfASession()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, state);
    QFETCH(QString, type);
    QFETCH(QString, display);
    writeSession(QStringLiteral("c7"), fields);

    LogindSessions source;
    const std::vector<LoginSession> sessions = source.sessions();
    QCOMPARE(sessions.size(), size_t(1));
    const LoginSession &session = sessions.front();
    QCOMPARE(QString::fromStdString(session.id), QStringLiteral("c7"));
    QCOMPARE(session.uid, uid_t(65534));
    QCOMPARE(QString::fromStdString(session.user), QStringLiteral("nobody"));
    // No field names the runtime folder; the expected "/run/user/65534" comes from the uid alone.
    QCOMPARE(QString::fromStdString(session.runtimeDir), QStringLiteral("/run/user/65534"));
    QCOMPARE(QString::fromStdString(session.state), state);
    QCOMPARE(QString::fromStdString(session.type), type);
    QCOMPARE(QString::fromStdString(session.display), display);
}

void TestLogindSessions::findsTheUsersGraphicalSession()
{
    // The same user has a text session "3" and a Wayland session "5" on seat0; the graphical one,
    // "5", is the one expected back.
    writeSession(QStringLiteral("3"), "UID=65534\nUSER=nobody\nSTATE=active\nTYPE=tty\nCLASS=user\n");
    writeSession(QStringLiteral("5"), "UID=65534\nUSER=nobody\nSTATE=active\nTYPE=wayland\nCLASS=user\nSEAT=seat0\n");

    LogindSessions source;
    const std::optional<LoginSession> found = findUserSession(source.sessions(), "nobody");
    QVERIFY(found);
    QCOMPARE(QString::fromStdString(found->id), QStringLiteral("5"));
}

int main(int argc, char *argv[])
{
    // Must come before qExec: unshare of a user or mount namespace is refused once the process has
    // more than one thread.
    g_unavailable = enterPrivateRun();
    TestLogindSessions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logindsessions.moc"
