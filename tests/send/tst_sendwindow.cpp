// The send window without a main window: its form and menus, the document name, the page
// analysis as the window runs it, preview and copies, the recipient's number rules and the
// checks of Send, the contacts dock and its number picker.
#include "ClientResources.h"
#include "DocumentOpener.h"
#include "FaxRecipient.h"
#include "NumberView.h"
#include "Prompt.h"
#include "SendFaxWindow.h"
#include "SendWindows.h"
#include "TestSendHost.h"

#include <QDateTimeEdit>
#include <QLayout>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QtTest>

namespace {

// The two media-box arrays that pdfText splices into page dictionaries; the analysis rows expect a
// page with a4Box to pass and a page with letterBox to raise the paper-size box, unless a crop box
// narrows it.
const QByteArray a4Box = "[0 0 595 842]";
const QByteArray letterBox = "[0 0 612 792]";

// A PDF as text: one line per dictionary, one page dictionary per entry of pages (its media
// box, optionally followed by more entries such as a crop box).
QByteArray pdfText(const QList<QByteArray> &pages)
{
    // Object 1 is the catalog and object 2 the page tree, whose /Count is pages.size(); for a4Box
    // twice, /Count is 2 and the page objects become 3 and 4.
    QByteArray text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                      "2 0 obj\n<< /Type /Pages /Count " + QByteArray::number(pages.size()) + " >>\nendobj\n";
    // Page objects start at 3 because the catalog and page tree already use 1 and 2.
    int object = 3;
    for (const QByteArray &page : pages)
        text += QByteArray::number(object++) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox " + page
            + " >>\nendobj\n";
    return text + "%%EOF\n";
}

QString labelText(QWidget *window, const char *name)
{
    auto *label = window->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Separators are rendered as "-" so a whole menu can be compared against one QStringList.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

}

// Data-driven QtTest suite: init gives each test a fresh TestSendHost, the Prompt handler from
// initTestCase records every box into m_boxes, and cleanup deletes the windows before the host
// they were built on.
class TestSendWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void numberRules_data();
    void numberRules();
    void completionPrefix_data();
    void completionPrefix();
    void documentName_data();
    void documentName();
    void pdfWindowForm();
    void printJobWindowWithoutJob();
    void environmentNames_data();
    void environmentNames();
    void menusUseTheSharedActions();
    void languageChangeRetranslatesEveryText();
    void analysis_data();
    void analysis();
    void abortClosesTheWindow();
    void closingDuringTheAnalysis_data();
    void closingDuringTheAnalysis();
    void previewOpensTheDocument();
    void saveCopy_data();
    void saveCopy();
    void sendChecks_data();
    void sendChecks();
    void sendFollowsTheFieldText();
    void contactPresetEnablesSend();
    void closingKeepsTheDockVisibility();
    void numberPicker_data();
    void numberPicker();
    void noAddressBook();

private:
    // A window on a PDF of the given text, its analysis finished (unless it closed itself).
    QPointer<SendFaxWindow> openWindow(const QByteArray &text, const QModelIndex &contact = QModelIndex());
    QString writeFile(const QString &name, const QByteArray &text);
    // The analysis counts as running while the window owns a QProgressDialog child; the pointer
    // converts to the bool result.
    static bool analysisRunning(const SendFaxWindow *window) { return window->findChild<QProgressDialog *>(); }

    // One temporary folder serves the whole run, so files such as fax.pdf are overwritten from
    // test to test and stale copies must be removed by the tests that check them.
    QTemporaryDir m_dir;
    TestSendHost *m_host = nullptr;
    // Every box shown through Prompt in this test, in order; cleared in init.
    QList<Prompt::Box> m_boxes;
    // The button the Prompt handler returns for every box; Ignore by default, Abort in
    // abortClosesTheWindow.
    QMessageBox::StandardButton m_answer = QMessageBox::Ignore;
    // Run after a box is recorded and before its answer is returned, so a test can act while the
    // box is up.
    std::function<void()> m_onBox;
};

void TestSendWindow::initTestCase()
{
    ClientResources::init();
    QVERIFY(m_dir.isValid());
    // An upload started here goes nowhere but a closed loopback port.
    qputenv("PLIMSA_WEB_HOST", "127.0.0.1:9");
    // Installed once for the whole run; it captures this and reads m_answer and m_onBox at each
    // call, so the per-test values set in init and in the tests take effect without reinstalling
    // it.
    Prompt::setHandler([this](QWidget *, const Prompt::Box &box) {
        m_boxes << box;
        if (m_onBox)
            m_onBox();
        return m_answer;
    });
}

void TestSendWindow::init()
{
    // The host folder points at the temporary folder, which saveCopy relies on for the suggested
    // path and for checking the folder the host keeps.
    m_host = new TestSendHost;
    m_host->folder = m_dir.path();
    m_boxes.clear();
    m_answer = QMessageBox::Ignore;
    m_onBox = nullptr;
}

