/*
 * Runs the fax client's main window: four folder tabs over one MailboxModel, with the actions,
 * menus, tool bar, tray icon and status bar around them. Mail traffic goes through three
 * ImapThread workers, each fed from its own request queue in m_queues by doImapRequest. Queue 0
 * carries the poll and the refresh logouts, queue 1 the re-reads of the queued folder, and queue 2
 * user actions while worker 0 is busy. A poll runs while m_pollTimer is stopped and ends in
 * doImapRequest, which restarts the timer. A local socket server takes job notices from the print
 * side and hands them to the send window opened for the same job id. Queued faxes are then checked
 * through FaxStatusClient.
 */
#include "MainWindow.h"

#include "ClientSettings.h"
#include "DocumentOpener.h"
#include "FaxStatusClient.h"
#include "FolderTab.h"
#include "HeaderRange.h"
#include "ImapFlag.h"
#include "JobNotice.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxItem.h"
#include "MailboxModel.h"
#include "MainWindowSendHost.h"
#include "MyApplication.h"
#include "MyProxyModel.h"
#include "PeerCredentials.h"
#include "PhoneBookCompleter.h"
#include "PhoneBookWindow.h"
#include "PreferencesDialog.h"
#include "Prompt.h"
#include "RuntimePaths.h"
#include "SendFaxWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>

#include <memory>
#include <utility>

// Declared with QtWarningMsg as its lowest level, so the qCInfo lines of this category stay silent
// unless logging rules enable them; the qCWarning lines always pass.
Q_LOGGING_CATEGORY(lcHandover, "plimsa.handover", QtWarningMsg)

QString MainWindow::s_senderFax;
// Kept in its stored form, as read from and written to the settings; doImapRequest and
// getFaxStatus decode it with ClientSettings::decodePassword only at the moment a request leaves.
QString MainWindow::s_password;
// Falls back to s_senderFax in readSettings when the store has no value of its own.
QString MainWindow::s_defaultId;
// Falls back to s_senderFax in readSettings when the store has no value of its own.
QString MainWindow::s_aliasId;
QString MainWindow::s_loadDir;
QString MainWindow::s_saveDir;
bool MainWindow::s_isHighQuality = true;
// A replaceable function rather than a direct call: closeEvent asks it whether a tray exists
// before hiding the window.
std::function<bool()> MainWindow::s_trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
// Kept apart from the application proxy: when the proxy is disabled the proxy's type is NoProxy,
// but this value still holds the chosen type, so writeSettings can store it and a later enable
// finds it again.
int MainWindow::s_proxyType = QNetworkProxy::Socks5Proxy;
// Turned into a QDeadlineTimer for each notice in jobNoticeReceived; findSendWindow drops a notice
// that outlives it.
int MainWindow::s_pendingNoticeLifetimeMs = MainWindow::defaultPendingNoticeLifetimeMs;

namespace {

// MailboxId of each tab, in tab order: received, sent, failed, in queue.
const uint tabMailboxes[] = {MailboxId::Inbox, MailboxId::Sent, MailboxId::Failed, MailboxId::InQueue};

// The four fax folders in poll order, with their MailboxId.
const struct {
    // IMAP folder name, also sent as the mailbox parameter of requests.
    const char *name;
    // The MailboxId that callbacks carry back so an answer finds its model folder and tab.
    uint idMbox;
} folders[] = {{"INBOX", MailboxId::Inbox},
             {"INBOX.InQueue", MailboxId::InQueue},
             {"INBOX.Sent", MailboxId::Sent},
             {"INBOX.Failed", MailboxId::Failed}};

// Keys shared by request parameters and callbacks; an answer is matched to its folder only through
// these callback values.
const QString mailboxKey = QStringLiteral("mailbox");
const QString idMboxKey = QStringLiteral("idMbox");
// Set on requests that went to queue 1; queueHeaderRange reads it so the header fetch that follows
// a flag merge stays on the same queue.
const QString thread1Key = QStringLiteral("thread1");
// Row position for insertMails; on_thread_requestDone passes -1 when a callback lacks it.
const QString insertPosKey = QStringLiteral("insertPos");
const QString indexKey = QStringLiteral("index");
const QString docNameKey = QStringLiteral("docName");
const QString numFaxKey = QStringLiteral("numFax");
// Mailbox name used by refreshInQueue both to build its request and to find duplicates of it in
// queue 0.
const QString inQueue = QStringLiteral("INBOX.InQueue");

// Parameters that hold the mailbox name and nothing else, as used by Logout and Expunge.
QHash<QString, QVariant> folderParams(const char *name)
{
    return {{mailboxKey, QString::fromLatin1(name)}};
}

// Reverse lookup in the folders table; an idMbox not listed yields an empty string.
QString folderName(uint idMbox)
{
    for (const auto &folder : folders)
        if (folder.idMbox == idMbox)
            return QString::fromLatin1(folder.name);
    return QString();
}

}

// Builds the widgets first, then the connections, then starts listening and polling; the order
// matters because later steps use what earlier ones created.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    // Dropped PDF files open send windows, see dragEnterEvent and dropEvent.
    setAcceptDrops(true);

    model = new MailboxModel(this);
    statusClient = new FaxStatusClient(this);
    tabWidget = new QTabWidget(this);
    // One FolderTab per entry of tabMailboxes, so tab i shows mailbox tabMailboxes[i]; the titles
    // stay empty until retranslateUi.
    for (uint idMbox : tabMailboxes)
        tabWidget->addTab(new FolderTab(model, model->mailboxIndex(idMbox), this, tabWidget), QString());
    setCentralWidget(tabWidget);

    // Actions must exist before the menus and the tool bar that add them, and the labels before
    // retranslateUi fills the counters.
    createActions();
    createMenus();
    createToolBar();
    createTrayIcon();
    createStatusBar();
    // Reads the account and installs the application proxy before the first poll, which starts
    // only at the end of the constructor.
    readSettings();

    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::trayMessageClicked);

    setWindowTitle(MyApplication::applicationDisplayName());
    // The tray being visible is what makes closeEvent hide the window instead of closing it.
    trayIcon->setVisible(true);

    connect(statusClient, &FaxStatusClient::jobsReceived, this, &MainWindow::on_statusClient_jobsReceived);
    connect(model, &MailboxModel::countChanged, this, &MainWindow::on_model_countChanged);
    connect(model, &MailboxModel::unseenChanged, this, &MainWindow::on_model_unseenChanged);
    connect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::on_tabWidget_currentChanged);
    // The tabs follow tabMailboxes order; only tabs 1 and 2 (sent and failed) have receipts, so
    // only they pass alternate activation on to on_itemAltActivated.
    for (int i = 0; i < 4; ++i) {
        FolderTab *folder = tab(i);
        connect(folder, &FolderTab::itemActivated, this, &MainWindow::on_itemActivated);
        connect(folder, &FolderTab::itemClicked, this, &MainWindow::on_itemClicked);
        connect(folder, &FolderTab::selectionChanged, this, &MainWindow::on_selectionChanged);
        if (i == 1 || i == 2)
            connect(folder, &FolderTab::itemAltActivated, this, &MainWindow::on_itemAltActivated);
    }
    // Worker i always serves m_queues[i]. The lambda records, per worker, the UID validity of its
    // latest selection; the FetchFlags merge in on_thread_requestDone hands it on with the headers
    // it asks for.
    for (int i = 0; i < 3; ++i) {
        ImapThread &worker = m_workers[i];
        worker.setParent(this);
        worker.setObjectName(QStringLiteral("imapWorker%1").arg(i));
        connect(&worker, &ImapThread::error, this, &MainWindow::on_thread_error);
        connect(&worker, &ImapThread::interrupted, this, &MainWindow::on_thread_interrupted);
        connect(&worker, &ImapThread::progression, this, &MainWindow::reportProgression);
        connect(&worker, &ImapThread::requestDone, this, &MainWindow::on_thread_requestDone);
        connect(&worker, &ImapThread::uidValidity, model, &MailboxModel::checkUidValidity);
        connect(&worker, &ImapThread::uidValidity, this,
                [this, i](const QString &, uint uidValidity) { m_selectedUidValidity[i] = uidValidity; });
    }

    // The handler keeps a pointer to this window; the destructor clears it again.
    DocumentOpener::setFailureHandler([this](const QString &path) {
        Prompt::warning(this, MyApplication::applicationDisplayName(),
                        tr("Aucune application de cet ordinateur ne peut afficher le fichier %1.\n\n"
                           "Installez un lecteur de fichiers PDF, puis ouvrez le FAX à nouveau.")
                            .arg(QDir::toNativeSeparators(path)));
    });
    // Fills every text left empty so far, including tab titles and counters.
    retranslateUi();
    // The notice stays for 60 seconds; the path shown is where the application kept the damaged
    // cache.
    if (MyApplication::instance() && !MyApplication::instance()->damagedCache().isEmpty())
        statusBar()->showMessage(tr("Le cache local des FAX était endommagé : il est reconstruit depuis le serveur "
                                    "(l'ancien est conservé sous %1).")
                                     .arg(QDir::toNativeSeparators(MyApplication::instance()->damagedCache())),
                                 60000);
    // Opens the job notice socket before any print job can be handed over, because messageReceived
    // refuses print jobs while the server is not listening.
    listenForJobNotices();
    // A 1 ms start lets the first poll run as soon as the event loop turns, not inside the
    // constructor.
    m_pollTimer.start(1, this);
}

