#include "MainWindow.h"

#include "ClientSettings.h"
#include "MyApplication.h"
#include "PeerCredentials.h"
#include "PreferencesDialog.h"
#include "Prompt.h"
#include "RuntimePaths.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

Q_LOGGING_CATEGORY(lcHandover, "plimsa.handover", QtWarningMsg)

QString MainWindow::s_senderFax;
QString MainWindow::s_password;
QString MainWindow::s_defaultId;
QString MainWindow::s_aliasId;
QString MainWindow::s_loadDir;
QString MainWindow::s_saveDir;
bool MainWindow::s_isHighQuality = true;
int MainWindow::s_proxyType = QNetworkProxy::Socks5Proxy;

namespace {

// MailboxId of each tab, in tab order: received, sent, failed, in queue.
const uint tabMailboxes[] = {1, 3, 4, 2};

}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setAcceptDrops(true);

    tabWidget = new QTabWidget(this);
    for (int i = 0; i < 4; ++i)
        tabWidget->addTab(new QWidget(tabWidget), QString());
    setCentralWidget(tabWidget);

    createActions();
    createMenus();
    createToolBar();
    createTrayIcon();
    createStatusBar();
    readSettings();

    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::trayMessageClicked);

    setWindowTitle(MyApplication::applicationDisplayName());
    trayIcon->setVisible(true);

    connect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::on_tabWidget_currentChanged);

    retranslateUi();
    listenForJobNotices();
}

MainWindow::~MainWindow() = default;

QSize MainWindow::sizeHint() const
{
    return QSize(600, 400);
}

void MainWindow::createActions()
{
    openPdfAction = new QAction(QIcon(QStringLiteral(":/openpdf.png")), QString(), this);
    openPdfAction->setShortcut(QKeySequence::Open);

    showAction = new QAction(this);
    connect(showAction, &QAction::triggered, this, &MainWindow::show);

    quitAction = new QAction(this);
    connect(quitAction, &QAction::triggered, this, &MainWindow::quit);

    refreshAction = new QAction(QIcon(QStringLiteral(":/agt_reload.png")), QString(), this);

    docAction = new QAction(QIcon(QStringLiteral(":/doc.png")), QString(), this);
    docAction->setShortcut(QKeySequence(Qt::Key_Enter));
    docAction->setEnabled(false);

    arAction = new QAction(QIcon(QStringLiteral(":/info.png")), QString(), this);
    arAction->setShortcut(QKeySequence(Qt::AltModifier | Qt::Key_Enter));
    arAction->setEnabled(false);

    fwdAction = new QAction(QIcon(QStringLiteral(":/forward.png")), QString(), this);
    fwdAction->setEnabled(false);

    purgeAction = new QAction(this);

    delAction = new QAction(QIcon(QStringLiteral(":/mail_delete.png")), QString(), this);
    delAction->setShortcut(QKeySequence::Delete);
    delAction->setEnabled(false);

    phoneBookAction = new QAction(this);
    phoneBookAction->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_B));
    connect(phoneBookAction, &QAction::triggered, this, &MainWindow::on_phoneBookAction_triggered);

    settingsAction = new QAction(this);
    connect(settingsAction, &QAction::triggered, this, qOverload<>(&MainWindow::settings));

    updateAction = new QAction(this);
    connect(updateAction, &QAction::triggered, this, &MainWindow::update);

    aboutAction = new QAction(this);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::about);

    aboutQtAction = new QAction(this);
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

    helpMenu = createHelpMenu();
    helpMenu->setParent(this, helpMenu->windowFlags());
    menuBar()->addMenu(helpMenu);
}

QMenu *MainWindow::createHelpMenu()
{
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
    trayIconMenu = new QMenu(this);
    trayIconMenu->addAction(showAction);
    trayIconMenu->addAction(quitAction);
    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/Plimsa.png")), this);
    trayIcon->setContextMenu(trayIconMenu);
}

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

    m_folderTitles[1] = tr("FAX reçus");
    m_folderTitles[3] = tr("FAX transmis");
    m_folderTitles[4] = tr("FAX en échec");
    m_folderTitles[2] = tr("FAX en cours");
    for (int i = 0; i < tabWidget->count(); ++i)
        tabWidget->setTabText(i, tabText(i));

    updateCounterLabels();
}