void TestSendWindow::cleanup()
{
    // Windows go before the host because each was built with m_host; the file handler and opener
    // are reset since tests install lambdas capturing their own locals by reference.
    qDeleteAll(sendWindows());
    delete m_host;
    Prompt::setFileHandler(nullptr);
    DocumentOpener::setOpener(nullptr);
}

QString TestSendWindow::writeFile(const QString &name, const QByteArray &text)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // An empty path signals a failed open or short write; callers check it with isEmpty where it
    // matters.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

QPointer<SendFaxWindow> TestSendWindow::openWindow(const QByteArray &text, const QModelIndex &contact)
{
    // Each call rewrites fax.pdf in the shared folder with the new text before the window reads
    // it.
    QPointer<SendFaxWindow> window = new SendFaxWindow(m_host, writeFile(QStringLiteral("fax.pdf"), text), contact);
    window->show();
    // A zero wait lets the window start its analysis before the loop looks for the progress
    // dialog.
    QTest::qWait(0);
    // Polls at most 500 times 10 ms, about five seconds, and stops as soon as the window deletes
    // itself, so the returned QPointer may be null, which abortClosesTheWindow relies on.
    for (int i = 0; i < 500 && window && analysisRunning(window); ++i)
        QTest::qWait(10);
    return window;
}

// The rows expect the text inside the last <...> as the number and the trimmed text before it as
// attn; a plus becomes 00 and the trunk zero after 0033 goes, so "+33 (0)1 23 45 67 89" gives
// 0033123456789.
void TestSendWindow::numberRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("attn");
    QTest::addColumn<QString>("number");
    QTest::newRow("name and number with plus and trunk zero")
        << "Dupont <+33 (0)1 23 45 67 89>" << "Dupont" << "0033123456789";
    QTest::newRow("plus dials as 00") << "+33 1 23 45 67 89" << "" << "0033123456789";
    QTest::newRow("national number keeps its ten digits") << "01 23 45 67 89" << "" << "0123456789";
    QTest::newRow("trunk zero after 0033 dropped") << "0033 0 1 23 45 67 89" << "" << "0033123456789";
    QTest::newRow("a zero after 0033 elsewhere stays") << "0044 0 1 23 45 67" << "" << "004401234567";
    // fromText keeps a number of any length; the eight-digit minimum is checked only by Send, as
    // sendChecks shows.
    QTest::newRow("too short stays short") << "0033 1 2" << "" << "003312";
    QTest::newRow("entry with a two-word name") << "Jean Martin <01 23 45 67 89>" << "Jean Martin" << "0123456789";
    QTest::newRow("dots, hyphens and letters go") << "tel. 01-23-45-67-89 (bureau)" << "" << "0123456789";
    // fromText leaves the ">>" completion mark and the typed text in attn; removing them is
    // withoutCompletionPrefix's job.
    QTest::newRow("inline form left unaccepted")
        << "01 >> Dupont <01 23 45 67 89>" << "01 >> Dupont" << "0123456789";
    QTest::newRow("quoted name keeps quotes and backslashes")
        << "\"Martin, \\\"Jean\\\"\" <01 23 45 67 89>" << "\"Martin, \\\"Jean\\\"\"" << "0123456789";
    QTest::newRow("a < inside the name: the last one opens the number")
        << "\"a<b\" <01 23 45 67 89>" << "\"a<b\"" << "0123456789";
    QTest::newRow("blanks around the name trimmed") << "  Dupont   <0123456789>" << "Dupont" << "0123456789";
    // An empty text gives an empty attn and number rather than failing.
    QTest::newRow("empty text") << "" << "" << "";
}

void TestSendWindow::numberRules()
{
    QFETCH(QString, text);
    QFETCH(QString, attn);
    QFETCH(QString, number);
    const FaxRecipient recipient = FaxRecipient::fromText(text);
    QCOMPARE(recipient.attn, attn);
    QCOMPARE(recipient.number, number);
}

// The rows expect the typed text and " >> " mark to be dropped only when the mark comes before any
// quote character; a mark inside or after a quoted name is left in place.
void TestSendWindow::completionPrefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("entry");
    QTest::newRow("typed text and mark dropped") << "01 >> Dupont <01 23 45 67 89>" << "Dupont <01 23 45 67 89>";
    QTest::newRow("an entry alone stays") << "Dupont <01 23 45 67 89>" << "Dupont <01 23 45 67 89>";
    QTest::newRow("a mark inside a quoted name stays")
        << "du >> \"Du >> pont\" <01 23 45 67 89>" << "\"Du >> pont\" <01 23 45 67 89>";
    QTest::newRow("a mark only after a quote: nothing dropped")
        << "\"a >> b\" <0123456789>" << "\"a >> b\" <0123456789>";
}

