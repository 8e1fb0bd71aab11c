// The fax printer's installation script against a print system of the test's own: the queue
// with our description and the back end as the print system must run it, taking jobs only
// from the users they name, or a clear refusal that leaves the print system as it was.
#include "CupsServer.h"
#include "RootOnly.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString queue = QStringLiteral("Plimsa-Fax");
const QStringList allFiles = {QStringLiteral("Tandrel"), QStringLiteral("Fax"), QStringLiteral("plimsa-gs"),
                              QStringLiteral("plimsa.rsp"), QStringLiteral("plimsa.ppd")};

QString script()
{
    return qEnvironmentVariable("PLIMSA_SOURCE_DIR") + QStringLiteral("/scripts/install-printer");
}

uid_t nobodyUid()
{
    const passwd *nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : uid_t(-1);
}

// The build's programs copied into a folder of root's, as an installation has them, with the
// script beside it.
class Installation
{
public:
    // The temporary folder is open to everybody, which the script refuses above the
    // installation; /run belongs to root alone. A plain user is refused before any folder
    // counts, so the test's own temporary folder does for one.
    Installation()
        : m_root(::geteuid() == 0 ? QStringLiteral("/run/plimsa-install-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/plimsa-install-XXXXXX"))
    {
    }
    bool prepare(bool folderOfRoot, const QStringList &files)
    {
        // The script is run from here: a plain user may not reach it inside the checkout,
        // whose folders may be the tester's own alone.
        if (!m_root.isValid() || ::chmod(QFile::encodeName(m_root.path()).constData(), 0755) != 0
            || !QFile::copy(script(), scriptPath()) || !QDir().mkdir(folder())
            || ::chmod(QFile::encodeName(folder()).constData(), 0755) != 0)
            return false;
        if (!folderOfRoot && ::chown(QFile::encodeName(folder()).constData(), nobodyUid(), gid_t(-1)) != 0)
            return false;
        for (const QString &file : files)
            if (!QFile::copy(qEnvironmentVariable("PLIMSA_BIN_DIR") + QLatin1Char('/') + file, path(file)))
                return false;
        return true;
    }
    QString scriptPath() const { return m_root.filePath(QStringLiteral("install-printer")); }
    QString folder() const { return m_root.filePath(QStringLiteral("plimsa")); }
    QString path(const QString &file) const { return folder() + QLatin1Char('/') + file; }
    // A PostScript job every user may read.
    QString job() const
    {
        const QString job = m_root.filePath(QStringLiteral("job.ps"));
        QFile file(job);
        if (!file.exists() && file.open(QIODevice::WriteOnly)) {
            file.write("%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        return job;
    }

private:
    QTemporaryDir m_root;
};

}

class TestInstallPrinter : public QObject
{
    Q_OBJECT

private slots:
    void install_data();
    void install();
    void queueTakesJobsOnlyFromTheUserTheyName();
};

void TestInstallPrinter::install_data()
{
    QTest::addColumn<QString>("runAs");        // empty: root
    QTest::addColumn<bool>("folderOfRoot");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("changed");      // a program given to another user or a looser mode
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<int>("mode");             // 0: as copied
    QTest::addColumn<QString>("refusal");      // empty: installed

    const QString noOne;
    const QString program = QStringLiteral("must be a file of its own that belongs to root and is writable by");
    QTest::newRow("root, folder of root: installed") << noOne << true << allFiles << noOne << false << 0 << noOne;
    QTest::newRow("plain user: refused")
        << QStringLiteral("nobody") << true << allFiles << noOne << false << 0 << QStringLiteral("must run as root");
    QTest::newRow("folder of another user: refused")
        << noOne << false << allFiles << noOne << false << 0
        << QStringLiteral("must belong to root and be writable by root only");
    QStringList withoutClient = allFiles;
    withoutClient.removeAll(QStringLiteral("Fax"));
    QTest::newRow("client missing: refused")
        << noOne << true << withoutClient << noOne << false << 0 << QStringLiteral("/Fax is missing");
    QStringList withoutWrapper = allFiles;
    withoutWrapper.removeAll(QStringLiteral("plimsa-gs"));
    QTest::newRow("Ghostscript wrapper missing: refused")
        << noOne << true << withoutWrapper << noOne << false << 0 << QStringLiteral("/plimsa-gs is missing");
    QTest::newRow("client of another user, writable by all: refused")
        << noOne << true << allFiles << QStringLiteral("Fax") << true << 0777 << program;
    QTest::newRow("client of another user: refused")
        << noOne << true << allFiles << QStringLiteral("Fax") << true << 0755 << program;
    QTest::newRow("back end of another user: refused")
        << noOne << true << allFiles << QStringLiteral("Tandrel") << true << 0700 << program;
    QTest::newRow("Ghostscript wrapper writable by its group: refused")
        << noOne << true << allFiles << QStringLiteral("plimsa-gs") << false << 0775 << program;
    QTest::newRow("response file writable by all: refused")
        << noOne << true << allFiles << QStringLiteral("plimsa.rsp") << false << 0646 << program;
}

void TestInstallPrinter::install()
{
    QFETCH(QString, runAs);
    QFETCH(bool, folderOfRoot);
    QFETCH(QStringList, files);
    QFETCH(QString, changed);
    QFETCH(bool, otherOwner);
    QFETCH(int, mode);
    QFETCH(QString, refusal);
    if (runAs.isEmpty())
        PLIMSA_SKIP_UNLESS_ROOT("installing a print-system back end");
    // Root tries a plain user's way as that user; a plain user runs it as itself.
    if (::geteuid() != 0)
        runAs.clear();

    Installation installation;
    QVERIFY(installation.prepare(folderOfRoot, files));
    if (!changed.isEmpty()) {
        const QByteArray path = QFile::encodeName(installation.path(changed));
        if (otherOwner)
            QCOMPARE(::chown(path.constData(), nobodyUid(), gid_t(-1)), 0);
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    }
    CupsServer cups;
    QVERIFY(cups.start());
    QString out;
    const int exitCode = cups.run(installation.scriptPath(), {installation.folder()}, &out, runAs);
    const QFileInfo backend(cups.backendFolder() + QStringLiteral("/plimsa"));
    QString printer;
    const int printerFound = cups.run(QStringLiteral("lpstat"), {QStringLiteral("-v"), queue}, &printer);
    if (!refusal.isEmpty()) {
        QCOMPARE(exitCode, 1);
        QVERIFY2(out.contains(refusal), qPrintable(out));
        if (!changed.isEmpty())
            QVERIFY2(out.contains(installation.path(changed)), qPrintable(out));
        QVERIFY(!backend.exists() && !backend.isSymLink());
        QVERIFY2(printerFound != 0, qPrintable(printer));
        return;
    }
    QVERIFY2(exitCode == 0, qPrintable(out));
    QVERIFY2(printer.contains(QStringLiteral("device for %1: plimsa:/").arg(queue)), qPrintable(printer));
    // The back end is the installation's Tandrel, which the print system runs as root only
    // while it is root's and nobody else's to run or change.
    QVERIFY(backend.isSymLink());
    QCOMPARE(backend.symLinkTarget(), installation.path(QStringLiteral("Tandrel")));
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

// The back end becomes the user a job names. With the print system's default policies that
// name is whatever the submitting program claims; the installed queue checks it.
void TestInstallPrinter::queueTakesJobsOnlyFromTheUserTheyName()
{
    PLIMSA_SKIP_UNLESS_ROOT("installing a print-system back end and printing as other users");
    Installation installation;
    QVERIFY(installation.prepare(true, allFiles));
    CupsServer cups;
    QVERIFY(cups.start());
    QString out;
    QVERIFY2(cups.run(installation.scriptPath(), {installation.folder()}, &out) == 0, qPrintable(out));

    // As daemon, a job in nobody's name.
    const QStringList print = {QStringLiteral("-d"), queue, installation.job()};
    QVERIFY(cups.run(QStringLiteral("lp"), QStringList{QStringLiteral("-U"), QStringLiteral("nobody")} + print, &out,
                     QStringLiteral("daemon"))
            != 0);
    QVERIFY2(out.contains(QLatin1String("Unauthorized")), qPrintable(out));
    QString jobs;
    QCOMPARE(cups.run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue}, &jobs), 0);
    QVERIFY2(jobs.trimmed().isEmpty(), qPrintable(jobs));

    // The same user in its own name prints: the back end serves the job as that user, who has
    // no desktop session here.
    QVERIFY2(cups.run(QStringLiteral("lp"), print, &out, QStringLiteral("daemon")) == 0, qPrintable(out));
    const QString jobId = QRegularExpression(QStringLiteral("request id is %1-(\\d+)").arg(queue)).match(out).captured(1);
    QVERIFY2(!jobId.isEmpty(), qPrintable(out));
    QTRY_VERIFY2_WITH_TIMEOUT(cups.errorLog().contains(QLatin1String("user daemon has no active graphical session")),
                              qPrintable(cups.errorLog().right(3000)), 30000);
    QTRY_VERIFY_WITH_TIMEOUT((cups.run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), queue}, &jobs),
                              jobs.contains(queue + QLatin1Char('-') + jobId)), 15000);
    QVERIFY(!cups.errorLog().contains(QLatin1String("user nobody")));
}

QTEST_GUILESS_MAIN(TestInstallPrinter)
#include "tst_installprinter.moc"
