// The phone book over a folder of contact files: the vCard-to-row mapping on a table of
// small files, and the folder watch with real files written the ways editors write them.
#include "DirectoryChangesThread.h"
#include "DocumentOpener.h"
#include "PhoneBookCompleter.h"
#include "PhonebookColumn.h"
#include "WinContactsModel.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace PhonebookColumn;

using Columns = QHash<int, QString>;

// Each test gets a fresh temporary folder from init(), named to the model through an INI file that
// PLIMSA_REGISTRY_FILE points at, so every WinContactsModel built inside a test reads only the
// files that test wrote.
class WinContactsModelTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void capitalize_data();
    void capitalize();
    void rows_data();
    void rows();
    void telUriNumberCompletesFromItsDigits();
    void everyCardOfAFileIsAContact();
    void largeFolderReadInPathOrder();
    void deletingCardsRewritesTheirFile_data();
    void deletingCardsRewritesTheirFile();
    void deletionsOfOneFileAskedApartAllHold();
    void idsArePathsBelowTheFolder();
    void editorWriteAndRenameReloads();
    void burstGivesOneReloadAfterTheLast();
    void noticeDuringLoadGivesExactlyOneMoreLoad();
    void removeRowsDeletesFilesThenOneReload();
    void watchReportsEveryRecord();
    void editorsThroughTheOpener();
    void missingFolderGivesEmptyModel();

private:
    // Creates any subfolders the name holds, such as "book0/007.vcf", and returns the full path,
    // or an empty string when the file cannot be opened; the QFile closes when it leaves scope, so
    // the bytes are on disk before a model is built.
    QString write(const QString &name, const QByteArray &contents);
    // Replaced in each init(); assigning the new one destroys the previous QTemporaryDir, which
    // removes the folder of the test before.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The contacts folder inside m_dir; row ids are paths relative to it.
    QString m_folder;
};

// Wraps property lines in a version 3.0 card. Each given line must end in CRLF itself, or
// "END:VCARD" is glued onto the last line, as the "cut off" cards below rely on. For example,
// vcard("FN:a\r\n") gives BEGIN, VERSION, FN:a and END on four lines.
static QByteArray vcard(const QByteArray &lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n";
}

QString WinContactsModelTest::write(const QString &name, const QByteArray &contents)
{
    const QString path = m_folder + QLatin1Char('/') + name;
    // Subfolders are made on demand, so the callers never create them first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // An empty return lets rows() check the write with isEmpty().
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(contents);
    return path;
}

void WinContactsModelTest::init()
{
    // A new temporary folder per test, so files and permissions never carry over between tests.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The contacts folder is a subfolder, so missingFolderGivesEmptyModel can delete it while
    // registry.conf, which still names it, stays.
    m_folder = m_dir->filePath(QStringLiteral("contacts"));
    QVERIFY(QDir().mkpath(m_folder));
    const QString registry = m_dir->filePath(QStringLiteral("registry.conf"));
    QSettings settings(registry, QSettings::IniFormat);
    // Slashes in the key become INI groups; idsArePathsBelowTheFolder checks that the model's
    // contactsFolder() is the value written here.
    settings.setValue(QStringLiteral("HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Explorer/"
                                     "Shell Folders/{56784854-C6CB-462B-8169-88E350ACB882}"), m_folder);
    // QSettings writes lazily, so the file is synced before any model reads it.
    settings.sync();
    // The registry layer reads from the file named here (see registryValues in tst_platform.cpp).
    qputenv("PLIMSA_REGISTRY_FILE", registry.toLocal8Bit());
}

void WinContactsModelTest::cleanup()
{
    // Drops the starter set by editorsThroughTheOpener and the variable, so neither reaches a
    // later test.
    DocumentOpener::setStarter(nullptr);
    qunsetenv("PLIMSA_REGISTRY_FILE");
}

