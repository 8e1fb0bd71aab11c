#pragma once

#include <QMainWindow>
#include <QList>
#include <QModelIndex>
#include <QProcess>

class QAbstractItemModel;
class QAction;
class QButtonGroup;
class QDateTimeEdit;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;
class NumberView;
class PhoneBookCompleter;
class SendWindowHost;

// The window in which one fax is prepared and sent: the document (a PDF file, a fetched fax
// or a print job), its page count, quality and send time, and the recipient. It deletes
// itself when closed.
class SendFaxWindow : public QMainWindow
{
    Q_OBJECT

public:
    // A window for an existing PDF file; a valid contact index (a number cell of the address
    // book) presets the recipient. The page analysis starts once the event loop runs again.
    SendFaxWindow(SendWindowHost *host, const QString &pdfFile, const QModelIndex &contact,
                  QWidget *parent = nullptr);
    // A window for a print job; it waits for the job's notice. Without a job id it has no
    // document.
    SendFaxWindow(SendWindowHost *host, const QString &jobId, const QString &docName,
                  QWidget *parent = nullptr);
    ~SendFaxWindow() override;

    void setDocumentName(const QString &name);
    void setFaxNumber(const QString &number);

    // The name shown for a document: the last component of an absolute path (with or
    // without a drive letter, either separator), any other text whole.
    static QString documentNameFrom(const QString &text);
    // The field's text without the typed text and " >> " of an inline completion.
    static QString withoutCompletionPrefix(const QString &text);

    QString documentName() const { return m_documentName; }
    QString pdfPath() const { return m_pdfPath; }
    int pages() const { return m_pages; }
    int keepPdf() const { return m_keepPdf; }
    bool isPdfReady() const { return m_pdfReady; }
    QString jobId() const { return m_jobId; }
    // The recipient as the last Send worked it out.
    QString number() const { return m_number; }
    QString attn() const { return m_attn; }
    QString computerName() const { return m_computerName; }
    // Test hook: the folder of the Ghostscript wrapper and its response file for print-job
    // windows made from now on; empty restores the client's own folder.
    static void setClientFolder(const QString &folder);
    // Where the conversion of a print job writes its PDF.
    static QString jobPdfPath(const QString &jobId);
    // Where the print back end stores a job's PostScript for the client.
    static QString printJobFile(const QString &homePath, const QString &jobId);
    QString userName() const { return m_userName; }
    // How long a print-job window waits for its job's notice before it says the job did not
    // arrive and closes: well past the print back end's own patience.
    static constexpr int defaultNoticeWaitMs = 120000;
    // Test hook: the wait of print-job windows made from now on; 0 restores the default.
    static void setNoticeWait(int milliseconds);
    // Longest silence of the upload endpoint before the upload fails.
    static constexpr int defaultUploadTimeoutMs = 60000;
    void setUploadTimeout(int milliseconds) { uploadTimeoutMs = milliseconds; }

signals:
    void sended();

public slots:
    // The job's notice cut at its vertical bars: job id, page count, oversize flag.
    void printJobAnalysed(const QList<QByteArray> &notice);
    void cancelUpload();
    void checkComplete();
    void findNbPagesPdf();
    void on_completer_highlighted(const QString &text);
    void on_numFaxEdit_returnPressed();
    void on_numFaxEdit_textEdited(const QString &text);
    void previewDocument();
    void savePdf();
    void sendFaxClicked();
    void updateUploadProgress(qint64 sent, qint64 total);
    void sendFileRequestFinished();

private slots:
    void gsProcessReadyReadStandardOutput();
    void gsProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    explicit SendFaxWindow(SendWindowHost *host, QWidget *parent);
    void createForm();
    void createActions();
    void createToolBar();
    void createContactsDock();
    void createMenus();
    void readEnvironment();
    void connectRecipientSide();
    void acceptCompletion();
    void pickNumber(const QPoint &globalPos);
    void retranslateUi();
    QProgressDialog *newProgressDialog(const QString &label, int maximum);
    void showBusyDialog(const QString &label, bool cancellable);
    void showWaitingDialog();
    // Where the upload of the checked recipient begins.
    void uploadDocument();
    bool isGone() const { return m_closing; }
    void discardProgressDialog();
    // Tells which file cannot be read; nothing is sent.
    void reportUnreadableDocument();
    void showAnswer(QNetworkReply *reply);
    // The box of a document larger than A4: true on Ignore; Abort closes the window.
    bool goOnDespiteOversize(const QString &text);
    QString printJobFile() const { return printJobFile(homePath, m_jobId); }
    void noticeNeverArrived();
    void startGhostscript(const QString &jobFile);
    // The end of the conversion, whether the wrapper ran to its end or never started.
    void conversionEnded(bool succeeded);
    void cleanUpTemporaryPdfs();

    static QString s_clientFolder;
    static int s_noticeWaitMs;

    SendWindowHost *m_host;
    QProgressDialog *progressDialog = nullptr;
    QString appDir;
    QString m_computerName;
    QString m_userName;
    int m_keepPdf = 0;
    QString m_documentName;
    QString m_jobId;
    int m_pages = 0;
    QString m_pdfPath;
    bool m_pdfReady = false;
    bool previewPending = false;
    QString homePath;
    bool savePending = false;
    bool sendPending = false;
    bool canceled = false;
    bool m_closing = false;
    bool m_noticeReceived = false;
    QProcess *gsProcess = nullptr;
    // Standard output of the wrapper not yet ended by a line break.
    QByteArray m_gsOutput;

    QMenu *fileMenu = nullptr;
    QAction *viewMenuAction = nullptr;
    QMenu *toolsMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QAction *previewAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *closeAction = nullptr;
    QAbstractItemModel *contactsSource = nullptr;
    QTableView *contactsView = nullptr;
    QSortFilterProxyModel *contactsProxy = nullptr;
    QSortFilterProxyModel *contactsTableProxy = nullptr;
    NumberView *numberView = nullptr;
    QDockWidget *contactsDock = nullptr;
    QToolBar *toolBar = nullptr;
    QLabel *documentCaption = nullptr;
    QLabel *documentLabel = nullptr;
    QLabel *pagesCaption = nullptr;
    QLabel *pagesLabel = nullptr;
    QLabel *qualityCaption = nullptr;
    QRadioButton *premiumRadio = nullptr;
    QRadioButton *standardRadio = nullptr;
    QLabel *sendModeCaption = nullptr;
    QRadioButton *immediateRadio = nullptr;
    QRadioButton *deferredRadio = nullptr;
    QDateTimeEdit *scheduleEdit = nullptr;
    QLabel *numFaxCaption = nullptr;
    QLineEdit *numFaxEdit = nullptr;
    QString m_number;
    QString m_attn;
    PhoneBookCompleter *completer = nullptr;
    QString typedText;
    QPushButton *contactsButton = nullptr;
    QPushButton *sendButton = nullptr;

    QNetworkAccessManager *networkAccess = nullptr;
    QNetworkReply *uploadReply = nullptr;
    bool closeAfterAnswer = false;
    QString messageTitle;
    QString messageText;
    Qt::TextFormat messageFormat = Qt::PlainText;
    int uploadTimeoutMs = defaultUploadTimeoutMs;
};
