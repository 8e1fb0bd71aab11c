/*
 * Tests ClientSettings' password scrambling, fax number normalisation and its choice of settings
 * file. Scrambled passwords must round trip through 7-bit text, match fixed stored byte vectors,
 * and survive being written to a settings file and read back even when they end in a NUL
 * character. Once a portable file exists it becomes the default store, while the native store
 * stays a separate file, and every store must be private to its owner. Cases that write settings
 * first delete both files, so an earlier case leaves nothing behind that would change which file
 * is picked.
 */
#include "ClientSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void scrambleRoundTrip_data();
    void scrambleRoundTrip();
    void scrambleKnownAnswer_data();
    void scrambleKnownAnswer();
    void scrambledZeroSurvivesStore();
    void normalizeFaxNumber_data();
    void normalizeFaxNumber();
    void storeChoice();
    void filesArePrivate();

private:
    void removeStores();
};

// Deletes both the portable file and the native store's file, so the next default ClientSettings
// falls back to the native store unless a case creates the portable file again.
void TestSettings::removeStores()
{
    QFile::remove(ClientSettings::portableFilePath());
    QFile::remove(ClientSettings(ClientSettings::Native).fileName());
}

void TestSettings::scrambleRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("secret");
    QTest::newRow("accented letters") << QStringLiteral("Mot-de-passe été çà");
    QTest::newRow("utf-8 length 2 mod 3 gives '=='") << QStringLiteral("ab");
    QTest::newRow("markup characters") << QStringLiteral("<&>\"'é");
    QTest::newRow("repeated letters") << QStringLiteral("aaaaaaaa");
    // The UTF-8 bytes give one character beyond the BMP, which QString holds as a surrogate pair
    // between 'f' and 'x', so the scrambler is checked on UTF-16 text that is not one unit per
    // character.
    QTest::newRow("beyond the BMP") << QString::fromUtf8("f\xF0\x9F\x93\xA0x");
}

void TestSettings::scrambleRoundTrip()
{
    QFETCH(QString, password);
    const QString scrambled = ClientSettings::encodePassword(password);
    // Every character of the scrambled form must be below 0x80, so it can be stored as plain ASCII
    // text in any settings format.
    for (const QChar c : scrambled)
        QVERIFY2(c.unicode() < 0x80, "the stored form is 7-bit");
    QCOMPARE(ClientSettings::decodePassword(scrambled), password);
}

// The update program decodes the same stored text: these vectors pin the format.
void TestSettings::scrambleKnownAnswer_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("storedHex");
    QTest::newRow("secret") << QStringLiteral("secret") << QByteArray("666fb0972a0a7fabae06a0a5d7613762");
    QTest::newRow("accented") << QStringLiteral("Motdepasse-é")
                              << QByteArray("6619371a34272c2f241915363a1911747c19113d35272b363a190d697f08113a22232878");
    QTest::newRow("ends in a zero character") << QStringLiteral("ab") << QByteArray("667f7b3e3a3a4a00");
}

void TestSettings::scrambleKnownAnswer()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, storedHex);
    // The hex is turned into bytes and each byte into one Latin-1 character. This is the exact
    // inverse of toLatin1().toHex() below, so both directions are compared byte for byte against
    // the same vector.
    const QByteArray bytes = QByteArray::fromHex(storedHex);
    const QString stored = QString::fromLatin1(bytes.constData(), bytes.size());
    QCOMPARE(ClientSettings::encodePassword(password).toLatin1().toHex(), storedHex);
    QCOMPARE(ClientSettings::decodePassword(stored), password);
}

// The scrambled "ab" ends in a NUL character, which a text store could cut off. It is written by
// one ClientSettings and read by a fresh one, which must return the same string with its trailing
// NUL and still decode to "ab".
void TestSettings::scrambledZeroSurvivesStore()
{
    removeStores();
    const QString scrambled = ClientSettings::encodePassword(QStringLiteral("ab"));
    QVERIFY(scrambled.endsWith(QChar(0)));
    {
        ClientSettings settings;
        settings.setValue(QStringLiteral("password"), scrambled);
    }
    const ClientSettings settings;
    QCOMPARE(settings.value(QStringLiteral("password")).toString(), scrambled);
    QCOMPARE(ClientSettings::decodePassword(settings.value(QStringLiteral("password")).toString()),
             QStringLiteral("ab"));
}

// As the rows show, non-digits are dropped, a single leading 0 becomes 0033 and a leading 00 is
// kept. For example, "01 23 45 67 89" gives the digits 0123456789, whose leading 0 is replaced,
// giving 0033123456789. "(0)" leaves only "0", which becomes "0033", and input with no digits
// gives an empty string.
void TestSettings::normalizeFaxNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("national with blanks") << "01 23 45 67 89" << "0033123456789";
    QTest::newRow("international 00 keeps its prefix") << "00 49 30 1234" << "0049301234";
    QTest::newRow("plus sign is dropped, no 0 to replace") << "+33 1 23" << "33123";
    QTest::newRow("only a zero in brackets") << "(0)" << "0033";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("letters and dots only") << "abc.-" << "";
    QTest::newRow("already normalised") << "0033123456789" << "0033123456789";
    QTest::newRow("no leading zero") << "123" << "123";
}

void TestSettings::normalizeFaxNumber()
{
    QFETCH(QString, number);
    QFETCH(QString, normalized);
    QCOMPARE(ClientSettings::normalizeFaxNumber(number), normalized);
}

// With both files removed, the default store is the native file under the generic config location.
// An empty portable file, once created, becomes the default, while Native still names the native
// file. After the block's objects are destroyed, plain INI reads of both files show that each
// value stays only in the file it was written to.
void TestSettings::storeChoice()
{
    removeStores();
    const QString portable = ClientSettings::portableFilePath();
    const QString native = ClientSettings(ClientSettings::Native).fileName();
    QVERIFY(native.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    QCOMPARE(ClientSettings().fileName(), native);

    QFile file(portable);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    {
        ClientSettings settings;
        QCOMPARE(settings.fileName(), portable);
        settings.setValue(QStringLiteral("senderFax"), QStringLiteral("0033123456789"));
        ClientSettings nativeStore(ClientSettings::Native);
        QCOMPARE(nativeStore.fileName(), native);
        nativeStore.setValue(QStringLiteral("lang"), QStringLiteral("de"));
    }
    QCOMPARE(QSettings(portable, QSettings::IniFormat).value(QStringLiteral("senderFax")).toString(),
             QStringLiteral("0033123456789"));
    QVERIFY(!QSettings(portable, QSettings::IniFormat).contains(QStringLiteral("lang")));
    QCOMPARE(QSettings(native, QSettings::IniFormat).value(QStringLiteral("lang")).toString(),
             QStringLiteral("de"));
    QVERIFY(!QSettings(native, QSettings::IniFormat).contains(QStringLiteral("senderFax")));
}

// For both the Preferred and Native stores, writing a password creates the file. The file must
// carry no group or other permission bit and must keep the owner's write bit.
void TestSettings::filesArePrivate()
{
    removeStores();
    for (ClientSettings::Store store : {ClientSettings::Preferred, ClientSettings::Native}) {
        QString path;
        {
            ClientSettings settings(store);
            settings.setValue(QStringLiteral("password"), ClientSettings::encodePassword(QStringLiteral("x")));
            path = settings.fileName();
        }
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
        QVERIFY(QFile::permissions(path) & QFileDevice::WriteOwner);
    }
}

// Runs the cases under a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