void WinContactsModelTest::capitalize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hyphenated given name") << "jean-pierre" << "Jean-Pierre";
    QTest::newRow("apostrophe in family name") << "o'brien" << "O'Brien";
    QTest::newRow("upper case lowered after the first letter") << "MARIE CURIE" << "Marie Curie";
    QTest::newRow("accented letters") << "élise ÇELIK" << "Élise Çelik";
    QTest::newRow("separators kept") << "  de la  fuente " << "  De La  Fuente ";
    // At \b boundaries letters, digits and underscore all count as word characters, so "r2d2_x" is
    // one word and only its first letter is raised.
    QTest::newRow("digits and underscore are word characters") << "r2d2_x 3com" << "R2d2_x 3com";
    // Empty input must not reach a part[0] access; the rule gives an empty string back.
    QTest::newRow("empty") << "" << "";
}

// Against the literal rule: lower case, split at every word boundary, raise each part.
void WinContactsModelTest::capitalize()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PhonebookModel::capitalize(text), expected);
    // The rule written out: "jean-pierre" lowered and split at boundaries gives "jean", "-",
    // "pierre", with empty parts at the ends.
    QStringList parts = text.toLower().split(QRegExp(QStringLiteral("\\b")));
    for (QString &part : parts)
        if (!part.isEmpty())
            part[0] = part.at(0).toUpper();
    // A second check against the rule itself, on top of the fixed expectation above.
    QCOMPARE(PhonebookModel::capitalize(text), parts.join(QString()));
}

void WinContactsModelTest::rows_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("hasRow");
    // Column number to expected text; columns left out are expected to read as an empty string
    // through Columns::value().
    QTest::addColumn<Columns>("columns");
    // FN fills DisplayName, and the first two fields of N fill FamilyName and GivenName; all three
    // are capitalised.
    QTest::newRow("names from FN and N, capitalised")
        << vcard("FN:jean-pierre o'brien\r\nN:o'brien;jean-pierre;;;\r\n") << true
        << Columns{{DisplayName, "Jean-Pierre O'Brien"}, {GivenName, "Jean-Pierre"}, {FamilyName, "O'Brien"}};
    // Numbers keep their spaces, dots, slashes and brackets exactly as written.
    QTest::newRow("each label set to its column, numbers as stored")
        << vcard("FN:A\r\nTEL;TYPE=HOME,VOICE:+33 1 (0) 23\r\nTEL;TYPE=HOME,FAX:01.23\r\nTEL;TYPE=CELL:06 12\r\n"
                 "TEL;TYPE=WORK,VOICE:030-1\r\nTEL;TYPE=WORK,FAX:030/2\r\n") << true
        << Columns{{DisplayName, "A"}, {HomePhone, "+33 1 (0) 23"}, {HomeFax, "01.23"}, {MobilePhone, "06 12"},
                   {BusinessPhone, "030-1"}, {BusinessFax, "030/2"}};
    // HOME or WORK alone counts as a voice line.
    QTest::newRow("a place without a kind is a voice line")
        << vcard("FN:B\r\nTEL;TYPE=HOME:111\r\nTEL;TYPE=WORK:222\r\n") << true
        << Columns{{DisplayName, "B"}, {HomePhone, "111"}, {BusinessPhone, "222"}};
    // With two lines of one label only the first is shown.
    QTest::newRow("first of two business faxes only")
        << vcard("FN:C\r\nTEL;TYPE=WORK,FAX:first\r\nTEL;TYPE=WORK,FAX:second\r\n") << true
        << Columns{{DisplayName, "C"}, {BusinessFax, "first"}};
    // A fax with no place and a TEL with no TYPE both land in no column, but the card still gives
    // a row.
    QTest::newRow("fax without a place in no column")
        << vcard("FN:D\r\nTEL;TYPE=FAX:0300\r\nTEL:no type at all\r\n") << true
        << Columns{{DisplayName, "D"}};
    // Version 4 form: a quoted, lower case type list and a tel: value; the FN "e" is capitalised
    // to "E".
    QTest::newRow("vCard 4 types")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:e\r\nTEL;TYPE=\"work,voice\";VALUE=uri:tel:+49-30-1\r\n"
                      "TEL;TYPE=cell:+49-170\r\nEND:VCARD\r\n") << true
        << Columns{{DisplayName, "E"}, {BusinessPhone, "+49-30-1"}, {MobilePhone, "+49-170"}};
    // An upper case "TEL:" scheme is dropped too, ";ext=12" is cut off, and %2B is decoded to "+".
    QTest::newRow("vCard 4 tel URI: scheme and parameters dropped, escapes decoded")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:f\r\nTEL;VALUE=uri;TYPE=\"work,fax\":tel:+45-12-34-56-78\r\n"
                      "TEL;VALUE=uri;TYPE=home:TEL:+33-1-23-45;ext=12\r\nTEL;VALUE=uri;TYPE=cell:tel:%2B49-170\r\n"
                      "END:VCARD\r\n") << true
        << Columns{{DisplayName, "F"}, {BusinessFax, "+45-12-34-56-78"}, {HomePhone, "+33-1-23-45"},
                   {MobilePhone, "+49-170"}};
    // A card with neither FN nor N still gives a row, with empty name columns.
    QTest::newRow("missing names give empty text")
        << vcard("TEL;TYPE=CELL:0611\r\n") << true << Columns{{MobilePhone, "0611"}};
    // A trailing "=" is a soft line break, so "gen" on the next line joins the name; the value is
    // decoded with the given charset to give the expected name. TEL;WORK;FAX shows the bare type
    // parameters of 2.1.
    QTest::newRow("vCard 2.1 quoted-printable name over two lines")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCr=\r\ngen\r\n"
                      "TEL;WORK;FAX:030\r\nEND:VCARD\r\n") << true
        << Columns{{DisplayName, QStringLiteral("Jürgen")}, {BusinessFax, "030"}};
    // The soft break keeps pulling following lines into the value until the file ends, so no END
    // is found and there is no row.
    QTest::newRow("quoted-printable value running into the end of the file")
        << QByteArray("BEGIN:VCARD\r\nFN;ENCODING=QUOTED-PRINTABLE:abc=\r\nX:1\r\n") << false << Columns();
    // A folded continuation line that ends in a soft break, in a file with no final CRLF: still no
    // row.
    QTest::newRow("quoted-printable soft break on a folded line running into the end")
        << QByteArray("BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:abc\r\n def=\r\nX:1") << false << Columns();
    // The soft break swallows END:VCARD into the value, so the card never ends.
    QTest::newRow("quoted-printable soft break joining the end of the card")
        << QByteArray("BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:abc=\r\nEND:VCARD\r\n") << false << Columns();
    QTest::newRow("broken file is skipped")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:cut off") << false << Columns();
    // The explicit length of 16 keeps the zero bytes, which would otherwise end the literal early.
    QTest::newRow("non-vCard file is skipped")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false << Columns();
}

