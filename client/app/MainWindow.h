#pragma once

#include "FolderActions.h"
#include "ImapRequest.h"
#include "StatusReply.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>

#include <functional>

class FaxStatusClient;
class FolderTab;
class MailboxModel;
class QAction;
class QLabel;
class QLocalServer;
class QLocalSocket;
class QMenu;
class QMimeData;
class QTabWidget;
class QToolBar;
class SendFaxWindow;

// The client's one main window: the four folder tabs, actions, menus, tool bar, tray icon
// and status bar. Closing it hides it to the tray; only quit() ends the program. It also
// holds the settings values of the running client (loaded at construction, saved at quit),
// and schedules all mailbox work over three IMAP workers with one queue each.
class MainWindow : public QMainWindow, public FolderActions
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QSize sizeHint() const override;

    QMenu *createHelpMenu();
    void retranslateUi();

    QAction *documentAction() const override { return docAction; }
    QAction *receiptAction() const override { return arAction; }
    QAction *forwardAction() const override { return fwdAction; }
    QAction *deleteAction() const override { return delAction; }

    // Posts the job ids of the in-queue folder to the provider's status endpoint.
    void getFaxStatus();

    // In-memory settings, served to the rest of the client.
    static QString senderFax() { return s_senderFax; }
    static void setSenderFax(const QString &number) { s_senderFax = number; }
    static QString password() { return s_password; }
    static void setPassword(const QString &scrambled) { s_password = scrambled; }
    static QString defaultId() { return s_defaultId; }
    static void setDefaultId(const QString &id) { s_defaultId = id; }
    static QString aliasId() { return s_aliasId; }
    static void setAliasId(const QString &id) { s_aliasId = id; }
    static QString loadDir() { return s_loadDir; }
    static void setLoadDir(const QString &dir) { s_loadDir = dir; }
    static QString saveDir() { return s_saveDir; }
    static void setSaveDir(const QString &dir) { s_saveDir = dir; }
    static bool isHighQuality() { return s_isHighQuality; }
    static void setHighQuality(bool high) { s_isHighQuality = high; }
    static int proxyType() { return s_proxyType; }
    // Test hook: what the window asks before it hides itself to the tray.
    static void setTrayAvailability(std::function<bool()> available) { s_trayAvailable = std::move(available); }
    static void setProxyType(int type) { s_proxyType = type; }

    // How long a job notice waits for the window of its job before it is dropped.
    static constexpr int defaultPendingNoticeLifetimeMs = 60000;
    // Test hook: the wait of notices that arrive from now on; 0 restores the default.
    static void setPendingNoticeLifetime(int milliseconds)
    {
        s_pendingNoticeLifetimeMs = milliseconds > 0 ? milliseconds : defaultPendingNoticeLifetimeMs;
    }
    // The jobs whose notices wait for their windows.
    QStringList pendingNoticeJobs() const { return m_pendingNotices.keys(); }

    bool isContactDockVisible() const { return m_isContactDockVisible; }
    void setContactDockVisible(bool visible) { m_isContactDockVisible = visible; }

    // Shared with the folder tabs' context menu and the send windows.
    QAction *docAction = nullptr;
    QAction *arAction = nullptr;
    QAction *fwdAction = nullptr;
    QAction *delAction = nullptr;
    QAction *phoneBookAction = nullptr;
    QAction *settingsAction = nullptr;

public slots:
    // A start's handover: a print job's send window, send windows for files, or this window.
    void messageReceived(const QString &message);
    // The options dialog, modal over parent (a send window without an account passes itself).
    void settings(QWidget *parent);
    void settings();
    void show();
    void quit();
    void about();
    void update();
    void refresh();
    void refreshInQueue();
    void doImapRequest();
    // Runs the poll at once when the window is waiting for the next one (benchmarks and
    // developer tools; the user's way is refresh()).
    void pollNow();
    // The PDF file dialog, then a send window for the chosen file; a contact's number cell
    // presets the recipient.
    void openPdfDialog(const QModelIndex &index);
    void openPdfDialog();
    void on_sendFaxWindow_sended();

public:
    // A new send window for a PDF file, shown, raised and connected.
    SendFaxWindow *openSendWindow(const QString &file, const QModelIndex &index);

signals:
    // The requests of a poll are all handled and the wait for the next poll has begun.
    void pollFinished();

private slots:
    void on_docAction_triggered();
    void on_arAction_triggered();
    void on_delAction_triggered();
    void on_fwdAction_triggered();
    void on_purgeAction_triggered();
    void on_itemActivated(const QModelIndex &index);
    void on_itemAltActivated(const QModelIndex &index);
    void on_itemClicked(QModelIndex &index);
    void on_thread_requestDone(const QVariant &result, ImapThread::MethodName methodName,
                               const QHash<QString, QVariant> &callback);
    void on_thread_error();
    void on_thread_interrupted(ImapThread::MethodName methodName);
    void on_statusClient_jobsReceived(const StatusJobs &jobs);
    void reportProgression(uint idMbox, uint seqIdx);
    void on_model_countChanged(uint idMbox);
    void on_model_unseenChanged(uint idMbox);
    void on_phoneBookAction_triggered();
    void on_phoneBookWin_closed();
    void on_selectionChanged(int nbRows);
    void on_server_newConnection();
    // Hands waiting notices to the windows of their jobs that have opened since.
    void findSendWindow();
    void on_tabWidget_currentChanged();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void trayMessageClicked();

