// How PDF files reach a send window: the file menu's dialog with its start folder and a
// contact's number, drops on the main window and the desktop's file-open event.
#include "MainWindow.h"
#include "MyApplication.h"
#include "PhonebookColumn.h"
#include "ProgramNameOnly.h"
#include "Prompt.h"
#include "SendFaxWindow.h"
#include "../send/SendWindows.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Collects the document name of every open send window and sorts the list, so cases can compare
// against an expected list whatever order sendWindows() returns.
QStringList documentNames()
{
    QStringList names;
    for (const SendFaxWindow *window : sendWindows())
        names << window->documentName();
    names.sort();
    return names;
}

}

class TestSendIntake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void drop_data();
    void drop();
    void dialogStartsInTheLastFolder();
    void contactNumberPresetsTheRecipient();
    void fileOpenEvent();
    void fileHandover_data();
    void fileHandover();
    void handedOverFilesOpenSendWindows();

private:
    QString file(const QString &name);

    // Holds every file the cases create, all removed together when the test object is destroyed.
    QTemporaryDir m_dir;
    // One entry per file dialog requested: "caption|filter" paired with the start folder it was
    // given.
    QList<QPair<QString, QString>> m_dialogs;
    // Paths the file dialog returns, one per dialog in queue order. When the list is empty the
    // dialog returns an empty string, as a cancelled dialog would.
    QStringList m_answers;
    // Runs inside the dialog handler before it answers, so a case can change state while the
    // dialog counts as open.
    std::function<void()> m_duringDialog;
};

// Loads the French translations that the caption check in dialogStartsInTheLastFolder compares
// against. It then replaces message boxes and file dialogs with handlers that answer at once, so
// no case blocks on a modal window.
void TestSendIntake::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MyApplication::instance()->loadTranslations(QStringLiteral("fr"));
    Prompt::setHandler([](QWidget *, const Prompt::Box &) { return QMessageBox::Ignore; });
    Prompt::setFileHandler([this](QWidget *, Prompt::FileDialog, const QString &caption, const QString &dir,
                                  const QString &filter) {
        m_dialogs << qMakePair(caption + QLatin1Char('|') + filter, dir);
        if (m_duringDialog)
            m_duringDialog();
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    });
}

// Waits until the send windows are really gone, since closing may complete only after events are
// processed. It then resets the recorded dialogs, queued answers and hook, so no case sees
// another's leftovers.
void TestSendIntake::cleanup()
{
    closeSendWindows();
    QTRY_VERIFY(sendWindows().isEmpty());
    m_dialogs.clear();
    m_answers.clear();
    m_duringDialog = nullptr;
}

// Creates any subfolders named in the path first, so "mes faxes/lettre été.pdf" makes "mes faxes"
// before the file. It writes the same one-line page dictionary whatever the extension, so
// "notes.txt" gets it too. The path is returned even if the file could not be opened.
QString TestSendIntake::file(const QString &name)
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile pdf(path);
    if (pdf.open(QIODevice::WriteOnly))
        pdf.write("<< /Type /Page /MediaBox [0 0 595 842] >>\n");
    return path;
}

// Each row gives the dropped URLs, whether the drag-enter is accepted, and the sorted names of the
// windows expected. The files are created here so they exist when drop runs.
void TestSendIntake::drop_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("opened");
    const QString local = QUrl::fromLocalFile(file(QStringLiteral("Devis.PDF"))).toString();
    const QString spaced = QUrl::fromLocalFile(file(QStringLiteral("mes faxes/lettre été.pdf"))).toString();
    const QString text = QUrl::fromLocalFile(file(QStringLiteral("notes.txt"))).toString();
    QTest::newRow("upper-case extension") << QStringList{local} << true << QStringList{"Devis.PDF"};
    QTest::newRow("web link refused") << QStringList{"https://example.org/fax.pdf"} << false << QStringList();
    // A text file beside a PDF: the drag is still accepted, but only the PDF opens a send window.
    QTest::newRow("PDF and text file give one window") << QStringList{text, local} << true << QStringList{"Devis.PDF"};
    QTest::newRow("encoded folder and accents become the file's path")
        << QStringList{spaced} << true << QStringList{"lettre été.pdf"};
    QTest::newRow("three files, three windows")
        << QStringList{local, spaced, QUrl::fromLocalFile(file(QStringLiteral("c.pdf"))).toString()} << true
        << QStringList{"Devis.PDF", "c.pdf", "lettre été.pdf"};
}