void WinContactsModelTest::rows()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, hasRow);
    QFETCH(Columns, columns);
    QVERIFY(!write(QStringLiteral("contact.vcf"), contents).isEmpty());
    WinContactsModel model;
    // With one file there is at most one row.
    QCOMPARE(model.rowCount(), hasRow ? 1 : 0);
    if (!hasRow)
        return;
    // A file with a single card has the bare relative path as its id, with no "#n" suffix.
    QCOMPARE(model.index(0, Id).data().toString(), QStringLiteral("contact.vcf"));
    // Every column from DisplayName up to Shortcut is compared, so a value in a wrong column fails
    // as well as a missing one.
    for (int column = DisplayName; column < Shortcut; ++column)
        QCOMPARE(model.index(0, column).data().toString(), columns.value(column));
    // Shortcut holds an invalid QVariant, not an empty string.
    QCOMPARE(model.index(0, Shortcut).data(), QVariant());
}

void WinContactsModelTest::telUriNumberCompletesFromItsDigits()
{
    write(QStringLiteral("dk.vcf"), "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dansk Firma\r\n"
                                     "TEL;VALUE=uri;TYPE=work,fax:tel:+45-12-34-56-78\r\nEND:VCARD\r\n");
    WinContactsModel model;
    QCOMPARE(model.rowCount(), 1);
    // The number is stored with hyphens, yet the prefix "+45" finds it; the first part of the
    // result holds the "Name <number>" form.
    QCOMPARE(PhoneBookCompleter::completions(model.index(0, Id), QStringLiteral("+45")).first(),
             QStringList{"Dansk Firma <+45-12-34-56-78>"});
}

