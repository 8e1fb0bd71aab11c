// The Dovecot test peer serves whoever runs the tests: as root its mail processes run as
// "nobody", as a plain user every process runs as that user. Each run goes through a program
// of its own (dovecot_probe), so that root can try the plain user's way as "nobody".
#include "RootOnly.h"

#include <QFile>
#include <QMultiMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

}

class DovecotServerTest : public QObject
{
    Q_OBJECT

private slots:
    void servesAsTheInvokingUser_data();
    void servesAsTheInvokingUser();
};

void DovecotServerTest::servesAsTheInvokingUser_data()
{
    QTest::addColumn<bool>("plainUser");
    QTest::newRow("as root: the mail processes as nobody") << false;
    QTest::newRow("as a plain user: every process as that user") << true;
}

void DovecotServerTest::servesAsTheInvokingUser()
{
    QFETCH(bool, plainUser);
    const QString probe = qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/dovecot_probe");
    // Outside the test's private temporary folder, which only its own user may enter.
    QTemporaryDir reachable(QStringLiteral("/tmp/plimsa-dovecot-XXXXXX"));
    QVERIFY(reachable.isValid());
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    uid_t user = ::geteuid();
    if (!plainUser) {
        PLIMSA_SKIP_UNLESS_ROOT("Dovecot's mail processes as another user");
        process.start(probe, QStringList());
    } else if (::geteuid() == 0) {
        // Root tries the plain user's way as "nobody", with a copy of the probe and a home
        // that "nobody" can reach.
        user = nobody;
        const QString copy = reachable.filePath(QStringLiteral("dovecot_probe"));
        const QString home = reachable.filePath(QStringLiteral("home"));
        QVERIFY(QFile::copy(probe, copy));
        QCOMPARE(::chmod(QFile::encodeName(reachable.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(copy).constData(), 0755), 0);
        QCOMPARE(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
        QCOMPARE(::chown(QFile::encodeName(home).constData(), nobody, nobody), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "TMPDIR", "XDG_RUNTIME_DIR"})
            environment.insert(QLatin1String(name), home);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(nobody),
                                                  QStringLiteral("--regid=%1").arg(nobody),
                                                  QStringLiteral("--clear-groups"), copy});
    } else {
        process.start(probe, QStringList());
    }
    QVERIFY2(process.waitForFinished(90000), qPrintable(process.errorString()));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("\nselected 1\n")), qPrintable(out));

    QMultiMap<QString, uint> uids;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() == 3 && fields.first() == QLatin1String("process"))
            uids.insert(fields.at(1), fields.at(2).toUInt());
    }
    // The master, the login and authentication processes and the selecting session's own.
    for (const char *name : {"dovecot", "imap-login", "auth", "imap"})
        QVERIFY2(uids.contains(QLatin1String(name)), qPrintable(out));
    QCOMPARE(uids.values(QStringLiteral("imap")), QList<uint>{plainUser ? user : nobody});
    if (plainUser) {
        for (const uint uid : uids.values())
            QVERIFY2(uid == user, qPrintable(out));
    } else {
        QCOMPARE(uids.value(QStringLiteral("dovecot")), 0u);
    }
}

QTEST_GUILESS_MAIN(DovecotServerTest)
#include "DovecotServerTest.moc"