void TestSendWindow::completionPrefix()
{
    QFETCH(QString, text);
    QFETCH(QString, entry);
    QCOMPARE(SendFaxWindow::withoutCompletionPrefix(text), entry);
}

// The rows expect only absolute paths, a drive letter with a separator or a leading slash or
// backslash, to be cut after their last separator of either kind; "C:\\a/b\\c.pdf" gives c.pdf,
// while relative paths and titles stay whole.
void TestSendWindow::documentName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("drive letter and backslashes") << "C:\\Users\\anne\\Lettre.pdf" << "Lettre.pdf";
    QTest::newRow("lower-case drive and slashes") << "d:/faxes/devis 12.pdf" << "devis 12.pdf";
    QTest::newRow("mixed separators, the last one counts") << "C:\\a/b\\c.pdf" << "c.pdf";
    QTest::newRow("slash path") << "/home/anne/Documents/facture.pdf" << "facture.pdf";
    QTest::newRow("backslash at the start") << "\\\\serveur\\partage\\plan.pdf" << "plan.pdf";
    QTest::newRow("printing application's title stays whole") << "Microsoft Word - Lettre.doc"
                                                                << "Microsoft Word - Lettre.doc";
    QTest::newRow("relative path stays whole") << "faxes/devis.pdf" << "faxes/devis.pdf";
    QTest::newRow("drive without separator stays whole") << "C:devis.pdf" << "C:devis.pdf";
    // A trailing separator yields an empty name, and the title check below then expects the
    // display name followed by " - " alone.
    QTest::newRow("path ending in a separator gives an empty name") << "/tmp/" << "";
}

void TestSendWindow::documentName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(SendFaxWindow::documentNameFrom(text), name);
    // Built through the two-string constructor, with no PDF path, so setDocumentName alone sets
    // the name, label and title checked next.
    SendFaxWindow window(m_host, QStringLiteral("1"), QStringLiteral("first"));
    window.setDocumentName(text);
    QCOMPARE(window.documentName(), name);
    QCOMPARE(labelText(&window, "documentLabel"), name);
    QCOMPARE(window.windowTitle(), QGuiApplication::applicationDisplayName() + QStringLiteral(" - ") + name);
}

void TestSendWindow::pdfWindowForm()
{
    // With highQuality false the standard quality radio is expected checked below.
    m_host->highQuality = false;
    QPointer<SendFaxWindow> window = openWindow(pdfText({a4Box}));
    QVERIFY(window);
    QCOMPARE(window->documentName(), QStringLiteral("fax.pdf"));
    QCOMPARE(window->pdfPath(), m_dir.filePath(QStringLiteral("fax.pdf")));
    QVERIFY(window->isPdfReady());
    QAction *preview = nullptr;
    QAction *save = nullptr;
    // Each toolbar action whose text contains the preview word becomes preview and any other
    // becomes save, so with more than two actions the last of each kind wins.
    for (QAction *action : window->findChild<QToolBar *>()->actions())
        (action->text().contains(QStringLiteral("Aperçu")) ? preview : save) = action;
    QVERIFY(preview && save);
    QVERIFY2(preview->isEnabled() && !save->isEnabled(), "a PDF file offers preview and no save");
    QCOMPARE(save->shortcut(), QKeySequence(QKeySequence::Save));

    QVERIFY(window->findChild<QRadioButton *>(QStringLiteral("standardRadio"))->isChecked());
    QVERIFY(!window->findChild<QRadioButton *>(QStringLiteral("premiumRadio"))->isChecked());
    auto *immediate = window->findChild<QRadioButton *>(QStringLiteral("immediateRadio"));
    auto *deferred = window->findChild<QRadioButton *>(QStringLiteral("deferredRadio"));
    auto *schedule = window->findChild<QDateTimeEdit *>(QStringLiteral("scheduleEdit"));
    QVERIFY(immediate->isChecked() && !schedule->isEnabled());
    // Clicking deferred must leave standardRadio checked, which holds only if quality and send
    // mode are separate exclusive groups.
    deferred->click();
    QVERIFY2(window->findChild<QRadioButton *>(QStringLiteral("standardRadio"))->isChecked(),
             "quality and send mode are separate groups");
    QVERIFY(schedule->isEnabled());
    // The minimum schedule time must lie within the last minute, not in the future and not older
    // than 60 seconds.
    QVERIFY(schedule->minimumDateTime() <= QDateTime::currentDateTime());
    QVERIFY(schedule->minimumDateTime().secsTo(QDateTime::currentDateTime()) < 60);
    immediate->click();
    QVERIFY(!schedule->isEnabled());

    // Send stays disabled while the number field is empty.
    QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("sendButton"))->isEnabled());
    QCOMPARE(window->focusWidget(), window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit")));
    QCOMPARE(window->layout()->sizeConstraint(), QLayout::SetFixedSize);
}

