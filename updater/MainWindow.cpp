#include "MainWindow.h"

#include "ClientProcesses.h"
#include "DownloadFile.h"
#include "PackageTools.h"
#include "Prompt.h"
#include "RuntimePaths.h"
#include "UpdateDescription.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>

namespace {

const QString aptGet = QStringLiteral("/usr/bin/apt-get");
const QString rpm = QStringLiteral("/bin/rpm");

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Texts from outside (network errors, the reader's message) go into rich-text boxes as they are.
QString richText(const QString &plain)
{
    return plain.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

}

MainWindow::MainWindow(QObject *parent)
    : QObject(parent)
    , networkManager(new QNetworkAccessManager(this))
    , updateThread(new UpdaterThread(this))
{
    const QStringList arguments = QCoreApplication::arguments();
    currentVersion = arguments.value(2);
    descriptionUrl = arguments.value(3);
    clientPath = arguments.value(4);
    clientExeName = clientPath.mid(clientPath.lastIndexOf(QLatin1Char('/')) + 1);
    for (int i = 5; i < arguments.size(); ++i) {
        noUpdateNotif = noUpdateNotif || arguments.at(i) == QLatin1String("--no-update-notif");
        portableMode = portableMode || arguments.at(i) == QLatin1String("--portable");
    }
    // Test hook: whole-process runs cancel the download through the dialog's own signal.
    bool hookSet = false;
    const qint64 hook = qEnvironmentVariable("PLIMSA_UPDATER_CANCEL_AFTER").toLongLong(&hookSet);
    if (hookSet)
        cancelAfterBytes = hook;

    connect(networkManager, &QNetworkAccessManager::finished, this, &MainWindow::on_networkManager_finished);
    connect(updateThread, &QThread::finished, this, &MainWindow::on_updateThread_finished);

    const QUrl url(descriptionUrl);
    if (!isHttps(url)) {
        // Reported once the event loop runs, so that ending the run ends it.
        QMetaObject::invokeMethod(this, [this] {
            ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
                tr("Impossible de vérifier l'existence d'une mise à jour pour %1.<br><br>%2")
                    .arg(appName(), richText(tr("L'adresse %1 n'est pas une adresse HTTPS.").arg(descriptionUrl))));
            endRun();
        }, Qt::QueuedConnection);
        return;
    }
    descriptionReply = networkManager->get(QNetworkRequest(url));
}

MainWindow::~MainWindow()
{
    updateThread->wait();
    delete pgDialog;
    delete saveFile;
}

QString MainWindow::appName()
{
    return QCoreApplication::applicationName();
}

void MainWindow::endRun()
{
    QCoreApplication::exit(0);
}

QMessageBox::StandardButton MainWindow::ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons, const QString &detailedText)
{
    Prompt::Box box{icon, title, text, buttons, QMessageBox::NoButton};
    box.detailedText = detailedText;
    box.standalone = true;
    return Prompt::show(nullptr, box);
}

void MainWindow::on_networkManager_finished(QNetworkReply *finished)
{
    finished->deleteLater();
    if (finished == descriptionReply) {
        descriptionReply = nullptr;
        processUpdateDescription(finished);
        return;
    }
    if (finished != reply)
        return;
    reply = nullptr;
    // Later: a cancel reaches here from inside the dialog's own signal.
    if (pgDialog)
        pgDialog->deleteLater();
    pgDialog = nullptr;
    if (finished->error() != QNetworkReply::NoError) {
        abandonDownload();
        reportDownloadError(finished->errorString());
        endRun();
        return;
    }
    writeArrived(finished);
    if (saveUpdate())
        applyUpdate();
    else
        endRun();
}