// The failure handler captured this window, so it is removed before the window goes.
MainWindow::~MainWindow()
{
    DocumentOpener::setFailureHandler({});
    m_pollTimer.stop();
}

QSize MainWindow::sizeHint() const
{
    // Size used when no saved geometry was restored.
    return QSize(600, 400);
}

// Creates every action with an empty text; retranslateUi sets the texts. The actions that need a
// selected mail start disabled until on_selectionChanged or on_tabWidget_currentChanged enable
// them.
void MainWindow::createActions()
{
    openPdfAction = new QAction(QIcon(QStringLiteral(":/openpdf.png")), QString(), this);
    openPdfAction->setShortcut(QKeySequence::Open);
    // qOverload picks the overload without a model index.
    connect(openPdfAction, &QAction::triggered, this, qOverload<>(&MainWindow::openPdfDialog));

    showAction = new QAction(this);
    connect(showAction, &QAction::triggered, this, &MainWindow::show);

    quitAction = new QAction(this);
    connect(quitAction, &QAction::triggered, this, &MainWindow::quit);

    refreshAction = new QAction(QIcon(QStringLiteral(":/agt_reload.png")), QString(), this);
    connect(refreshAction, &QAction::triggered, this, &MainWindow::refresh);

    docAction = new QAction(QIcon(QStringLiteral(":/doc.png")), QString(), this);
    // Enter opens the selected fax, Alt+Enter its receipt.
    docAction->setShortcut(QKeySequence(Qt::Key_Enter));
    docAction->setEnabled(false);
    connect(docAction, &QAction::triggered, this, &MainWindow::on_docAction_triggered);

    arAction = new QAction(QIcon(QStringLiteral(":/info.png")), QString(), this);
    arAction->setShortcut(QKeySequence(Qt::AltModifier | Qt::Key_Enter));
    arAction->setEnabled(false);
    connect(arAction, &QAction::triggered, this, &MainWindow::on_arAction_triggered);

    fwdAction = new QAction(QIcon(QStringLiteral(":/forward.png")), QString(), this);
    fwdAction->setEnabled(false);
    connect(fwdAction, &QAction::triggered, this, &MainWindow::on_fwdAction_triggered);

    purgeAction = new QAction(this);
    connect(purgeAction, &QAction::triggered, this, &MainWindow::on_purgeAction_triggered);

    delAction = new QAction(QIcon(QStringLiteral(":/mail_delete.png")), QString(), this);
    delAction->setShortcut(QKeySequence::Delete);
    delAction->setEnabled(false);
    connect(delAction, &QAction::triggered, this, &MainWindow::on_delAction_triggered);

    phoneBookAction = new QAction(this);
    phoneBookAction->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_B));
    connect(phoneBookAction, &QAction::triggered, this, &MainWindow::on_phoneBookAction_triggered);

    settingsAction = new QAction(this);
    // qOverload picks the overload without a parent, which opens the dialog over this window.
    connect(settingsAction, &QAction::triggered, this, qOverload<>(&MainWindow::settings));

    updateAction = new QAction(this);
    // Hands over to the application's update check with true as its argument.
    connect(updateAction, &QAction::triggered, this, &MainWindow::update);

    aboutAction = new QAction(this);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::about);

    aboutQtAction = new QAction(this);
    // Goes straight to QApplication::aboutQt; this window plays no part in it.
    connect(aboutQtAction, &QAction::triggered, qApp, &QApplication::aboutQt);
}

void MainWindow::createMenus()
{
    fileMenu = menuBar()->addMenu(QString());
    fileMenu->addAction(openPdfAction);
    fileMenu->addAction(quitAction);

    messagesMenu = menuBar()->addMenu(QString());
    messagesMenu->addAction(refreshAction);
    messagesMenu->addSeparator();
    messagesMenu->addAction(docAction);
    messagesMenu->addAction(arAction);
    messagesMenu->addSeparator();
    messagesMenu->addAction(fwdAction);
    messagesMenu->addSeparator();
    messagesMenu->addAction(purgeAction);
    messagesMenu->addAction(delAction);

    toolsMenu = menuBar()->addMenu(QString());
    toolsMenu->addAction(phoneBookAction);
    toolsMenu->addSeparator();
    toolsMenu->addAction(settingsAction);

    // The menu is made without a parent; setParent with only a widget would reset its window
    // flags, so they are passed again. The window then owns and deletes it.
    helpMenu = createHelpMenu();
    helpMenu->setParent(this, helpMenu->windowFlags());
    menuBar()->addMenu(helpMenu);
}

QMenu *MainWindow::createHelpMenu()
{
    // Returned without a parent; the caller takes ownership.
    auto *menu = new QMenu;
    menu->addAction(updateAction);
    menu->addSeparator();
    menu->addAction(aboutAction);
    menu->addAction(aboutQtAction);
    return menu;
}

void MainWindow::createToolBar()
{
    toolBar = addToolBar(QString());
    // The tool bar stays fixed; its title is set in retranslateUi.
    toolBar->setMovable(false);
    toolBar->addAction(openPdfAction);
    toolBar->addSeparator();
    toolBar->addAction(refreshAction);
    toolBar->addAction(docAction);
    toolBar->addAction(arAction);
    toolBar->addSeparator();
    toolBar->addAction(fwdAction);
    toolBar->addSeparator();
    toolBar->addAction(delAction);
}

void MainWindow::createTrayIcon()
{
    // The tray menu offers showing the window and quitting; showAction is enabled only while the
    // window is hidden.
    trayIconMenu = new QMenu(this);
    trayIconMenu->addAction(showAction);
    trayIconMenu->addAction(quitAction);
    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/Plimsa.png")), this);
    trayIcon->setContextMenu(trayIconMenu);
}

// The progress label takes all spare width (stretch 1); the two counters keep their own size.
void MainWindow::createStatusBar()
{
    progressLabel = new QLabel(this);
    unreadLabel = new QLabel(this);
    unreadLabel->setAlignment(Qt::AlignCenter);
    totalLabel = new QLabel(this);
    totalLabel->setAlignment(Qt::AlignCenter);
    statusBar()->addWidget(progressLabel, 1);
    statusBar()->addWidget(unreadLabel, 0);
    statusBar()->addWidget(totalLabel, 0);
}

