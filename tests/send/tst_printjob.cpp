// A send window on a print job: the checks of the job's notice, the conversion through the
// real Ghostscript wrapper beside the client, the actions that wait for its end, its failures,
// and the temporary PDFs it leaves behind at close.
#include "ClientResources.h"
#include "DocumentOpener.h"
#include "Prompt.h"
#include "SendFaxWindow.h"
#include "SendWindows.h"
#include "TestSendHost.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Id shared by every test: it names the job file, is the notice's first field, and is the key
// looked for under the cleanup group.
const QString jobId = QStringLiteral("42");

// Builds a PostScript job with a %%Page marker per page, each page drawing its number;
// postScript(2) holds markers "%%Page: 1 1" and "%%Page: 2 2" between the header and %%EOF, and
// pageMarkersDriveTheBar expects the bar to follow these markers.
QByteArray postScript(int pages)
{
    QByteArray job("%!PS-Adobe-3.0\n%%Pages: " + QByteArray::number(pages) + "\n%%EndComments\n");
    for (int page = 1; page <= pages; ++page)
        job += "%%Page: " + QByteArray::number(page) + ' ' + QByteArray::number(page)
            + "\n/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page " + QByteArray::number(page)
            + ") show showpage\n";
    return job + "%%EOF\n";
}

// The three fields printJobAnalysed receives: id, raw page count, and the oversize flag ending in
// a NUL byte, so notice("2", "1") is {"42", "2", "1\0"} and the window must read a terminated last
// field.
QList<QByteArray> notice(const QByteArray &pages, const QByteArray &oversize)
{
    return {jobId.toUtf8(), pages, oversize + '\0'};
}

// Where the tests write the job's PostScript and later check that the window deleted it, e.g.
// <home>/Fax42.ps.
QString jobFile()
{
    return QDir::homePath() + QStringLiteral("/Fax") + jobId + QStringLiteral(".ps");
}

// User-scope settings whose "cleanup" group lists job ids whose PDF a closed window could not
// delete; the tests read it and cleanup wipes it.
QSettings cleanupStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenk"), QStringLiteral("Plimsa"));
}

QString labelText(QWidget *window, const char *name)
{
    auto *label = window->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

}

// Runs SendFaxWindow on a print job against the real conversion, with every message box and file
// dialog captured by Prompt handlers instead of shown.
class TestPrintJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noticeChecks_data();
    void noticeChecks();
    void noticeThatNeverArrives_data();
    void noticeThatNeverArrives();
    void actionsWaitForTheConversion_data();
    void actionsWaitForTheConversion();
    void pageMarkersDriveTheBar();
    void conversionFailure_data();
    void conversionFailure();
    void undeletablePdfIsRemovedByALaterClose();

private:
    // A shown print-job window whose job file holds the given PostScript.
    QPointer<SendFaxWindow> openJob(const QByteArray &job);
    // Each captured box as "title|text", the form used by the expected lists in the data tables.
    QStringList boxTexts() const;

    // Host folder for each test, the target of the save copy, and a client folder without the
    // wrapper for the failure row.
    QTemporaryDir m_dir;
    // Takes the uploads and never answers: a sent job's upload is still under way when the
    // test looks, rather than failing at once on a closed port at its own pace.
    QTcpServer m_silentProvider;
    // Recreated by init and deleted by cleanup only after every send window, since the windows are
    // built on it.
    TestSendHost *m_host = nullptr;
    QList<Prompt::Box> m_boxes;
    // Button the Prompt handler returns for every box; noticeChecks sets it per row and init puts
    // it back to Ok.
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
};

