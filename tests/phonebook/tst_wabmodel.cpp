// The phone book over a real address-book service: a private session bus and service per
// run of this program (tests/phonebook/with-address-book-service), seeded through the
// service's own client library as another program would.
#include "DocumentOpener.h"
#include "MyApplication.h"
#include "PhonebookColumn.h"
#include "PhoneBookWindow.h"
#include "Prompt.h"
#include "WabModel.h"
#include "WinContactsModel.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTableView>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

using namespace PhonebookColumn;

using Columns = QHash<int, QString>;

// Each test builds its own WabModel over the book left by initTestCase. Slots run in declaration
// order, and tests that add contacts remove them before they end: contactListIsSkipped expects
// exactly the five seeded rows, and largeBookInTheServiceOrder expects the service to hold its
// generated contacts plus those five.
class WabModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rows_data();
    void rows();
    // Relies on the book holding only the five contacts from initTestCase when it runs.
    void contactListIsSkipped();
    void largeBookInTheServiceOrder();
    void headers();
    void deleteReloadsThroughTheReport();
    void changeByAnotherClientReloads();
    void windowDeletesExactlyTheSelected();
    void editors_data();
    void editors();
    void inputDuringReloadIsHandledBeforeItEnds();
    void serviceChosenWhenItAnswers();
    void libraryMissingGivesClosedEmptyModel();
    // Skipped unless PLIMSA_TEST_NO_SERVICE is set.
    void serviceAbsentGivesClosedEmptyModel();

private:
    // Returns false when the tool fails; `lines` is written only on success.
    static bool runSeeder(const QStringList &arguments, QStringList *lines = nullptr);
    QStringList addContacts(const QStringList &vcards);
    void removeContacts(const QStringList &uids);
    void useLibrary(const QString &path);
    // Linear scan over the Id column; -1 when no row holds the uid.
    static int rowOf(const QAbstractItemModel &model, const QByteArray &uid);

    // Holds the seed files and the registry file for the whole run.
    QTemporaryDir m_dir;
    // Keys are the names given in initTestCase; values are bytes because that is what the Id
    // column returns.
    QHash<QString, QByteArray> m_uids;
};

// Runs the seeding tool; `lines` gets what it prints.
bool WabModelTest::runSeeder(const QStringList &arguments, QStringList *lines)
{
    QProcess seeder;
    // The script path comes from PLIMSA_SOURCE_DIR and is started directly, without an interpreter
    // given.
    seeder.start(qEnvironmentVariable("PLIMSA_SOURCE_DIR") + QStringLiteral("/tests/phonebook/address_book_service.py"),
                 arguments);
    // Waits at most 120000 ms. A timeout or a nonzero exit prints the tool's error output and
    // returns false.
    if (!seeder.waitForFinished(120000) || seeder.exitCode() != 0) {
        qWarning() << seeder.readAllStandardError();
        return false;
    }
    if (lines)
        *lines = QString::fromUtf8(seeder.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return true;
}

QStringList WabModelTest::addContacts(const QStringList &vcards)
{
    // Static so every call gets new file names (seed1.vcf, seed2.vcf, ...) and never overwrites a
    // file from an earlier call in m_dir.
    static int seeded = 0;
    QStringList files;
    for (const QString &vcard : vcards) {
        const QString path = m_dir.filePath(QStringLiteral("seed%1.vcf").arg(++seeded));
        QFile file(path);
        // On a write failure the empty result makes the callers' size checks fail.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(vcard.toUtf8());
        files.append(path);
    }
    QStringList uids;
    // Callers take the i-th printed line as the uid of the i-th vCard; on failure the list is
    // empty.
    return runSeeder(QStringList{QStringLiteral("add")} + files, &uids) ? uids : QStringList();
}

void WabModelTest::removeContacts(const QStringList &uids)
{
    // QVERIFY in a helper returns only from the helper on failure; the calling test goes on.
    QVERIFY(runSeeder(QStringList{QStringLiteral("remove")} + uids));
}

void WabModelTest::useLibrary(const QString &path)
{
    const QString registry = m_dir.filePath(QStringLiteral("registry.conf"));
    QSettings settings(registry, QSettings::IniFormat);
    // Written as an INI file under a registry-style key naming the library to load. Only models
    // constructed afterwards see a change, as libraryMissingGivesClosedEmptyModel relies on.
    settings.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/Software/Microsoft/WAB/DLLPath/Default"), path);
    settings.sync();
    // Points the code under test at this file instead of a real registry.
    qputenv("PLIMSA_REGISTRY_FILE", registry.toLocal8Bit());
}

int WabModelTest::rowOf(const QAbstractItemModel &model, const QByteArray &uid)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, Id).data().toByteArray() == uid)
            return row;
    return -1;
}

