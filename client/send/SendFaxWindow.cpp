/*
 * Shows one fax to send and runs its whole path: a PDF given directly is counted by PdfPageScan in
 * steps between event processing, while a print job waits for its notice (printJobAnalysed), then
 * has its PostScript converted to a PDF by a child process whose page markers drive a progress
 * bar. Preview, save and send ask for a PDF that may not exist yet: they set a pending flag, and
 * conversionEnded serves one of them once the PDF is ready. Sending streams the file into an
 * UploadForm, posts it and turns the server's answer into a message, or closes the window on
 * success. Most waits show the dialog held in the single progressDialog pointer, which every path
 * deletes or discards. Closing kills the conversion, aborts the upload and removes the job's
 * files, keeping the names of PDFs it cannot delete in a settings store so that a later close
 * retries them.
 */
#include "SendFaxWindow.h"

#include "DocumentOpener.h"
#include "Pace.h"
#include "FaxRecipient.h"
#include "FileRemoval.h"
#include "IconStringListModel.h"
#include "NumberView.h"
#include "PdfPageScan.h"
#include "PhoneBookCompleter.h"
#include "PhonebookColumn.h"
#include "Prompt.h"
#include "SendFileReply.h"
#include "RuntimePaths.h"
#include "SendWindowHost.h"
#include "UploadForm.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegExp>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QSysInfo>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

// Warnings by default, so the qCInfo line of findNbPagesPdf is only written when this category is
// enabled.
Q_LOGGING_CATEGORY(lcSend, "plimsa.send", QtWarningMsg)

