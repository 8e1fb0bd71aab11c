// The Linux layers: the registry stand-in and the per-user folders.
#include "Registry.h"
#include "RuntimePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void registryValues_data();
    void registryValues();
    void socketFolderFallsBackToOwnFolder();
    void foreignFolderIsRefused_data();
    void foreignFolderIsRefused();
};

void TestPlatform::registryValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    const QString machine = QLatin1String(Registry::machineKey);
    QTest::newRow("no file: default") << QByteArray() << machine << QVariant(false);
    QTest::newRow("reseller true") << QByteArray("reseller=true\n") << machine << QVariant(true);
    QTest::newRow("reseller 1") << QByteArray("reseller=1\n") << machine << QVariant(true);
    QTest::newRow("reseller false") << QByteArray("reseller=false\n") << machine << QVariant(false);
    QTest::newRow("other key's value lives in its group")
        << QByteArray("[HKEY_CURRENT_USER/Software/Other]\nreseller=true\n")
        << QStringLiteral("HKEY_CURRENT_USER\\Software\\Other") << QVariant(true);
    QTest::newRow("other key does not see the machine key's values")
        << QByteArray("reseller=true\n") << QStringLiteral("HKEY_CURRENT_USER\\Software\\Other") << QVariant(false);
}

void TestPlatform::registryValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wPlimsa.conf"));
    if (!file.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    qputenv("PLIMSA_REGISTRY_FILE", QFile::encodeName(path));
    QCOMPARE(Registry::value(key, QStringLiteral("reseller"), false).toBool(), expected.toBool());
    qunsetenv("PLIMSA_REGISTRY_FILE");
}

void TestPlatform::socketFolderFallsBackToOwnFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QCOMPARE(RuntimePaths::socketFolder(), QString::fromLocal8Bit(runtime));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = RuntimePaths::socketFolder();
    qputenv("XDG_RUNTIME_DIR", runtime);
    QCOMPARE(folder, QDir::tempPath() + QStringLiteral("/plimsa-") + QString::number(::getuid()));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
}

void TestPlatform::foreignFolderIsRefused_data()
{
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("own folder open to others is closed") << false << false << true;
    QTest::newRow("folder of another user") << true << false << false;
    QTest::newRow("link planted in its place") << false << true << false;
}

void TestPlatform::foreignFolderIsRefused()
{
    QFETCH(bool, otherOwner);
    QFETCH(bool, symlink);
    QFETCH(bool, accepted);
    if (otherOwner && ::getuid() != 0)
        QSKIP("needs root to give a folder to another user");
    const QString folder = QDir::tempPath() + QStringLiteral("/plimsa-files-") + QString::number(::getuid());
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    QTemporaryDir elsewhere;
    const QByteArray path = QFile::encodeName(folder);
    if (symlink) {
        QVERIFY(QFile::link(elsewhere.path(), folder));
    } else {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(path.constData(), 0777), 0);
        if (otherOwner)
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    }
    const QString result = RuntimePaths::privateTempFolder();
    QCOMPARE(result.isEmpty(), !accepted);
    if (accepted) {
        struct stat st;
        QCOMPARE(::stat(path.constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }
    QFile::remove(folder);
    QDir(folder).removeRecursively();
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