void TestSendWindow::printJobWindowWithoutJob()
{
    // An empty first string gives a window with no job: documentName reports "-" while the label
    // and title stay empty, unlike setDocumentName, which copies the name into both.
    SendFaxWindow window(m_host, QString(), QStringLiteral("ignored"));
    QCOMPARE(window.documentName(), QStringLiteral("-"));
    QCOMPARE(labelText(&window, "documentLabel"), QString());
    QCOMPARE(window.windowTitle(), QString());
    QVERIFY(!window.isPdfReady());
    QVERIFY2(!window.findChild<QProgressDialog *>(), "no busy dialog without a job");
}

void TestSendWindow::environmentNames_data()
{
    // An empty QByteArray in a row means the variable is unset rather than set to an empty value.
    QTest::addColumn<QByteArray>("computerVariable");
    QTest::addColumn<QByteArray>("userVariable");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("user");
    QTest::newRow("the other system's names win") << QByteArray("PC-ANNE") << QByteArray("anne.w") << "PC-ANNE" << "anne.w";
    QTest::newRow("else the host name and USER") << QByteArray() << QByteArray() << QSysInfo::machineHostName()
                                                 << "anne";
}

void TestSendWindow::environmentNames()
{
    QFETCH(QByteArray, computerVariable);
    QFETCH(QByteArray, userVariable);
    QFETCH(QString, computer);
    QFETCH(QString, user);
    // USER is set in every row so the fallback row has a known expected user name.
    qputenv("USER", "anne");
    if (computerVariable.isEmpty())
        qunsetenv("COMPUTERNAME");
    else
        qputenv("COMPUTERNAME", computerVariable);
    if (userVariable.isEmpty())
        qunsetenv("USERNAME");
    else
        qputenv("USERNAME", userVariable);
    // The variables are removed right after construction and before the getters are called, so the
    // test expects the names to be read during construction and later tests never see them.
    SendFaxWindow window(m_host, QStringLiteral("3"), QStringLiteral("job"));
    qunsetenv("COMPUTERNAME");
    qunsetenv("USERNAME");
    QCOMPARE(window.computerName(), computer);
    QCOMPARE(window.userName(), user);
}

void TestSendWindow::menusUseTheSharedActions()
{
    SendFaxWindow window(m_host, QStringLiteral("7"), QStringLiteral("job"));
    const QList<QAction *> menus = window.menuBar()->actions();
    // The menu bar holds exactly four menus; their titles and entries are compared in French, the
    // untranslated text.
    QCOMPARE(menus.size(), 4);
    QCOMPARE(menus.at(0)->text(), QStringLiteral("&Fichier"));
    QCOMPARE(menuTexts(menus.at(0)->menu()),
             QStringList({"Enregi&strer le fichier PDF sous...", "&Aperçu du document", "-", "Fermer"}));
    QCOMPARE(menus.at(1)->text(), QStringLiteral("Affic&hage"));
    QCOMPARE(menuTexts(menus.at(1)->menu()), QStringList({"Contacts", "-", "Barre d'ou&til"}));
    QCOMPARE(menus.at(2)->text(), QStringLiteral("&Outils"));
    const QList<QAction *> tools = menus.at(2)->menu()->actions();
    QCOMPARE(tools.size(), 3);
    // The Tools entries must be the host's own QAction objects, compared by address, not copies
    // made by the window.
    QCOMPARE(tools.at(0), &m_host->phoneBook);
    QVERIFY(tools.at(1)->isSeparator());
    QCOMPARE(tools.at(2), &m_host->settings);
    QCOMPARE(menus.at(3)->text(), QStringLiteral("&?"));
}

void TestSendWindow::languageChangeRetranslatesEveryText()
{
    SendFaxWindow window(m_host, QStringLiteral("7"), QStringLiteral("job"));
    // Collects six texts from buttons, menu, dock and labels so one comparison covers each widget
    // kind that must retranslate.
    const auto texts = [&window] {
        return QStringList{window.findChild<QPushButton *>(QStringLiteral("sendButton"))->text(),
                           window.menuBar()->actions().at(1)->text(),
                           window.findChild<QDockWidget *>()->windowTitle(),
                           window.findChild<QRadioButton *>(QStringLiteral("immediateRadio"))->text(),
                           window.findChild<QRadioButton *>(QStringLiteral("deferredRadio"))->text(),
                           labelText(&window, "sendModeCaption")};
    };
    const QStringList french = texts();
    QTranslator german;
    QVERIFY(german.load(QStringLiteral("Plimsa_de"), QStringLiteral(":/translations")));
    QCoreApplication::installTranslator(&german);
    // installTranslator posts LanguageChange events; flushing them makes every widget retranslate
    // before the texts are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    const QStringList translated = texts();
    // The translator is removed and the events flushed again before the local translator goes out
    // of scope, and the last comparison proves the French texts come back.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);

    QCOMPARE(french, QStringList({"&Envoyer", "Affic&hage", "Contacts", "Immédiat", "Différé :", "Envoi :"}));
    QCOMPARE(translated, QStringList({"&Senden", "&Ansicht", "Kontakte", "Sofort", "Zeitversetzt:", "Versand:"}));
    QCOMPARE(texts(), french);
}