// Called at construction and again after each language change from the preferences dialog.
void MainWindow::retranslateUi()
{
    fileMenu->setTitle(tr("&Fichier"));
    messagesMenu->setTitle(tr("&Messages"));
    toolsMenu->setTitle(tr("&Outils"));
    helpMenu->setTitle(tr("&?"));
    toolBar->setWindowTitle(tr("Barre d'ou&til"));

    openPdfAction->setText(tr("&Ouvrir un fichier PDF..."));
    showAction->setText(tr("Afficher"));
    quitAction->setText(tr("&Quitter"));
    refreshAction->setText(tr("&Actualiser"));
    docAction->setText(tr("Afficher le &document"));
    arAction->setText(tr("Afficher l'accusé de &réception"));
    fwdAction->setText(tr("Trans&férer / Réémettre"));
    purgeAction->setText(tr("&Vider la corbeille"));
    delAction->setText(tr("&Supprimer le message"));
    phoneBookAction->setText(tr("Carnet d'&adresses"));
    settingsAction->setText(tr("&Options..."));
    updateAction->setText(tr("Rec&hercher des mises à jour..."));
    aboutAction->setText(tr("A propos de %1").arg(MyApplication::applicationDisplayName()));
    aboutQtAction->setText(tr("A propos de Qt"));

    // Titles keyed by MailboxId; tabText and reportProgression read them.
    m_folderTitles[MailboxId::Inbox] = tr("FAX reçus");
    m_folderTitles[MailboxId::Sent] = tr("FAX transmis");
    m_folderTitles[MailboxId::Failed] = tr("FAX en échec");
    m_folderTitles[MailboxId::InQueue] = tr("FAX en cours");
    // Each tab title also carries its unseen count, see tabText.
    for (int i = 0; i < tabWidget->count(); ++i)
        tabWidget->setTabText(i, tabText(i));

    // Model headers and the status bar counters are translated strings too.
    model->retranslateHeaders();
    updateCounterLabels();
}

// Position of idMbox in tabMailboxes; an idMbox not in the table comes back as its own value, so
// callers that index tabs check the range or compare with the current index.
int MainWindow::tabIndex(uint idMbox)
{
    for (int i = 0; i < 4; ++i)
        if (tabMailboxes[i] == idMbox)
            return i;
    return int(idMbox);
}

// With the title "FAX reçus" and 3 unseen mails the text is "FAX reçus (3)"; with 0 unseen it is
// the title alone.
QString MainWindow::tabText(int index) const
{
    const QString title = m_folderTitles.value(tabMailboxes[index]);
    const int unseen = unseenCount(index);
    return unseen ? title + QStringLiteral(" (") + QString::number(unseen) + QLatin1Char(')') : title;
}

// QTabWidget::widget gives null for an index out of range, so the counting helpers below fall back
// to 0.
FolderTab *MainWindow::tab(int index) const
{
    return qobject_cast<FolderTab *>(tabWidget->widget(index));
}

FolderTab *MainWindow::currentTab() const
{
    return tab(tabWidget->currentIndex());
}

int MainWindow::unseenCount(int index) const
{
    const FolderTab *folder = tab(index);
    return folder ? folder->unseenCount() : 0;
}

int MainWindow::rowCount(int index) const
{
    const FolderTab *folder = tab(index);
    return folder ? folder->rowCount() : 0;
}

int MainWindow::selectedCount(int index) const
{
    const FolderTab *folder = tab(index);
    return folder ? folder->selectedCount() : 0;
}

// Both counters always describe the tab being shown.
void MainWindow::updateCounterLabels()
{
    const int current = tabWidget->currentIndex();
    unreadLabel->setText(tr("Non lus : %1").arg(unseenCount(current)));
    totalLabel->setText(tr("Total : %1").arg(rowCount(current)));
}

// Compares the resource name, not the image, so repeated requests for the same icon cost nothing.
void MainWindow::setApplicationIcon(const QString &resource)
{
    // Every change of a counter asks for the normal icon again; rendering the large image
    // for the window and the tray each time would cost more than a block of rows.
    if (resource == m_applicationIcon)
        return;
    m_applicationIcon = resource;
    const QIcon icon(resource);
    setWindowIcon(icon);
    trayIcon->setIcon(icon);
}

// nbRows is the number of selected rows of the sending tab; with no sender (a direct call) the
// check is skipped.
void MainWindow::on_selectionChanged(int nbRows)
{
    // A tab that is not shown can still change its selection (rows removed by a poll).
    if (sender() && sender() != currentTab())
        return;
    const int current = tabWidget->currentIndex();
    // Only the sent and failed tabs have receipts to show.
    const bool receiptTab = current == 1 || current == 2;
    if (nbRows == 0) {
        docAction->setEnabled(false);
        arAction->setEnabled(false);
        fwdAction->setEnabled(false);
        delAction->setEnabled(false);
    } else if (nbRows == 1) {
        docAction->setEnabled(true);
        fwdAction->setEnabled(true);
        delAction->setEnabled(true);
        if (receiptTab)
            arAction->setEnabled(true);
    } else {
        delAction->setEnabled(true);
        docAction->setEnabled(false);
        arAction->setEnabled(false);
        fwdAction->setEnabled(false);
    }
}

// The actions were set by the previous tab's selection, so they are worked out again from the new
// tab's selected count.
void MainWindow::on_tabWidget_currentChanged()
{
    const int current = tabWidget->currentIndex();
    const int n = selectedCount(current);
    docAction->setEnabled(n == 1);
    fwdAction->setEnabled(n == 1);
    delAction->setEnabled(n != 0);
    arAction->setEnabled(n == 1 && (current == 1 || current == 2));
    updateCounterLabels();
}

// Only the total of the tab being shown is on screen; other tabs' totals are read when they become
// current.
void MainWindow::on_model_countChanged(uint idMbox)
{
    const int index = tabIndex(idMbox);
    if (index == tabWidget->currentIndex())
        totalLabel->setText(tr("Total : %1").arg(rowCount(index)));
}

// Any tab's title changes, whichever is shown. The normal icon comes back here, replacing the
// unread icon that showNewFaxNotice set.
void MainWindow::on_model_unseenChanged(uint idMbox)
{
    const int index = tabIndex(idMbox);
    if (index >= 0 && index < tabWidget->count())
        tabWidget->setTabText(index, tabText(index));
    if (index == tabWidget->currentIndex())
        unreadLabel->setText(tr("Non lus : %1").arg(unseenCount(index)));
    setApplicationIcon(QStringLiteral(":/Plimsa.png"));
}

// Bringing the window to the front also clears the unread icon.
bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        setApplicationIcon(QStringLiteral(":/Plimsa.png"));
    return QMainWindow::event(event);
}

// showAction is disabled while the window is shown; closeEvent enables it again when the window
// hides.
void MainWindow::show()
{
    showAction->setEnabled(false);
    QMainWindow::show();
}