protected:
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createTrayIcon();
    void createStatusBar();
    void readSettings();
    void writeSettings();
    void listenForJobNotices();
    void readJobNotice(QLocalSocket *socket);
    void jobNoticeReceived(const QByteArray &notice);
    void openPrintJobWindow(const QString &jobId, const QString &docName);
    // Brings a new send window in front, its sent fax reported to this window.
    void presentSendWindow(SendFaxWindow *window);
    static int tabIndex(uint idMbox);
    QString tabText(int index) const;
    int unseenCount(int index) const;
    int rowCount(int index) const;
    int selectedCount(int index) const;
    void updateCounterLabels();
    void setApplicationIcon(const QString &resource);
    FolderTab *tab(int index) const;
    FolderTab *currentTab() const;
    int workerIndex(const QObject *worker) const;
    bool isFree(int worker) const;
    // Queue of a user action: 0 when worker 0 is idle with nothing queued, else 2.
    int userActionQueue() const;
    ImapRequest mailRequest(ImapThread::MethodName method, const QModelIndex &index) const;
    // Merges a folder's flags and puts the header fetch that follows them, if any, at the
    // front of the worker's queue; false when no header fetch follows.
    bool queueHeaderRange(const QMap2 &flags, const QHash<QString, QVariant> &callback, uint uidValidity);
    void startLogouts();
    void startPoll();
    // At a poll's end: tells of an interrupted poll, or clears that text after a whole one.
    void showPollOutcome();
    void showNewFaxNotice(int count);
    static QStringList droppedPdfFiles(const QMimeData *data);

    static QString s_senderFax;
    static QString s_password;
    static QString s_defaultId;
    static QString s_aliasId;
    static QString s_loadDir;
    static QString s_saveDir;
    static bool s_isHighQuality;
    static int s_proxyType;
    static std::function<bool()> s_trayAvailable;

    QAction *openPdfAction = nullptr;
    QAction *showAction = nullptr;
    QAction *quitAction = nullptr;
    QAction *refreshAction = nullptr;
    QAction *purgeAction = nullptr;
    QAction *updateAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *aboutQtAction = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *messagesMenu = nullptr;
    QMenu *toolsMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QToolBar *toolBar = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayIconMenu = nullptr;
    QTabWidget *tabWidget = nullptr;
    QHash<uint, QString> m_folderTitles;
    QLabel *progressLabel = nullptr;
    QLabel *unreadLabel = nullptr;
    QLabel *totalLabel = nullptr;
    QLocalServer *server = nullptr;
    // The send window of each print job; a later window for the same job replaces the entry.
    QHash<QString, QPointer<SendFaxWindow>> m_jobWindows;
    // A notice that came before the window of its job, and until when it waits for it.
    struct PendingNotice
    {
        QList<QByteArray> fields;
        QDeadlineTimer expiry;
    };
    // One per job, each handed over once or dropped once it expired.
    QHash<QString, PendingNotice> m_pendingNotices;
    static int s_pendingNoticeLifetimeMs;
    QTimer *m_noticeRetry = nullptr;

    MailboxModel *model = nullptr;
    FaxStatusClient *statusClient = nullptr;
    ImapThread m_workers[3];
    QList<ImapRequest> m_queues[3];
    // A worker whose last answer the window has not handled yet gets nothing new, so the
    // header fetch that follows a flags fetch always reaches the worker that selected the
    // folder before anything else does.
    bool m_answerPending[3] = {false, false, false};
    // The UID validity each worker found at its last folder selection (0: none reported).
    uint m_selectedUidValidity[3] = {0, 0, 0};
    QBasicTimer m_pollTimer;
    // A refresh asked for while a poll runs waits for its end.
    bool m_refreshWaiting = false;
    // From a refresh's logouts to the poll that follows them.
    bool m_loggingOut = false;
    // The next logouts follow a change of account.
    bool m_accountChanged = false;
    // A request of this poll ended without the server's answer; the status bar's text that
    // says so, while it stands.
    bool m_pollInterrupted = false;
    QString m_outageMessage;
    QHash<uint, uint> m_headerCounts;
    // Folders whose headers a poll's worker fetched on its own are to be shown, as their
    // merge asked for exactly those.
    QSet<uint> m_prefetched;

    QPointer<QWidget> phoneBookWin;
    QByteArray m_phoneBookGeometry;
    bool m_isContactDockVisible = false;
    bool m_isNewFaxNotice = false;
    QString m_applicationIcon;
    bool m_minimizeMsg = true;
    bool m_quitting = false;
};
