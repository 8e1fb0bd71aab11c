// The comment scan, the notice, the job copy and the job file of the print back end.
#include "JobCommentScan.h"
#include "JobCopy.h"
#include "FreshFile.h"
#include "JobNotice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Feeds the job to a fresh scanner one line at a time, split at '\n' with the line feed removed. A
// CR that ends a CRLF line stays in the line, and the CRLF rows depend on this.
JobCommentScan scanned(const QByteArray &job)
{
    JobCommentScan scan;
    for (const QByteArray &line : job.split('\n'))
        scan.scanLine(std::string_view(line.constData(), size_t(line.size())));
    return scan;
}

// Copies the bytes by length, so NUL bytes inside the string are kept. The notice checks rely on
// this for the trailing NUL.
QByteArray fromStd(const std::string &s)
{
    return QByteArray(s.data(), int(s.size()));
}

}

class TestJobCommentScan : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void oversizeNames_data();
    void oversizeNames();
    void notice_data();
    void notice();
    void noticeSplit_data();
    void noticeSplit();
    void copy_data();
    void copy();
    void jobFileIsPrivate_data();
    void jobFileIsPrivate();
};

void TestJobCommentScan::scan_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QByteArray>("pageText");
    QTest::addColumn<bool>("oversize");

    // The text after the last "%%Pages: " comment is kept exactly as written, even when it is
    // empty. A "(atend)" in the header is replaced by the trailer's count.
    QTest::newRow("atend in header, count in trailer")
        << QByteArray("%!PS\n%%Pages: (atend)\n%%Page: 1 1\n%%Trailer\n%%Pages: 4\n%%EOF\n") << QByteArray("4") << false;
    QTest::newRow("no pages comment") << QByteArray("%!PS\nshowpage\n") << QByteArray() << false;
    QTest::newRow("pages text taken unchanged") << QByteArray("%%Pages: 3 1\n") << QByteArray("3 1") << false;
    QTest::newRow("pages comment with nothing after it") << QByteArray("%%Pages: 7\n%%Pages: \n") << QByteArray() << false;
    QTest::newRow("later pages comment wins") << QByteArray("%%Pages: 2\n%%Pages: 5\n") << QByteArray("5") << false;
    // The blank after the colon is part of the match. Without it the line is not taken as a pages
    // comment.
    QTest::newRow("pages without its blank is not the comment") << QByteArray("%%Pages:3\n") << QByteArray() << false;
    QTest::newRow("CR of a CRLF line end is not page text") << QByteArray("%%Pages: 3\r\n") << QByteArray("3") << false;
    // The page-size name must match exactly: case counts and a trailing blank spoils the match,
    // while a CRLF ending is accepted. A4 is not oversize, while Letter and A3 are.
    QTest::newRow("A4 page size") << QByteArray("%%BeginFeature: *PageSize A4\n") << QByteArray() << false;
    QTest::newRow("Letter page size") << QByteArray("%%BeginFeature: *PageSize Letter\n") << QByteArray() << true;
    QTest::newRow("letter in lower case") << QByteArray("%%BeginFeature: *PageSize letter\n") << QByteArray() << false;
    QTest::newRow("blank after the name") << QByteArray("%%BeginFeature: *PageSize Letter \n") << QByteArray() << false;
    QTest::newRow("CRLF after the name") << QByteArray("%%BeginFeature: *PageSize A3\r\n") << QByteArray() << true;
    // After a CustomPageSize feature, a bounding box with origin 0 0 is oversize when its width
    // exceeds 595 or its height exceeds 842. For example, 612x792 is oversize since 612 > 595, but
    // 595x842 is not.
    QTest::newRow("custom size, box wider than A4")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%BoundingBox: 0 0 612 792\n") << QByteArray() << true;
    QTest::newRow("custom size, box exactly A4")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%BoundingBox: 0 0 595 842\n") << QByteArray() << false;
    QTest::newRow("custom size, box wider only")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%BoundingBox: 0 0 596 10\n") << QByteArray() << true;
    QTest::newRow("custom size, box higher only")
        << QByteArray("%%BeginFeature: *CustomPageSize\n%%BoundingBox: 0 0 10 843\n") << QByteArray() << true;
    // Only exactly four whole numbers count, so a fifth number or a fraction leaves the job not
    // oversize.
    QTest::newRow("custom size, three numbers")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%BoundingBox: 0 0 612 792 1\n") << QByteArray() << false;
    QTest::newRow("custom size, fraction")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%BoundingBox: 0 0 612.5 792\n") << QByteArray() << false;
    // A sign is accepted: +600 reads as 600, which is greater than 595, so the box is oversize.
    QTest::newRow("custom size, signed numbers")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%BoundingBox: 0 0 +600 -5\n") << QByteArray() << true;
    // A number too large for any range is not read as a size, so it does not mark the job
    // oversize.
    QTest::newRow("custom size, number beyond any range")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%BoundingBox: 0 0 99999999999999999999999 1\n")
        << QByteArray() << false;
    // A box counts only after the custom-size feature has been seen.
    QTest::newRow("box before the custom size is ignored")
        << QByteArray("%%BoundingBox: 0 0 612 792\n%%BeginFeature: *CustomPageSize True\n") << QByteArray() << false;
    QTest::newRow("box not at the origin")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%BoundingBox: 10 0 612 792\n") << QByteArray() << false;
    // Once seen, the custom size stays in force: a later A4 feature does not stop a 700x800 box
    // from counting as oversize.
    QTest::newRow("custom size stays for the rest of the job")
        << QByteArray("%%BeginFeature: *CustomPageSize True\n%%EndFeature\n%%BeginFeature: *PageSize A4\n"
                      "%%BoundingBox: 0 0 700 800\n") << QByteArray() << true;
    // Oversize, once set, is never cleared by a later smaller size.
    QTest::newRow("oversize stays set")
        << QByteArray("%%BeginFeature: *PageSize Legal\n%%BeginFeature: *PageSize A4\n%%Pages: 1\n") << QByteArray("1") << true;
}