void TestPrintJob::initTestCase()
{
    ClientResources::init();
    QVERIFY(m_dir.isValid());
    // Any free local port; the environment variable points the client's web host at this server,
    // which accepts and never replies.
    QVERIFY(m_silentProvider.listen(QHostAddress::LocalHost));
    qputenv("PLIMSA_WEB_HOST", "127.0.0.1:" + QByteArray::number(m_silentProvider.serverPort()));
    // Conversion runs the real wrapper, so the suite stops here when it is not next to the test
    // binary.
    QVERIFY2(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/plimsa-gs")).isExecutable(),
             "the wrapper is built beside the client");
    // Each box is recorded and answered with m_answer without showing, so no test blocks on a
    // dialog.
    Prompt::setHandler([this](QWidget *, const Prompt::Box &box) {
        m_boxes << box;
        return m_answer;
    });
}

void TestPrintJob::init()
{
    m_host = new TestSendHost;
    m_host->folder = m_dir.path();
    m_boxes.clear();
    m_answer = QMessageBox::Ok;
}

void TestPrintJob::cleanup()
{
    // Windows go before the host they were built on; the files and the cleanup group are removed
    // so the next test starts from none.
    qDeleteAll(sendWindows());
    delete m_host;
    QFile::remove(jobFile());
    QFile::remove(SendFaxWindow::jobPdfPath(jobId));
    cleanupStore().remove(QStringLiteral("cleanup"));
    // Undo what single tests changed: noticeThatNeverArrives sets the wait, the others install
    // file and opener hooks.
    SendFaxWindow::setNoticeWait(0);
    Prompt::setFileHandler(nullptr);
    DocumentOpener::setOpener(nullptr);
}

QPointer<SendFaxWindow> TestPrintJob::openJob(const QByteArray &job)
{
    // The job file is written before the window is built, so it already exists when the window
    // opens; a short write returns null and the test's QVERIFY fails.
    QFile file(jobFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(job) != job.size())
        return nullptr;
    file.close();
    QPointer<SendFaxWindow> window = new SendFaxWindow(m_host, jobId, QStringLiteral("Rapport annuel"));
    window->show();
    // Lets pending events run so the shown window and its busy dialog exist when the test looks.
    QTest::qWait(0);
    return window;
}

QStringList TestPrintJob::boxTexts() const
{
    QStringList texts;
    for (const Prompt::Box &box : m_boxes)
        texts << box.title + QLatin1Char('|') + box.text;
    return texts;
}

void TestPrintJob::noticeChecks_data()
{
    QTest::addColumn<QByteArray>("pages");
    QTest::addColumn<QByteArray>("oversize");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<QString>("pagesShown");

    const QString noFile = QStringLiteral("Erreur fatale|Le fichier d'impression n'a pu être généré.");
    const QString oversize = QStringLiteral(
        "Erreur|L'impression a été réalisée dans un format supérieur au format A4. Votre FAX ne sera pas "
        "envoyé correctement. Veuillez vérifier les paramètres de mise en page et d'impression dans le "
        "logiciel depuis lequel vous avez lancé l'impression.");
    // A page count of -1 means the job file was not made: a fatal box and the window closes.
    QTest::newRow("page count -1: no job file, the window closes")
        << QByteArray("-1") << QByteArray("0") << int(QMessageBox::Ok) << QStringList(noFile) << false << QString();
    QTest::newRow("oversize answered Abort: closed before any conversion")
        << QByteArray("2") << QByteArray("1") << int(QMessageBox::Abort) << QStringList(oversize) << false << QString();
    QTest::newRow("oversize answered Ignore: converted all the same")
        << QByteArray("2") << QByteArray("1") << int(QMessageBox::Ignore) << QStringList(oversize) << true
        << QStringLiteral("2");
    // An empty or non-numeric count is shown as 0 but the conversion still goes ahead.
    QTest::newRow("empty page count shows 0")
        << QByteArray() << QByteArray("0") << int(QMessageBox::Ok) << QStringList() << true << QStringLiteral("0");
    QTest::newRow("page count that is no number shows 0")
        << QByteArray("deux") << QByteArray("0") << int(QMessageBox::Ok) << QStringList() << true << QStringLiteral("0");
}