void WinContactsModelTest::everyCardOfAFileIsAContact()
{
    // The second card has no CRLF before its END, so END:VCARD is held inside its FN line and the
    // card runs on into the next BEGIN.
    write(QStringLiteral("export.vcf"), vcard("FN:first\r\n") + vcard("FN:cut off") + vcard("FN:third\r\n")
                                            + vcard("FN:fourth\r\nTEL;TYPE=WORK,FAX:030\r\n"));
    write(QStringLiteral("single.vcf"), vcard("FN:single\r\n"));
    WinContactsModel model;
    QStringList ids, names;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids << model.index(row, Id).data().toString();
        names << model.index(row, DisplayName).data().toString();
    }
    // The second card lacks its END line (held inside the name) and reads as no contact.
    QCOMPARE(ids, QStringList({"export.vcf#0", "export.vcf#2", "export.vcf#3", "single.vcf"}));
    QCOMPARE(names, QStringList({"First", "Third", "Fourth", "Single"}));
    // Row 2 is export.vcf#3, "Fourth", the only card with a fax.
    QCOMPARE(model.index(2, BusinessFax).data().toString(), QStringLiteral("030"));
}

// Many more files than one thread reads at a time, in several subfolders and written in no
// particular order: the rows come in the order of the paths, each with its own file's values.
void WinContactsModelTest::largeFolderReadInPathOrder()
{
    // 500 files, many more than one thread reads at a time.
    const int fileCount = 500;
    // A QMap keeps its keys sorted, so keys() is the expected row order: the paths, with "#0" and
    // "#1" after the bare path of a two-card file.
    QMap<QString, QString> expected;
    // Written from the highest number down, so neither the order of creation nor the folder's
    // listing order matches path order.
    for (int i = fileCount - 1; i >= 0; --i) {
        // Zero padding makes text order match number order: 7 becomes "007", which sorts before
        // "010".
        const QByteArray number = QByteArray::number(i).rightJustified(3, '0');
        // i % 3 spreads the files over book0 to book2; i = 7 gives "book1/007.vcf".
        const QString id = QStringLiteral("book%1/%2.vcf").arg(i % 3).arg(QString::fromLatin1(number));
        // i = 7, 57, …, 457: ten files with two cards each, ids "#0" and "#1".
        if (i % 50 == 7) {
            write(id, vcard("FN:first " + number + "\r\n") + vcard("FN:second " + number + "\r\n"));
            expected.insert(id + QStringLiteral("#0"), QStringLiteral("First ") + number);
            expected.insert(id + QStringLiteral("#1"), QStringLiteral("Second ") + number);
        } else if (i % 50 == 13) {
            write(id, "not a contact " + number);
        } else {
            write(id, vcard("FN:contact " + number + "\r\nTEL;TYPE=CELL:06 " + number + "\r\n"));
            expected.insert(id, QStringLiteral("Contact ") + number);
        }
    }
    WinContactsModel model;
    QStringList ids, names;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids << model.index(row, Id).data().toString();
        names << model.index(row, DisplayName).data().toString();
        // The last three characters of the name are the padded number: "Contact 042" gives "042".
        const QString number = names.last().right(3);
        // Only the single-card files carry a mobile number.
        if (names.last().startsWith(QStringLiteral("Contact")))
            QCOMPARE(model.index(row, MobilePhone).data().toString(), QStringLiteral("06 ") + number);
    }
    QCOMPARE(ids, expected.keys());
    QCOMPARE(names, expected.values());
}