namespace {

// Stands between typed text and a suggested entry that does not begin with it: typed "12" and
// entry "Alice" give "12 >> Alice"; withoutCompletionPrefix later cuts at it.
const char *const completionMark = " >> ";

// Longest stretch of wrapper output without a line break that is kept for the page markers.
const int maxGsLine = 4096;

// Temporary PDFs that could not be deleted when their window closed, one key per job id; the
// same store whatever the edition and wherever the client keeps its other settings.
QSettings cleanupStore()
{
    // Format and scope are given outright, with fixed names, so neither the application's
    // organization name nor any default format set elsewhere changes where the cleanup keys go.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brenk"), QStringLiteral("Plimsa"));
}

// Reads one field of the print job notice as a decimal integer. A missing field, an empty one or
// text that is no number all read 0, so a caller cannot tell "0" from "absent". Example: field "
// 3" followed by the closing zero byte gives 3; "-1" gives -1, which printJobAnalysed takes as a
// failed job.
int noticeNumber(const QList<QByteArray> &notice, int field)
{
    if (field >= notice.size())
        return 0;
    QByteArray text = notice.at(field);
    // The notice's closing zero byte ends its last field.
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    bool ok = false;
    // Blanks around the number are trimmed first, so " 12 " reads 12 rather than failing.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

void showConversionFailure(QWidget *parent)
{
    Prompt::critical(parent, SendFaxWindow::tr("Erreur fatale"),
                     SendFaxWindow::tr("Impossible de générer le fichier à envoyer"));
}

QString analysisLabel()
{
    return SendFaxWindow::tr("Analyse du PDF en cours.") + QStringLiteral("\n\n")
        + SendFaxWindow::tr("Cela peut prendre plusieurs minutes en fonction de la taille du document.");
}

QString generationLabel()
{
    return SendFaxWindow::tr("Veuillez patienter, le document est en cours de génération.")
        + QStringLiteral("\n\n")
        + SendFaxWindow::tr("Cela peut prendre plusieurs minutes en fonction de la taille du document.");
}

}

// Shared by every window; empty means the folder of the executable (see the job constructor).
QString SendFaxWindow::s_clientFolder;
// Milliseconds a job window waits for its notice before noticeNeverArrived gives up.
int SendFaxWindow::s_noticeWaitMs = SendFaxWindow::defaultNoticeWaitMs;

void SendFaxWindow::setClientFolder(const QString &folder)
{
    s_clientFolder = folder;
}

void SendFaxWindow::setNoticeWait(int milliseconds)
{
    // Zero or a negative value restores the default, so the give-up timer never fires at once.
    s_noticeWaitMs = milliseconds > 0 ? milliseconds : defaultNoticeWaitMs;
}

// The order of the setup calls matters: the contacts dock needs numFaxEdit and contactsButton from
// the form, the menus need the actions, connectRecipientSide needs the completer, dock and
// numberView, and retranslateUi needs every widget and menu. WA_DeleteOnClose makes a close delete
// the window, which is why code resuming after a prompt or processEvents checks a QPointer to
// itself.
SendFaxWindow::SendFaxWindow(SendWindowHost *host, QWidget *parent)
    : QMainWindow(parent)
    , m_host(host)
{
    setAttribute(Qt::WA_DeleteOnClose);
    createForm();
    createActions();
    createToolBar();
    createContactsDock();
    createMenus();
    setWindowIcon(QIcon(QStringLiteral(":/Plimsa.png")));
    readEnvironment();
    connectRecipientSide();
    retranslateUi();
}

SendFaxWindow::SendFaxWindow(SendWindowHost *host, const QString &pdfFile, const QModelIndex &contact,
                             QWidget *parent)
    : SendFaxWindow(host, parent)
{
    if (contact.isValid())
        numFaxEdit->setText(PhoneBookCompleter::formatCompletion(contact));
    // A PDF given directly needs no conversion: it is ready for preview and send at once.
    m_pdfPath = pdfFile;
    setDocumentName(pdfFile);
    m_pdfReady = true;
    previewAction->setEnabled(true);
    // No cancel button: the analysis runs to its end unless the window is closed during it.
    showBusyDialog(analysisLabel(), false);
    // Queued behind the busy dialog's own deferred show, so the window and dialog appear before
    // the blocking analysis begins.
    QTimer::singleShot(0, this, &SendFaxWindow::findNbPagesPdf);
    numFaxEdit->setFocus();
}

SendFaxWindow::SendFaxWindow(SendWindowHost *host, const QString &jobId, const QString &docName,
                             QWidget *parent)
    : SendFaxWindow(host, parent)
{
    // homePath and appDir are set only on this path; the job's PostScript path and the
    // conversion's working folder are built from them.
    homePath = QDir::homePath();
    appDir = s_clientFolder.isEmpty() ? QCoreApplication::applicationDirPath() : s_clientFolder;
    if (jobId.isEmpty()) {
        // No job: nothing is waited for, and the document has no name beyond "-".
        m_documentName = QStringLiteral("-");
    } else {
        m_jobId = jobId;
        setDocumentName(docName);
        // The back end may never get the notice through: the user can give up waiting, and
        // the window gives up by itself after a while.
        showBusyDialog(generationLabel(), true);
        connect(progressDialog, &QProgressDialog::canceled, this, &QWidget::close);
        // The timer is not stopped when the notice comes: noticeNeverArrived then returns at once
        // because m_noticeReceived is set.
        QTimer::singleShot(s_noticeWaitMs, this, &SendFaxWindow::noticeNeverArrived);
    }
    numFaxEdit->setFocus();
}

SendFaxWindow::~SendFaxWindow()
{
    qApp->removeEventFilter(this);
}

void SendFaxWindow::createForm()
{
    auto *form = new QWidget(this);
    auto *grid = new QGridLayout(form);

    documentCaption = new QLabel(form);
    documentLabel = new QLabel(form);
    documentLabel->setObjectName(QStringLiteral("documentLabel"));
    documentLabel->setWordWrap(true);
    pagesCaption = new QLabel(form);
    pagesLabel = new QLabel(QStringLiteral("-"), form);
    pagesLabel->setObjectName(QStringLiteral("pagesLabel"));

    qualityCaption = new QLabel(form);
    premiumRadio = new QRadioButton(form);
    premiumRadio->setObjectName(QStringLiteral("premiumRadio"));
    standardRadio = new QRadioButton(form);
    standardRadio->setObjectName(QStringLiteral("standardRadio"));
    // The default quality comes from the host; the group keeps the two buttons exclusive.
    auto *quality = new QButtonGroup(this);
    quality->addButton(premiumRadio);
    quality->addButton(standardRadio);
    (m_host->isHighQuality() ? premiumRadio : standardRadio)->setChecked(true);

    sendModeCaption = new QLabel(form);
    sendModeCaption->setObjectName(QStringLiteral("sendModeCaption"));
    immediateRadio = new QRadioButton(form);
    immediateRadio->setObjectName(QStringLiteral("immediateRadio"));
    deferredRadio = new QRadioButton(form);
    deferredRadio->setObjectName(QStringLiteral("deferredRadio"));
    auto *sendMode = new QButtonGroup(this);
    sendMode->addButton(immediateRadio);
    sendMode->addButton(deferredRadio);
    immediateRadio->setChecked(true);
    // The send time starts at now and cannot be set earlier than the moment the window was built;
    // it is editable only while the deferred mode is checked.
    const QDateTime now = QDateTime::currentDateTime();
    scheduleEdit = new QDateTimeEdit(now, form);
    scheduleEdit->setObjectName(QStringLiteral("scheduleEdit"));
    scheduleEdit->setMinimumDateTime(now);
    scheduleEdit->setCalendarPopup(true);
    scheduleEdit->setEnabled(false);
    connect(deferredRadio, &QRadioButton::toggled, scheduleEdit, &QWidget::setEnabled);

    numFaxCaption = new QLabel(form);
    numFaxEdit = new QLineEdit(form);
    numFaxEdit->setObjectName(QStringLiteral("numFaxEdit"));
    numFaxEdit->setMinimumWidth(250);
    // Key presses in the number field go through eventFilter, which handles the completion popup's
    // keys.
    numFaxEdit->installEventFilter(this);
    numFaxCaption->setBuddy(numFaxEdit);
    contactsButton = new QPushButton(QIcon(QStringLiteral(":/kaddressbook.png")), QString(), form);
    contactsButton->setObjectName(QStringLiteral("contactsButton"));
    contactsButton->setIconSize(QSize(16, 16));
    contactsButton->setCheckable(true);
    sendButton = new QPushButton(form);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    // Enabled by checkComplete once the field holds any text.
    sendButton->setEnabled(false);

    grid->addWidget(documentCaption, 0, 0, Qt::AlignTop);
    grid->addWidget(documentLabel, 0, 1, 1, 5);
    grid->addWidget(pagesCaption, 1, 0);
    grid->addWidget(pagesLabel, 1, 1, 1, 5);
    grid->addWidget(qualityCaption, 2, 0);
    grid->addWidget(premiumRadio, 2, 1);
    grid->addWidget(standardRadio, 2, 2);
    grid->addWidget(sendModeCaption, 3, 0);
    grid->addWidget(immediateRadio, 3, 1);
    auto *deferredRow = new QHBoxLayout;
    deferredRow->addWidget(deferredRadio);
    deferredRow->addWidget(scheduleEdit);
    deferredRow->addStretch();
    grid->addLayout(deferredRow, 3, 2, 1, 4);
    grid->addWidget(numFaxCaption, 5, 0);
    grid->addWidget(numFaxEdit, 5, 1, 1, 3);
    grid->addWidget(contactsButton, 5, 4);
    grid->addWidget(sendButton, 5, 5);

    setCentralWidget(form);
    // The main window takes its size from its contents and cannot be resized by hand; it grows and
    // shrinks as the contacts dock is shown or hidden.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void SendFaxWindow::createActions()
{
    previewAction = new QAction(QIcon(QStringLiteral(":/preview.png")), QString(), this);
    // Preview and save stay off until there is a PDF: the PDF-file constructor turns preview on,
    // printJobAnalysed turns both on.
    previewAction->setEnabled(false);
    connect(previewAction, &QAction::triggered, this, &SendFaxWindow::previewDocument);

    saveAction = new QAction(QIcon(QStringLiteral(":/savepdf.png")), QString(), this);
    saveAction->setShortcut(QKeySequence::Save);
    saveAction->setEnabled(false);
    connect(saveAction, &QAction::triggered, this, &SendFaxWindow::savePdf);

    closeAction = new QAction(this);
    closeAction->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_W));
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
}

void SendFaxWindow::createToolBar()
{
    toolBar = addToolBar(QString());
    toolBar->setMovable(false);
    toolBar->addAction(saveAction);
    toolBar->addAction(previewAction);
}