void TestPrintJob::noticeChecks()
{
    QFETCH(QByteArray, pages);
    QFETCH(QByteArray, oversize);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, converts);
    QFETCH(QString, pagesShown);
    // The row's answer is what the oversize box returns: Abort closes, Ignore converts.
    m_answer = QMessageBox::StandardButton(answer);
    QPointer<SendFaxWindow> window = openJob(postScript(2));
    QVERIFY(window && window->findChild<QProgressDialog *>());
    // Delivers the notice as if it had arrived from the back end.
    window->printJobAnalysed(notice(pages, oversize));
    // Checked whether or not the window survives: the window may already be gone here.
    QVERIFY2(!window || !window->findChild<QProgressDialog *>(), "the busy dialog goes with the notice");
    if (!converts) {
        // The window deletes itself, which the QPointer sees as null.
        QTRY_VERIFY(!window);
        QCOMPARE(boxTexts(), boxes);
        QVERIFY2(!QFile::exists(jobFile()), "the job file goes with the window");
        QVERIFY(!QFile::exists(SendFaxWindow::jobPdfPath(jobId)));
        return;
    }
    QCOMPARE(labelText(window, "pagesLabel"), pagesShown);
    // Real Ghostscript can be slow, hence the 30 s limit.
    QTRY_VERIFY_WITH_TIMEOUT(window->isPdfReady(), 30000);
    QCOMPARE(boxTexts(), boxes);
    QCOMPARE(window->pdfPath(), SendFaxWindow::jobPdfPath(jobId));
    QVERIFY(window->pdfPath().startsWith(QDir::tempPath()));
    QVERIFY(QFileInfo(window->pdfPath()).size() > 0);
    QVERIFY2(!QFile::exists(jobFile()), "the job file goes once converted");
    // A converted print job is expected to keep no PDF flag set.
    QCOMPARE(window->keepPdf(), 0);
}

void TestPrintJob::noticeThatNeverArrives_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("the wait runs out: told, then closed")
        << false << QStringList(QStringLiteral("Erreur|Le travail d'impression n'est pas arrivé."));
    QTest::newRow("Cancel in the busy dialog: closed at once") << true << QStringList();
}

// The back end gave up on the notice (no session variables, a refused socket): the window
// must not wait for it for ever, nor keep the user from closing it.
void TestPrintJob::noticeThatNeverArrives()
{
    QFETCH(bool, cancel);
    QFETCH(QStringList, boxes);
    // 300 ms lets the wait run out quickly; an hour for the Cancel row makes the button the only
    // way out.
    SendFaxWindow::setNoticeWait(cancel ? 3600000 : 300);
    QPointer<SendFaxWindow> window = openJob(postScript(1));
    QVERIFY(window);
    QPointer<QProgressDialog> busy = window->findChild<QProgressDialog *>();
    QVERIFY(busy);
    if (cancel) {
        // A QProgressDialog shows only after its minimum duration, so the test waits until it is
        // visible before clicking.
        QTRY_VERIFY(busy->isVisible());
        auto *button = busy->findChild<QPushButton *>();
        QVERIFY2(button && button->isVisible(), "the busy dialog has a Cancel button");
        button->click();
    }
    // 15 s covers the short wait, the box and the close.
    QTRY_VERIFY_WITH_TIMEOUT(!window, 15000);
    QCOMPARE(boxTexts(), boxes);
    QVERIFY2(!QFile::exists(jobFile()), "the job file goes with the window");
}

void TestPrintJob::actionsWaitForTheConversion_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("preview opens the PDF once converted") << QStringLiteral("preview") << false;
    QTest::newRow("save asks for the copy once converted") << QStringLiteral("save") << false;
    QTest::newRow("send starts the upload once converted") << QStringLiteral("send") << false;
    QTest::newRow("cancelled preview opens nothing") << QStringLiteral("preview") << true;
    QTest::newRow("cancelled save asks nothing") << QStringLiteral("save") << true;
    QTest::newRow("cancelled send uploads nothing") << QStringLiteral("send") << true;
}