static QString vcard(const QString &lines)
{
    // The caller's lines must each end with CRLF, as the envelope's own lines do.
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\n") + lines + QStringLiteral("END:VCARD\r\n");
}

void WabModelTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before the no-service check, so the no-service run loads the real library too.
    useLibrary(qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/libplimsa-addressbook.so"));
    // In the no-service run nothing is seeded and m_uids stays empty.
    if (qEnvironmentVariableIsSet("PLIMSA_TEST_NO_SERVICE"))
        return;
    // Paired by position with the vCards below. The fifth vCard is written in full because vcard()
    // always writes version 3.0.
    const QStringList names = {QStringLiteral("lower case names"), QStringLiteral("numbers as stored"),
                               QStringLiteral("no display name"), QStringLiteral("non-latin names"),
                               QStringLiteral("vCard 4 numbers")};
    const QStringList uids = addContacts({
        vcard(QStringLiteral("FN:jean-pierre o'brien\r\nN:o'brien;jean-pierre;;;\r\n")),
        vcard(QStringLiteral("FN:Numbers\r\nTEL;TYPE=HOME,VOICE:+33 (0)1 23-45\r\nTEL;TYPE=HOME,FAX:01.23.45.67\r\n"
                             "TEL;TYPE=CELL:06 12 34 56 78\r\nTEL;TYPE=WORK,VOICE:+49 30 1234\r\n"
                             "TEL;TYPE=WORK,FAX:030/98765\r\n")),
        vcard(QStringLiteral("TEL;TYPE=CELL:0611\r\n")),
        vcard(QStringLiteral("FN:ÉLODIE ŻÓŁW\r\nN:żółw;élodie;;;\r\n")),
        QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dansk Firma\r\n"
                       "TEL;VALUE=uri;TYPE=work,fax:tel:+45-12-34-56-78\r\n"
                       "TEL;VALUE=uri;TYPE=cell:tel:+45-20-30-40-50;ext=7\r\nEND:VCARD\r\n"),
    });
    // One uid per vCard is needed before pairing names with uids.
    QCOMPARE(uids.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        m_uids.insert(names.at(i), uids.at(i).toUtf8());
}

void WabModelTest::rows_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<Columns>("columns");
    QTest::newRow("lower case names capitalised after hyphen and apostrophe")
        << QStringLiteral("lower case names")
        << Columns{{DisplayName, QStringLiteral("Jean-Pierre O'Brien")},
                               {GivenName, QStringLiteral("Jean-Pierre")},
                               {FamilyName, QStringLiteral("O'Brien")}};
    QTest::newRow("numbers as stored, each in its column")
        << QStringLiteral("numbers as stored")
        << Columns{{DisplayName, QStringLiteral("Numbers")},
                               {HomePhone, QStringLiteral("+33 (0)1 23-45")},
                               {HomeFax, QStringLiteral("01.23.45.67")},
                               {MobilePhone, QStringLiteral("06 12 34 56 78")},
                               {BusinessPhone, QStringLiteral("+49 30 1234")},
                               {BusinessFax, QStringLiteral("030/98765")}};
    // A column missing from Columns reads as an empty string, so every column not listed must be
    // empty in the model.
    QTest::newRow("no display name keeps the other columns")
        << QStringLiteral("no display name")
        << Columns{{DisplayName, QString()}, {MobilePhone, QStringLiteral("0611")}};
    QTest::newRow("vCard 4 tel URIs shown as numbers")
        << QStringLiteral("vCard 4 numbers")
        << Columns{{DisplayName, QStringLiteral("Dansk Firma")},
                               {BusinessFax, QStringLiteral("+45-12-34-56-78")},
                               {MobilePhone, QStringLiteral("+45-20-30-40-50")}};
    QTest::newRow("non-latin names read in full")
        << QStringLiteral("non-latin names")
        << Columns{{DisplayName, QStringLiteral("Élodie Żółw")},
                               {GivenName, QStringLiteral("Élodie")},
                               {FamilyName, QStringLiteral("Żółw")}};
}

void WabModelTest::rows()
{
    QFETCH(QString, contact);
    QFETCH(Columns, columns);
    WabModel model{QString()};
    QVERIFY(model.isOpen());
    const int row = rowOf(model, m_uids.value(contact));
    QVERIFY(row >= 0);
    // Checks every column from DisplayName up to, but not including, Shortcut. For "no display
    // name" only MobilePhone ("0611") may hold text.
    for (int column = DisplayName; column < Shortcut; ++column)
        QCOMPARE(model.index(row, column).data().toString(), columns.value(column));
    // Shortcut has no value here, and DisplayName gives nothing for the edit role.
    QCOMPARE(model.index(row, Shortcut).data(), QVariant());
    QCOMPARE(model.index(row, DisplayName).data(Qt::EditRole), QVariant());
}