void MainWindow::processUpdateDescription(QNetworkReply *description)
{
    if (description->error() != QNetworkReply::NoError) {
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
            tr("Impossible de vérifier l'existence d'une mise à jour pour %1.<br><br>%2")
                .arg(appName(), richText(description->errorString())));
        endRun();
        return;
    }
    UpdateDescription document;
    if (!document.read(description)) {
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()), richText(document.errorString()));
        endRun();
        return;
    }

    int index = UpdateDescription::Default;
    packageTool.clear();
    if (PackageTools::exists(rpm)) {
        index = UpdateDescription::RpmPackage;
        packageTool = rpm;
    } else if (PackageTools::exists(aptGet)) {
        index = UpdateDescription::AptPackage;
        packageTool = aptGet;
    } else if (portableMode) {
        index = UpdateDescription::Portable;
    }
    const QString lastBuild = document.lastBuild(index);
    expectedDigest = document.md5sum(index);
    installerUrl = document.file(index);

    const bool offered = (document.isForced() && lastBuild != currentVersion)
        || isNewerVersion(currentVersion, lastBuild);
    if (!offered) {
        if (noUpdateNotif)
            ask(QMessageBox::Information, tr("%1 - Aucune mise à jour trouvée").arg(appName()),
                tr("Aucune mise à jour n'est disponible. %1 vérifie périodiquement si des mises à jour sont disponibles.")
                    .arg(appName()));
        endRun();
        return;
    }

    const QString name = DownloadFile::fileName(QUrl(installerUrl));
    const QString folder = RuntimePaths::privateTempFolder();
    if (name.isEmpty() || folder.isEmpty()) {
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
            tr("Impossible d'écrire la mise à jour de %1 sur le disque : %2")
                .arg(appName(), richText(tr("nom de fichier ou dossier temporaire incorrect"))));
        endRun();
        return;
    }
    downloadPath = folder + QLatin1Char('/') + name;
    if (QFile::exists(downloadPath)) {
        applyUpdate();
        return;
    }
    const QMessageBox::StandardButton answer =
        ask(QMessageBox::Question, tr("%1 - Mise à jour disponible").arg(appName()),
            tr("Une mise à jour de %1 est disponible.<br><br>Vous pouvez continuer à utiliser l'application pendant "
               "le téléchargement de la mise à jour.<br><br>Souhaitez vous télécharger cette mise à jour maintenant ?")
                .arg(appName()),
            QMessageBox::Yes | QMessageBox::No, document.details());
    if (answer == QMessageBox::Yes)
        startDownload();
    else
        endRun();
}

bool MainWindow::isNewerVersion(const QString &current, const QString &candidate)
{
    if (!current.contains(QLatin1Char('.')))
        return current != candidate;
    if (!candidate.contains(QLatin1Char('.')))
        return false;
    const QStringList currentParts = current.split(QLatin1Char('.'));
    const QStringList candidateParts = candidate.split(QLatin1Char('.'));
    for (int i = 0; i < currentParts.size() && i < candidateParts.size(); ++i) {
        bool currentIsNumber = false;
        bool candidateIsNumber = false;
        const qulonglong currentNumber = currentParts.at(i).toULongLong(&currentIsNumber);
        const qulonglong candidateNumber = candidateParts.at(i).toULongLong(&candidateIsNumber);
        if (currentIsNumber && candidateIsNumber) {
            if (currentNumber != candidateNumber)
                return currentNumber < candidateNumber;
            continue;
        }
        const int order = currentParts.at(i).compare(candidateParts.at(i), Qt::CaseSensitive);
        if (order != 0)
            return order < 0;
    }
    return false;
}

void MainWindow::startDownload()
{
    const QUrl url(installerUrl);
    if (!isHttps(url)) {
        reportDownloadError(tr("L'adresse %1 n'est pas une adresse HTTPS.").arg(installerUrl));
        endRun();
        return;
    }
    delete saveFile;
    saveFile = new QSaveFile(downloadPath);
    if (!saveFile->open(QIODevice::WriteOnly)) {
        saveError = saveFile->errorString();
        saveUpdate();
        endRun();
        return;
    }
    saveError.clear();
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "Brenk-updater");
    reply = networkManager->get(request);
    // The network thread waits while this much is unread, so a large installer never piles
    // up in memory when the disk is slower than the network.
    reply->setReadBufferSize(1 << 20);
    connect(reply, &QNetworkReply::downloadProgress, this, &MainWindow::on_reply_downloadProgress);
    connect(reply, &QIODevice::readyRead, this, &MainWindow::on_reply_readyRead);
}

void MainWindow::on_reply_readyRead()
{
    if (reply)
        writeArrived(reply);
}