void TestJobCommentScan::scan()
{
    QFETCH(QByteArray, job);
    QFETCH(QByteArray, pageText);
    QFETCH(bool, oversize);
    const JobCommentScan scan = scanned(job);
    QCOMPARE(fromStd(scan.pageText()), pageText);
    QCOMPARE(scan.isOversize(), oversize);
}

void TestJobCommentScan::oversizeNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("oversize");
    const QList<QByteArray> larger = QByteArray(
        "Tabloid Ledger Legal Letter LetterSmall A0 A1 A2 A3 ISOB0 ISOB1 ISOB2 ISOB3 ISOB4 JISB0 JISB1 "
        "JISB2 JISB3 JISB4 C0 C1 C2 C3 C4 ARCHE ARCHD ARCHC ARCHB ARCHA FLSA FLSE OversizeA2 OversizeA1 "
        "OversizeA0 Oversize92 AnsiC AnsiD AnsiE AnsiF ARCHE1 ARCHE2 ARCHE3 Screen0800 Screen1024 "
        "Screen1280 TVHDTV1280x720 TVHDTV1920x1080").split(' ');
    // Checks the list length, so a name lost from the string fails the test instead of silently
    // dropping a row.
    QCOMPARE(larger.size(), 47);
    for (const QByteArray &name : larger)
        QTest::newRow(name.constData()) << name << true;
    // Smaller sizes, names that differ only in case, the near miss A33 and the empty name must all
    // be rejected.
    for (const char *name : {"A4", "A5", "B5", "C5", "Executive", "a3", "LEGAL", "A33", ""})
        QTest::newRow(QByteArray("not: ").append(name).constData()) << QByteArray(name) << false;
}

void TestJobCommentScan::oversizeNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, oversize);
    QCOMPARE(isOversizePageSize(std::string_view(name.constData(), size_t(name.size()))), oversize);
}

void TestJobCommentScan::notice_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QByteArray>("pageText");
    QTest::addColumn<bool>("oversize");
    QTest::addColumn<QByteArray>("notice");
    // Each expected notice is built with an explicit length so that it includes the ending NUL.
    // For example, "42|3|0" is six characters plus the NUL, which gives 7.
    QTest::newRow("three A4 pages") << QByteArray("42") << QByteArray("3") << false << QByteArray("42|3|0", 7);
    QTest::newRow("no page comment") << QByteArray("7") << QByteArray() << false << QByteArray("7||0", 5);
    // A page text of -1 passes into the notice unchanged.
    QTest::newRow("job file not made") << QByteArray("8") << QByteArray("-1") << false << QByteArray("8|-1|0", 7);
    QTest::newRow("oversize") << QByteArray("9") << QByteArray("2") << true << QByteArray("9|2|1", 6);
}

