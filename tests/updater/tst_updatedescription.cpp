/*
 * Checks UpdateDescription::read on small XML update documents, then the values it exposes, and
 * checks MainWindow::isNewerVersion on pairs of build versions. Each document is fed through a
 * QBuffer into read. The tests then query the forced flag, lastBuild, file and md5sum for a
 * package index, and the details text. The rows show index 0 as the default Windows package, 1 and
 * 2 as the deb and rpm under linux, and 3 as portable, which borrows missing fields from the
 * default. On failure, errorString holds a message line and then a line with the position.
 */
#include "MainWindow.h"
#include "UpdateDescription.h"

#include <QBuffer>
#include <QtTest>

// The update description reader over small documents, and the order of build versions.
class TestUpdateDescription : public QObject
{
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void failures_data();
    void failures();
    void details_data();
    void details();
    void isNewerVersion_data();
    void isNewerVersion();
};

namespace {

// The default Windows package that most rows build on: version 1.2.0 with its file and digest.
const QByteArray defaultPackage =
    "<default><lastBuild>1.2.0</lastBuild><file>https://h/d.bin</file><md5sum>dddd</md5sum></default>";

// windowsAttributes is pasted into the windows start tag as written, for example " force=\"on\"".
// The linux block goes after windows, and details is always "notes".
QByteArray document(const QByteArray &windowsAttributes, const QByteArray &packages, const QByteArray &linux = QByteArray())
{
    return "<?xml version=\"1.0\"?>\n<update><windows" + windowsAttributes + ">" + packages
        + "</windows>" + linux + "<details>notes</details></update>";
}

bool readDocument(UpdateDescription &description, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Returns read's own result, which is false when the document fails to parse or has the wrong
    // form.
    return description.read(&buffer);
}

}