void MainWindow::writeArrived(QNetworkReply *download)
{
    const QByteArray bytes = download->readAll();
    if (saveFile && saveError.isEmpty() && saveFile->write(bytes) != bytes.size())
        saveError = saveFile->errorString();
}

void MainWindow::on_reply_downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!pgDialog) {
        pgDialog = new QProgressDialog(tr("Téléchargement de la mise à jour..."), tr("Annuler"), 0, int(bytesTotal));
        pgDialog->setWindowTitle(tr("Mise à jour de %1").arg(appName()));
        connect(pgDialog, &QProgressDialog::canceled, this, &MainWindow::on_pgDialog_canceled);
    }
    pgDialog->setValue(int(bytesReceived));
    if (cancelAfterBytes >= 0 && bytesReceived >= cancelAfterBytes)
        if (auto *cancel = pgDialog->findChild<QPushButton *>())
            cancel->click();
}

void MainWindow::on_pgDialog_canceled()
{
    if (reply)
        reply->abort();
}

void MainWindow::abandonDownload()
{
    delete saveFile;
    saveFile = nullptr;
}

void MainWindow::reportDownloadError(const QString &errorText)
{
    ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
        tr("Impossible de télécharger la mise à jour pour %1.<br><br>%2").arg(appName(), richText(errorText)));
}

bool MainWindow::saveUpdate()
{
    if (saveError.isEmpty() && saveFile) {
        saveFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!saveFile->commit())
            saveError = saveFile->errorString();
    }
    abandonDownload();
    if (saveError.isEmpty())
        return true;
    ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
        tr("Impossible d'écrire la mise à jour de %1 sur le disque : %2").arg(appName(), richText(saveError)));
    return false;
}

bool MainWindow::verifyUpdate()
{
    bool opened = false;
    const QString digest = DownloadFile::md5(downloadPath, &opened);
    if (!opened)
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
            tr("Impossible d'ouvrir le fichier de  mise à jour de %1.").arg(appName()));
    return digest == expectedDigest;
}

void MainWindow::applyUpdate()
{
    if (!verifyUpdate()) {
        const QMessageBox::StandardButton answer =
            ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
                tr("La mise à jour de %1 est corrompue. Ceci peut être dû à une erreur lors du téléchargement."
                   "<br><br>Souhaitez vous réessayer de télécharger la mise à jour maintenant ?").arg(appName()),
                QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            startDownload();
        } else {
            QFile::remove(downloadPath);
            endRun();
        }
        return;
    }
    const QMessageBox::StandardButton answer =
        ask(QMessageBox::Question, tr("Mise à jour de %1").arg(appName()),
            tr("La mise à jour de %1 a été téléchargée.<br><br>Souhaitez vous quitter %1 afin d'appliquer la mise à "
               "jour maintenant ?").arg(appName()),
            QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        endRun();
        return;
    }
    if (!closeApplication())
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
            tr("Impossible de quitter %1 automatiquement. Veuillez quitter l'application manuellement, AVANT de "
               "cliquer sur OK, afin de poursuivre la mise à jour.").arg(appName()));

    pgDialog = new QProgressDialog(tr("Installation de la mise à jour..."), QString(), 0, 0, nullptr,
                                   Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    pgDialog->setCancelButton(nullptr);
    pgDialog->setWindowTitle(tr("Mise à jour de %1").arg(appName()));
    pgDialog->show();

    updateThread->setInstaller(downloadPath);
    updateThread->setInstallDir(clientPath.left(clientPath.lastIndexOf(QLatin1Char('/'))));
    updateThread->setPortable(portableMode);
    updateThread->setExpectedDigest(expectedDigest);
    updateThread->setPackageTool(packageTool);
    updateThread->start(QThread::InheritPriority);
}

bool MainWindow::closeApplication()
{
    return ClientProcesses::close(clientPath, 5000);
}

void MainWindow::on_updateThread_finished()
{
    if (updateThread->succeeded()) {
        QProcess::startDetached(clientPath, {});
        QFile::remove(downloadPath);
        endRun();
        return;
    }
    delete pgDialog;
    pgDialog = nullptr;
    ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
        tr("Impossible de réaliser la mise à jour de %1.<br><br>%2").arg(appName(), richText(updateThread->errorString())));
    endRun();
}