// Sends a drag-enter first, and a drop only if that enter was accepted, as a real drag would.
// Afterwards every send window must point at an existing file, and the remembered load folder must
// be unchanged.
void TestSendIntake::drop()
{
    QFETCH(QStringList, urls);
    QFETCH(bool, accepted);
    QFETCH(QStringList, opened);
    MainWindow *window = MyApplication::mainWindow();
    const QString loadDir = MainWindow::loadDir();
    QMimeData data;
    QList<QUrl> list;
    for (const QString &url : urls)
        list << QUrl(url);
    data.setUrls(list);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Clearing the accepted flag before sending means isAccepted() afterwards reflects only the
    // main window's decision.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(window, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (accepted) {
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
    }
    QCOMPARE(documentNames(), opened);
    for (const SendFaxWindow *send : sendWindows())
        QVERIFY2(QFile::exists(send->pdfPath()), qPrintable(send->pdfPath()));
    QCOMPARE(MainWindow::loadDir(), loadDir);
}

// The first dialog starts in the folder set here. Choosing first/one.pdf makes "first" the new
// load folder, so the second dialog starts there. That dialog's empty answer acts as a cancel: no
// window opens and the folder stays "first".
void TestSendIntake::dialogStartsInTheLastFolder()
{
    MainWindow::setLoadDir(m_dir.path());
    m_answers << file(QStringLiteral("first/one.pdf"));
    MyApplication::mainWindow()->openPdfDialog();
    QCOMPARE(documentNames(), QStringList{"one.pdf"});
    m_answers << QString();
    MyApplication::mainWindow()->openPdfDialog();
    QCOMPARE(documentNames(), QStringList{"one.pdf"});
    QCOMPARE(m_dialogs.size(), 2);
    // Caption and filter come from the French translations loaded in initTestCase.
    QCOMPARE(m_dialogs.at(0).first, QStringLiteral("Plimsa - Faxer un fichier PDF|Fichiers Adobe PDF (*.pdf)"));
    QCOMPARE(m_dialogs.at(0).second, m_dir.path());
    QCOMPARE(m_dialogs.at(1).second, m_dir.filePath(QStringLiteral("first")));
    QCOMPARE(MainWindow::loadDir(), m_dir.filePath(QStringLiteral("first")));
}

// The index passed points at Dupont in row 0. While the dialog is open, Aubert is inserted at row
// 0 and Dupont moves to row 1. The recipient must still be Dupont, not whatever sits at row 0 once
// the dialog returns.
void TestSendIntake::contactNumberPresetsTheRecipient()
{
    QStandardItemModel contacts(0, PhonebookColumn::Count);
    const auto addContact = [&contacts](int at, const QString &name, const QString &fax) {
        QList<QStandardItem *> row;
        for (int column = 0; column < PhonebookColumn::Count; ++column)
            row << new QStandardItem;
        row[PhonebookColumn::DisplayName]->setText(name);
        row[PhonebookColumn::BusinessFax]->setText(fax);
        contacts.insertRow(at, row);
    };
    addContact(0, QStringLiteral("Dupont"), QStringLiteral("01 23 45 67 89"));
    // The address book reloads while the file dialog is open: the chosen contact moves down.
    m_duringDialog = [&] { addContact(0, QStringLiteral("Aubert"), QStringLiteral("04 44 44 44 44")); };
    m_answers << file(QStringLiteral("contact.pdf"));
    MyApplication::mainWindow()->openPdfDialog(contacts.index(0, PhonebookColumn::BusinessFax));
    QCOMPARE(sendWindows().size(), 1);
    SendFaxWindow *window = sendWindows().first();
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"))->text(),
             QStringLiteral("Dupont <01 23 45 67 89>"));
    // A recipient preset from the contact is enough to enable sending.
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("sendButton"))->isEnabled());
}