void TestSendWindow::analysis_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QString>("pages");
    // keepPdf is expected 1 in the rows where the pages cannot be counted or the media box is
    // inherited, and 0 otherwise.
    QTest::addColumn<int>("keepPdf");
    // The number of paper-size boxes expected; the default Ignore answer is returned for each.
    QTest::addColumn<int>("boxes");
    QTest::newRow("two A4 pages") << pdfText({a4Box, a4Box}) << false << "2" << 0 << 0;
    // Two letter pages raise only one box because the Ignore answer ends the remaining checks.
    QTest::newRow("two letter pages: one box, Ignore ends the checks")
        << pdfText({letterBox, a4Box, letterBox}) << false << "3" << 0 << 1;
    QTest::newRow("letter page cropped to A4 raises nothing")
        << pdfText({letterBox + " /CropBox [0 0 595 842]"}) << false << "1" << 0 << 0;
    QTest::newRow("landscape A4 is too large") << pdfText({"[0 0 842 595]"}) << false << "1" << 0 << 1;
    // Not built with pdfText: two bare dictionaries on two lines, the page taking its media box
    // from the page tree, which the analysis does not check.
    QTest::newRow("inherited media box: not trusted, not tested")
        << QByteArray("<< /Type /Pages /MediaBox [0 0 612 792] >>\n<< /Type /Page >>\n") << false << "1" << 1 << 0;
    QTest::newRow("empty file") << QByteArray() << false << "-" << 1 << 0;
    QTest::newRow("file ends inside a dictionary")
        << QByteArray("<< /Type /Page /MediaBox [0 0 595 842]\n") << false << "-" << 1 << 0;
    QTest::newRow("unreadable file") << pdfText({a4Box}) << true << "-" << 1 << 0;
}

void TestSendWindow::analysis()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, unreadable);
    QFETCH(QString, pages);
    QFETCH(int, keepPdf);
    QFETCH(int, boxes);
    // A folder in place of the file cannot be opened, even by root.
    const QString path = unreadable ? m_dir.filePath(QStringLiteral("folder.pdf")) : writeFile(QStringLiteral("fax.pdf"), text);
    // The short circuit makes mkpath run only in the unreadable row, putting a folder where the
    // file would be.
    QVERIFY(!unreadable || QDir(m_dir.path()).mkpath(path));
    QPointer<SendFaxWindow> window = new SendFaxWindow(m_host, path, QModelIndex());
    window->show();
    // Unlike openWindow, this waits with QTRY_VERIFY, so a stuck analysis fails the test instead
    // of returning.
    QTRY_VERIFY(!analysisRunning(window));

    QCOMPARE(labelText(window, "pagesLabel"), pages);
    // pages() is expected 0 whenever the label shows "-", and the label's number otherwise.
    QCOMPARE(window->pages(), pages == QLatin1String("-") ? 0 : pages.toInt());
    QCOMPARE(window->keepPdf(), keepPdf);
    QCOMPARE(m_boxes.size(), boxes);
    // Every paper-size box is a critical error offering Abort and Ignore with no default button.
    for (const Prompt::Box &box : qAsConst(m_boxes)) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QStringLiteral("Erreur"));
        QVERIFY(box.text.startsWith(QStringLiteral("Le PDF possède une ou plusieurs pages")));
        QCOMPARE(box.buttons, QMessageBox::Abort | QMessageBox::Ignore);
        QCOMPARE(box.defaultButton, QMessageBox::NoButton);
    }
    // Once the analysis ends the window is expected back to the arrow cursor.
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(window->isVisible());
    // The window stays usable: the recipient can still be entered.
    window->setFaxNumber(QStringLiteral("0123456789"));
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("sendButton"))->isEnabled());
}

void TestSendWindow::abortClosesTheWindow()
{
    // Abort on the first letter page makes the window close and delete itself, so only one of the
    // three pages raises a box.
    m_answer = QMessageBox::Abort;
    QPointer<SendFaxWindow> window = openWindow(pdfText({letterBox, letterBox, letterBox}));
    QTRY_VERIFY(!window);
    QCOMPARE(m_boxes.size(), 1);
}

void TestSendWindow::closingDuringTheAnalysis_data()
{
    QTest::addColumn<bool>("fromTheBox");
    QTest::newRow("closed while lines are read") << false;
    QTest::newRow("closed while the paper-size box is up") << true;
}