void TestUpdateDescription::fields_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QString>("lastBuild");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("md5sum");

    const QByteArray portable =
        "<portable><lastBuild>1.3</lastBuild><file>https://h/p.bin</file><md5sum>pppp</md5sum></portable>";
    QTest::newRow("default package") << document("", defaultPackage) << 0 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    QTest::newRow("portable package") << document("", defaultPackage + portable) << 3 << false << "1.3" << "https://h/p.bin" << "pppp";
    QTest::newRow("portable before default") << document("", portable + defaultPackage) << 3 << false << "1.3" << "https://h/p.bin" << "pppp";
    // With no portable package, index 3 takes all three fields from the default package.
    QTest::newRow("no portable: index 3 falls back") << document("", defaultPackage) << 3 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    // The fallback works field by field: file comes from portable, while lastBuild and md5sum come
    // from the default.
    QTest::newRow("portable with only a file") << document("", defaultPackage + "<portable><file>https://h/p.bin</file></portable>")
                                               << 3 << false << "1.2.0" << "https://h/p.bin" << "dddd";
    // An empty md5sum element counts as missing, so the default's digest is used.
    QTest::newRow("portable with an empty digest") << document("", defaultPackage + "<portable><file>https://h/p.bin</file><md5sum></md5sum></portable>")
                                                   << 3 << false << "1.2.0" << "https://h/p.bin" << "dddd";
    // Indices 1 and 2 never fall back: with no linux block they give empty strings.
    QTest::newRow("no Linux packages: index 1 is empty") << document("", defaultPackage + portable) << 1 << false << "" << "" << "";
    QTest::newRow("no Linux packages: index 2 is empty") << document("", defaultPackage + portable) << 2 << false << "" << "" << "";
    const QByteArray deb = "<deb><lastBuild>1.4</lastBuild><file>https://h/plimsa_1.4_amd64.deb</file><md5sum>bbbb</md5sum></deb>";
    const QByteArray rpm = "<rpm><lastBuild>1.5</lastBuild><file>https://h/plimsa-1.5.x86_64.rpm</file><md5sum>rrrr</md5sum></rpm>";
    QTest::newRow("deb package is index 1") << document("", defaultPackage, "<linux>" + deb + rpm + "</linux>")
                                            << 1 << false << "1.4" << "https://h/plimsa_1.4_amd64.deb" << "bbbb";
    QTest::newRow("rpm package is index 2") << document("", defaultPackage, "<linux>" + rpm + deb + "</linux>")
                                            << 2 << false << "1.5" << "https://h/plimsa-1.5.x86_64.rpm" << "rrrr";
    QTest::newRow("Linux packages leave the Windows ones alone") << document("", defaultPackage, "<linux>" + deb + rpm + "</linux>")
                                                                 << 0 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    // Only index 3 borrows from the default; a deb with no digest keeps an empty md5sum.
    QTest::newRow("deb package without digest does not borrow the installer's")
        << document("", defaultPackage, "<linux><deb><lastBuild>1.4</lastBuild><file>https://h/p.deb</file></deb></linux>")
        << 1 << false << "1.4" << "https://h/p.deb" << "";
    QTest::newRow("linux before windows, unknown elements inside skipped")
        << QByteArray("<update><linux><arch><file>https://h/x</file></arch>" + deb + "</linux><windows>" + defaultPackage + "</windows></update>")
        << 1 << false << "1.4" << "https://h/plimsa_1.4_amd64.deb" << "bbbb";
    // Only a deb inside linux is read as a Linux package; one directly under windows is skipped.
    QTest::newRow("deb directly under windows is no Linux package")
        << document("", defaultPackage + deb) << 1 << false << "" << "" << "";
    // An index outside 0 to 3 gives the default package's values.
    QTest::newRow("index out of range") << document("", defaultPackage + portable) << 7 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    QTest::newRow("force on") << document(" force=\"on\"", defaultPackage) << 0 << true << "1.2.0" << "https://h/d.bin" << "dddd";
    // force is compared with case, so only "on" makes the update forced.
    QTest::newRow("force ON is not forced") << document(" force=\"ON\"", defaultPackage) << 0 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    QTest::newRow("force On is not forced") << document(" force=\"On\"", defaultPackage) << 0 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    QTest::newRow("force off") << document(" force=\"off\"", defaultPackage) << 0 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    QTest::newRow("surrounding blanks and line breaks")
        << document("", "<default><lastBuild>\n  1.2.0 \n</lastBuild><file>\t https://h/d.bin\n</file><md5sum> dddd </md5sum></default>")
        << 0 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    // A linux element inside windows is unknown there and is skipped with its children, so its
    // nested default does not override the real one.
    QTest::newRow("unknown element beside default skipped with its children")
        << document("", "<linux><default><lastBuild>9.9</lastBuild><file>https://h/x</file></default></linux>" + defaultPackage)
        << 0 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    // A windows element inside an unknown element is skipped, so its force="on" never applies.
    QTest::newRow("unknown elements at every level")
        << QByteArray("<update><extra><windows force=\"on\"/></extra><windows><default><lastBuild>1.2.0</lastBuild><note>x</note>"
                      "<file>https://h/d.bin</file><md5sum>dddd</md5sum></default></windows></update>")
        << 0 << false << "1.2.0" << "https://h/d.bin" << "dddd";
    // A later default element overrides only the fields it carries; the earlier md5sum survives.
    QTest::newRow("two default elements: later wins field by field")
        << document("", "<default><lastBuild>1.0</lastBuild><file>https://h/old.bin</file><md5sum>oooo</md5sum></default>"
                        "<default><lastBuild>1.2.0</lastBuild><file>https://h/d.bin</file></default>")
        << 0 << false << "1.2.0" << "https://h/d.bin" << "oooo";
    QTest::newRow("element names with another case are skipped")
        << document("", defaultPackage + "<Portable><file>https://h/p.bin</file></Portable>")
        << 3 << false << "1.2.0" << "https://h/d.bin" << "dddd";
}

void TestUpdateDescription::fields()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, index);
    UpdateDescription description;
    QVERIFY2(readDocument(description, xml), qPrintable(description.errorString()));
    QTEST(description.isForced(), "forced");
    QTEST(description.lastBuild(index), "lastBuild");
    QTEST(description.file(index), "file");
    QTEST(description.md5sum(index), "md5sum");
}

void TestUpdateDescription::failures_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");

    const QString format = QStringLiteral("Le fichier de description des mises à jour n'est pas dans un format correct.");
    QTest::newRow("other root name") << QByteArray("<?xml version=\"1.0\"?>\n<fax><windows/></fax>") << format << 2;
    QTest::newRow("root name in other case") << QByteArray("<Update><windows/></Update>") << format << 1;
    // Rows with an empty message expect the XML reader's own error text, so only its presence is
    // checked.
    QTest::newRow("empty reply") << QByteArray() << QString() << 1;
    QTest::newRow("not XML") << QByteArray("HTTP error page") << QString() << 1;
    QTest::newRow("not well formed") << QByteArray("<update>\n<windows>\n<default></windows></update>") << QString() << 3;
    QTest::newRow("redirection page") << QByteArray("<html><body>Moved</body></html>") << format << 1;
}