int MainWindow::tabIndex(uint idMbox)
{
    for (int i = 0; i < 4; ++i)
        if (tabMailboxes[i] == idMbox)
            return i;
    return int(idMbox);
}

QString MainWindow::tabText(int index) const
{
    const QString title = m_folderTitles.value(tabMailboxes[index]);
    const int unseen = unseenCount(index);
    return unseen ? title + QStringLiteral(" (") + QString::number(unseen) + QLatin1Char(')') : title;
}

// The folder tabs take these counts over from the mailbox model; until they are in place the
// tabs are empty.
int MainWindow::unseenCount(int) const { return 0; }
int MainWindow::rowCount(int) const { return 0; }
int MainWindow::selectedCount(int) const { return 0; }

void MainWindow::updateCounterLabels()
{
    const int current = tabWidget->currentIndex();
    unreadLabel->setText(tr("Non lus : %1").arg(unseenCount(current)));
    totalLabel->setText(tr("Total : %1").arg(rowCount(current)));
}

void MainWindow::setApplicationIcon(const QString &resource)
{
    const QIcon icon(resource);
    setWindowIcon(icon);
    trayIcon->setIcon(icon);
}

void MainWindow::on_selectionChanged(int nbRows)
{
    const int current = tabWidget->currentIndex();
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

void MainWindow::on_model_countChanged(uint idMbox)
{
    const int index = tabIndex(idMbox);
    if (index == tabWidget->currentIndex())
        totalLabel->setText(tr("Total : %1").arg(rowCount(index)));
}

void MainWindow::on_model_unseenChanged(uint idMbox)
{
    const int index = tabIndex(idMbox);
    if (index >= 0 && index < tabWidget->count())
        tabWidget->setTabText(index, tabText(index));
    if (index == tabWidget->currentIndex())
        unreadLabel->setText(tr("Non lus : %1").arg(unseenCount(index)));
    setApplicationIcon(QStringLiteral(":/Plimsa.png"));
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        setApplicationIcon(QStringLiteral(":/Plimsa.png"));
    return QMainWindow::event(event);
}

void MainWindow::show()
{
    showAction->setEnabled(false);
    QMainWindow::show();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (trayIcon->isVisible()) {
        hide();
        showAction->setEnabled(true);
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
    event->accept();
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    if (isHidden()) {
        showAction->setEnabled(false);
        QMainWindow::show();
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::trayMessageClicked()
{
    if (m_isNewFaxNotice) {
        showAction->setEnabled(false);
        QMainWindow::show();
        if (tabWidget->currentIndex() != 0)
            tabWidget->setCurrentIndex(0);
        return;
    }
    ClientSettings settings;
    settings.setValue(QStringLiteral("minimizeMsg"), false);
    m_minimizeMsg = false;
}

void MainWindow::on_phoneBookAction_triggered()
{
    if (!phoneBookWin)
        return;
    phoneBookWin->activateWindow();
    phoneBookWin->raise();
}

void MainWindow::on_phoneBookWin_closed()
{
    if (!phoneBookWin)
        return;
    m_phoneBookGeometry = phoneBookWin->saveGeometry();
    phoneBookWin->deleteLater();
    phoneBookWin = nullptr;
}

void MainWindow::settings(QWidget *parent)
{
    const MyApplication *app = MyApplication::instance();
    // The parent may be a send window that closes while the dialog runs.
    QPointer<PreferencesDialog> dialog = new PreferencesDialog(app && app->isReseller(),
                                                               MyApplication::currentLanguage(),
                                                               parent ? parent : this);
    connect(dialog, &PreferencesDialog::languageChanged, this, [this](const QString &code) {
        MyApplication::instance()->loadTranslations(code);
        retranslateUi();
    });
    dialog->loadSettings();
    if (dialog->exec() == QDialog::Accepted && dialog)
        dialog->applySettings();
    delete dialog;
}

void MainWindow::settings()
{
    settings(this);
}

void MainWindow::update()
{
    MyApplication::instance()->update(true);
}

void MainWindow::about()
{
    const QString name = MyApplication::applicationDisplayName();
    const QString maker = MyApplication::instance()->isReseller()
        ? QString()
        : tr("<p>%1 est édité par Brenk, opérateur de services de FAX par e-mail. Il reçoit, "
             "envoie et archive vos FAX depuis votre poste de travail.</p>").arg(name);
    Prompt::about(this, tr("A propos de %1").arg(name),
                  tr("<h2>%1 %2</h2>%3").arg(name, QStringLiteral("1.1.3"), maker));
}

void MainWindow::quit()
{
    if (phoneBookWin)
        m_phoneBookGeometry = phoneBookWin->saveGeometry();
    if (server) {
        server->deleteLater();
        server = nullptr;
    }
    m_quitting = true;
    setAttribute(Qt::WA_DeleteOnClose);
    trayIcon->hide();
    writeSettings();

    bool anyVisible = false;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        anyVisible = anyVisible || widget->isVisible();
    if (anyVisible) {
        QApplication::setQuitOnLastWindowClosed(true);
        QApplication::closeAllWindows();
    } else {
        QCoreApplication::quit();
    }
}

void MainWindow::messageReceived(const QString &message)
{
    qCInfo(lcHandover).noquote() << "handover:" << message;
    if (message.isEmpty()) {
        show();
        return;
    }
    const int bar = message.indexOf(QLatin1Char('|'));
    const QString jobId = bar < 0 ? message : message.left(bar);
    const QString docName = bar < 0 ? message : message.mid(bar + 1);
    qCInfo(lcHandover).noquote() << "print job" << jobId << "document" << docName;
}

void MainWindow::listenForJobNotices()
{
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = RuntimePaths::socketPath(QStringLiteral("plimsa"));
    // A socket left by a client that died would refuse the listen.
    QLocalServer::removeServer(path);
    server->listen(path);
    connect(server, &QLocalServer::newConnection, this, &MainWindow::on_server_newConnection);
}

void MainWindow::on_server_newConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerCredentials::isSameUser(socket))
            socket->abort();
    }
}

void MainWindow::readSettings()
{
    const ClientSettings settings;
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    m_phoneBookGeometry = settings.value(QStringLiteral("PhoneBookWindow/geometry")).toByteArray();
    m_isContactDockVisible = settings.value(QStringLiteral("SendFaxWindow/contactDockVisible"), false).toBool();
    m_minimizeMsg = settings.value(QStringLiteral("minimizeMsg"), true).toBool();

    s_loadDir = settings.value(QStringLiteral("loadDir"),
                               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).toString();
    s_saveDir = settings.value(QStringLiteral("saveDir"),
                               QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).toString();

    s_senderFax = ClientSettings::normalizeFaxNumber(settings.value(QStringLiteral("senderFax")).toString());
    s_password = settings.value(QStringLiteral("password")).toString();
    s_defaultId = settings.value(QStringLiteral("defaultId"), s_senderFax).toString();
    s_aliasId = settings.value(QStringLiteral("aliasId"), s_senderFax).toString();
    s_isHighQuality = settings.value(QStringLiteral("quality"), QStringLiteral("high")).toString()
        == QLatin1String("high");

    QNetworkProxy proxy;
    proxy.setType(settings.value(QStringLiteral("proxy/enabled"), false).toBool()
                      ? QNetworkProxy::ProxyType(settings.value(QStringLiteral("proxy/type"), 0).toInt())
                      : QNetworkProxy::NoProxy);
    proxy.setHostName(settings.value(QStringLiteral("proxy/host")).toString());
    proxy.setPort(quint16(settings.value(QStringLiteral("proxy/port"), 0).toUInt()));
    proxy.setUser(settings.value(QStringLiteral("proxy/user")).toString());
    proxy.setPassword(ClientSettings::decodePassword(settings.value(QStringLiteral("proxy/password")).toString()));
    QNetworkProxy::setApplicationProxy(proxy);

    s_proxyType = settings.value(QStringLiteral("proxy/type"), int(QNetworkProxy::Socks5Proxy)).toInt();
}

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
    settings.setValue(QStringLiteral("proxy/enabled"), proxy.type() != QNetworkProxy::NoProxy);
    settings.setValue(QStringLiteral("proxy/type"), s_proxyType);
    settings.setValue(QStringLiteral("proxy/host"), proxy.hostName());
    settings.setValue(QStringLiteral("proxy/port"), proxy.port());
    settings.setValue(QStringLiteral("proxy/user"), proxy.user());
    settings.setValue(QStringLiteral("proxy/password"), ClientSettings::encodePassword(proxy.password()));
}