void WabModelTest::contactListIsSkipped()
{
    // X-EVOLUTION-LIST:TRUE marks the card as a contact list, which the model must leave out.
    const QStringList uids = addContacts({vcard(QStringLiteral("FN:team list\r\nX-EVOLUTION-LIST:TRUE\r\n"))});
    QCOMPARE(uids.size(), 1);
    WabModel model{QString()};
    QVERIFY(model.isOpen());
    QCOMPARE(rowOf(model, uids.first().toUtf8()), -1);
    // The list adds no row, so only the five seeded contacts remain.
    QCOMPARE(model.rowCount(), m_uids.size());
    // Removed so later tests count only the seeded contacts.
    removeContacts(uids);
}

// Many more contacts than one thread reads at a time: the model has every one of them, in the
// order in which the service answers a query of all, each row with its own contact's values.
void WabModelTest::largeBookInTheServiceOrder()
{
    const int count = 300;
    QStringList added;
    // The tool creates 300 contacts and prints their uids.
    QVERIFY(runSeeder({QStringLiteral("generate"), QString::number(count)}, &added));
    QCOMPARE(added.size(), count);
    WabModel model{QString()};
    QVERIFY(model.isOpen());
    QStringList order;
    // Every uid in the service's own order, the generated ones and the five seeded ones.
    QVERIFY(runSeeder({QStringLiteral("uids")}, &order));
    QCOMPARE(order.size(), count + m_uids.size());
    QCOMPARE(model.rowCount(), order.size());
    int generated = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Row i must hold the i-th uid that the service gave.
        QCOMPARE(model.index(row, Id).data().toByteArray(), order.at(row).toUtf8());
        const QString name = model.index(row, DisplayName).data().toString();
        // The five seeded contacts were checked in rows, so only generated rows are checked here.
        if (!added.contains(order.at(row)))
            continue;
        ++generated;
        // Worked example: "Contact 17" gives "17", so the family name must be "17" and the
        // business fax "+33 1 00 17".
        const QString number = name.mid(QStringLiteral("Contact ").size());
        QCOMPARE(name, QStringLiteral("Contact ") + number);
        QCOMPARE(model.index(row, FamilyName).data().toString(), number);
        QCOMPARE(model.index(row, BusinessFax).data().toString(), QStringLiteral("+33 1 00 ") + number);
        QCOMPARE(model.index(row, BusinessPhone).data().toString(), QStringLiteral("+33 1 01 ") + number);
        QCOMPARE(model.index(row, MobilePhone).data().toString(), QStringLiteral("+33 6 02 ") + number);
    }
    QCOMPARE(generated, count);
    removeContacts(added);
}