void TestSendWindow::closingDuringTheAnalysis()
{
    QFETCH(bool, fromTheBox);
    QList<QByteArray> pages;
    // 3000 page lines: with letterBox the first page raises the box and m_onBox closes the window
    // from inside the handler; with a4Box no box comes and a zero-timer close is queued right
    // after show.
    for (int i = 0; i < 3000; ++i)
        pages << (fromTheBox ? letterBox : a4Box);
    QPointer<SendFaxWindow> window = new SendFaxWindow(m_host, writeFile(QStringLiteral("big.pdf"), pdfText(pages)),
                                                       QModelIndex());
    window->show();
    if (fromTheBox)
        m_onBox = [&window] { window->close(); };
    else
        QTimer::singleShot(0, window, [&window] { window->close(); });
    QTRY_VERIFY(!window);
    // At most the one box that triggered the close may be recorded; none may follow it.
    QVERIFY2(m_boxes.size() <= 1, "nothing is asked once the window closed");
}

void TestSendWindow::previewOpensTheDocument()
{
    QStringList opened;
    // The opener is replaced by a recorder, and cleanup resets it since the lambda captures a
    // local list.
    DocumentOpener::setOpener([&opened](const QString &path) { opened << path; });
    QPointer<SendFaxWindow> window = openWindow(pdfText({a4Box}));
    window->previewDocument();
    // previewDocument must hand the window's own pdfPath to the opener exactly once.
    QCOMPARE(opened, QStringList(window->pdfPath()));
}

void TestSendWindow::saveCopy_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("sourceReadable");
    QTest::addColumn<bool>("warned");
    QTest::newRow("new file") << "copies/copy.pdf" << QByteArray() << true << false;
    QTest::newRow("an existing file is replaced") << "copies/copy.pdf" << QByteArray("old") << true << false;
    // Saving onto the document itself must leave its bytes unchanged and raise no warning.
    QTest::newRow("onto the window's own file changes nothing") << "fax.pdf" << QByteArray() << true << false;
    QTest::newRow("unreadable document keeps the existing file")
        << "copies/copy.pdf" << QByteArray("old") << false << true;
    QTest::newRow("folder that does not exist") << "missing/copy.pdf" << QByteArray() << true << true;
}

void TestSendWindow::saveCopy()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, existing);
    QFETCH(bool, sourceReadable);
    QFETCH(bool, warned);
    // Shared-folder leftovers from earlier rows are cleared: copies exists, the other folder does
    // not, and no old copy.pdf remains.
    QDir(m_dir.path()).mkpath(QStringLiteral("copies"));
    QDir(m_dir.filePath(QStringLiteral("missing"))).removeRecursively();
    const QString targetPath = m_dir.filePath(target);
    QFile::remove(m_dir.filePath(QStringLiteral("copies/copy.pdf")));
    if (!existing.isEmpty())
        QVERIFY(!writeFile(target, existing).isEmpty());

    const QByteArray document = pdfText({a4Box});
    QPointer<SendFaxWindow> window = openWindow(document);
    QString suggested;
    Prompt::setFileHandler([&](QWidget *, Prompt::FileDialog kind, const QString &caption, const QString &path,
                               const QString &filter) {
        // The path is recorded only for a Save dialog with the expected caption and filter, so any
        // other dialog leaves suggested empty and fails the check below; the handler always
        // answers with targetPath.
        if (kind == Prompt::FileDialog::Save && caption == QLatin1String("Enregistrer le fichier PDF sous")
            && filter == QLatin1String("Fichiers Adobe PDF (*.pdf)"))
            suggested = path;
        return targetPath;
    });
    // The document replaced by a folder cannot be read, even by root.
    if (!sourceReadable)
        QVERIFY(QFile::remove(window->pdfPath()) && QDir(m_dir.path()).mkpath(window->pdfPath()));
    window->savePdf();
    // The folder is replaced by the original bytes so the source check below reads the document
    // again.
    if (!sourceReadable) {
        QVERIFY(QDir(window->pdfPath()).removeRecursively());
        QVERIFY(!writeFile(QStringLiteral("fax.pdf"), document).isEmpty());
    }

    // The suggestion is the host folder followed by fax.pdf with .pdf appended again, giving
    // fax.pdf.pdf.
    QCOMPARE(suggested, m_dir.path() + QStringLiteral("/fax.pdf.pdf"));
    // The host keeps the chosen folder in every row, even when writing there fails.
    QCOMPARE(m_host->folder, targetPath.left(targetPath.lastIndexOf(QLatin1Char('/'))));
    QCOMPARE(m_boxes.size(), warned ? 1 : 0);
    if (warned)
        QCOMPARE(m_boxes.first().text, QStringLiteral("L'enregistrement du fichier PDF a échoué"));
    // The window's document must be byte-for-byte unchanged in every row.
    QFile source(window->pdfPath());
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(source.readAll(), document);
    QFile copy(targetPath);
    // Only the row saving into a folder that does not exist warns with no earlier file, and there
    // no copy may appear.
    if (warned && existing.isEmpty()) {
        QVERIFY(!copy.exists());
        return;
    }
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // A failed read leaves the earlier copy as it was; otherwise the copy holds the document's
    // bytes.
    QCOMPARE(copy.readAll(), sourceReadable ? document : existing);
}