// A file-open event sent to the application itself must be reported as handled and open one
// visible send window for exactly that path.
void TestSendIntake::fileOpenEvent()
{
    const QString path = file(QStringLiteral("opened.pdf"));
    QFileOpenEvent event(path);
    QVERIFY(QCoreApplication::sendEvent(qApp, &event));
    QCOMPARE(documentNames(), QStringList{"opened.pdf"});
    QCOMPARE(sendWindows().first()->pdfPath(), path);
    QVERIFY(sendWindows().first()->isVisible());

    // The send window's tools menu holds the main window's own actions.
    const QList<QAction *> menus = sendWindows().first()->menuBar()->actions();
    // Four menus: index 2 is the tools menu, whose first and third entries must be the main
    // window's own phoneBookAction and settingsAction objects. The menu at index 3 must not be
    // empty.
    QCOMPARE(menus.size(), 4);
    const QList<QAction *> tools = menus.at(2)->menu()->actions();
    QCOMPARE(tools.value(0), MyApplication::mainWindow()->phoneBookAction);
    QCOMPARE(tools.value(2), MyApplication::mainWindow()->settingsAction);
    QVERIFY(!menus.at(3)->menu()->actions().isEmpty());
}

// Each single-path row carries characters that a plain URL or bar-separated format could mangle,
// and expects the path back unchanged. The last rows are messages that must decode to no file: job
// handovers (even one whose tail is a file handover), an empty message and an https URL.
void TestSendIntake::fileHandover_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("files");
    const QList<QPair<const char *, QString>> names = {
        {"bar", QStringLiteral("/srv/a|b.pdf")},
        {"blanks and accents", QStringLiteral("/srv/mes faxes/lettre été.pdf")},
        {"percent, hash and question mark", QStringLiteral("/srv/100%25 #2 ?.pdf")},
        {"line break", QStringLiteral("/srv/line\nbreak.pdf")},
        {"a folder named like a scheme", QStringLiteral("/srv/file:x/a.pdf")},
    };
    QStringList all;
    for (const auto &name : names) {
        QTest::newRow(name.first) << MyApplication::fileHandover({name.second}) << QStringList{name.second};
        all << name.second;
    }
    QTest::newRow("several, in order") << MyApplication::fileHandover(all) << all;
    QTest::newRow("job handover") << QStringLiteral("42|file:///srv/a.pdf") << QStringList();
    QTest::newRow("job handover of a document named like a file URL")
        << QStringLiteral("7|") + MyApplication::fileHandover({QStringLiteral("/srv/a.pdf")}) << QStringList();
    QTest::newRow("plain start") << QString() << QStringList();
    QTest::newRow("another scheme") << QStringLiteral("https://example.org/a.pdf") << QStringList();
}

// What a later start sends comes out as the same paths, and no other message reads as files.
void TestSendIntake::fileHandover()
{
    QFETCH(QString, message);
    QFETCH(QStringList, files);
    QCOMPARE(MyApplication::handedOverFiles(message), files);
}

// Hands over an existing PDF and a path never created. Both open visible send windows, with 0
// pages for the missing file and 1 for the real one, waited for since pages may be counted later.
// The main window is hidden first to check that a handover leaves it hidden.
void TestSendIntake::handedOverFilesOpenSendWindows()
{
    MainWindow *main = MyApplication::mainWindow();
    main->hide();
    const QString missing = m_dir.filePath(QStringLiteral("gone.pdf"));
    main->messageReceived(MyApplication::fileHandover({file(QStringLiteral("un.pdf")), missing}));
    QTRY_COMPARE(sendWindows().size(), 2);
    QCOMPARE(documentNames(), (QStringList{"gone.pdf", "un.pdf"}));
    for (const SendFaxWindow *window : sendWindows()) {
        QVERIFY(window->isVisible());
        QTRY_COMPARE(window->pages(), window->pdfPath() == missing ? 0 : 1);
    }
    QVERIFY2(main->isHidden(), "the main window stays as it was");
}

int main(int argc, char **argv)
{
    // The application object must exist before the test object, so that mainWindow() is available
    // when the cases run.
    MyApplication app(programNameOnly(), argv, false);
    TestSendIntake test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sendintake.moc"