void WabModelTest::headers()
{
    WabModel model{QString()};
    QVERIFY(model.setHeaderData(DisplayName, Qt::Horizontal, QStringLiteral("Name"), Qt::DisplayRole));
    QVERIFY(model.setHeaderData(GivenName, Qt::Horizontal, QStringLiteral("ignored"), Qt::EditRole));
    // The text stored for the DisplayName section is also returned when the header is asked for
    // with Qt::Vertical.
    QCOMPARE(model.headerData(DisplayName, Qt::Vertical).toString(), QStringLiteral("Name"));
    // The EditRole call reported success, but nothing is stored for GivenName.
    QCOMPARE(model.headerData(GivenName, Qt::Horizontal), QVariant());
    QCOMPARE(model.headerData(Id, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    QCOMPARE(model.columnCount(), 10);
}

void WabModelTest::deleteReloadsThroughTheReport()
{
    const QStringList uids = addContacts({vcard(QStringLiteral("FN:first to go\r\n")),
                                          vcard(QStringLiteral("FN:kept between\r\n")),
                                          vcard(QStringLiteral("FN:second to go\r\n"))});
    QCOMPARE(uids.size(), 3);
    WabModel model{QString()};
    const int first = rowOf(model, uids.at(0).toUtf8());
    const int second = rowOf(model, uids.at(2).toUtf8());
    QVERIFY(first >= 0 && second >= 0);
    const int before = model.rowCount();
    // Watches rowsRemoved; nothing may be removed before the service reports the deletion.
    QSignalSpy reset(&model, &QAbstractItemModel::rowsRemoved);

    QVERIFY(model.removeRow(first));
    // `second` was looked up before the first removal and still names the right row, because rows
    // do not move until the report.
    QVERIFY(model.removeRow(second));
    // Nothing moves until the service reports the deletions.
    QCOMPARE(model.rowCount(), before);
    QCOMPARE(reset.count(), 0);

    // The reload that follows the service's report may take up to 20000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), before - 2, 20000);
    QCOMPARE(rowOf(model, uids.at(0).toUtf8()), -1);
    QCOMPARE(rowOf(model, uids.at(2).toUtf8()), -1);
    QVERIFY(rowOf(model, uids.at(1).toUtf8()) >= 0);
    removeContacts({uids.at(1)});
}

// Through the address-book window, sorted by name, against the real service.
void WabModelTest::windowDeletesExactlyTheSelected()
{
    const QStringList uids = addContacts({vcard(QStringLiteral("FN:aa window first\r\n")),
                                          vcard(QStringLiteral("FN:ab window kept\r\n")),
                                          vcard(QStringLiteral("FN:ac window second\r\n"))});
    QCOMPARE(uids.size(), 3);
    WabModel model{QString()};
    QStringList questions;
    // Stands in for the confirmation box: records its text and answers Yes, so one question is
    // expected for the two rows.
    Prompt::setHandler([&questions](QWidget *, const Prompt::Box &box) {
        questions << box.text;
        return QMessageBox::Yes;
    });
    PhoneBookWindow window(&model);
    auto *view = window.findChild<QTableView *>();
    // Sorting makes view rows differ from model rows, so rows are looked up through the view's own
    // model. The names sort as aa, ab, ac, with the kept contact between the two selected ones.
    view->sortByColumn(DisplayName, Qt::AscendingOrder);
    for (const int uid : {0, 2}) {
        const int row = rowOf(*view->model(), uids.at(uid).toUtf8());
        QVERIFY(row >= 0);
        // Adds the whole row to the selection without clearing rows selected before.
        view->selectionModel()->select(view->model()->index(row, DisplayName),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    const int before = model.rowCount();
    window.findChild<QAction *>(QStringLiteral("delAction"))->trigger();
    // Reset right after the trigger, before any check can end the test early.
    Prompt::setHandler(nullptr);
    QCOMPARE(questions.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), before - 2, 20000);
    QCOMPARE(rowOf(model, uids.at(0).toUtf8()), -1);
    QCOMPARE(rowOf(model, uids.at(2).toUtf8()), -1);
    QVERIFY(rowOf(model, uids.at(1).toUtf8()) >= 0);
    removeContacts({uids.at(1)});
}

void WabModelTest::changeByAnotherClientReloads()
{
    WabModel model{QString()};
    QVERIFY(model.isOpen());
    // Connected before the other client adds, so every insertion is counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const QStringList uids = addContacts({vcard(QStringLiteral("FN:from elsewhere\r\nTEL;TYPE=WORK,FAX:0300\r\n"))});
    QCOMPARE(uids.size(), 1);
    // The change made by the tool, another client, must reach the model within 20000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(model, uids.first().toUtf8()) >= 0, 20000);
    const int row = rowOf(model, uids.first().toUtf8());
    // Shown capitalised, though stored as "from elsewhere".
    QCOMPARE(model.index(row, DisplayName).data().toString(), QStringLiteral("From Elsewhere"));
    QCOMPARE(model.index(row, BusinessFax).data().toString(), QStringLiteral("0300"));
    // Rows arrive whole, in one announcement per reload.
    for (const QList<QVariant> &arguments : qAsConst(inserted))
        QCOMPARE(arguments.at(1).toInt(), 0);

    removeContacts(uids);
    // A removal by another client must reach the model as well.
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(model, uids.first().toUtf8()), -1, 20000);
}

void WabModelTest::editors_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("started");
    // Runs after initTestCase, so m_uids already holds the uid that the expected URI embeds.
    const QString uid = QString::fromUtf8(m_uids.value(QStringLiteral("numbers as stored")));
    QTest::newRow("no contacts application: nothing starts") << QStringList() << QStringList();
    // Each expected entry is the program's file name, a space and its joined arguments: the first
    // is started by newContact, the second by editContact. With both programs installed, only the
    // first listed one is used.
    QTest::newRow("Evolution opens the chosen contact's editor")
        << QStringList{"evolution", "gnome-contacts"}
        << QStringList{"evolution --component=contacts",
                       "evolution contacts:?source-uid=system-address-book&contact-uid=" + uid};
    QTest::newRow("GNOME Contacts is shown the chosen contact's name")
        << QStringList{"gnome-contacts"} << QStringList{"gnome-contacts ", "gnome-contacts --search Numbers"};
}

void WabModelTest::editors()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, started);
    WabModel model{QString()};
    const QModelIndex contact = model.index(rowOf(model, m_uids.value(QStringLiteral("numbers as stored"))),
                                            BusinessFax);
    QVERIFY(contact.isValid());
    QStringList calls;
    // Nothing is really started: the starter records each call and reports success.
    DocumentOpener::setStarter([&calls](const QString &program, const QStringList &arguments) {
        calls.append(QFileInfo(program).fileName() + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        return true;
    });
    QTemporaryDir bin;
    // Empty shell scripts marked executable, so a lookup along PATH finds exactly these names.
    for (const QString &name : installed) {
        QFile application(bin.filePath(name));
        QVERIFY(application.open(QIODevice::WriteOnly));
        application.write("#!/bin/sh\n");
        application.close();
        application.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // PATH names only the temporary directory, so only the programs in `installed` can be found;
    // it is restored before any check can end the test early.
    qputenv("PATH", bin.path().toLocal8Bit());
    const bool hasEditor = model.hasContactEditor();
    const bool created = model.newContact(nullptr);
    const bool edited = model.editContact(contact, nullptr);
    // An invalid index must start nothing and report failure.
    const bool editedNothing = model.editContact(QModelIndex(), nullptr);
    qputenv("PATH", path);
    DocumentOpener::setStarter(nullptr);
    QCOMPARE(hasEditor, !installed.isEmpty());
    QCOMPARE(created, !installed.isEmpty());
    QCOMPARE(edited, !installed.isEmpty());
    QVERIFY(!editedNothing);
    QCOMPARE(calls, started);
}

// A key the user presses as a reload begins reaches its window while the reload still runs:
// it is queued as the window system queues input, not sent.
void WabModelTest::inputDuringReloadIsHandledBeforeItEnds()
{
    WabModel model{QString()};
    QVERIFY(model.isOpen());
    QLineEdit field;
    field.show();
    field.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&field));
    QString textAtEnd;
    // Records the field's text when the reload announces its rows.
    connect(&model, &QAbstractItemModel::rowsInserted, &field, [&] { textAtEnd = field.text(); });
    // Emptied first, so the load below inserts rows and the connection fires.
    model.clear();
    // AsynchronousDelivery queues the key as the window system would, instead of delivering it at
    // once.
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        field.windowHandle(), QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // Runs to its end before returning; for textAtEnd to be "x", the queued key must be handled
    // while the load runs, before the rows are announced.
    model.loadContacts();
    QVERIFY(model.rowCount() > 0);
    QCOMPARE(textAtEnd, QStringLiteral("x"));
}