// Three outcomes: no tray available, the window is minimized and the close refused; tray shown,
// the window hides; tray hidden (as quit leaves it), the close goes through.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // Without a tray (GNOME Shell has none by default) a hidden window could only come back
    // by a new start: it goes to the task bar instead.
    if (trayIcon->isVisible() && !s_trayAvailable()) {
        event->ignore();
        showMinimized();
        return;
    }
    if (trayIcon->isVisible()) {
        hide();
        showAction->setEnabled(true);
        // The notice appears only while the user has not turned it off and not while quitting.
        // Clearing m_isNewFaxNotice makes a click on it mean "don't show again" in
        // trayMessageClicked.
        if (m_minimizeMsg && !m_quitting) {
            m_isNewFaxNotice = false;
            const QString name = MyApplication::applicationDisplayName();
            trayIcon->showMessage(
                tr("%1 est toujours en cours d'exécution.").arg(name),
                tr("%1 est toujours en fonctionnement pour assurer la réception de nouveaux FAX."
                   "\n\nCliquez ici pour que ce message ne réapparaisse plus.").arg(name),
                QSystemTrayIcon::Information, 10000);
        }
    }
    // With WA_DeleteOnClose set by quit, an accepted close also deletes this window.
    event->accept();
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single click or a context click does nothing here; the context menu is handled by the tray
    // itself.
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    if (isHidden()) {
        showAction->setEnabled(false);
        QMainWindow::show();
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

// Both tray messages report clicks through the same signal; m_isNewFaxNotice, set by whichever
// message came last, tells them apart.
void MainWindow::trayMessageClicked()
{
    if (m_isNewFaxNotice) {
        showAction->setEnabled(false);
        QMainWindow::show();
        if (tabWidget->currentIndex() != 0)
            tabWidget->setCurrentIndex(0);
        return;
    }
    // Stored so the minimize notice stays off after a restart; readSettings reads the same key.
    ClientSettings settings;
    settings.setValue(QStringLiteral("minimizeMsg"), false);
    m_minimizeMsg = false;
}

void MainWindow::on_phoneBookAction_triggered()
{
    // At most one address book window; a second request only brings the existing one to the front.
    if (!phoneBookWin) {
        auto *window = new PhoneBookWindow;
        window->restoreGeometry(m_phoneBookGeometry);
        window->show();
        connect(window, &PhoneBookWindow::closed, this, &MainWindow::on_phoneBookWin_closed);
        phoneBookWin = window;
        return;
    }
    phoneBookWin->activateWindow();
    phoneBookWin->raise();
}

// The geometry is kept in m_phoneBookGeometry so that writeSettings stores it and the next window
// restores it.
void MainWindow::on_phoneBookWin_closed()
{
    if (!phoneBookWin)
        return;
    m_phoneBookGeometry = phoneBookWin->saveGeometry();
    phoneBookWin->deleteLater();
    phoneBookWin = nullptr;
}

// Opens the preferences dialog modally over parent, or over this window when parent is null.
void MainWindow::settings(QWidget *parent)
{
    const MyApplication *app = MyApplication::instance();
    // The parent may be a send window that closes while the dialog runs.
    QPointer<PreferencesDialog> dialog = new PreferencesDialog(app && app->isReseller(),
                                                               MyApplication::currentLanguage(),
                                                               parent ? parent : this);
    // The language applies at once, before the dialog is accepted or cancelled.
    connect(dialog, &PreferencesDialog::languageChanged, this, [this](const QString &code) {
        MyApplication::instance()->loadTranslations(code);
        retranslateUi();
    });
    // The flag makes startLogouts drop every queued request, not only the poll's.
    connect(dialog, &PreferencesDialog::accountChanged, this, [this] {
        m_accountChanged = true;
        refresh();
    });
    dialog->loadSettings();
    // exec runs the event loop; if the parent is deleted meanwhile the dialog goes with it and the
    // QPointer becomes null, so it is tested before use.
    if (dialog->exec() == QDialog::Accepted && dialog) {
        dialog->applySettings();
        // The update program reads the proxy from the store, and a crash must not lose
        // what the user has just confirmed.
        writeSettings();
    }
    // Deleting a null QPointer's value does nothing, so this also holds after the parent took the
    // dialog with it.
    delete dialog;
}

void MainWindow::settings()
{
    // Parameterless form for the action's triggered signal.
    settings(this);
}

void MainWindow::update()
{
    MyApplication::instance()->update(true);
}

void MainWindow::about()
{
    const QString name = MyApplication::applicationDisplayName();
    // The paragraph naming the publisher is left out for a reseller build.
    const QString maker = MyApplication::instance()->isReseller()
        ? QString()
        : tr("<p>%1 est édité par Brenk, opérateur de services de FAX par e-mail. Il reçoit, "
             "envoie et archive vos FAX depuis votre poste de travail.</p>").arg(name);
    Prompt::about(this, tr("A propos de %1").arg(name),
                  tr("<h2>%1 %2</h2>%3").arg(name, QStringLiteral("1.1.3"), maker));
}

// Ends the application: stops taking notices, saves window states and settings, then closes
// windows or quits the event loop.
void MainWindow::quit()
{
    if (phoneBookWin)
        m_phoneBookGeometry = phoneBookWin->saveGeometry();
    // With the server gone, messageReceived treats later print jobs as failing to be set up.
    if (server) {
        server->deleteLater();
        server = nullptr;
    }
    m_quitting = true;
    // Hiding the tray makes closeEvent accept instead of hiding, and WA_DeleteOnClose then deletes
    // this window.
    setAttribute(Qt::WA_DeleteOnClose);
    trayIcon->hide();

    // With a visible window, closing all windows ends the event loop through
    // quit-on-last-window-closed; with none visible there is no last window to close, so the loop
    // is quit directly.
    bool anyVisible = false;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        anyVisible = anyVisible || widget->isVisible();
    if (anyVisible) {
        QApplication::setQuitOnLastWindowClosed(true);
        QApplication::closeAllWindows();
    }
    // Written once the windows have closed: a send window hands over its contacts dock's
    // state as it closes.
    writeSettings();
    if (!anyVisible)
        QCoreApplication::quit();
}

// Takes the message another start of the program sends: empty to show the window, files to send,
// or a print job "id|name".
void MainWindow::messageReceived(const QString &message)
{
    qCInfo(lcHandover).noquote() << "handover:" << message;
    if (message.isEmpty()) {
        show();
        return;
    }
    // Handed-over files each open a send window; any such file takes precedence over the print job
    // reading.
    const QStringList files = MyApplication::handedOverFiles(message);
    if (!files.isEmpty()) {
        // After the single-instance channel has raised this window, so that the send
        // windows come in front of it.
        QTimer::singleShot(0, this, [this, files] {
            for (const QString &file : files)
                openSendWindow(file, QModelIndex());
        });
        return;
    }
    // "J7|report" gives the job id "J7" and the name "report"; without a bar, both are the whole
    // message.
    const int bar = message.indexOf(QLatin1Char('|'));
    const QString jobId = bar < 0 ? message : message.left(bar);
    const QString docName = bar < 0 ? message : message.mid(bar + 1);
    qCInfo(lcHandover).noquote() << "print job" << jobId << "document" << docName;
    // The job's notice comes over the local socket, so a send window is opened only while the
    // server listens; otherwise the user sees why printing fails.
    if (server && server->isListening()) {
        openPrintJobWindow(jobId, docName);
        return;
    }
    show();
    QApplication::alert(this, 0);
    const QString name = MyApplication::applicationDisplayName();
    Prompt::critical(this, tr("%1 - Erreur critique").arg(name),
                     tr("L'impression de document via %1 ne fonctionnera pas en raison de l'erreur suivante :<br><br>%2")
                         .arg(name, server ? server->errorString() : QString()));
}

// Opens the send window of a print job and records it under its job id, so notices for that job
// find it.
void MainWindow::openPrintJobWindow(const QString &jobId, const QString &docName)
{
    auto *window = new SendFaxWindow(MainWindowSendHost::instance(), jobId, docName);
    m_jobWindows.insert(jobId, window);
    // A second window for the same job may have taken the entry over by the time this one goes.
    connect(window, &QObject::destroyed, this, [this, jobId](QObject *gone) {
        const auto entry = m_jobWindows.find(jobId);
        if (entry != m_jobWindows.end() && (entry->isNull() || entry->data() == gone))
            m_jobWindows.erase(entry);
    });
    // Shown and linked to the in-queue refresh like any send window.
    presentSendWindow(window);
}

void MainWindow::openPdfDialog(const QModelIndex &index)
{
    // The address book may reload while the dialog runs, removing every row and with them
    // any index into it: the recipient is taken now.
    const QString recipient = index.isValid() ? PhoneBookCompleter::formatCompletion(index) : QString();
    // Starts in the last used folder, s_loadDir.
    const QString file = Prompt::openFileName(nullptr,
                                              tr("%1 - Faxer un fichier PDF").arg(MyApplication::applicationDisplayName()),
                                              s_loadDir, tr("Fichiers Adobe PDF (*.pdf)"));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty())
        return;
    // Keeps the folder of the chosen file: "C:/faxes/a.pdf" gives "C:/faxes".
    s_loadDir = file.left(file.lastIndexOf(QLatin1Char('/')));
    SendFaxWindow *window = openSendWindow(file, QModelIndex());
    // The recipient was formatted before the dialog ran, see the comment above.
    if (!recipient.isEmpty())
        window->setFaxNumber(recipient);
}

void MainWindow::openPdfDialog()
{
    openPdfDialog(QModelIndex());
}

SendFaxWindow *MainWindow::openSendWindow(const QString &file, const QModelIndex &index)
{
    // Opens a send window for a file; the index, when valid, names an address book row for the
    // window.
    auto *window = new SendFaxWindow(MainWindowSendHost::instance(), file, index);
    presentSendWindow(window);
    return window;
}

void MainWindow::presentSendWindow(SendFaxWindow *window)
{
    // Raised and activated so it comes in front of the main window.
    window->show();
    window->raise();
    window->activateWindow();
    // Each sent fax triggers a re-read of the queued folder.
    connect(window, &SendFaxWindow::sended, this, &MainWindow::on_sendFaxWindow_sended);
}