void WinContactsModelTest::deletingCardsRewritesTheirFile_data()
{
    const QByteArray first = vcard("FN:first\r\n");
    // Written by another tool: line feeds only, lower case keywords, blanks after the end.
    const QByteArray second = "begin:vcard\nversion:2.1\nFN:second\nNOTE:BEGIN:VCARD\nend:vcard  \n";
    const QByteArray third = vcard("FN:third\r\n");
    // Text outside the cards, before them and between them, is part of the file the rewrite has to
    // keep.
    const QByteArray file = "prologue\r\n" + first + second + "between\r\n" + third;
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QStringList>("rowsLeft");
    // Deleting the middle card leaves every other byte as it was, prologue and "between" text
    // included.
    QTest::newRow("middle card: the others byte for byte")
        << file << QStringList{"Second"} << "prologue\r\n" + first + "between\r\n" + third
        << QStringList{"First", "Third", "Other"};
    // Two cards of one file in a single request; the second card and all the text outside the
    // cards stay.
    QTest::newRow("first and last cards in one request")
        << file << QStringList{"First", "Third"} << "prologue\r\n" + second + "between\r\n"
        << QStringList{"Second", "Other"};
    // Once no card is left, the file is removed even though it still holds text outside the cards.
    QTest::newRow("every card: the file goes")
        << file << QStringList{"First", "Second", "Third"} << QByteArray() << QStringList{"Other"};
    QTest::newRow("a file of one card goes") << first << QStringList{"First"} << QByteArray() << QStringList{"Other"};
}

void WinContactsModelTest::deletingCardsRewritesTheirFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, deleted);
    QFETCH(QByteArray, left);
    QFETCH(QStringList, rowsLeft);
    const QString path = write(QStringLiteral("book/export.vcf"), contents);
    // The file is owner-only here; the check at the end shows that the rewritten file does not
    // become readable by group or others.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // other.vcf gives a row that no case touches, the "Other" in every list of rows left.
    write(QStringLiteral("other.vcf"), vcard("FN:other\r\n"));
    WinContactsModel model;
    QVariantList ids;
    // Ids are picked by display name; each name in deleted matches exactly one row, as the size
    // check confirms.
    for (int row = 0; row < model.rowCount(); ++row)
        if (deleted.contains(model.index(row, DisplayName).data().toString()))
            ids << model.index(row, Id).data();
    QCOMPARE(ids.size(), deleted.size());
    // The reload after the rewrite inserts its rows once; that signal marks the end of the
    // deletion.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // True means the request was taken; the rows only change once the reload comes.
    QVERIFY(model.removeContacts(ids));
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 1, 5000);
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, DisplayName).data().toString();
    QCOMPARE(names, rowsLeft);
    // The file remains exactly when some card is left in it.
    QCOMPARE(QFile::exists(path), !left.isEmpty());
    if (left.isEmpty())
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), left);
    QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

// Each card of a file but its last deleted by a request of its own, all asked for at once:
// each request rewrites the file as the ones before it left it, so no deleted card comes
// back. From the end of the file on, so that a place still names the card it named at the load.
void WinContactsModelTest::deletionsOfOneFileAskedApartAllHold()
{
    const int cardCount = 40;
    QByteArray contents;
    for (int card = 0; card < cardCount; ++card)
        contents += vcard("FN:card " + QByteArray::number(card) + "\r\n");
    const QString path = write(QStringLiteral("export.vcf"), contents);
    WinContactsModel model;
    QCOMPARE(model.rowCount(), cardCount);
    // Cards 38 down to 0, each its own request, sent without waiting between them; card 39 stays.
    for (int card = cardCount - 2; card >= 0; --card)
        QVERIFY(model.removeContacts({QStringLiteral("export.vcf#%1").arg(card)}));
    // Reads the file as it is now, or an empty array while it cannot be opened.
    const auto left = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Retried until only the last card remains.
    QTRY_COMPARE(left(), vcard("FN:card " + QByteArray::number(cardCount - 1) + "\r\n"));
}

