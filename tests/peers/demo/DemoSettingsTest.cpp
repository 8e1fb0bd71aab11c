// The demo provider writes the client's settings file with a script of its own; the client
// must read back exactly the account it was given, through its own settings store.
#include "ClientSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class DemoSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void clientReadsSeededAccount_data();
    void clientReadsSeededAccount();
    void otherSettingsSurvive();

private:
    bool seed(const QString &number, const QString &password);
    QString settingsPath() const;
    QTemporaryDir m_dir;
};

// Runs before every test function and every data row. This matters because seeding keeps an
// account that is already there, so each row needs a fresh file.
void DemoSettingsTest::init()
{
    QFile::remove(settingsPath());
}

// The file the client's Native store must use; clientReadsSeededAccount checks this against
// settings.fileName().
QString DemoSettingsTest::settingsPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Brenk/Plimsa.conf");
}

// The number and password reach the script through a file in m_dir, one per line, not through the
// command line. The result is false if that file cannot be written, or if the script fails or runs
// longer than 30 s.
bool DemoSettingsTest::seed(const QString &number, const QString &password)
{
    const QString account = m_dir.filePath(QStringLiteral("account"));
    QFile file(account);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(number.toUtf8() + '\n' + password.toUtf8() + '\n');
    file.close();
    const QString script = qEnvironmentVariable("PLIMSA_SOURCE_DIR") + QStringLiteral("/tools/demo/seed_settings.py");
    QProcess process;
    // Only the script's error output is shown; its standard output stays unread.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's Python, as the demo provider itself uses it.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    // Falls back to any python3 on PATH when /usr/bin has none.
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    process.start(python, {script, account, settingsPath()});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

void DemoSettingsTest::clientReadsSeededAccount_data()
{
    QTest::addColumn<QString>("password");
    // Each row seeds the same number with a different password. Every row must survive both the
    // script's encoding and the client's decoding.
    QTest::newRow("demo form") << QStringLiteral("demo-1a2b3c4d");
    QTest::newRow("stored form ends in a zero character") << QStringLiteral("ab");
    QTest::newRow("stored form with control characters and quotes") << QStringLiteral("secret");
    QTest::newRow("separators of the INI format") << QStringLiteral("a;b,c=d \"e\" \\f");
    QTest::newRow("leading and trailing blanks") << QStringLiteral("  pass  ");
    QTest::newRow("accented letters") << QStringLiteral("Motdepasse-\u00e9t\u00e9");
    // Built from UTF-8 bytes, so the source file's encoding plays no part.
    QTest::newRow("beyond the BMP") << QString::fromUtf8("f\xF0\x9F\x93\xA0x");
}

void DemoSettingsTest::clientReadsSeededAccount()
{
    QFETCH(QString, password);
    QVERIFY(seed(QStringLiteral("0033123456789"), password));
    const ClientSettings settings(ClientSettings::Native);
    // The client must open the very file the script wrote.
    QCOMPARE(settings.fileName(), settingsPath());
    QCOMPARE(settings.value(QStringLiteral("senderFax")).toString(), QStringLiteral("0033123456789"));
    const QString stored = settings.value(QStringLiteral("password")).toString();
    // The script's stored form must equal the client's own encoding exactly, not merely decode to
    // the same password.
    QCOMPARE(stored, ClientSettings::encodePassword(password));
    QCOMPARE(ClientSettings::decodePassword(stored), password);
}

void DemoSettingsTest::otherSettingsSurvive()
{
    {
        // The block ends this store before the script touches the file. There is a password but no
        // senderFax yet, so the first seeding below still counts as the first account.
        ClientSettings settings(ClientSettings::Native);
        settings.setValue(QStringLiteral("lang"), QStringLiteral("de"));
        settings.setValue(QStringLiteral("password"), QStringLiteral("stale"));
        settings.setValue(QStringLiteral("proxy/host"), QStringLiteral("proxy.example"));
        // The ";" is an INI separator and must come through the script's rewrite unchanged.
        settings.setValue(QStringLiteral("cleanup/1"), QStringLiteral("/tmp/a;b.pdf"));
    }
    QVERIFY(seed(QStringLiteral("0033123456789"), QStringLiteral("pw")));
    {
        const ClientSettings settings(ClientSettings::Native);
        QCOMPARE(settings.value(QStringLiteral("senderFax")).toString(), QStringLiteral("0033123456789"));
        // The stale password was replaced, because the file had no account number before seeding.
        QCOMPARE(ClientSettings::decodePassword(settings.value(QStringLiteral("password")).toString()),
                 QStringLiteral("pw"));
        QCOMPARE(settings.value(QStringLiteral("lang")).toString(), QStringLiteral("de"));
        QCOMPARE(settings.value(QStringLiteral("proxy/host")).toString(), QStringLiteral("proxy.example"));
        QCOMPARE(settings.value(QStringLiteral("cleanup/1")).toString(), QStringLiteral("/tmp/a;b.pdf"));
    }
    // An account once there is the user's: a second seeding leaves it alone.
    QVERIFY(seed(QStringLiteral("0033000000000"), QStringLiteral("other")));
    const ClientSettings settings(ClientSettings::Native);
    QCOMPARE(settings.value(QStringLiteral("senderFax")).toString(), QStringLiteral("0033123456789"));
    // After seeding, neither group nor others may read the file.
    QCOMPARE(QFile::permissions(settingsPath()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

QTEST_GUILESS_MAIN(DemoSettingsTest)
#include "DemoSettingsTest.moc"