void MainWindow::on_sendFaxWindow_sended()
{
    // The queued folder is re-read one second after a send, through refreshInQueue.
    QTimer::singleShot(1000, this, &MainWindow::refreshInQueue);
}

QStringList MainWindow::droppedPdfFiles(const QMimeData *data)
{
    QStringList files;
    if (!data->hasUrls())
        return files;
    for (const QUrl &url : data->urls())
        if (url.scheme() == QLatin1String("file") && url.toString().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            files << url.toLocalFile();
    return files;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Refused drags show no drop cursor; one PDF among other files is enough to accept.
    if (!droppedPdfFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // One send window per PDF file; other dropped items are ignored.
    for (const QString &file : droppedPdfFiles(event->mimeData()))
        openSendWindow(file, QModelIndex());
}

void MainWindow::listenForJobNotices()
{
    server = new QLocalServer(this);
    // UserAccessOption limits the socket to the current user; on_server_newConnection checks the
    // peer again.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = RuntimePaths::jobNoticeSocketPath();
    // A socket left by a client that died would refuse the listen.
    QLocalServer::removeServer(path);
    // The listen result is not checked here; messageReceived reads isListening and errorString
    // when a print job arrives.
    server->listen(path);
    connect(server, &QLocalServer::newConnection, this, &MainWindow::on_server_newConnection);
    // A one-second single-shot retry for notices that arrived before their send window existed.
    m_noticeRetry = new QTimer(this);
    m_noticeRetry->setSingleShot(true);
    m_noticeRetry->setInterval(1000);
    connect(m_noticeRetry, &QTimer::timeout, this, &MainWindow::findSendWindow);
}

void MainWindow::on_server_newConnection()
{
    // Takes every pending connection; each socket deletes itself once disconnected.
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer of another user is cut off without being read.
        if (!PeerCredentials::isSameUser(socket))
            socket->abort();
        else
            readJobNotice(socket);
    }
}

// Reads one notice from socket, ending at a zero byte, at disconnection, or after 30 seconds.
void MainWindow::readJobNotice(QLocalSocket *socket)
{
    // The notice is a few dozen bytes ending in a zero byte; anything longer is no notice.
    constexpr int maxNotice = 4096;
    // Parented to the socket, so it goes when the socket is deleted.
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    auto received = std::make_shared<QByteArray>();
    // readyRead, disconnected and the time-out can all fire for the same socket; the shared flag
    // lets only the first one act.
    auto handled = std::make_shared<bool>(false);
    const auto finish = [this, socket, received, handled](bool complete) {
        if (*handled)
            return;
        *handled = true;
        if (complete)
            jobNoticeReceived(*received);
        else
            qCWarning(lcHandover) << "job notice dropped, incomplete:" << received->size() << "bytes";
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, socket, [socket, received, finish] {
        received->append(socket->readAll());
        // Bytes after the zero byte are dropped: with the zero at index 9, the first 10 bytes are
        // kept.
        const int end = received->indexOf('\0');
        if (end >= 0) {
            received->truncate(end + 1);
            finish(true);
        } else if (received->size() > maxNotice) {
            finish(false);
        }
    });
    // A writer that closes without its zero byte still said what it had to say.
    connect(socket, &QLocalSocket::disconnected, socket, [socket, received, finish] {
        received->append(socket->readAll());
        // Any bytes at all count as a complete notice here; an empty read is logged as incomplete.
        finish(!received->isEmpty());
    });
    connect(limit, &QTimer::timeout, socket, [finish] { finish(false); });
    limit->start(30000);
    // Data that arrived before the connections were made raises no new readyRead, so the signal is
    // emitted by hand.
    if (socket->bytesAvailable() > 0)
        emit socket->readyRead();
}

void MainWindow::jobNoticeReceived(const QByteArray &notice)
{
    // JobNotice::split cuts the raw bytes into fields; the first field is the job id.
    const std::vector<std::string> split = JobNotice::split(std::string_view(notice.constData(), notice.size()));
    QList<QByteArray> fields;
    for (const std::string &field : split)
        fields << QByteArray(field.data(), int(field.size()));
    // A notice needs at least three fields and a non-empty job id.
    if (fields.size() < 3 || fields.first().isEmpty()) {
        qCWarning(lcHandover) << "job notice dropped, too short:" << notice;
        return;
    }
    const QString jobId = QString::fromUtf8(fields.first());
    qCInfo(lcHandover).noquote() << "notice for job" << jobId;
    // The job's window is already open: the fields go to it at once.
    if (SendFaxWindow *window = m_jobWindows.value(jobId)) {
        window->printJobAnalysed(fields);
        return;
    }
    // Otherwise the notice waits for its window, within s_pendingNoticeLifetimeMs; a newer notice
    // for the same job replaces it.
    m_pendingNotices.insert(jobId, {fields, QDeadlineTimer(s_pendingNoticeLifetimeMs)});
    if (!m_noticeRetry->isActive())
        m_noticeRetry->start();
}

// Walks the waiting notices: one whose window has opened is handed over, one past its deadline is
// dropped with its print file, the rest wait another second.
void MainWindow::findSendWindow()
{
    // Handed over only after the walk: a window's boxes run the event loop, and new notices
    // may come in meanwhile.
    QList<QPair<QPointer<SendFaxWindow>, QList<QByteArray>>> ready;
    for (auto it = m_pendingNotices.begin(); it != m_pendingNotices.end();) {
        if (SendFaxWindow *window = m_jobWindows.value(it.key())) {
            ready.append({window, it->fields});
            it = m_pendingNotices.erase(it);
        } else if (it->expiry.hasExpired()) {
            // Its handover was lost, or its window closed before the notice: nobody will take it,
            // nor the PostScript the back end stored for it.
            qCWarning(lcHandover).noquote() << "notice for job" << it.key() << "dropped: no window of the job opened";
            // The print file is found from the home folder and the job id through
            // SendFaxWindow::printJobFile.
            QFile::remove(SendFaxWindow::printJobFile(QDir::homePath(), it.key()));
            it = m_pendingNotices.erase(it);
        } else {
            ++it;
        }
    }
    // A window may close while an earlier one runs printJobAnalysed, so each QPointer is tested
    // before use.
    for (const auto &notice : ready)
        if (notice.first)
            notice.first->printJobAnalysed(notice.second);
    // The retry timer runs only while notices wait.
    if (!m_pendingNotices.isEmpty())
        m_noticeRetry->start();
}

// Loads the window state, folders, account and proxy from the store; every value has a default
// when the key is missing.
void MainWindow::readSettings()
{
    const ClientSettings settings;
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    m_phoneBookGeometry = settings.value(QStringLiteral("PhoneBookWindow/geometry")).toByteArray();
    m_isContactDockVisible = settings.value(QStringLiteral("SendFaxWindow/contactDockVisible"), false).toBool();
    m_minimizeMsg = settings.value(QStringLiteral("minimizeMsg"), true).toBool();

    // Defaults: the documents folder for opening, the desktop for saving.
    s_loadDir = settings.value(QStringLiteral("loadDir"),
                               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).toString();
    s_saveDir = settings.value(QStringLiteral("saveDir"),
                               QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).toString();

    // The sender number is normalized before it is used as the IMAP user.
    s_senderFax = ClientSettings::normalizeFaxNumber(settings.value(QStringLiteral("senderFax")).toString());
    s_password = settings.value(QStringLiteral("password")).toString();
    s_defaultId = settings.value(QStringLiteral("defaultId"), s_senderFax).toString();
    s_aliasId = settings.value(QStringLiteral("aliasId"), s_senderFax).toString();
    // Any stored value other than "high" means low quality; a missing value means high.
    s_isHighQuality = settings.value(QStringLiteral("quality"), QStringLiteral("high")).toString()
        == QLatin1String("high");

    QNetworkProxy proxy;
    // proxy/type applies only when proxy/enabled is true; otherwise the application uses no proxy.
    proxy.setType(settings.value(QStringLiteral("proxy/enabled"), false).toBool()
                      ? QNetworkProxy::ProxyType(settings.value(QStringLiteral("proxy/type"), 0).toInt())
                      : QNetworkProxy::NoProxy);
    proxy.setHostName(settings.value(QStringLiteral("proxy/host")).toString());
    proxy.setPort(quint16(settings.value(QStringLiteral("proxy/port"), 0).toUInt()));
    proxy.setUser(settings.value(QStringLiteral("proxy/user")).toString());
    // The proxy password is stored encoded and decoded here.
    proxy.setPassword(ClientSettings::decodePassword(settings.value(QStringLiteral("proxy/password")).toString()));
    QNetworkProxy::setApplicationProxy(proxy);

    // Read apart from the proxy so the type survives a disabled proxy, see s_proxyType.
    s_proxyType = settings.value(QStringLiteral("proxy/type"), int(QNetworkProxy::Socks5Proxy)).toInt();
}

// Mirror of readSettings; the proxy comes from the current application proxy, which the
// preferences dialog may have changed.
void MainWindow::writeSettings()
{
    ClientSettings settings;
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("PhoneBookWindow/geometry"), m_phoneBookGeometry);
    settings.setValue(QStringLiteral("SendFaxWindow/contactDockVisible"), m_isContactDockVisible);
    settings.setValue(QStringLiteral("loadDir"), s_loadDir);
    settings.setValue(QStringLiteral("saveDir"), s_saveDir);
    settings.setValue(QStringLiteral("senderFax"), s_senderFax);
    settings.setValue(QStringLiteral("password"), s_password);
    settings.setValue(QStringLiteral("defaultId"), s_defaultId);
    settings.setValue(QStringLiteral("aliasId"), s_aliasId);
    settings.setValue(QStringLiteral("quality"), s_isHighQuality ? QStringLiteral("high") : QStringLiteral("low"));

    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    // "enabled" is derived from the proxy type rather than stored apart.
    settings.setValue(QStringLiteral("proxy/enabled"), proxy.type() != QNetworkProxy::NoProxy);
    // Written from s_proxyType, not from the proxy, so a disabled proxy keeps its type.
    settings.setValue(QStringLiteral("proxy/type"), s_proxyType);
    settings.setValue(QStringLiteral("proxy/host"), proxy.hostName());
    settings.setValue(QStringLiteral("proxy/port"), proxy.port());
    settings.setValue(QStringLiteral("proxy/user"), proxy.user());
    settings.setValue(QStringLiteral("proxy/password"), ClientSettings::encodePassword(proxy.password()));
}