void SendFaxWindow::createContactsDock()
{
    // Without an address book the dock and the completion work over an empty one.
    contactsSource = m_host->phonebookModel();
    if (!contactsSource)
        contactsSource = new QStandardItemModel(0, PhonebookColumn::Count, this);

    contactsProxy = new QSortFilterProxyModel(this);
    contactsProxy->setSourceModel(contactsSource);
    contactsProxy->setDynamicSortFilter(false);
    completer = new PhoneBookCompleter(this);
    completer->setWidget(numFaxEdit);
    completer->setContactsModel(contactsProxy);

    contactsDock = new QDockWidget(this);
    contactsDock->setObjectName(QStringLiteral("contactsDock"));
    contactsDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    contactsDock->setFeatures(QDockWidget::DockWidgetClosable);

    contactsTableProxy = new QSortFilterProxyModel(this);
    contactsTableProxy->setSourceModel(contactsSource);
    contactsView = new QTableView(contactsDock);
    contactsView->setObjectName(QStringLiteral("contactsView"));
    contactsView->setModel(contactsTableProxy);
    contactsView->setCurrentIndex(QModelIndex());
    contactsView->setAlternatingRowColors(true);
    contactsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    contactsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    contactsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    contactsView->setShowGrid(false);
    contactsView->setSortingEnabled(true);
    contactsView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    contactsView->horizontalHeader()->setStretchLastSection(true);
    contactsView->horizontalHeader()->setHighlightSections(false);
    contactsView->verticalHeader()->setDefaultSectionSize(contactsView->fontMetrics().height());
    contactsView->verticalHeader()->hide();
    // The number columns, the id and the shortcut are hidden; a number is picked by
    // double-clicking a row (pickNumber).
    for (int column : {int(PhonebookColumn::Id), int(PhonebookColumn::HomePhone), int(PhonebookColumn::HomeFax),
                       int(PhonebookColumn::MobilePhone), int(PhonebookColumn::BusinessPhone),
                       int(PhonebookColumn::BusinessFax), int(PhonebookColumn::Shortcut)})
        contactsView->setColumnHidden(column, true);
    contactsView->installEventFilter(this);
    contactsDock->setWidget(contactsView);

    // The button mirrors the dock both ways once connectRecipientSide has linked them; closeEvent
    // stores the state back in the host.
    const bool visible = m_host->isContactDockVisible();
    contactsDock->setVisible(visible);
    contactsButton->setChecked(visible);
    addDockWidget(Qt::BottomDockWidgetArea, contactsDock);
    numberView = new NumberView(this);
}

void SendFaxWindow::createMenus()
{
    fileMenu = menuBar()->addMenu(QString());
    fileMenu->addAction(saveAction);
    fileMenu->addAction(previewAction);
    fileMenu->addSeparator();
    fileMenu->addAction(closeAction);

    // createPopupMenu holds toggles for the dock and the tool bar. Passing its window flags to
    // setParent keeps it a popup menu while the window becomes its owner; a plain setParent would
    // reset the flags and turn it into a child widget.
    QMenu *viewMenu = createPopupMenu();
    viewMenu->setParent(this, viewMenu->windowFlags());
    viewMenuAction = menuBar()->addMenu(viewMenu);

    toolsMenu = menuBar()->addMenu(QString());
    // The host's shared actions are added only when it has them.
    if (QAction *phoneBook = m_host->sharedPhoneBookAction())
        toolsMenu->addAction(phoneBook);
    toolsMenu->addSeparator();
    if (QAction *settings = m_host->sharedSettingsAction())
        toolsMenu->addAction(settings);

    helpMenu = m_host->newHelpMenu();
    helpMenu->setParent(this, helpMenu->windowFlags());
    menuBar()->addMenu(helpMenu);
}

void SendFaxWindow::readEnvironment()
{
    // The first COMPUTERNAME= and USERNAME= entries win; mid(13) and mid(9) skip exactly those
    // prefixes. Both names go to the server as form fields.
    const QStringList environment = QProcess::systemEnvironment();
    bool haveComputer = false;
    bool haveUser = false;
    for (const QString &entry : environment) {
        if (!haveComputer && entry.startsWith(QLatin1String("COMPUTERNAME="))) {
            m_computerName = entry.mid(13);
            haveComputer = true;
        } else if (!haveUser && entry.startsWith(QLatin1String("USERNAME="))) {
            m_userName = entry.mid(9);
            haveUser = true;
        }
        if (haveComputer && haveUser)
            break;
    }
    // Those two names are the other system's; here the host name and USER stand in.
    if (!haveComputer)
        m_computerName = QSysInfo::machineHostName();
    if (!haveUser)
        m_userName = qEnvironmentVariable("USER");
}

void SendFaxWindow::connectRecipientSide()
{
    // textEdited fires only for the user's typing, so the inline completion's own setText calls do
    // not feed back into it; textChanged covers every change, for the send button.
    connect(numFaxEdit, &QLineEdit::textEdited, this, &SendFaxWindow::on_numFaxEdit_textEdited);
    connect(completer, qOverload<const QString &>(&QCompleter::activated), numFaxEdit, &QLineEdit::setText);
    connect(completer, qOverload<const QString &>(&QCompleter::highlighted), this,
            &SendFaxWindow::on_completer_highlighted);
    connect(numFaxEdit, &QLineEdit::returnPressed, this, &SendFaxWindow::on_numFaxEdit_returnPressed);
    connect(numFaxEdit, &QLineEdit::textChanged, this, &SendFaxWindow::checkComplete);
    connect(sendButton, &QPushButton::clicked, this, &SendFaxWindow::sendFaxClicked);
    connect(contactsButton, &QPushButton::toggled, contactsDock, &QDockWidget::setVisible);
    connect(contactsDock, &QDockWidget::visibilityChanged, contactsButton, &QPushButton::setChecked);
    connect(numberView, &NumberView::activated, numFaxEdit, &QLineEdit::setText);
    // The completer's popup and the table's viewport are watched through the application.
    qApp->installEventFilter(this);
}

