// The service source's own steps over a fake address-book library loaded the way the real
// one is: the text of every property type, and a report that arrives inside a deletion.
#include "PhonebookColumn.h"
#include "WabModel.h"

#include <QLibrary>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace PhonebookColumn;

class WabModelFakeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void propertyText_data();
    void propertyText();
    void listsSkippedAndMissingDisplayNameEmpty();
    void deletionInOneRequestReloadsOnceAfterIt();
    void deletedWhileItsLoadRuns();
    void editorsFailWithoutOne();

private:
    QTemporaryDir m_dir;
    QString m_library;
};

void WabModelFakeTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_library = qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/libfakeaddressbook.so");
    const QString registry = m_dir.filePath(QStringLiteral("registry.conf"));
    QSettings settings(registry, QSettings::IniFormat);
    settings.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/Software/Microsoft/WAB/DLLPath/Default"), m_library);
    settings.sync();
    qputenv("PLIMSA_REGISTRY_FILE", registry.toLocal8Bit());
}

void WabModelFakeTest::propertyText_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("display name, UTF-16, capitalised") << int(DisplayName) << QStringLiteral("Żaneta Łukasz");
    QTest::newRow("8-bit text read as Latin-1, capitalised") << int(GivenName) << QStringLiteral("José");
    QTest::newRow("later property of the same identifier wins") << int(FamilyName) << QStringLiteral("Second");
    QTest::newRow("integer in decimal") << int(HomePhone) << QStringLiteral("4711");
    QTest::newRow("binary") << int(HomeFax) << QStringLiteral("Binary data");
    QTest::newRow("8-bit values, each ended by CR LF") << int(MobilePhone) << QStringLiteral("café\r\nb\r\n");
    QTest::newRow("UTF-16 values, each ended by CR LF") << int(BusinessPhone) << QStringLiteral("one\r\ntwo\r\n");
    QTest::newRow("unknown type") << int(BusinessFax) << QStringLiteral("Unrecognized or undisplayable data");
}

void WabModelFakeTest::propertyText()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    WabModel model{QString()};
    QVERIFY(model.isOpen());
    QCOMPARE(model.index(0, Id).data().toByteArray(), QByteArray("typed"));
    QCOMPARE(model.index(0, column).data().toString(), text);
}

void WabModelFakeTest::listsSkippedAndMissingDisplayNameEmpty()
{
    WabModel model{QString()};
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1, Id).data().toByteArray(), QByteArray("plain"));
    QCOMPARE(model.index(1, DisplayName).data().toString(), QString());
    QCOMPARE(model.index(1, GivenName).data(), QVariant());
    QCOMPARE(model.index(1, BusinessFax).data().toString(), QStringLiteral("030 1"));
}

// The rows go in one request, away from the GUI thread, and the library reports the deletion
// from inside that call: the reload still happens once, in the GUI thread, after it.
void WabModelFakeTest::deletionInOneRequestReloadsOnceAfterIt()
{
    WabModel model{QString()};
    QCOMPARE(model.rowCount(), 3);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QVERIFY(model.removeRows(1, 2));
    QCOMPARE(model.rowCount(), 3);
    const auto deleted = reinterpret_cast<const char *(*)()>(QLibrary(m_library).resolve("fakeAddressBookDeleted"));
    const auto requests = reinterpret_cast<int (*)()>(QLibrary(m_library).resolve("fakeAddressBookDeleteRequests"));
    QVERIFY(deleted && requests);
    QTRY_COMPARE(QByteArray(deleted()), QByteArray("plain;last;"));
    QCOMPARE(requests(), 1);
    QTRY_COMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, Id).data().toByteArray(), QByteArray("typed"));
    QTest::qWait(100);
    QCOMPARE(inserted.count(), 1);
}

// The load reads the book away from the GUI thread, which goes on with its events: one of them
// deletes the model while the library is still answering. The model waits for the answer
// before it closes the book, and the load ends without touching it.
void WabModelFakeTest::deletedWhileItsLoadRuns()
{
    QLibrary library(m_library);
    const auto hold = reinterpret_cast<void (*)(int)>(library.resolve("fakeAddressBookHoldContents"));
    const auto waitUntilHeld = reinterpret_cast<void (*)()>(library.resolve("fakeAddressBookWaitUntilHeld"));
    QVERIFY(hold && waitUntilHeld);
    QPointer<WabModel> model = new WabModel{QString()};
    QVERIFY(model->isOpen());
    model->clear();
    hold(1);
    bool deletedDuringLoad = false;
    QTimer::singleShot(0, this, [&] {
        waitUntilHeld();
        hold(0);
        delete model;
        deletedDuringLoad = true;
    });
    QCOMPARE(model->loadContacts(), int(PLIMSA_AB_E_FAIL));
    QVERIFY(deletedDuringLoad);
    QVERIFY(!model);
}

void WabModelFakeTest::editorsFailWithoutOne()
{
    WabModel model{QString()};
    QVERIFY(!model.newContact(nullptr));
    QVERIFY(!model.editContact(model.index(0, DisplayName), nullptr));
    QVERIFY(!model.hasContactEditor());
}

QTEST_MAIN(WabModelFakeTest)
#include "tst_wabmodel_fake.moc"