void WinContactsModelTest::idsArePathsBelowTheFolder()
{
    write(QStringLiteral("work/b.vcf"), vcard("FN:b\r\n"));
    write(QStringLiteral("a.vcf"), vcard("FN:a\r\n"));
    // A card in a file whose name does not end in .vcf gives no row.
    write(QStringLiteral("notes.txt"), vcard("FN:not a contact file\r\n"));
    WinContactsModel model;
    QCOMPARE(model.contactsFolder(), m_folder);
    QCOMPARE(model.rowCount(), 2);
    // Rows come in path order: "a.vcf" before "work/b.vcf".
    QCOMPARE(model.index(0, Id).data().toString(), QStringLiteral("a.vcf"));
    QCOMPARE(model.index(1, Id).data().toString(), QStringLiteral("work/b.vcf"));
}

void WinContactsModelTest::editorWriteAndRenameReloads()
{
    write(QStringLiteral("a.vcf"), vcard("FN:old name\r\n"));
    WinContactsModel model;
    QCOMPARE(model.index(0, DisplayName).data().toString(), QStringLiteral("Old Name"));
    // Both files below are to cause one reload between them.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QElapsedTimer clock;
    clock.start();
    // Saving as an editor does: a hidden temporary file is written, then renamed over the real
    // one.
    write(QStringLiteral(".a.vcf.tmp"), vcard("FN:new name\r\n"));
    // std::rename replaces the existing a.vcf; QFile::rename refuses when the target exists, so it
    // is used only for b.vcf, which is new.
    QCOMPARE(std::rename(QFile::encodeName(m_folder + QStringLiteral("/.a.vcf.tmp")).constData(),
                         QFile::encodeName(m_folder + QStringLiteral("/a.vcf")).constData()), 0);
    write(QStringLiteral(".b.vcf.tmp"), vcard("FN:brand new\r\n"));
    QVERIFY(QFile::rename(m_folder + QStringLiteral("/.b.vcf.tmp"), m_folder + QStringLiteral("/b.vcf")));
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 1, 5000);
    // At least 900 ms passed before the reload: it is held back after the changes, not run at
    // once.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(model.rowCount(), 2);
    // Row 0 shows the renamed-over content, not the old name.
    QCOMPARE(model.index(0, DisplayName).data().toString(), QStringLiteral("New Name"));
    QCOMPARE(model.index(1, DisplayName).data().toString(), QStringLiteral("Brand New"));
}

void WinContactsModelTest::burstGivesOneReloadAfterTheLast()
{
    const QString path = write(QStringLiteral("a.vcf"), vcard("FN:a\r\n"));
    WinContactsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QElapsedTimer sinceLast;
    // Five appends 300 ms apart, each gap shorter than the wait before a reload.
    for (int i = 0; i < 5; ++i) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("NOTE:edit\r\n");
        file.close();
        // Restarted after each write, so the timer measures from the last one.
        sinceLast.start();
        QTest::qWait(300);
    }
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 1, 5000);
    // The single reload came at least 900 ms after the last write, not after the first.
    QVERIFY2(sinceLast.elapsed() >= 900, qPrintable(QString::number(sinceLast.elapsed())));
    // A further 1.5 s with no second reload.
    QTest::qWait(1500);
    QCOMPARE(inserted.count(), 1);
}

void WinContactsModelTest::noticeDuringLoadGivesExactlyOneMoreLoad()
{
    write(QStringLiteral("a.vcf"), vcard("FN:a\r\n"));
    WinContactsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    bool noticed = false;
    // A load first removes the old rows; two notices are sent while that load runs. The flag keeps
    // the second load's removal from sending more.
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [&] {
        if (noticed)
            return;
        noticed = true;
        model.fsChange();
        model.fsChange();
    });
    model.fsChange();
    // The first load plus exactly one more: the two notices during the load merge into a single
    // reload.
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 2, 5000);
    QTest::qWait(1500);
    QCOMPARE(inserted.count(), 2);
}