void TestSendWindow::sendChecks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("settingsOpened");
    // The checks run in a fixed order: at least 8 digits, then a document, then an account; the
    // first failing one decides the box.
    const QString tooShort = QStringLiteral("Le numéro de FAX destinataire doit contenir au moins 8 chiffres");
    const QString noDocument = QStringLiteral("Aucun document à faxer. Veuillez ouvrir un fichier PDF");
    QTest::newRow("six digits are too short") << "0033 1 2" << true << true << tooShort << false;
    QTest::newRow("a name without a number is too short") << "Dupont <>" << true << true << tooShort << false;
    // Seven digits with neither document nor account still gives the too-short warning, the first
    // check.
    QTest::newRow("too short comes before no document") << "1234567" << false << false << tooShort << false;
    QTest::newRow("no document") << "0123456789" << false << true << noDocument << false;
    QTest::newRow("no document comes before no account") << "0123456789" << false << false << noDocument << false;
    // A missing account raises no box but opens the settings with the window as parent.
    QTest::newRow("no account opens the options over the window") << "0123456789" << true << false << "" << true;
    QTest::newRow("everything there: no box, no options") << "Dupont <01 23 45 67 89>" << true << true << "" << false;
}

void TestSendWindow::sendChecks()
{
    QFETCH(QString, text);
    QFETCH(bool, withDocument);
    QFETCH(bool, withAccount);
    QFETCH(QString, warning);
    QFETCH(bool, settingsOpened);
    // Clearing the host's secret is how a row runs without an account.
    if (!withAccount)
        m_host->secret.clear();
    QPointer<SendFaxWindow> window = withDocument ? openWindow(pdfText({a4Box}))
                                                  : QPointer<SendFaxWindow>(new SendFaxWindow(m_host, QString(), QString()));
    window->show();
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"));
    window->setFaxNumber(text);
    // Focus moves away first so the check below proves a too-short warning returns the focus to
    // the number field.
    window->findChild<QPushButton *>(QStringLiteral("contactsButton"))->setFocus();
    window->findChild<QPushButton *>(QStringLiteral("sendButton"))->click();

    QCOMPARE(m_boxes.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(m_boxes.first().icon, QMessageBox::Warning);
        QCOMPARE(m_boxes.first().title, QStringLiteral("Erreur"));
        QCOMPARE(m_boxes.first().text, warning);
        QCOMPARE(m_boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QCOMPARE(m_host->settingsParents, settingsOpened ? QList<QWidget *>{window.data()} : QList<QWidget *>());
    if (warning.startsWith(QStringLiteral("Le numéro")))
        QVERIFY2(window->focusWidget() == field, "the field gets the focus back");
    // Send must not rewrite the field, whatever the outcome.
    QCOMPARE(field->text(), text);
    // Only a send that passes every check leaves a progress dialog behind.
    QCOMPARE(bool(window->findChild<QProgressDialog *>()), warning.isEmpty() && !settingsOpened);
}

void TestSendWindow::sendFollowsTheFieldText()
{
    QPointer<SendFaxWindow> window = openWindow(pdfText({a4Box}));
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"));
    auto *send = window->findChild<QPushButton *>(QStringLiteral("sendButton"));
    window->setFaxNumber(QStringLiteral("Jean Martin <01 23 45 67 89>"));
    QVERIFY(send->isEnabled());
    // Clearing the field by code must disable Send just as typing would.
    field->clear();
    QVERIFY2(!send->isEnabled(), "cleared by code disables Send too");
    // Return on an empty field raises no box and parses no number.
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(window->number().isEmpty());
    window->setFaxNumber(QStringLiteral("Jean Martin <01 23 45 67 89>"));
    // Emitting returnPressed directly parses the field text into attn and number as fromText does.
    emit field->returnPressed();
    QCOMPARE(window->attn(), QStringLiteral("Jean Martin"));
    QCOMPARE(window->number(), QStringLiteral("0123456789"));
}

void TestSendWindow::contactPresetEnablesSend()
{
    // Row 0 gets a name and one business fax number.
    m_host->addContact(QStringLiteral("Dupont"), {{PhonebookColumn::BusinessFax, QStringLiteral("01 23 45 67 89")}});
    const QModelIndex number = m_host->contacts.index(0, PhonebookColumn::BusinessFax);
    // The index passed is the number cell, so the field is expected prefilled as the name then the
    // number in angle brackets.
    QPointer<SendFaxWindow> window = openWindow(pdfText({a4Box}), number);
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"))->text(),
             QStringLiteral("Dupont <01 23 45 67 89>"));
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("sendButton"))->isEnabled());
}