void TestJobCommentScan::notice()
{
    QFETCH(QByteArray, job);
    QFETCH(QByteArray, pageText);
    QFETCH(bool, oversize);
    QFETCH(QByteArray, notice);
    const std::string built = JobNotice::build(job.toStdString(), pageText.toStdString(), oversize);
    QCOMPARE(fromStd(built), notice);
    // split returns the three fields, and the last one keeps the NUL. So the flag compares against
    // the two bytes "1" plus NUL or "0" plus NUL.
    const std::vector<std::string> fields = JobNotice::split(built);
    QCOMPARE(int(fields.size()), 3);
    QCOMPARE(fromStd(fields[0]), job);
    QCOMPARE(fromStd(fields[1]), pageText);
    QCOMPARE(fromStd(fields[2]), QByteArray(oversize ? "1" : "0", 2));
}

void TestJobCommentScan::noticeSplit_data()
{
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<QList<QByteArray>>("fields");
    // split cuts at every '|' with no limit. An empty notice gives one empty field, "||" gives
    // three empty fields, and "4|3|1|0" gives four fields.
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{QByteArray()};
    QTest::newRow("no bar") << QByteArray("42") << QList<QByteArray>{"42"};
    QTest::newRow("page text holding a bar") << QByteArray("4|3|1|0") << QList<QByteArray>{"4", "3", "1", "0"};
    QTest::newRow("bars only") << QByteArray("||") << QList<QByteArray>{"", "", ""};
}

void TestJobCommentScan::noticeSplit()
{
    QFETCH(QByteArray, notice);
    QFETCH(QList<QByteArray>, fields);
    QList<QByteArray> got;
    for (const std::string &field : JobNotice::split(std::string_view(notice.constData(), size_t(notice.size()))))
        got << fromStd(field);
    QCOMPARE(got, fields);
}

void TestJobCommentScan::copy_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QByteArray>("pageText");
    QTest::addColumn<bool>("oversize");

    // The binary section holds 512 bytes that run through every value from 0 to 255 twice,
    // followed by stray CRs and bare LFs. The copy must reproduce all of them byte for byte, while
    // the scanner still finds the trailer's "%%Pages: 2".
    QByteArray binary("%!PS-Adobe-3.0\r\n%%Pages: (atend)\r\n%%BeginBinary: 512\r\n");
    for (int i = 0; i < 512; ++i)
        binary.append(char(i % 256));
    binary.append("\r\r\n\n%%EndBinary\n%%Trailer\n%%Pages: 2\n%%EOF");
    QTest::newRow("binary section with CR, NUL and lone line feeds") << binary << QByteArray("2") << false;

    // The comment straddles the copy's 256 KiB blocks.
    QByteArray straddling(256 * 1024 - 10, 'x');
    // The filler is 262134 bytes and its line feed follows. So the Letter comment starts 9 bytes
    // before the 262144-byte boundary and ends after it.
    straddling.append("\n%%BeginFeature: *PageSize Letter\n%%Pages: 9\n");
    QTest::newRow("comment across a block boundary") << straddling << QByteArray("9") << true;

    // A final line with no line feed must still be scanned.
    QTest::newRow("last line without a line feed") << QByteArray("%!PS\n%%Pages: 5") << QByteArray("5") << false;
    QTest::newRow("LF only line ends are kept") << QByteArray("%!PS\n%%Pages: 1\nshowpage\n") << QByteArray("1") << false;

    // Two 100000-digit pages comments surround a short one. The expected page text of 3 shows that
    // both long lines, even the last one, are left out of the scan, while the copy still holds
    // every byte.
    QByteArray overlong("%%Pages: ");
    overlong.append(QByteArray(100000, '7')).append("\n%%Pages: 3\n");
    overlong.append("%%Pages: ").append(QByteArray(100000, '8')).append('\n');
    QTest::newRow("overlong line is copied but not scanned") << overlong << QByteArray("3") << false;
}