// Runs at construction and again on each language change (changeEvent).
void SendFaxWindow::retranslateUi()
{
    fileMenu->setTitle(tr("&Fichier"));
    viewMenuAction->setText(tr("Affic&hage"));
    toolsMenu->setTitle(tr("&Outils"));
    helpMenu->setTitle(tr("&?"));
    previewAction->setText(tr("&Aperçu du document"));
    saveAction->setText(tr("Enregi&strer le fichier PDF sous..."));
    closeAction->setText(tr("Fermer"));
    toolBar->setWindowTitle(tr("Barre d'ou&til"));
    documentCaption->setText(tr("Nom du document :"));
    pagesCaption->setText(tr("Pages :"));
    qualityCaption->setText(tr("Qualité :"));
    premiumRadio->setText(tr("&Premium"));
    standardRadio->setText(tr("&Standard"));
    sendModeCaption->setText(tr("Envoi :"));
    immediateRadio->setText(tr("Immédiat"));
    deferredRadio->setText(tr("Différé :"));
    numFaxCaption->setText(tr("&Numéro FAX destinataire :"));
    contactsButton->setText(tr("&Contacts"));
    sendButton->setText(tr("&Envoyer"));
    contactsDock->setWindowTitle(tr("Contacts"));
}

// Only an absolute path, with or without a drive letter, is cut down to its last component;
// anything else is returned whole. Example: "C:\docs\a.pdf" gives "a.pdf", "/tmp/b.pdf" gives
// "b.pdf", while "docs/a.pdf" does not start with a separator and stays as it is.
QString SendFaxWindow::documentNameFrom(const QString &text)
{
    static const QRegExp absolutePath(QStringLiteral("([A-Za-z]:)?[/\\\\].*"));
    if (!absolutePath.exactMatch(text))
        return text;
    // The later of the two separator kinds wins, so mixed paths such as "C:/x\y.pdf" still give
    // "y.pdf".
    const int separator = qMax(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    return text.mid(separator + 1);
}

void SendFaxWindow::setDocumentName(const QString &name)
{
    m_documentName = documentNameFrom(name);
    documentLabel->setText(m_documentName);
    setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral(" - ") + m_documentName);
}

void SendFaxWindow::setFaxNumber(const QString &number)
{
    numFaxEdit->setText(number);
}

// Every dialog made here is also stored in progressDialog, the one pointer that the rest of the
// window deletes, hides or discards. A zero minimum duration shows it without the usual delay.
QProgressDialog *SendFaxWindow::newProgressDialog(const QString &label, int maximum)
{
    auto *dialog = new QProgressDialog(this);
    dialog->setWindowModality(Qt::WindowModal);
    // It stays up until the work behind it ends, whatever its value says.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, maximum);
    dialog->setLabelText(label);
    progressDialog = dialog;
    return dialog;
}

// A range of 0..0 makes the bar an endless busy indicator. The flags leave a title but no close
// button, so only a cancel button, when there is one, can end the wait.
void SendFaxWindow::showBusyDialog(const QString &label, bool cancellable)
{
    QProgressDialog *dialog = newProgressDialog(QString(), 0);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (!cancellable)
        dialog->setCancelButton(nullptr);
    auto *text = new QLabel(label, dialog);
    text->setWordWrap(true);
    dialog->setLabel(text);
    // The show waits for the event loop and is tied to the dialog, so a dialog deleted before then
    // is never shown.
    QTimer::singleShot(0, dialog, &QWidget::show);
}

void SendFaxWindow::showWaitingDialog()
{
    // The maximum is the job's page count, which the conversion's page markers fill; with no count
    // the bar stays a busy indicator.
    QProgressDialog *dialog = newProgressDialog(tr("Génération du PDF en cours..."), m_pages);
    connect(dialog, &QProgressDialog::canceled, this, &SendFaxWindow::cancelUpload);
    dialog->show();
}

// Returns true only when the user chooses Ignore. Any other answer closes the window, and false
// also comes back when the window was closed or deleted while the prompt's own event loop ran, so
// the caller must stop at once without touching members.
bool SendFaxWindow::goOnDespiteOversize(const QString &text)
{
    const QPointer<SendFaxWindow> self(this);
    const auto answer = Prompt::critical(this, tr("Erreur"), text, QMessageBox::Abort | QMessageBox::Ignore);
    if (!self || isGone())
        return false;
    if (answer != QMessageBox::Ignore) {
        close();
        return false;
    }
    return true;
}

void SendFaxWindow::findNbPagesPdf()
{
    // m_keepPdf is an int because it goes to the server as a number, 0 or 1.
    m_keepPdf = 0;
    setCursor(Qt::WaitCursor);
    const QPointer<SendFaxWindow> self(this);
    PdfPageScan scan;
    QFile file(m_pdfPath);
    // Unbuffered: the scan reads in blocks of its own and seeks past large streams.
    if (!m_pdfPath.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        Pace turn;
        for (PdfPageScan::Verdict verdict; (verdict = scan.step(file)) != PdfPageScan::Verdict::End;) {
            if (verdict == PdfPageScan::Verdict::Oversize) {
                if (!goOnDespiteOversize(tr("Le PDF possède une ou plusieurs pages dans un format supérieur au "
                                            "format A4. Votre FAX ne sera pas envoyé correctement.")))
                    return;
                // After Ignore the scan tests no further page, so the user is asked at most once.
                scan.ignoreSizes();
            }
            // Repaints and the busy dialog; a close from in here deletes or condemns the window.
            if (!turn.due())
                continue;
            QCoreApplication::processEvents();
            if (!self || isGone())
                return;
        }
    }
    scan.finish();
    m_pages = scan.pages();
    m_keepPdf = scan.keepPdf() ? 1 : 0;
    // No page found shows "-" rather than 0.
    pagesLabel->setText(m_pages > 0 ? QString::number(m_pages) : QStringLiteral("-"));
    qCInfo(lcSend).noquote() << "analysed" << m_pdfPath << "pages" << m_pages;
    unsetCursor();
    delete progressDialog;
    progressDialog = nullptr;
}

// Example: a private folder "/tmp/p" and job "42" give "/tmp/p/Plimsa_S42.pdf". An empty result
// makes startGhostscript fail the conversion and stops the retry loop of cleanUpTemporaryPdfs.
QString SendFaxWindow::jobPdfPath(const QString &jobId)
{
    // No private folder: no place for the PDF, rather than a shared one.
    const QString folder = RuntimePaths::privateTempFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Plimsa_S") + jobId + QStringLiteral(".pdf");
}

QString SendFaxWindow::printJobFile(const QString &homePath, const QString &jobId)
{
    return homePath + QStringLiteral("/Fax") + jobId + QStringLiteral(".ps");
}