void TestPrintJob::actionsWaitForTheConversion()
{
    QFETCH(QString, action);
    QFETCH(bool, cancel);
    QStringList opened;
    // Records opened paths instead of launching a viewer.
    DocumentOpener::setOpener([&opened](const QString &path) { opened << path; });
    QStringList asked;
    const QString copy = m_dir.filePath(QStringLiteral("copy.pdf"));
    QFile::remove(copy);
    // Records each file-dialog caption and always answers with the copy path.
    Prompt::setFileHandler([&asked, copy](QWidget *, Prompt::FileDialog, const QString &caption, const QString &,
                                          const QString &) {
        asked << caption;
        return copy;
    });
    // Forty pages keep the conversion running while the action is triggered, which the next check
    // confirms.
    QPointer<SendFaxWindow> window = openJob(postScript(40));
    window->printJobAnalysed(notice("40", "0"));
    QVERIFY(!window->isPdfReady());
    if (action == QLatin1String("preview")) {
        window->previewDocument();
    } else if (action == QLatin1String("save")) {
        window->savePdf();
    } else {
        // A number is set so the send goes past the number check.
        window->setFaxNumber(QStringLiteral("0123456789"));
        window->sendFaxClicked();
    }
    QPointer<QProgressDialog> waiting = window->findChild<QProgressDialog *>();
    QVERIFY(waiting);
    QCOMPARE(waiting->labelText(), QStringLiteral("Génération du PDF en cours..."));
    // The bar's maximum is the notice's page count.
    QCOMPARE(waiting->maximum(), 40);
    // Nothing is opened or asked before the PDF is ready.
    QVERIFY(opened.isEmpty() && asked.isEmpty());
    if (cancel) {
        auto *button = waiting->findChild<QPushButton *>();
        QVERIFY(button);
        button->click();
    }
    if (cancel) {
        // The cancelled dialog stays away while the page markers come, and once the
        // conversion ends nothing blocks the window.
        bool cameBack = false;
        // Polled on each wait step, so a dialog that shows even once during the conversion sets
        // cameBack.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QProgressDialog *dialog : window->findChildren<QProgressDialog *>())
                    cameBack = cameBack || dialog->isVisible();
                return window->isPdfReady();
            },
            30000));
        QVERIFY2(!cameBack, "the cancelled dialog came back");
        QVERIFY(!QApplication::activeModalWidget());
    }
    // The row's action runs once, after the PDF is ready; the save copy is checked by size against
    // the PDF.
    QTRY_VERIFY_WITH_TIMEOUT(window->isPdfReady(), 30000);
    QVERIFY(m_boxes.isEmpty());
    const bool opens = !cancel && action == QLatin1String("preview");
    const bool saves = !cancel && action == QLatin1String("save");
    const bool sends = !cancel && action == QLatin1String("send");
    QCOMPARE(opened, opens ? QStringList(window->pdfPath()) : QStringList());
    QCOMPARE(asked.size(), saves ? 1 : 0);
    QCOMPARE(QFileInfo(copy).size(), saves ? QFileInfo(window->pdfPath()).size() : 0);
    if (cancel)
        return;
    // The upload takes the waiting dialog over, or is done with it already.
    const bool handedToUpload = !waiting
        || waiting->labelText() == QStringLiteral("Le document est en cours de transmission vers le serveur de FAX...");
    QCOMPARE(handedToUpload, sends);
}

void TestPrintJob::pageMarkersDriveTheBar()
{
    QPointer<SendFaxWindow> window = openJob(postScript(25));
    window->printJobAnalysed(notice("25", "0"));
    window->previewDocument();
    // The dialog here is the one previewDocument raises to wait for the PDF.
    auto *bar = window->findChild<QProgressDialog *>()->findChild<QProgressBar *>();
    QVERIFY(bar);
    QList<int> values;
    connect(bar, &QProgressBar::valueChanged, this, [&values](int value) { values << value; });
    QTRY_VERIFY_WITH_TIMEOUT(window->isPdfReady(), 30000);
    QVERIFY(!values.isEmpty());
    // The last value equals the page count and no value goes backwards.
    QCOMPARE(values.last(), 25);
    QVERIFY(std::is_sorted(values.begin(), values.end()));
}