void WinContactsModelTest::removeRowsDeletesFilesThenOneReload()
{
    const QString first = write(QStringLiteral("1.vcf"), vcard("FN:one\r\n"));
    write(QStringLiteral("2.vcf"), vcard("FN:two\r\n"));
    const QString third = write(QStringLiteral("3.vcf"), vcard("FN:three\r\n"));
    WinContactsModel model;
    QCOMPARE(model.rowCount(), 3);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Row 2 is still the third file after removeRow(0), since the rows stay as loaded until the
    // reload.
    QVERIFY(model.removeRow(0));
    QVERIFY(model.removeRow(2));
    // The files go in the background, so their removal is waited for.
    QTRY_VERIFY(!QFile::exists(first) && !QFile::exists(third));
    // The rows stay until the watch reports the removals.
    QCOMPARE(model.rowCount(), 3);
    // Both removals give one reload, leaving only "Two".
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 1, 5000);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, DisplayName).data().toString(), QStringLiteral("Two"));
    // No second reload for the second file.
    QTest::qWait(1200);
    QCOMPARE(inserted.count(), 1);
}

void WinContactsModelTest::watchReportsEveryRecord()
{
    // The file exists before the watch is built, so its creation is never reported; only the later
    // rename is.
    write(QStringLiteral("a.vcf"), "x");
    DirectoryChangesThread watch(m_folder);
    QStringList seen;
    connect(&watch, &DirectoryChangesThread::fileAdded, this, [&](const QString &path) { seen << "added " + path; });
    connect(&watch, &DirectoryChangesThread::fileModified, this,
            [&](const QString &path) { seen << "modified " + path; });
    connect(&watch, &DirectoryChangesThread::fileRemoved, this, [&](const QString &path) { seen << "removed " + path; });
    connect(&watch, &DirectoryChangesThread::fileRenamed, this,
            [&](const QString &from, const QString &to) { seen << "renamed " + from + " " + to; });
    // The folder is watched from the construction on; a new subfolder from its report on.
    watch.start();
    QVERIFY(QDir(m_folder).mkdir(QStringLiteral("book")));
    // The subfolder is watched only from its report on, so nothing is written into it before
    // "added book" arrives.
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("added book")), 5000);
    write(QStringLiteral("book/b.vcf"), "y");
    // A move between folders comes as one rename with both relative paths, not as a removal and an
    // addition.
    QVERIFY(QFile::rename(m_folder + QStringLiteral("/a.vcf"), m_folder + QStringLiteral("/book/c.vcf")));
    QVERIFY(QFile::remove(m_folder + QStringLiteral("/book/b.vcf")));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("removed book/b.vcf")), 5000);
    // The exact sequence: writing b.vcf gives an addition followed by a modification, with nothing
    // repeated.
    QCOMPARE(seen, QStringList({"added book", "added book/b.vcf", "modified book/b.vcf",
                                "renamed a.vcf book/c.vcf", "removed book/b.vcf"}));
}

void WinContactsModelTest::editorsThroughTheOpener()
{
    write(QStringLiteral("a.vcf"), vcard("FN:a\r\n"));
    WinContactsModel model;
    QStringList started;
    // Records each command instead of running a program, and reports success.
    DocumentOpener::setStarter([&started](const QString &program, const QStringList &arguments) {
        started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return true;
    });
    // A new contact opens the folder itself.
    QVERIFY(model.newContact(nullptr));
    // Any column of the row: the id is read from the row's first column.
    QVERIFY(model.editContact(model.index(0, BusinessFax), nullptr));
    // An invalid index gives false without starting anything; the recorded list holds two commands
    // only.
    QVERIFY(!model.editContact(QModelIndex(), nullptr));
    // The folder as it is, and the file by its full path, each passed to xdg-open.
    QCOMPARE(started, QStringList({"xdg-open " + m_folder, "xdg-open " + m_folder + "/a.vcf"}));
}

void WinContactsModelTest::missingFolderGivesEmptyModel()
{
    // The folder goes while the registry file still names it.
    QVERIFY(QDir(m_folder).removeRecursively());
    WinContactsModel model;
    QCOMPARE(model.rowCount(), 0);
    // The model keeps all of its columns even with no folder.
    QCOMPARE(model.columnCount(), 10);
}

QTEST_MAIN(WinContactsModelTest)
#include "tst_wincontactsmodel.moc"