// Runs once the notice wait has passed; does nothing when the notice came or the window is already
// ending. Otherwise the busy dialog goes, the user is told, and the window closes.
void SendFaxWindow::noticeNeverArrived()
{
    if (m_noticeReceived || isGone())
        return;
    delete progressDialog;
    progressDialog = nullptr;
    const QPointer<SendFaxWindow> self(this);
    Prompt::critical(this, tr("Erreur"), tr("Le travail d'impression n'est pas arrivé."));
    if (self && !isGone())
        close();
}

// Field 1 of the notice is the page count, field 2 is non-zero when the job was printed larger
// than A4. The flag is set before any prompt, so the give-up timer and a repeated notice are
// ignored even while the prompt is open. A negative count ends the window; the conversion starts
// only once the oversize question, if any, was answered with Ignore.
void SendFaxWindow::printJobAnalysed(const QList<QByteArray> &notice)
{
    // One job, one conversion: a repeated notice would start a second one over the first.
    if (m_noticeReceived || m_jobId.isEmpty() || isGone())
        return;
    m_noticeReceived = true;
    delete progressDialog;
    progressDialog = nullptr;
    m_pages = noticeNumber(notice, 1);
    const QPointer<SendFaxWindow> self(this);
    if (m_pages < 0) {
        Prompt::critical(this, tr("Erreur fatale"), tr("Le fichier d'impression n'a pu être généré."));
        if (self && !isGone())
            close();
        return;
    }
    if (noticeNumber(notice, 2) != 0
        && !goOnDespiteOversize(
            tr("L'impression a été réalisée dans un format supérieur au format A4. Votre FAX ne sera pas "
               "envoyé correctement. Veuillez vérifier les paramètres de mise en page et d'impression dans "
               "le logiciel depuis lequel vous avez lancé l'impression.")))
        return;
    pagesLabel->setText(QString::number(m_pages));
    startGhostscript(printJobFile());
    previewAction->setEnabled(true);
    saveAction->setEnabled(true);
    // A zero duration keeps the alert on until the window is activated.
    QApplication::alert(this, 0);
}

// The conversion writes the job's PDF into the private temporary folder; finished or FailedToStart
// both lead to conversionEnded.
void SendFaxWindow::startGhostscript(const QString &jobFile)
{
    m_pdfPath = jobPdfPath(m_jobId);
    m_pdfReady = false;
    if (m_pdfPath.isEmpty()) {
        conversionEnded(false);
        return;
    }
    gsProcess = new QProcess(this);
    gsProcess->setWorkingDirectory(appDir);
    connect(gsProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &SendFaxWindow::gsProcessFinished);
    connect(gsProcess, &QProcess::readyReadStandardOutput, this, &SendFaxWindow::gsProcessReadyReadStandardOutput);
    // Only a failed start needs this handler: a process that never started emits no finished(),
    // whereas a crash or other error still ends in gsProcessFinished.
    connect(gsProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(lcSend) << "cannot start the conversion:" << gsProcess->errorString();
        conversionEnded(false);
    });
    // The arguments are a response file read from the working folder (appDir), the output path and
    // the PostScript job.
    gsProcess->start(appDir + QStringLiteral("/plimsa-gs"),
                     {QStringLiteral("@plimsa.rsp"), QStringLiteral("-sOutputFile=") + m_pdfPath, jobFile},
                     QIODevice::ReadWrite);
}

// Output is buffered and only complete lines are searched for page markers; the part after the
// last line feed waits for more. Example: "%%[Page: 3]%%\n%%[Page: 4]%%\npar" sets the bar to 4
// and keeps "par". A partial line longer than maxGsLine is dropped so the buffer cannot grow
// without bound.
void SendFaxWindow::gsProcessReadyReadStandardOutput()
{
    static const QRegularExpression marker(QStringLiteral("%%\\[Page: (\\d+)\\]%%"));
    m_gsOutput += gsProcess->readAllStandardOutput();
    const int end = m_gsOutput.lastIndexOf('\n');
    if (end < 0) {
        if (m_gsOutput.size() > maxGsLine)
            m_gsOutput.clear();
        return;
    }
    const QString lines = QString::fromLatin1(m_gsOutput.left(end));
    m_gsOutput.remove(0, end + 1);
    int page = -1;
    for (auto it = marker.globalMatch(lines); it.hasNext();)
        page = it.next().captured(1).toInt();
    // A notice without a page count leaves an endless busy bar, which has no value to set.
    if (page >= 0 && progressDialog && progressDialog->maximum() > 0)
        progressDialog->setValue(qMin(page, progressDialog->maximum()));
}

void SendFaxWindow::gsProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // A partial PDF after a PostScript error is no document to send.
    if (exitStatus != QProcess::NormalExit || exitCode != 0)
        qCWarning(lcSend) << "conversion of job" << m_jobId << "failed, exit code" << exitCode << exitStatus;
    conversionEnded(exitStatus == QProcess::NormalExit && exitCode == 0);
}

// The job's PostScript is removed whether the conversion worked or not. On success, only one
// pending action is served, in the order send, preview, save; a failure clears the dialog, tells
// the user and closes the window.
void SendFaxWindow::conversionEnded(bool succeeded)
{
    FileRemoval::removeInBackground(printJobFile());
    if (!succeeded) {
        delete progressDialog;
        progressDialog = nullptr;
        const QPointer<SendFaxWindow> self(this);
        showConversionFailure(this);
        if (self && !isGone())
            close();
        return;
    }
    m_pdfReady = true;
    if (sendPending) {
        sendPending = false;
        if (progressDialog) {
            progressDialog->setLabelText(tr("Le document est en cours de transmission vers le serveur de FAX..."));
            progressDialog->setMaximum(0);
        }
        uploadDocument();
    } else if (previewPending) {
        previewPending = false;
        previewDocument();
    } else if (savePending) {
        savePending = false;
        if (progressDialog && progressDialog->isVisible())
            progressDialog->hide();
        savePdf();
    }
}