void MainWindow::on_docAction_triggered()
{
    // Acts on the current tab's current row.
    currentTab()->activateCurrent();
}

void MainWindow::on_arAction_triggered()
{
    currentTab()->altActivateCurrent();
}

// Maps a signal's sender to its queue number; -1 when the sender is not one of the workers, such
// as a null sender.
int MainWindow::workerIndex(const QObject *worker) const
{
    for (int i = 0; i < 3; ++i)
        if (&m_workers[i] == worker)
            return i;
    return -1;
}

bool MainWindow::isFree(int worker) const
{
    // A worker is free only when idle and with no answer outstanding; m_answerPending is set when
    // a request is handed over and cleared by requestDone or error.
    return m_workers[worker].isIdle() && !m_answerPending[worker];
}

// Hands the first queued request to each free worker and detects the end of a poll.
void MainWindow::doImapRequest()
{
    bool free[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        if (!isFree(i))
            continue;
        if (m_queues[i].isEmpty()) {
            free[i] = true;
            // Workers 1 and 2 with nothing to do are told to quit; worker 0 is kept running.
            if (i != 0 && m_workers[i].isRunning())
                m_workers[i].quit();
            continue;
        }
        ImapRequest request = m_queues[i].takeFirst();
        // The account travels with each request, read here in the GUI thread.
        request.params.insert(ImapThread::UserKey, s_senderFax);
        request.params.insert(ImapThread::PasswordKey, ClientSettings::decodePassword(s_password));
        m_answerPending[i] = true;
        m_workers[i].doRequest(request.method, request.params, request.callback);
    }
    // The poll or logouts are over when workers 0 and 1 are free with empty queues while
    // m_pollTimer is stopped; queue 2 does not hold this up. A waiting refresh then starts its
    // logouts, otherwise the next poll is due in a minute.
    if (free[0] && free[1] && !m_pollTimer.isActive()) {
        if (m_refreshWaiting)
            startLogouts();
        else {
            m_pollTimer.start(60000, this);
            showPollOutcome();
            emit pollFinished();
        }
    }
}

void MainWindow::showPollOutcome()
{
    // The rows of an interrupted poll look like a complete list: say that they may not be,
    // until a poll gets every answer.
    if (std::exchange(m_pollInterrupted, false)) {
        m_outageMessage = tr("La connexion au serveur a été interrompue : la liste des FAX est peut-être "
                             "incomplète. Nouvel essai dans une minute.");
        statusBar()->showMessage(m_outageMessage);
    } else if (!m_outageMessage.isEmpty()) {
        // Cleared only if the status bar still shows this message, so a later message stays.
        if (statusBar()->currentMessage() == m_outageMessage)
            statusBar()->clearMessage();
        m_outageMessage.clear();
    }
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    // Other timers of the window go to the base class.
    if (event->timerId() != m_pollTimer.timerId()) {
        QMainWindow::timerEvent(event);
        return;
    }
    startPoll();
}

void MainWindow::pollNow()
{
    // Between polls only; a poll already running is left alone.
    if (m_pollTimer.isActive())
        startPoll();
}

void MainWindow::startPoll()
{
    // A stopped timer marks the poll as running until doImapRequest starts it again.
    m_pollTimer.stop();
    m_pollInterrupted = false;
    // Without an account every login would only be refused.
    if (s_senderFax.isEmpty()) {
        m_pollTimer.start(60000, this);
        emit pollFinished();
        return;
    }
    // One request for the whole poll: the worker reads folder after folder without waiting
    // for this thread's merge of each, and fetches the new headers above the last row held
    // on the same selection.
    QVariantList polled;
    // Each folder gets the last UID the model holds. The same value in the callback marks the
    // folder's answers as poll answers, read in on_thread_requestDone and queueHeaderRange.
    for (const auto &folder : folders) {
        const uint knownLastUid = model->lastMailUid(folder.idMbox);
        polled << QHash<QString, QVariant>{
            {mailboxKey, QString::fromLatin1(folder.name)},
            {ImapThread::KnownLastUidKey, knownLastUid},
            {QStringLiteral("callback"),
             QHash<QString, QVariant>{{idMboxKey, int(folder.idMbox)}, {ImapThread::KnownLastUidKey, knownLastUid}}}};
    }
    // The PollFolders request itself has an empty callback, so its own answer frees worker 0.
    m_queues[0].append({ImapThread::PollFolders, {{ImapThread::FoldersKey, polled}}, {}});
    doImapRequest();
}

void MainWindow::refresh()
{
    // The logouts of a refresh already lead to a full poll.
    if (m_loggingOut)
        return;
    // Between two polls the logouts go out at once; during a poll they follow its end, so
    // a changed account reaches every worker's next session.
    if (!m_pollTimer.isActive()) {
        // During a poll the refresh only waits; doImapRequest starts the logouts when the poll
        // ends.
        m_refreshWaiting = true;
        return;
    }
    startLogouts();
}

void MainWindow::startLogouts()
{
    m_refreshWaiting = false;
    // Holds off further refreshes until the last logout is answered.
    m_loggingOut = true;
    // Keeps doImapRequest from taking the logouts' end for the end of a poll.
    m_pollTimer.stop();
    // The user's marks, deletions and openings are already shown by the model: they must
    // still reach the server. Only the poll's own requests give way to the new poll; after
    // a change of account the UIDs of queued actions would name another account's mails.
    const bool accountChanged = std::exchange(m_accountChanged, false);
    for (QList<ImapRequest> &queue : m_queues)
        queue.erase(std::remove_if(queue.begin(), queue.end(), [accountChanged](const ImapRequest &queued) {
                        // After a change of account every queued request goes; otherwise only the
                        // poll's fetches and earlier logouts.
                        return accountChanged || queued.method == ImapThread::PollFolders
                            || queued.method == ImapThread::FetchFlags || queued.method == ImapThread::FetchHeaders
                            || queued.method == ImapThread::Logout;
                    }),
                    queue.end());
    // One logout per folder on queue 0. Only the failed folder's callback carries its idMbox, and
    // it is last in the folders table, so its answer ends the logouts and starts a poll in 1 ms.
    for (const auto &folder : folders) {
        QHash<QString, QVariant> callback;
        if (folder.idMbox == MailboxId::Failed)
            callback.insert(idMboxKey, MailboxId::Failed);
        m_queues[0].append({ImapThread::Logout, folderParams(folder.name), callback});
    }
    doImapRequest();
}