void TestSendWindow::closingKeepsTheDockVisibility()
{
    QPointer<SendFaxWindow> window = openWindow(pdfText({a4Box}));
    auto *dock = window->findChild<QDockWidget *>();
    auto *button = window->findChild<QPushButton *>(QStringLiteral("contactsButton"));
    // The dock starts hidden with its button unchecked, can only be closed, and sits at the
    // bottom.
    QVERIFY(!dock->isVisible() && !button->isChecked());
    QCOMPARE(dock->features(), QDockWidget::DockWidgetClosable);
    QCOMPARE(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    button->click();
    QVERIFY(dock->isVisible());
    // Closing the window stores the dock's visibility in the host, and the window deletes itself.
    window->close();
    QTRY_VERIFY(!window);
    QVERIFY(m_host->dockVisible);

    QPointer<SendFaxWindow> next = openWindow(pdfText({a4Box}));
    QVERIFY2(next->findChild<QDockWidget *>()->isVisible(), "the next window opens with the dock");
    QVERIFY(next->findChild<QPushButton *>(QStringLiteral("contactsButton"))->isChecked());
    // Closing the dock through its own close must uncheck the contacts button as well.
    next->findChild<QDockWidget *>()->close();
    QVERIFY(!next->findChild<QPushButton *>(QStringLiteral("contactsButton"))->isChecked());
    next->close();
    QTRY_VERIFY(!next);
    QVERIFY(!m_host->dockVisible);
}

void TestSendWindow::numberPicker_data()
{
    QTest::addColumn<int>("numbers");
    QTest::newRow("no number: nothing") << 0;
    QTest::newRow("one number goes into the field") << 1;
    QTest::newRow("two numbers open the picker") << 2;
}

void TestSendWindow::numberPicker()
{
    QFETCH(int, numbers);
    // Maps a contact column to its text; the row gets zero, one or two number cells as the data
    // row asks.
    QMap<int, QString> cells;
    if (numbers > 0)
        cells.insert(PhonebookColumn::HomeFax, QStringLiteral("01 11 11 11 11"));
    if (numbers > 1)
        cells.insert(PhonebookColumn::MobilePhone, QStringLiteral("06 22 22 22 22"));
    m_host->addContact(QStringLiteral("Zoé Durand"), cells);
    // The dock is made visible at open so the view can be clicked at once.
    m_host->dockVisible = true;
    QPointer<SendFaxWindow> window = openWindow(pdfText({a4Box}));
    auto *view = window->findChild<QTableView *>(QStringLiteral("contactsView"));
    QVERIFY(view->isVisible());
    QCOMPARE(view->model()->rowCount(), 1);
    // Only columns 1 to 3 are expected shown; column 0 and every later column are hidden.
    for (int column = 0; column < PhonebookColumn::Count; ++column)
        QCOMPARE(view->isColumnHidden(column), column == 0 || column > 3);
    // No cell starts current, so the double click below is the only selection.
    QVERIFY(!view->currentIndex().isValid());
    const QRect cell = view->visualRect(view->model()->index(0, PhonebookColumn::DisplayName));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // The picker is looked up and used without a null check, so the window must always own one,
    // even for a contact without numbers.
    auto *picker = window->findChild<NumberView *>();
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"));
    // One number goes straight into the field; none or two leave it empty, two showing the picker
    // instead.
    QCOMPARE(field->text(), numbers == 1 ? QStringLiteral("Zoé Durand <01 11 11 11 11>") : QString());
    QCOMPARE(picker->isVisible(), numbers > 1);
    if (numbers > 1) {
        QCOMPARE(picker->model()->rowCount(), 2);
        // Activating the picker's second row must put that number into the field with the
        // contact's name.
        emit picker->activated(picker->model()->index(1, 0).data().toString());
        QCOMPARE(field->text(), QStringLiteral("Zoé Durand <06 22 22 22 22>"));
    }
    // A double click below the rows picks nothing.
    field->clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.center().x(), cell.bottom() + 40));
    QVERIFY(field->text().isEmpty());
}

void TestSendWindow::noAddressBook()
{
    // Without an address book the view's model is empty.
    m_host->withContacts = false;
    m_host->dockVisible = true;
    QPointer<SendFaxWindow> window = openWindow(pdfText({a4Box}));
    auto *view = window->findChild<QTableView *>(QStringLiteral("contactsView"));
    QCOMPARE(view->model()->rowCount(), 0);
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"));
    field->setFocus();
    // Typing into the field must yield exactly the typed text, with no completion added.
    QTest::keyClicks(field, QStringLiteral("dup"));
    QCOMPARE(field->text(), QStringLiteral("dup"));
    // A double click on the empty view must leave the typed text alone.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(field->text(), QStringLiteral("dup"));
}

QTEST_MAIN(TestSendWindow)

#include "tst_sendwindow.moc"