void SendFaxWindow::cleanUpTemporaryPdfs()
{
    // The conversion is killed and awaited, up to 30 seconds, before its output file is removed
    // below.
    if (gsProcess && gsProcess->state() != QProcess::NotRunning) {
        gsProcess->kill();
        gsProcess->waitForFinished(30000);
    }
    // However the window ends (Abort on an oversized job, no notice, a close before the
    // conversion), the job's PostScript has no use left.
    if (!m_jobId.isEmpty())
        FileRemoval::removeInBackground(printJobFile());
    // A PDF that cannot be deleted leaves an empty-valued key "cleanup/<job id>". Every key of the
    // group, this window's included, is then tried again; a key is dropped once its file is gone
    // or removed. With no private folder no path can be built for any key, so the loop stops.
    QSettings store = cleanupStore();
    if (!m_jobId.isEmpty()) {
        const QString pdf = jobPdfPath(m_jobId);
        if (!pdf.isEmpty() && QFileInfo::exists(pdf) && !QFile::remove(pdf))
            store.setValue(QStringLiteral("cleanup/") + m_jobId, QString());
    }
    store.beginGroup(QStringLiteral("cleanup"));
    for (const QString &key : store.childKeys()) {
        const QString pdf = jobPdfPath(key);
        if (pdf.isEmpty())
            break;
        // A key whose file is gone has nothing left to retry.
        if (!QFileInfo::exists(pdf) || QFile::remove(pdf))
            store.remove(key);
    }
    store.endGroup();
}

// Before the PDF exists this only asks for it: conversionEnded calls back once the PDF is ready,
// unless cancelUpload clears the request first.
void SendFaxWindow::previewDocument()
{
    if (!m_pdfReady) {
        previewPending = true;
        showWaitingDialog();
        return;
    }
    if (progressDialog && progressDialog->isVisible())
        progressDialog->hide();
    DocumentOpener::open(m_pdfPath);
}