// Asks for the queued folder's flags again, on the worker that can reach it soonest.
void MainWindow::refreshInQueue()
{
    ImapRequest request{ImapThread::FetchFlags, {{mailboxKey, inQueue}}, {{idMboxKey, MailboxId::InQueue}}};
    // Worker 1 is busy or has work queued: the request waits on queue 1, marked so its header
    // fetch stays there.
    if (!isFree(1) || !m_queues[1].isEmpty()) {
        request.callback.insert(thread1Key, true);
        m_queues[1].append(request);
    } else if (isFree(0)) {
        if (m_queues[0].isEmpty())
            m_queues[0].prepend(request);
    } else {
        const QHash<QString, QVariant> busy = m_workers[0].callback();
        const ImapThread::MethodName method = m_workers[0].methodName();
        // Worker 0 is already reading the queued folder: the request goes first on queue 0 to run
        // right after.
        if (busy.value(idMboxKey).toUInt() == MailboxId::InQueue
            && (method == ImapThread::FetchFlags || method == ImapThread::FetchHeaders)) {
            m_queues[0].prepend(request);
        } else {
            // Otherwise any queued flag read of the queued folder on queue 0 is dropped as the
            // same work, and the request goes to worker 1.
            m_queues[0].erase(std::remove_if(m_queues[0].begin(), m_queues[0].end(),
                                             [](const ImapRequest &queued) {
                                                 return queued.method == ImapThread::FetchFlags
                                                     && queued.params.value(mailboxKey).toString() == inQueue;
                                             }),
                              m_queues[0].end());
            request.callback.insert(thread1Key, true);
            m_queues[1].append(request);
        }
    }
    doImapRequest();
}

int MainWindow::userActionQueue() const
{
    // User actions use queue 0 only when worker 0 is free with nothing queued; otherwise queue 2,
    // so they need not wait behind a poll.
    return isFree(0) && m_queues[0].isEmpty() ? 0 : 2;
}

ImapRequest MainWindow::mailRequest(ImapThread::MethodName method, const QModelIndex &index) const
{
    // The UID comes from the row's Uid column; the mailbox name from the Flags column of the
    // parent folder row.
    const QModelIndex row = index.sibling(index.row(), MailColumn::Uid);
    const QModelIndex folder = row.parent();
    const QString mailbox = model->data(folder.sibling(folder.row(), MailColumn::Flags)).toString();
    return {method, {{mailboxKey, mailbox}, {QStringLiteral("uid"), model->data(row).toUInt()}}, {}};
}

void MainWindow::on_delAction_triggered()
{
    const QModelIndexList rows = currentTab()->selectedIndexes();
    if (rows.isEmpty())
        return;
    // If any selected row is not marked deleted, every row is deleted; only when all are marked
    // are they undeleted. With three rows of which one is not marked, all three get DeleteMail.
    bool anyUndeleted = false;
    for (const QModelIndex &row : rows)
        anyUndeleted = anyUndeleted || !(MyProxyModel::flagsOf(row) & ImapFlag::Deleted);
    const ImapThread::MethodName method = anyUndeleted ? ImapThread::DeleteMail : ImapThread::UndeleteMail;
    const int queue = userActionQueue();
    for (const QModelIndex &row : rows) {
        // The model changes at once; the server request follows through the queue.
        m_queues[queue].append(mailRequest(method, row));
        if (anyUndeleted)
            model->setDeleted(row);
        else
            model->toggleDeleted(row);
    }
    doImapRequest();
}

void MainWindow::on_fwdAction_triggered()
{
    FolderTab *current = currentTab();
    // Acts only on exactly one selected row.
    if (current->selectedCount() != 1)
        return;
    const QModelIndex row = current->selectedIndexes().value(0);
    if (!row.isValid())
        return;
    ImapRequest request = mailRequest(ImapThread::GetFaxFile, row);
    // A sent, failed or queued fax goes out again to the same recipient under its name.
    if (request.params.value(mailboxKey).toString() != QLatin1String("INBOX")) {
        request.callback.insert(docNameKey, model->data(row.sibling(row.row(), MailColumn::Subject)));
        request.callback.insert(numFaxKey, model->data(row.sibling(row.row(), MailColumn::Recipient)));
    }
    m_queues[userActionQueue()].append(request);
    doImapRequest();
}

void MainWindow::on_purgeAction_triggered()
{
    const int queue = userActionQueue();
    // One expunge per folder; each answer purges the deleted rows of the matching tab.
    for (const auto &folder : folders)
        m_queues[queue].append({ImapThread::Expunge, folderParams(folder.name), {{idMboxKey, int(folder.idMbox)}}});
    doImapRequest();
}

void MainWindow::on_itemActivated(const QModelIndex &index)
{
    ImapRequest request = mailRequest(ImapThread::OpenFax, index);
    // A persistent index still points at the row when the answer comes after rows moved, and turns
    // invalid if the row was removed.
    request.callback.insert(indexKey, QVariant::fromValue(QPersistentModelIndex(index)));
    m_queues[userActionQueue()].append(request);
    doImapRequest();
}

void MainWindow::on_itemAltActivated(const QModelIndex &index)
{
    ImapRequest request = mailRequest(ImapThread::OpenAr, index);
    request.callback.insert(indexKey, QVariant::fromValue(QPersistentModelIndex(index)));
    m_queues[userActionQueue()].append(request);
    doImapRequest();
}

void MainWindow::on_itemClicked(QModelIndex &index)
{
    // Toggles the seen mark: the model first, then the matching request to the server.
    const bool seen = MyProxyModel::flagsOf(index) & ImapFlag::Seen;
    if (seen)
        model->setUnseen(index);
    else
        model->setSeen(index);
    m_queues[userActionQueue()].append(mailRequest(seen ? ImapThread::SetUnseen : ImapThread::SetSeen, index));
    doImapRequest();
}

void MainWindow::on_thread_error()
{
    // A failed request frees its worker so its queue goes on.
    const int worker = workerIndex(sender());
    if (worker >= 0)
        m_answerPending[worker] = false;
    doImapRequest();
}

void MainWindow::on_thread_interrupted(ImapThread::MethodName methodName)
{
    // Only interrupted flag or header reads make the mail list possibly incomplete;
    // showPollOutcome reports it at the poll's end.
    if (methodName == ImapThread::FetchFlags || methodName == ImapThread::FetchHeaders)
        m_pollInterrupted = true;
}