void WabModelTest::serviceChosenWhenItAnswers()
{
    // With the service answering, the choice must be a WabModel; the caller owns the result.
    std::unique_ptr<PhonebookModel> model(MyApplication::createPhonebookModel());
    QVERIFY(qobject_cast<WabModel *>(model.get()));
    QVERIFY(rowOf(*model, m_uids.value(QStringLiteral("lower case names"))) >= 0);
}

void WabModelTest::libraryMissingGivesClosedEmptyModel()
{
    // A library path that does not exist: the model cannot open.
    useLibrary(m_dir.filePath(QStringLiteral("missing.so")));
    WabModel model{QString()};
    QVERIFY(!model.isOpen());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.newContact(nullptr));
    QVERIFY(!model.removeRows(0, 1));
    std::unique_ptr<PhonebookModel> chosen(MyApplication::createPhonebookModel());
    // When the library cannot be loaded, the choice falls back to WinContactsModel.
    QVERIFY(qobject_cast<WinContactsModel *>(chosen.get()));
    // Restores the real library for the tests that follow.
    useLibrary(qEnvironmentVariable("PLIMSA_BIN_DIR") + QStringLiteral("/libplimsa-addressbook.so"));
}

// Run on its own (tst_wabmodel_no_service), with no session bus to be found.
void WabModelTest::serviceAbsentGivesClosedEmptyModel()
{
    // Only a run with no address-book service can show this.
    if (!qEnvironmentVariableIsSet("PLIMSA_TEST_NO_SERVICE"))
        QSKIP("runs where no address-book service answers: tst_wabmodel_no_service");
    WabModel model{QString()};
    QVERIFY(!model.isOpen());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.newContact(nullptr));
    std::unique_ptr<PhonebookModel> chosen(MyApplication::createPhonebookModel());
    QVERIFY(qobject_cast<WinContactsModel *>(chosen.get()));
}

// Creates the application object and runs the slots in declaration order.
QTEST_MAIN(WabModelTest)
#include "tst_wabmodel.moc"