void TestUpdateDescription::failures()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, message);
    QFETCH(int, line);
    UpdateDescription description;
    QVERIFY(!readDocument(description, xml));
    // errorString is exactly two lines: the message, then the position.
    const QStringList parts = description.errorString().split(QLatin1Char('\n'));
    QCOMPARE(parts.size(), 2);
    if (!message.isEmpty())
        QCOMPARE(parts.at(0), message);
    else
        QVERIFY(!parts.at(0).isEmpty());
    // Only the line number is compared; the column follows the fixed prefix and is not checked.
    QVERIFY2(parts.at(1).startsWith(QStringLiteral("Ligne %1, colonne ").arg(line)), qPrintable(parts.at(1)));
}

void TestUpdateDescription::details_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("details");
    QTest::newRow("trimmed") << QByteArray("<update><details>\n  Nouvelle version\n</details></update>") << "Nouvelle version";
    QTest::newRow("absent") << QByteArray("<update><windows/></update>") << QString();
    QTest::newRow("empty") << QByteArray("<update><details></details></update>") << QString();
    QTest::newRow("before windows") << QByteArray("<update><details>a</details><windows>" + defaultPackage + "</windows></update>") << "a";
}

void TestUpdateDescription::details()
{
    QFETCH(QByteArray, xml);
    UpdateDescription description;
    // read's result is ignored, since details must be read whether or not the document holds a
    // windows element.
    readDocument(description, xml);
    QTEST(description.details(), "details");
}

void TestUpdateDescription::isNewerVersion_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("newer");
    QTest::newRow("next patch") << "1.1.3" << "1.1.4" << true;
    // A shorter candidate can still be newer when an earlier part already decides: minor 2 beats
    // minor 1.
    QTest::newRow("next minor, shorter") << "1.1.3" << "1.2" << true;
    QTest::newRow("same") << "1.1.3" << "1.1.3" << false;
    QTest::newRow("older patch") << "1.1.3" << "1.1.2" << false;
    // Parts are compared as numbers, so 10 is greater than 3 even though "10" sorts first as text.
    QTest::newRow("numbers, not texts") << "1.1.3" << "1.1.10" << true;
    // When the parts run out with no difference, the candidate is not newer, whether it is shorter
    // or longer.
    QTest::newRow("parts run out: shorter") << "1.1.3" << "1.1" << false;
    QTest::newRow("parts run out: longer") << "1.1.3" << "1.1.3.1" << false;
    QTest::newRow("text part after number") << "1.1.3" << "1.1.3b" << true;
    QTest::newRow("candidate without dot") << "1.1.3" << "2" << false;
    // When the current version has no dot, any different candidate counts as newer, even a lower
    // one.
    QTest::newRow("current without dot, other") << "7" << "6" << true;
    QTest::newRow("current without dot, same") << "7" << "7" << false;
    QTest::newRow("current without dot, dotted") << "7" << "1.0" << true;
    // Text parts compare with case, and "B" sorts before "a", so 1.B is not newer than 1.a.
    QTest::newRow("text parts compared with case") << "1.a" << "1.B" << false;
    // An empty part is kept and ranks below 0.
    QTest::newRow("empty parts kept") << "1..3" << "1.0.3" << true;
    QTest::newRow("older major") << "2.0" << "1.9" << false;
    // A 22-digit part is beyond any 64-bit integer but must still compare as a number.
    QTest::newRow("part longer than 18 digits") << "1.1.3" << "1.1.1000000000000000000000" << true;
    QTest::newRow("longer number is greater though its text sorts first")
        << "1.99999999999999999999" << "1.100000000000000000000" << true;
    QTest::newRow("long equal parts go on to the next") << "1.12345678901234567890123.2" << "1.12345678901234567890123.10" << true;
    // Leading zeros do not change the value, so this part equals 3.
    QTest::newRow("leading zeros keep the value") << "1.1.3" << "1.1.0000000000000000000003" << false;
}

void TestUpdateDescription::isNewerVersion()
{
    QFETCH(QString, current);
    QFETCH(QString, candidate);
    QTEST(MainWindow::isNewerVersion(current, candidate), "newer");
}

QTEST_GUILESS_MAIN(TestUpdateDescription)
#include "tst_updatedescription.moc"