void TestJobCommentScan::copy()
{
    QFETCH(QByteArray, job);
    QFETCH(QByteArray, pageText);
    QFETCH(bool, oversize);
    QTemporaryDir dir;
    const QString inPath = dir.filePath(QStringLiteral("in.ps"));
    QFile in(inPath);
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(job);
    in.close();
    const int inFd = ::open(QFile::encodeName(inPath).constData(), O_RDONLY);
    const std::string outPath = JobCopy::jobFilePath(QFile::encodeName(dir.path()).toStdString(), "42");
    FreshFile outFile(outPath);
    QVERIFY(inFd >= 0 && outFile.create());
    JobCommentScan scan;
    // The job is read from a raw descriptor and written to FreshFile's descriptor. The copy must
    // report Copied before commit is called.
    QCOMPARE(int(JobCopy::copyJob(inFd, outFile.fd(), scan)), int(JobCopy::Result::Copied));
    ::close(inFd);
    QVERIFY(outFile.commit());
    // jobFilePath joins the folder and Fax<job>.ps; for job 42 this is Fax42.ps inside the
    // temporary folder.
    QCOMPARE(QString::fromStdString(outPath), dir.filePath(QStringLiteral("Fax42.ps")));
    QFile out(QString::fromStdString(outPath));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // The copy must equal the input byte for byte, including CRs, NULs and overlong lines.
    QVERIFY(out.readAll() == job);
    QCOMPARE(fromStd(scan.pageText()), pageText);
    QCOMPARE(scan.isOversize(), oversize);
}

void TestJobCommentScan::jobFileIsPrivate_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("made");
    QTest::newRow("nothing there") << QString() << true;
    QTest::newRow("older file of the job, readable by all: replaced") << QStringLiteral("file") << true;
    QTest::newRow("symbolic link to another file: the link is replaced") << QStringLiteral("link") << true;
    QTest::newRow("hard link to another file: the link is replaced") << QStringLiteral("hardlink") << true;
    QTest::newRow("named pipe: replaced") << QStringLiteral("fifo") << true;
    // A folder at the job's name is the only planted entry for which commit must fail.
    QTest::newRow("folder: refused") << QStringLiteral("folder") << false;
}

// Whatever was planted at the job's name beforehand, the job lands in a new file of the user's
// alone and never in another file through it.
void TestJobCommentScan::jobFileIsPrivate()
{
    QFETCH(QString, planted);
    QFETCH(bool, made);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("Fax5.ps")));
    // target is a separate file holding "keep", and in every row that content must survive.
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("target")));
    QFile targetFile(QString::fromLocal8Bit(target));
    QVERIFY(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("keep");
    targetFile.close();
    if (planted == QLatin1String("file")) {
        QFile old(QString::fromLocal8Bit(path));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer job");
        old.close();
        QCOMPARE(::chmod(path.constData(), 0644), 0);
    } else if (planted == QLatin1String("link")) {
        QCOMPARE(::symlink(target.constData(), path.constData()), 0);
    } else if (planted == QLatin1String("hardlink")) {
        QCOMPARE(::link(target.constData(), path.constData()), 0);
    } else if (planted == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (planted == QLatin1String("folder")) {
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
    }
    {
        // create is expected to succeed in every row, the folder row included, so commit alone
        // decides. The block ends the FreshFile's lifetime before the name is examined.
        FreshFile file(path.toStdString());
        QVERIFY(file.create());
        QCOMPARE(::write(file.fd(), "job", 3), ssize_t(3));
        QCOMPARE(file.commit(), made);
    }
    struct stat st;
    // lstat examines the name itself, so a symbolic link still standing there would fail the
    // S_ISREG check.
    QCOMPARE(::lstat(path.constData(), &st), 0);
    QCOMPARE(S_ISREG(st.st_mode), made);
    if (made) {
        // Mode 0600, owned by the running user, with a single link: the job file is a new file of
        // its own, not the hard-linked target.
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(int(st.st_nlink), 1);
        QFile job(QString::fromLocal8Bit(path));
        QVERIFY(job.open(QIODevice::ReadOnly));
        QCOMPARE(job.readAll(), QByteArray("job"));
    }
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    QCOMPARE(targetFile.readAll(), QByteArray("keep"));
    // Nothing of the job is left beside it under another name: the target and the job's name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 2);
}

QTEST_GUILESS_MAIN(TestJobCommentScan)
#include "tst_jobcommentscan.moc"