// Dispatches a worker's answer by method, then lets the queues move on.
void MainWindow::on_thread_requestDone(const QVariant &result, ImapThread::MethodName methodName,
                                       const QHash<QString, QVariant> &callback)
{
    const int worker = workerIndex(sender());
    // A poll's folders are answered on the way; the worker is done only with the poll's own
    // answer.
    const bool polledFolder = callback.contains(ImapThread::KnownLastUidKey);
    if (worker >= 0 && !polledFolder)
        m_answerPending[worker] = false;
    const uint idMbox = callback.value(idMboxKey).toUInt();
    switch (methodName) {
    case ImapThread::Logout:
        // The failed folder's logout is the last one queued, so it ends the refresh.
        if (idMbox == MailboxId::Failed) {
            m_loggingOut = false;
            m_pollTimer.start(1, this);
        }
        break;
    case ImapThread::Expunge:
        // The tab of the expunged folder drops its rows marked deleted.
        tab(tabIndex(idMbox))->purgeDeleted();
        break;
    case ImapThread::GetFaxFile:
        qCInfo(lcHandover).noquote() << "forward" << result.toString() << "document"
                                     << callback.value(docNameKey).toString() << "fax"
                                     << callback.value(numFaxKey).toString();
        // The result is the path of the fetched fax file, opened in a new send window.
        if (SendFaxWindow *window = openSendWindow(result.toString(), QModelIndex())) {
            const QVariant docName = callback.value(docNameKey);
            if (!docName.isNull())
                window->setDocumentName(docName.toString());
            const QVariant numFax = callback.value(numFaxKey);
            if (!numFax.isNull())
                window->setFaxNumber(numFax.toString());
        }
        break;
    case ImapThread::FetchHeaders: {
        // Headers a poll's worker fetched before the merge of their flags asked for others
        // are not shown: the merge queued the fetch of those.
        if (polledFolder && !m_prefetched.remove(idMbox))
            break;
        // The flags and headers of this folder are in: the worker may go on with the next
        // folder while the rows go in (the insertion lets events run).
        doImapRequest();
        // A quit or SIGTERM handled between two rows may delete this window.
        const QPointer<MainWindow> alive(this);
        const QMap1 headers = result.value<QMap1>();
        model->insertMails(headers, idMbox,
                           callback.contains(insertPosKey) ? callback.value(insertPosKey).toInt() : -1,
                           callback.value(ImapThread::UidValidityKey).toUInt());
        // After insertion the window may be gone or quitting; nothing more is done then.
        if (!alive || m_quitting)
            return;
        // Fresh queued rows trigger a status check; new received faxes trigger the tray notice.
        if (idMbox == MailboxId::InQueue)
            getFaxStatus();
        else if (idMbox == MailboxId::Inbox && model->newMailCount() != 0)
            showNewFaxNotice(model->newMailCount());
        progressLabel->clear();
        break;
    }
    case ImapThread::OpenFax: {
        const QPersistentModelIndex index = callback.value(indexKey).value<QPersistentModelIndex>();
        if (index.isValid())
            model->setSeen(index);
        break;
    }
    case ImapThread::FetchFlags:
        // Merges the flags and queues any header fetch. When no headers are needed for the queued
        // folder, its status is checked now; when they are, the check follows their insertion.
        if (!result.isNull() && worker >= 0 && !queueHeaderRange(result.value<QMap2>(), callback,
                                                                  m_selectedUidValidity[worker])
            && idMbox == MailboxId::InQueue) {
            // The worker goes on with the next folder while the queued faxes are read here.
            doImapRequest();
            getFaxStatus();
            return;
        }
        break;
    default:
        break;
    }
    doImapRequest();
}

// Merges a folder's flags into the model and decides which headers to fetch; returns true when
// headers are on their way or being fetched already.
bool MainWindow::queueHeaderRange(const QMap2 &flags, const QHash<QString, QVariant> &callback,
                                  uint uidValidity)
{
    const uint idMbox = callback.value(idMboxKey).toUInt();
    const bool polled = callback.contains(ImapThread::KnownLastUidKey);
    // Only this merge decides on the headers its poll's worker fetches: a decision of an
    // earlier poll whose headers never came (a stop) does not carry over.
    if (polled)
        m_prefetched.remove(idMbox);
    uint lastUid = 0;
    int newCount = 0;
    int insertPos = -1;
    // syncFlags fills lastUid, newCount and insertPos, which decide the range below.
    model->syncFlags(flags, idMbox, lastUid, newCount, insertPos, uidValidity);
    // Over UIDs 10, 11, 12, 15 with lastUid 11 and newCount 0 the range is 12 to 15, count 2; with
    // newCount 1 it is 12 alone and goes to insertPos; with lastUid 15 it is empty.
    const HeaderRange range = HeaderRange::after(flags, lastUid, newCount);
    if (range.isEmpty())
        return false;
    // The count feeds the "n sur m" progress text.
    m_headerCounts[idMbox] = range.count;
    // A poll's worker is already fetching every UID above the last row it was told of, and
    // has left the folder after that: other headers are fetched on a selection of their own.
    if (polled && range == HeaderRange::above(flags, callback.value(ImapThread::KnownLastUidKey).toUInt())) {
        m_prefetched.insert(idMbox);
        return true;
    }
    QHash<QString, QVariant> headersParams{{QStringLiteral("uidBegin"), range.uidBegin},
                                           {QStringLiteral("uidEnd"), range.uidEnd}};
    // Outside a poll the worker keeps its selection; a poll's worker has left the folder, so the
    // mailbox is named.
    if (polled)
        headersParams.insert(mailboxKey, folderName(idMbox));
    QHash<QString, QVariant> headersCallback = callback;
    // Without this key the header answer is not taken for a poll answer.
    headersCallback.remove(ImapThread::KnownLastUidKey);
    // The header fetch reads the same selection (a poll's, a new one of the folder); another
    // worker may meanwhile find the folder renumbered.
    headersCallback.insert(ImapThread::UidValidityKey, uidValidity);
    if (range.atInsertPos)
        headersCallback.insert(insertPosKey, insertPos);
    const int queue = callback.value(thread1Key).toBool() ? 1 : 0;
    // Put first so the headers are fetched before other waiting requests.
    m_queues[queue].prepend({ImapThread::FetchHeaders, headersParams, headersCallback});
    return true;
}

void MainWindow::showNewFaxNotice(int count)
{
    // Makes a click on this message show the received tab, see trayMessageClicked.
    m_isNewFaxNotice = true;
    trayIcon->showMessage(tr("%n nouveau(x) FAX reçu(s)", nullptr, count),
                          tr("Vous avez reçu %n nouveau(x) FAX.", nullptr, count),
                          QSystemTrayIcon::Information, 10000);
    trayIcon->setToolTip(tr("%1 - %n nouveau(x) FAX reçu(s)", nullptr, count)
                             .arg(MyApplication::applicationDisplayName()));
    // A hidden window comes back minimized so the alert shows in the task bar.
    if (isHidden())
        showMinimized();
    QApplication::alert(this, 0);
    // Stays until an unseen count changes or the window is activated.
    setApplicationIcon(QStringLiteral(":/Plimsa_unread.png"));
}

void MainWindow::reportProgression(uint idMbox, uint seqIdx)
{
    // For example "FAX reçus :  Téléchargement de l'en-tête de message 3 sur 12", with 12 taken
    // from m_headerCounts.
    progressLabel->setText(tr("%1 :  Téléchargement de l'en-tête de message %2 sur %3")
                               .arg(m_folderTitles.value(idMbox))
                               .arg(seqIdx)
                               .arg(m_headerCounts.value(idMbox)));
}

void MainWindow::getFaxStatus()
{
    const QModelIndex folder = model->mailboxIndex(MailboxId::InQueue);
    const auto *folderItem = static_cast<const MailboxItem *>(folder.internalPointer());
    // With no queued rows no check is sent.
    const int rows = folderItem ? folderItem->childCount() : 0;
    if (rows == 0)
        return;
    // Read from the rows themselves: through the model's indexes and roles, the job ids of
    // 25,000 queued faxes took 20 ms.
    QStringList jobIds;
    jobIds.reserve(rows);
    for (int row = 0; row < rows; ++row)
        jobIds << folderItem->child(row)->value(MailColumn::JobId).toString();
    // check also supersedes a status check still pending.
    statusClient->check(s_senderFax, ClientSettings::decodePassword(s_password), jobIds);
}

void MainWindow::on_statusClient_jobsReceived(const StatusJobs &jobs)
{
    const QModelIndex folder = model->mailboxIndex(MailboxId::InQueue);
    // Only rows whose job id appears in the answer change; the others keep their text.
    for (int row = 0; row < model->rowCount(folder); ++row) {
        const QString jobId = model->data(model->index(row, MailColumn::JobId, folder)).toString();
        const auto job = jobs.constFind(jobId);
        if (job == jobs.constEnd())
            continue;
        const QModelIndex status = model->index(row, MailColumn::Status, folder);
        const auto *item = static_cast<const MailboxItem *>(status.internalPointer());
        // The scheduled flag and the current text let a still queued job (101) keep the text of a
        // deferred send.
        model->setData(status, FaxStatusClient::statusText(*job, item && item->isScheduled(),
                                                           model->data(status).toString()));
    }
}