// Like preview, waits for the PDF through a pending flag. The folder part of the chosen path, up
// to its last "/", becomes the next default: "/home/a/out.pdf" keeps "/home/a".
void SendFaxWindow::savePdf()
{
    if (!m_pdfReady) {
        savePending = true;
        showWaitingDialog();
        return;
    }
    const QString path = Prompt::saveFileName(this, tr("Enregistrer le fichier PDF sous"),
                                              m_host->saveDir() + QLatin1Char('/') + m_documentName
                                                  + QStringLiteral(".pdf"),
                                              tr("Fichiers Adobe PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    m_host->setSaveDir(path.left(path.lastIndexOf(QLatin1Char('/'))));
    const QFileInfo target(path);
    // Copying the document onto itself would only risk it.
    if (target.exists() && target.canonicalFilePath() == QFileInfo(m_pdfPath).canonicalFilePath())
        return;
    // The copy replaces an existing file only once it is complete, so a failure loses nothing.
    QFile source(m_pdfPath);
    QSaveFile copy(path);
    bool copied = source.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly);
    while (copied && !source.atEnd()) {
        const QByteArray block = source.read(1 << 16);
        // An empty read before the end counts as failure; without that the loop would spin forever
        // on a read error.
        copied = !block.isEmpty() && copy.write(block) == block.size();
    }
    if (!copied || !copy.commit())
        Prompt::warning(this, tr("Erreur"), tr("L'enregistrement du fichier PDF a échoué"));
}

// Ends any wait behind the progress dialog: the upload is aborted and no pending preview, save or
// send is served when the conversion ends.
void SendFaxWindow::cancelUpload()
{
    canceled = true;
    // abort() emits finished at once, and sendFileRequestFinished, seeing canceled, only frees the
    // reply.
    if (uploadReply)
        uploadReply->abort();
    previewPending = false;
    savePending = false;
    sendPending = false;
    // The conversion goes on unfollowed: a page marker must not bring the dialog back, nor
    // leave it up, modal, once the conversion ends.
    discardProgressDialog();
}

void SendFaxWindow::checkComplete()
{
    sendButton->setEnabled(!numFaxEdit->text().isEmpty());
}

void SendFaxWindow::on_numFaxEdit_returnPressed()
{
    // While the popup is visible, Return is taken by eventFilter to accept the completion instead
    // of sending.
    if (!completer->popup()->isVisible())
        sendButton->click();
}

// Inline completion: the first completion entry is written into the field with the added part
// selected, so the next keystroke replaces it. Example: typed "Al" and entry "Alice" give "Alice"
// with "ice" selected; typing "i" then leaves "Ali". Text that is a prefix of the last typed text,
// as "12" after "123", means characters were removed, and nothing is added.
void SendFaxWindow::on_numFaxEdit_textEdited(const QString &text)
{
    const bool deleting = typedText.startsWith(text, Qt::CaseInsensitive);
    typedText = text;
    if (text.isEmpty()) {
        completer->popup()->hide();
        return;
    }
    completer->setCompletionPrefix(text);
    // No inline completion while characters are removed.
    if (deleting)
        return;
    const QString entry = completer->completionModel()->index(0, 0).data().toString();
    if (entry.isEmpty())
        return;
    if (entry.startsWith(text, Qt::CaseInsensitive)) {
        numFaxEdit->setText(entry);
        numFaxEdit->setSelection(text.size(), entry.size() - text.size());
    } else {
        // The entry matched without beginning with the typed text, so the typed text is kept and
        // the mark and entry after it are selected: "12" and "Alice" select 9 characters from
        // index 2.
        const QLatin1String mark(completionMark);
        numFaxEdit->setText(text + mark + entry);
        numFaxEdit->setSelection(text.size(), entry.size() + mark.size());
    }
}

void SendFaxWindow::on_completer_highlighted(const QString &text)
{
    // An empty text means no entry is highlighted any more, and the typed text comes back.
    numFaxEdit->setText(text.isEmpty() ? typedText : text);
}

void SendFaxWindow::acceptCompletion()
{
    numFaxEdit->setText(withoutCompletionPrefix(numFaxEdit->text()));
    completer->popup()->hide();
}

// Double-click on a contact: no number does nothing, one number goes straight into the field,
// several are offered in numberView.
void SendFaxWindow::pickNumber(const QPoint &globalPos)
{
    const QModelIndex contact = contactsView->indexAt(contactsView->viewport()->mapFromGlobal(globalPos));
    if (!contact.isValid())
        return;
    auto *numbers = new IconStringListModel(PhoneBookCompleter::numberModel(contact, QString()), numberView);
    if (numbers->rowCount() <= 1) {
        if (numbers->rowCount() == 1)
            numFaxEdit->setText(numbers->index(0).data().toString());
        delete numbers;
        return;
    }
    QAbstractItemModel *previous = numberView->model();
    numberView->setModel(numbers);
    // The previous model is deleted only when numberView owns it, as models made here do; a model
    // owned elsewhere is left alone.
    if (previous && previous->parent() == numberView)
        delete previous;
    numberView->show(globalPos);
}

// Returns what follows the mark, or the text unchanged when it holds none. Example: text 12 >> "A
// >> B" <x> has its first quote at 6, so only "12 >> " is searched and the result is "A >> B" <x>.
QString SendFaxWindow::withoutCompletionPrefix(const QString &text)
{
    const QLatin1String mark(completionMark);
    // The last mark with no double quote before it: a quoted name may hold the mark itself.
    const int quote = text.indexOf(QLatin1Char('"'));
    const int last = quote < 0 ? text.lastIndexOf(mark) : text.left(quote).lastIndexOf(mark);
    return last < 0 ? text : text.mid(last + mark.size());
}

// The number and attention line come from the field's text. Missing sender number or password
// opens the host's settings instead, and nothing is sent. With the PDF ready the upload starts at
// once; otherwise it waits as a pending send, its bar following the conversion's pages.
void SendFaxWindow::sendFaxClicked()
{
    const FaxRecipient recipient = FaxRecipient::fromText(numFaxEdit->text());
    m_number = recipient.number;
    m_attn = recipient.attn;
    if (m_number.size() < FaxRecipient::minimumDigits) {
        Prompt::warning(this, tr("Erreur"), tr("Le numéro de FAX destinataire doit contenir au moins 8 chiffres"));
        numFaxEdit->setFocus();
        return;
    }
    if (m_pdfPath.isEmpty()) {
        Prompt::warning(this, tr("Erreur"), tr("Aucun document à faxer. Veuillez ouvrir un fichier PDF"));
        return;
    }
    if (m_host->senderFax().isEmpty() || m_host->password().isEmpty()) {
        m_host->openSettings(this);
        return;
    }
    QProgressDialog *dialog = newProgressDialog(QString(), 0);
    connect(dialog, &QProgressDialog::canceled, this, &SendFaxWindow::cancelUpload);
    if (m_pdfReady) {
        dialog->setLabelText(tr("Préparation de l'envoi du document..."));
        dialog->show();
        uploadDocument();
    } else {
        sendPending = true;
        dialog->setLabelText(tr("Génération du PDF en cours..."));
        dialog->setMaximum(m_pages);
        dialog->show();
    }
}

// Nothing goes out; the window stays as it is, for another try once the file is back.
void SendFaxWindow::reportUnreadableDocument()
{
    discardProgressDialog();
    // Plain text, so a path holding markup characters is shown exactly.
    Prompt::show(this, {QMessageBox::Warning, tr("Erreur"),
                        tr("Le document %1 ne peut pas être lu : il a peut-être été déplacé ou supprimé, ou son "
                           "support retiré.")
                            .arg(QDir::toNativeSeparators(m_pdfPath)),
                        QMessageBox::Ok, QMessageBox::NoButton, QString(), false, Qt::PlainText});
}

void SendFaxWindow::uploadDocument()
{
    // Cleared so that an earlier cancel does not stop this upload.
    canceled = false;
    QFile pdf(m_pdfPath);
    if (!pdf.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        reportUnreadableDocument();
        return;
    }
    const QUrl url = UploadForm::endpoint();
    if (!networkAccess)
        networkAccess = new QNetworkAccessManager(this);
    // The connection and its TLS handshake are made in the network thread while the body is
    // built here; the request then goes out on it at once.
    networkAccess->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    const QPointer<SendFaxWindow> self(this);
    UploadForm form(m_documentName, pdf.size());
    Pace turn;
    // The PDF is copied into the form in parts, with events processed at the pace's turns; a
    // cancel or a close between parts stops the upload before anything is posted.
    while (form.appendPdf(pdf)) {
        // Repaints and the cancel button; a close from in here deletes or condemns the window.
        if (!turn.due())
            continue;
        QCoreApplication::processEvents();
        // cancelUpload has taken the dialog away already.
        if (!self || isGone() || canceled)
            return;
    }
    if (!pdf.atEnd()) {
        // A PDF that cannot be read to its end is not sent in part.
        reportUnreadableDocument();
        return;
    }
    form.addField("number", m_number);
    form.addField("attn", m_attn);
    form.addField("account", m_host->defaultId());
    form.addField("password", m_host->decodedPassword());
    form.addField("computerName", m_computerName);
    form.addField("userName", m_userName);
    form.addField("pages", QString::number(m_pages));
    form.addField("keepPdf", QString::number(m_keepPdf));
    form.addField("cidnum", m_host->aliasId());
    form.addField("quality", premiumRadio->isChecked() ? QStringLiteral("best") : QStringLiteral("normal"));
    if (deferredRadio->isChecked())
        form.addField("dateSchedule", UploadForm::scheduleValue(scheduleEdit->dateTime()));
    const QByteArray body = form.finish();

    QNetworkRequest request(url);
    // The Host header is set from the URL's authority, its port included when the URL gives one.
    request.setRawHeader("Host", url.authority().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType());
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setTransferTimeout(uploadTimeoutMs);
    // The body holds the password: it never follows a redirect to another place.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // showAnswer sets this again only for a successful answer.
    closeAfterAnswer = false;
    if (progressDialog)
        progressDialog->setLabelText(tr("Le document est en cours de transmission vers le serveur de FAX..."));
    uploadReply = networkAccess->post(request, body);
    connect(uploadReply, &QNetworkReply::uploadProgress, this, &SendFaxWindow::updateUploadProgress);
    connect(uploadReply, &QNetworkReply::finished, this, &SendFaxWindow::sendFileRequestFinished);
}

// Progress of the posted body. Once everything is sent, the bar becomes a busy indicator and the
// cancel button goes. A total of 0 or less, size unknown, changes nothing.
void SendFaxWindow::updateUploadProgress(qint64 sent, qint64 total)
{
    if (canceled || !progressDialog)
        return;
    if (sent == total && total > 0) {
        progressDialog->setLabelText(tr("Le document a été transmis. Attente de la réponse du serveur..."));
        progressDialog->setMaximum(0);
        // The answer cannot be given up: Escape must not cancel either.
        disconnect(progressDialog, &QProgressDialog::canceled, this, nullptr);
        progressDialog->setCancelButton(nullptr);
    } else if (total > 0) {
        progressDialog->setMaximum(int(total));
        // Straight to the bar: QProgressDialog::setValue of a modal dialog processes events
        // from inside this signal, and that stalls the body going out.
        if (auto *bar = progressDialog->findChild<QProgressBar *>())
            bar->setValue(int(sent));
    }
}

// uploadReply is cleared first so that a later cancel or close cannot abort a finished reply. A
// successful answer closes the window without a message; any other shows the message showAnswer
// prepared.
void SendFaxWindow::sendFileRequestFinished()
{
    QNetworkReply *reply = uploadReply;
    if (!reply)
        return;
    uploadReply = nullptr;
    if (canceled) {
        // Aborted: abort() emits finished() from inside, so the reply is freed only later.
        reply->close();
        reply->deleteLater();
        discardProgressDialog();
        return;
    }
    delete progressDialog;
    progressDialog = nullptr;
    showAnswer(reply);
    reply->close();
    reply->deleteLater();
    QApplication::alert(this, 0);
    if (closeAfterAnswer)
        close();
    else
        Prompt::show(this, {QMessageBox::Warning, messageTitle, messageText, QMessageBox::Ok, QMessageBox::NoButton,
                            QString(), false, messageFormat});
}

// Fills messageTitle, messageText and messageFormat, or sets closeAfterAnswer on success. The
// checks run in order: network error, a status outside 200 to 299 (a 302 reads "réponse HTTP
// inattendue 302" followed by the reason phrase), an unreadable answer, then the answer's return
// code.
void SendFaxWindow::showAnswer(QNetworkReply *reply)
{
    const QString failure = tr("L'envoi du document vers le serveur de FAX a échoué");
    // The server's words are shown as they are, never as markup.
    messageFormat = Qt::PlainText;
    if (reply->error() != QNetworkReply::NoError) {
        messageTitle = tr("Erreur HTTP");
        messageText = tr("%1 : %2").arg(failure, reply->errorString());
        return;
    }
    // Only a success carries the provider's answer: a redirection or an interim answer
    // with an accepting body is no acceptance.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        messageTitle = tr("Erreur HTTP");
        messageText = tr("%1 : %2").arg(failure, tr("réponse HTTP inattendue %1 %2")
                                                     .arg(status)
                                                     .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                                              .toString()));
        return;
    }
    SendFileReply answer;
    if (!answer.read(reply)) {
        messageTitle = tr("Erreur");
        messageText = tr("Impossible d'interpréter la réponse du serveur : %1").arg(answer.errorString());
        return;
    }
    // 100 is the only accepting code; sended() tells listeners the fax went out.
    if (answer.returnCode() == 100) {
        emit sended();
        closeAfterAnswer = true;
        return;
    }
    messageTitle = tr("Erreur");
    switch (answer.returnCode()) {
    case 310:
        messageText = tr("%1 : Le numéro de FAX émetteur et le mot de passe ne correspondent pas.").arg(failure);
        break;
    case 401:
        messageText = tr("%1 : Le compte utilisateur est inexistant.").arg(failure);
        break;
    case 403:
        messageText = tr("Vous n'êtes pas autorisé à présenter ce numéro");
        break;
    case 451:
        messageText = tr("%1 : Votre limite d'envoi de télécopie pour la ligne %2 a été atteinte, pour un "
                         "complément d'information sur cette situation contactez notre support.")
                          .arg(failure, m_host->defaultId());
        break;
    case 505:
        messageText = tr("%1 : Réponse serveur inattendue (%2).").arg(failure, answer.value());
        break;
    default:
        // The line breaks are markup; the provider's text stays plain within it.
        messageFormat = Qt::RichText;
        // Both texts inserted here are escaped, so only the line breaks are markup.
        messageText = tr("%1 : Erreur inconnue (%2).<br><br>%3")
                          .arg(failure.toHtmlEscaped(), QString::number(answer.returnCode()),
                               answer.msg().toHtmlEscaped());
        break;
    }
}