void TestPrintJob::conversionFailure_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<bool>("closeWhileConverting");
    QTest::addColumn<bool>("withoutWrapper");
    // Rows: gs fails part way, an endless loop keeps gs running until the window closes, and a
    // client folder without the wrapper stops it from starting.
    QTest::newRow("PostScript error: gs exits 1 with a partial PDF")
        << QByteArray("%!PS\n/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page) show showpage\n"
                      "nosuchoperator\n")
        << false << false;
    QTest::newRow("window closed while gs runs") << QByteArray("%!PS\n{ } loop\n") << true << false;
    QTest::newRow("wrapper that cannot start") << postScript(1) << false << true;
}

void TestPrintJob::conversionFailure()
{
    QFETCH(QByteArray, job);
    QFETCH(bool, closeWhileConverting);
    QFETCH(bool, withoutWrapper);
    // Only the construction sees the empty folder; it is reset before the notice.
    if (withoutWrapper)
        SendFaxWindow::setClientFolder(m_dir.path());
    QStringList opened;
    DocumentOpener::setOpener([&opened](const QString &path) { opened << path; });
    QPointer<SendFaxWindow> window = openJob(job);
    SendFaxWindow::setClientFolder(QString());
    window->printJobAnalysed(notice("1", "0"));
    // The wrapper-less row may already have closed the window.
    if (window)
        window->previewDocument();
    if (closeWhileConverting) {
        // Waits until the child QProcess is running, so the close lands mid-conversion.
        QTRY_VERIFY(window && window->findChild<QProcess *>()
                    && window->findChild<QProcess *>()->state() == QProcess::Running);
        QVERIFY(!window->isPdfReady());
        window->close();
    }
    // Every row ends with the window gone and one fatal box.
    QTRY_VERIFY_WITH_TIMEOUT(!window, 30000);
    QCOMPARE(boxTexts(), QStringList(QStringLiteral("Erreur fatale|Impossible de générer le fichier à envoyer")));
    QVERIFY2(opened.isEmpty(), "a failed conversion is never previewed");
    QVERIFY(!QFile::exists(jobFile()));
    QVERIFY2(!QFile::exists(SendFaxWindow::jobPdfPath(jobId)), "the partial PDF goes with the window");
    // A failed conversion leaves no id for a later cleanup.
    QVERIFY(cleanupStore().childGroups().isEmpty());
}

void TestPrintJob::undeletablePdfIsRemovedByALaterClose()
{
    QPointer<SendFaxWindow> window = openJob(postScript(1));
    window->printJobAnalysed(notice("1", "0"));
    QTRY_VERIFY_WITH_TIMEOUT(window->isPdfReady(), 30000);
    // Stands in for a viewer that keeps the file from being deleted: a folder with content
    // under the PDF's name resists the removal the same way.
    const QString pdf = window->pdfPath();
    // A non-empty folder under the PDF's name makes its removal fail.
    QVERIFY(QFile::remove(pdf));
    QVERIFY(QDir().mkpath(pdf + QStringLiteral("/held")));
    window->close();
    QTRY_VERIFY(!window);
    // The close records the id under the cleanup group.
    QVERIFY(cleanupStore().contains(QStringLiteral("cleanup/") + jobId));

    // The viewer lets go; the next close of any send window, here one on a PDF file, deletes it.
    QVERIFY(QDir(pdf).removeRecursively());
    QFile released(pdf);
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();
    // An empty job id and title; its close alone must remove the recorded PDF and its entry.
    QPointer<SendFaxWindow> other = new SendFaxWindow(m_host, QString(), QString());
    other->close();
    QTRY_VERIFY(!other);
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(!cleanupStore().contains(QStringLiteral("cleanup/") + jobId));
}

QTEST_MAIN(TestPrintJob)

#include "tst_printjob.moc"
