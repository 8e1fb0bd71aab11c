// The fax printer's installation script against a print system of the test's own: the queue
// with our description and the back end as the print system must run it, or a clear refusal
// that leaves the print system as it was.
#include "CupsServer.h"
#include "RootOnly.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString queue = QStringLiteral("Plimsa-Fax");

QString script()
{
    return qEnvironmentVariable("PLIMSA_SOURCE_DIR") + QStringLiteral("/scripts/install-printer");
}

}

class TestInstallPrinter : public QObject
{
    Q_OBJECT

private slots:
    void install_data();
    void install();
};

void TestInstallPrinter::install_data()
{
    QTest::addColumn<bool>("plainUser");       // else root
    QTest::addColumn<bool>("folderOfRoot");
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<QString>("refusal");      // empty: installed

    const QStringList all = {QStringLiteral("Tandrel"), QStringLiteral("Fax"), QStringLiteral("plimsa.ppd")};
    QTest::newRow("root, folder of root: installed") << false << true << all << QString();
    QTest::newRow("plain user: refused") << true << true << all << QStringLiteral("must run as root");
    QTest::newRow("folder of another user: refused")
        << false << false << all << QStringLiteral("must belong to root and be writable by root only");
    QTest::newRow("client missing: refused")
        << false << true << QStringList{QStringLiteral("Tandrel"), QStringLiteral("plimsa.ppd")}
        << QStringLiteral("/Fax is missing");
}

void TestInstallPrinter::install()
{
    QFETCH(bool, plainUser);
    QFETCH(bool, folderOfRoot);
    QFETCH(QStringList, programs);
    QFETCH(QString, refusal);
    if (!plainUser)
        PLIMSA_SKIP_UNLESS_ROOT("the installation script run as root");
    const bool asRoot = ::geteuid() == 0;
    // Root tries the plain user's way as "nobody".
    const QString runAs = plainUser && asRoot ? QStringLiteral("nobody") : QString();

    // The temporary folder is open to everybody, which the script refuses above the
    // installation; /run belongs to root alone. A plain user is refused before any folder
    // counts, so the test's own temporary folder does for one.
    QTemporaryDir root(asRoot ? QStringLiteral("/run/plimsa-install-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/plimsa-install-XXXXXX"));
    QVERIFY(root.isValid());
    // The script is run from here: a plain user may not reach it inside the checkout, whose
    // folders may be the tester's own alone.
    QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
    const QString installScript = root.filePath(QStringLiteral("install-printer"));
    QVERIFY(QFile::copy(script(), installScript));
    const QString folder = root.filePath(QStringLiteral("plimsa"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    if (!folderOfRoot) {
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    }
    for (const QString &program : programs)
        QVERIFY(QFile::copy(qEnvironmentVariable("PLIMSA_BIN_DIR") + QLatin1Char('/') + program,
                            folder + QLatin1Char('/') + program));

    CupsServer cups;
    QVERIFY(cups.start());
    QString out;
    const int exitCode = cups.run(installScript, {folder}, &out, runAs);
    const QFileInfo backend(cups.backendFolder() + QStringLiteral("/plimsa"));
    QString printer;
    const int printerFound = cups.run(QStringLiteral("lpstat"), {QStringLiteral("-v"), queue}, &printer);
    if (!refusal.isEmpty()) {
        QCOMPARE(exitCode, 1);
        QVERIFY2(out.contains(refusal), qPrintable(out));
        QVERIFY(!backend.exists() && !backend.isSymLink());
        QVERIFY2(printerFound != 0, qPrintable(printer));
        return;
    }
    QVERIFY2(exitCode == 0, qPrintable(out));
    QVERIFY2(printer.contains(QStringLiteral("device for %1: plimsa:/").arg(queue)), qPrintable(printer));
    // The back end is the installation's Tandrel, which the print system runs as root only
    // while it is root's and nobody else's to run or change.
    QVERIFY(backend.isSymLink());
    QCOMPARE(backend.symLinkTarget(), folder + QStringLiteral("/Tandrel"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(backend.filePath()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0700);
    QCOMPARE(int(st.st_uid), 0);
    // Our description, A4 unless the user asks for another paper.
    QFile ppd(cups.ppdPath(queue));
    QVERIFY(ppd.open(QIODevice::ReadOnly));
    const QByteArray description = ppd.readAll();
    QVERIFY(description.contains("*NickName: \"Plimsa Fax printer\""));
    QVERIFY(QRegularExpression(QStringLiteral("^\\*DefaultPageSize: A4$"), QRegularExpression::MultilineOption)
                .match(QString::fromLatin1(description)).hasMatch());
    QString state;
    QCOMPARE(cups.run(QStringLiteral("lpstat"), {QStringLiteral("-p"), queue}, &state), 0);
    QVERIFY2(state.contains(QLatin1String("enabled")), qPrintable(state));
}

QTEST_GUILESS_MAIN(TestInstallPrinter)
#include "tst_installprinter.moc"