// The pointer is cleared at once, so no later code reaches a dialog that is about to go.
void SendFaxWindow::discardProgressDialog()
{
    // Often called from the dialog's own signal: it goes once that has returned.
    if (progressDialog)
        progressDialog->deleteLater();
    progressDialog = nullptr;
}

// Installed on the whole application as well as on numFaxEdit and the table, so each case checks
// which object the event is for. completer is null while the form is still being built, when the
// number field already has this filter.
bool SendFaxWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!completer)
        return QMainWindow::eventFilter(watched, event);
    QAbstractItemView *popup = completer->popup();
    switch (event->type()) {
    case QEvent::KeyPress:
        if ((watched == numFaxEdit || watched == popup) && popup->isVisible()) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Escape:
                // Escape drops the suggestion and restores what the user typed.
                numFaxEdit->setText(typedText);
                popup->hide();
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_Left:
            case Qt::Key_Right:
                // These keys take the suggestion as it stands, without the typed text before the
                // mark.
                acceptCompletion();
                return true;
            default:
                break;
            }
        }
        break;
    case QEvent::MouseButtonPress:
        // While the popup is open, a press anywhere outside its entries lands on the popup.
        if (watched == popup) {
            acceptCompletion();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == contactsView->viewport())
            pickNumber(static_cast<QMouseEvent *>(event)->globalPos());
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// abort() emits finished at once, so sendFileRequestFinished runs inside this call and frees the
// reply later. The accepted event lets WA_DeleteOnClose delete the window afterwards.
void SendFaxWindow::closeEvent(QCloseEvent *event)
{
    m_host->setContactDockVisible(!contactsDock->isHidden());
    m_closing = true;
    // An upload still running is abandoned; its reply is freed once it has ended.
    if (uploadReply) {
        canceled = true;
        uploadReply->abort();
    }
    cleanUpTemporaryPdfs();
    event->accept();
}

// On a locale change the send time switches to the new locale's short date and time format.
void SendFaxWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    // The send time's format was the old locale's; its month names follow by themselves.
    if (event->type() == QEvent::LocaleChange)
        scheduleEdit->setDisplayFormat(scheduleEdit->locale().dateTimeFormat(QLocale::ShortFormat));
    QMainWindow::changeEvent(event);
}
