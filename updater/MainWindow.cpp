/*
 * Drives one update run, from the command-line arguments to the end of the event loop. The
 * constructor fetches the update description. processUpdateDescription picks the package entry and
 * decides whether to offer it. startDownload streams the installer into a fresh file and hashes it
 * as it goes. applyUpdate verifies the file, closes the client and hands the file to the installer
 * thread. Every network reply ends in on_networkManager_finished, which tells the description from
 * the download by comparing it with descriptionReply and reply. One single-shot timer is shared by
 * both replies and aborts whichever is active after a stretch without data. Each path ends in
 * endRun.
 */
#include "MainWindow.h"

#include "ClientProcesses.h"
#include "DownloadFile.h"
#include "FreshFile.h"
#include "Prompt.h"
#include "RuntimePaths.h"
#include "UpdateDescription.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>

namespace {

// Used when no positive override is given; errorText turns it into whole seconds for its message.
const int defaultSilenceMs = 30000;

// An invalid URL, another scheme or an empty host is refused before any request is made.
bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Texts from outside (network errors, the reader's message) go into rich-text boxes as they are.
QString richText(const QString &plain)
{
    return plain.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

// An empty part is not a number, so the empty middle part of "1..2" falls back to text comparison.
bool isDigits(const QString &part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Decimal digit strings of any length, by value: without leading zeros the longer one is
// greater, and among equal lengths the text order is the numeric one.
int compareNumbers(const QString &a, const QString &b)
{
    // Strips leading zeros but stops before the last character, so "000" becomes "0" and "007"
    // compares equal to "7".
    const auto significant = [](const QString &digits) {
        int start = 0;
        while (start < digits.size() - 1 && digits.at(start) == QLatin1Char('0'))
            ++start;
        return digits.midRef(start);
    };
    const QStringRef x = significant(a);
    const QStringRef y = significant(b);
    // For example, "10" against "9" has lengths 2 and 1, so 10 is greater without any text
    // comparison.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

bool isProgramFile(const QString &path)
{
    const QFileInfo info(path);
    // QFileInfo follows links here, so a link to an executable regular file also passes.
    return info.isFile() && info.isExecutable();
}

}

MainWindow::MainWindow(QObject *parent)
    : QObject(parent)
    , networkManager(new QNetworkAccessManager(this))
    , updateThread(new UpdaterThread(this))
{
    // Arguments 2 to 4 are positional: the version, the description address and the client path. A
    // missing one becomes an empty string. Flags are only looked for from index 5 onward.
    const QStringList arguments = QCoreApplication::arguments();
    currentVersion = arguments.value(2);
    descriptionUrl = arguments.value(3);
    clientPath = arguments.value(4);
    for (int i = 5; i < arguments.size(); ++i) {
        noUpdateNotif = noUpdateNotif || arguments.at(i) == QLatin1String("--no-update-notif");
        portableMode = portableMode || arguments.at(i) == QLatin1String("--portable");
    }
    // Test hook: whole-process runs cancel the download through the dialog's own signal.
    bool hookSet = false;
    // Without the variable, or with text that is not a number, hookSet stays false and
    // cancelAfterBytes is left untouched.
    const qint64 hook = qEnvironmentVariable("PLIMSA_UPDATER_CANCEL_AFTER").toLongLong(&hookSet);
    if (hookSet)
        cancelAfterBytes = hook;
    // Test hook: a shorter limit of silence than the users' 30 s.
    bool silenceSet = false;
    const int silenceMs = qEnvironmentVariable("PLIMSA_UPDATER_SILENCE_MS").toInt(&silenceSet);
    silenceTimer = new QTimer(this);
    silenceTimer->setSingleShot(true);
    // A zero, negative or unparsable value falls back to the 30 s default.
    silenceTimer->setInterval(silenceSet && silenceMs > 0 ? silenceMs : defaultSilenceMs);
    connect(silenceTimer, &QTimer::timeout, this, &MainWindow::on_silenceTimer_timeout);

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
    // The request starts at once, and its answer arrives through on_networkManager_finished.
    descriptionReply = networkManager->get(QNetworkRequest(url));
    watchSilence(descriptionReply);
}

MainWindow::~MainWindow()
{
    // Waits for the installer thread to end before the dialog and the download state are torn
    // down.
    updateThread->wait();
    delete pgDialog;
    abandonDownload();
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
    // Every question and warning goes through Prompt as a standalone box with no parent. Callers
    // branch on the button it returns.
    return Prompt::show(nullptr, box);
}

void MainWindow::tellNoUpdate()
{
    // The message is shown only when --no-update-notif was passed; the run ends either way.
    if (noUpdateNotif)
        ask(QMessageBox::Information, tr("%1 - Aucune mise à jour trouvée").arg(appName()),
            tr("Aucune mise à jour n'est disponible. %1 vérifie périodiquement si des mises à jour sont disponibles.")
                .arg(appName()));
    endRun();
}

void MainWindow::watchSilence(QNetworkReply *watched)
{
    silenceExpired = false;
    // Each header change or progress report of the watched reply restarts the single-shot
    // countdown, so only a gap with no activity lets it fire.
    silenceTimer->start();
    connect(watched, &QNetworkReply::metaDataChanged, silenceTimer, QOverload<>::of(&QTimer::start));
    connect(watched, &QNetworkReply::downloadProgress, silenceTimer, QOverload<>::of(&QTimer::start));
}

void MainWindow::on_silenceTimer_timeout()
{
    // The download, when there is one, comes before the description reply; with neither there is
    // nothing to abort.
    QNetworkReply *silent = reply ? reply : descriptionReply.data();
    if (!silent)
        return;
    // Set before abort, so that errorText already knows the cause when the finished reply is
    // handled.
    silenceExpired = true;
    silent->abort();
}

QString MainWindow::errorText(QNetworkReply *failed) const
{
    if (!silenceExpired)
        return failed->errorString();
    // Rounds milliseconds up to whole seconds, with a minimum of 1: 30000 gives 30, 1500 gives 2
    // and 200 gives 1.
    return tr("Le serveur n'a rien envoyé pendant %1 secondes.").arg(qMax(1, (silenceTimer->interval() + 999) / 1000));
}

void MainWindow::on_networkManager_finished(QNetworkReply *finished)
{
    // Deletion is deferred because the reply is still the sender of the signal being handled.
    finished->deleteLater();
    if (finished == descriptionReply || finished == reply)
        silenceTimer->stop();
    if (finished == descriptionReply) {
        descriptionReply = nullptr;
        processUpdateDescription(finished);
        return;
    }
    // Any other reply is only scheduled for deletion.
    if (finished != reply)
        return;
    reply = nullptr;
    // Later: a cancel reaches here from inside the dialog's own signal.
    if (pgDialog)
        pgDialog->deleteLater();
    pgDialog = nullptr;
    // An abort, from the cancel button or from the silence timer, also arrives here as an error.
    if (finished->error() != QNetworkReply::NoError) {
        abandonDownload();
        reportDownloadError(errorText(finished));
        endRun();
        return;
    }
    // Takes the bytes still buffered in the reply that no readyRead delivered, before the file is
    // committed.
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
                .arg(appName(), richText(errorText(description))));
        endRun();
        return;
    }
    UpdateDescription document;
    if (!document.read(description)) {
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()), richText(document.errorString()));
        endRun();
        return;
    }

    // A client installed by a package tool always uses the Debian or RPM entry, which overrides
    // the portable choice.
    packageKind = PackageTools::forClient(clientPath);
    int index = portableMode ? UpdateDescription::Portable : UpdateDescription::Default;
    if (packageKind == PackageTools::Kind::Deb)
        index = UpdateDescription::AptPackage;
    else if (packageKind == PackageTools::Kind::Rpm)
        index = UpdateDescription::RpmPackage;
    const QString lastBuild = document.lastBuild(index);
    expectedDigest = document.md5sum(index);
    installerUrl = document.file(index);
    // An empty name, from a URL ending in '/', is rejected further down, only after the version
    // check.
    const QString name = DownloadFile::fileName(QUrl(installerUrl));

    // Only the package tool's own package can update a client that the tool installed.
    if (packageKind != PackageTools::Kind::None && !name.endsWith(PackageTools::packageSuffix(packageKind))) {
        tellNoUpdate();
        return;
    }
    // All missing fields are reported together, for example "il y manque file, md5sum".
    QStringList missing;
    if (lastBuild.isEmpty())
        missing << QStringLiteral("lastBuild");
    if (installerUrl.isEmpty())
        missing << QStringLiteral("file");
    if (expectedDigest.isEmpty())
        missing << QStringLiteral("md5sum");
    if (!missing.isEmpty()) {
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
            tr("La description des mises à jour de %1 est incomplète : il y manque %2.")
                .arg(appName(), missing.join(QLatin1String(", "))));
        endRun();
        return;
    }

    // A forced update is offered for any different version, even an older one. Otherwise it is
    // offered only when isNewerVersion finds the candidate newer.
    const bool offered = (document.isForced() && lastBuild != currentVersion)
        || isNewerVersion(currentVersion, lastBuild);
    if (!offered) {
        tellNoUpdate();
        return;
    }

    const QString folder = RuntimePaths::privateTempFolder();
    if (name.isEmpty() || folder.isEmpty()) {
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
            tr("Impossible d'écrire la mise à jour de %1 sur le disque : %2")
                .arg(appName(), richText(tr("nom de fichier ou dossier temporaire incorrect"))));
        endRun();
        return;
    }
    downloadPath = folder + QLatin1Char('/') + name;
    // Only a file of our own is an earlier download; a link planted there is not.
    const QFileInfo earlier(downloadPath);
    // isFile alone would follow a link, hence the explicit isSymLink test. A file that is reused
    // skips the question and goes straight to verification. Verification reads the file again,
    // since savedDigest is still empty.
    if (earlier.isFile() && !earlier.isSymLink()) {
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
    // A current version without a dot is compared for equality only, so any different candidate
    // counts as newer. A dotted current version against a candidate without a dot is never treated
    // as older.
    if (!current.contains(QLatin1Char('.')))
        return current != candidate;
    if (!candidate.contains(QLatin1Char('.')))
        return false;
    const QStringList currentParts = current.split(QLatin1Char('.'));
    const QStringList candidateParts = candidate.split(QLatin1Char('.'));
    // Parts are compared in pairs, up to the shorter list. Numeric parts are compared by value,
    // others as case-sensitive text. For example, 1.9 against 1.10 gives compareNumbers("9", "10")
    // = -1, so the candidate is newer.
    for (int i = 0; i < currentParts.size() && i < candidateParts.size(); ++i) {
        const QString &currentPart = currentParts.at(i);
        const QString &candidatePart = candidateParts.at(i);
        const int order = isDigits(currentPart) && isDigits(candidatePart)
            ? compareNumbers(currentPart, candidatePart)
            : currentPart.compare(candidatePart, Qt::CaseSensitive);
        if (order != 0)
            return order < 0;
    }
    // When all shared parts are equal the candidate is not newer, so 1.2 against 1.2.1 is not
    // offered.
    return false;
}

void MainWindow::startDownload()
{
    const QUrl url(installerUrl);
    // Checked here as well, since the installer address comes from the downloaded description.
    if (!isHttps(url)) {
        reportDownloadError(tr("L'adresse %1 n'est pas une adresse HTTPS.").arg(installerUrl));
        endRun();
        return;
    }
    // Drops any previous fresh file first, because a retry from applyUpdate comes back here.
    abandonDownload();
    saveFile = new FreshFile(QFile::encodeName(downloadPath).toStdString());
    // Both digests start over, so verifyUpdate compares the hash of this download and not of an
    // earlier one.
    downloadDigest.reset();
    savedDigest.clear();
    if (!saveFile->create()) {
        // saveUpdate is called only to show this error with the common message; with saveError set
        // it returns false.
        saveError = QString::fromLocal8Bit(std::strerror(errno));
        saveUpdate();
        endRun();
        return;
    }
    // saveOut writes through the fresh file's descriptor without taking ownership of it.
    if (!saveOut.open(saveFile->fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        saveError = saveOut.errorString();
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
    watchSilence(reply);
    // Progress reports drive the dialog and restart the silence timer; readyRead streams each
    // chunk to disk as it arrives.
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
    // The reply is drained even when nothing is saved, so its limited read buffer keeps emptying.
    // After a failed write, later chunks are dropped and the first error is kept.
    const QByteArray bytes = download->readAll();
    if (!saveFile || !saveError.isEmpty())
        return;
    // Only bytes that were fully written enter the digest, so the running hash matches the file on
    // disk.
    if (saveOut.write(bytes) == bytes.size())
        downloadDigest.addData(bytes);
    else
        saveError = saveOut.errorString();
}

void MainWindow::on_reply_downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // The dialog appears with the first progress report, not when the request starts. Its maximum
    // is the total announced at that moment.
    if (!pgDialog) {
        pgDialog = new QProgressDialog(tr("Téléchargement de la mise à jour..."), tr("Annuler"), 0, int(bytesTotal));
        pgDialog->setWindowTitle(tr("Mise à jour de %1").arg(appName()));
        connect(pgDialog, &QProgressDialog::canceled, this, &MainWindow::on_pgDialog_canceled);
    }
    pgDialog->setValue(int(bytesReceived));
    // The test hook presses the real cancel button, so the canceled signal, on_pgDialog_canceled
    // and the abort path run just as they do for a user.
    if (cancelAfterBytes >= 0 && bytesReceived >= cancelAfterBytes)
        if (auto *cancel = pgDialog->findChild<QPushButton *>())
            cancel->click();
}

void MainWindow::on_pgDialog_canceled()
{
    // Aborting makes the reply finish with an error, which on_networkManager_finished reports as a
    // failed download.
    if (reply)
        reply->abort();
}

void MainWindow::abandonDownload()
{
    // Before the fresh file closes its descriptor: a later flush must not reach whatever
    // file gets that number next.
    saveOut.close();
    delete saveFile;
    saveFile = nullptr;
}

bool MainWindow::commitDownload()
{
    // Flushing and closing saveOut before commit puts every byte in the file before it takes its
    // final name.
    if (!saveOut.flush()) {
        saveError = saveOut.errorString();
        return false;
    }
    saveOut.close();
    if (saveFile->commit())
        return true;
    saveError = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

void MainWindow::reportDownloadError(const QString &errorText)
{
    ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
        tr("Impossible de télécharger la mise à jour pour %1.<br><br>%2").arg(appName(), richText(errorText)));
}

bool MainWindow::saveUpdate()
{
    // Commits only when nothing has failed so far. commitDownload records its own failure in
    // saveError, which the test below reads.
    if (saveError.isEmpty() && saveFile)
        commitDownload();
    // Runs on success and on failure alike, and releases the descriptor and the fresh file.
    abandonDownload();
    if (saveError.isEmpty()) {
        // The digest of all written bytes becomes savedDigest, which verifyUpdate compares without
        // reading the file again.
        savedDigest = QString::fromLatin1(downloadDigest.result().toHex());
        return true;
    }
    ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
        tr("Impossible d'écrire la mise à jour de %1 sur le disque : %2").arg(appName(), richText(saveError)));
    return false;
}

bool MainWindow::verifyUpdate()
{
    // A download of this run was digested as it was written; only a file from an earlier run
    // is read again. The installation checks the file itself once more before it runs.
    if (!savedDigest.isEmpty())
        return savedDigest == expectedDigest;
    bool opened = false;
    const QString digest = DownloadFile::md5(downloadPath, &opened);
    // When the file cannot be opened the user is told, and the digest of no content is compared,
    // which leads to the corrupted-file question.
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
        // Yes downloads again to the same path. No deletes the bad file, so a later run does not
        // reuse it.
        if (answer == QMessageBox::Yes) {
            startDownload();
        } else {
            QFile::remove(downloadPath);
            endRun();
        }
        return;
    }
    const QString obstacle = obstacleToInstall();
    if (!obstacle.isEmpty()) {
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
            tr("Impossible de réaliser la mise à jour de %1.<br><br>%2").arg(appName(), richText(obstacle)));
        endRun();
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
    // When the client cannot be closed within 5000 ms, the OK of this box is the pause in which
    // the user closes it by hand.
    if (!closeApplication())
        ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
            tr("Impossible de quitter %1 automatiquement. Veuillez quitter l'application manuellement, AVANT de "
               "cliquer sur OK, afin de poursuivre la mise à jour.").arg(appName()));

    // A range of 0 to 0 shows a busy indicator. With no cancel button and no close button hint,
    // the dialog offers no way to interrupt the installation.
    pgDialog = new QProgressDialog(tr("Installation de la mise à jour..."), QString(), 0, 0, nullptr,
                                   Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    pgDialog->setCancelButton(nullptr);
    pgDialog->setWindowTitle(tr("Mise à jour de %1").arg(appName()));
    pgDialog->show();

    updateThread->setInstaller(downloadPath);
    // The install folder is the client path up to its last slash, so /opt/app/client gives
    // /opt/app.
    updateThread->setInstallDir(clientPath.left(clientPath.lastIndexOf(QLatin1Char('/'))));
    updateThread->setPortable(portableMode);
    // Passed on so the thread can make its own digest check before the file is used.
    updateThread->setExpectedDigest(expectedDigest);
    updateThread->setPackageKind(packageKind);
    updateThread->start(QThread::InheritPriority);
}

QString MainWindow::obstacleToInstall()
{
    // For an install through a package tool, both the tool and the authorisation prompt must exist
    // as executable regular files. The downloaded package itself is not inspected here.
    if (packageKind != PackageTools::Kind::None) {
        for (const QString &program : {PackageTools::location(PackageTools::toolPath(packageKind)),
                                       PackageTools::authorisationPrompt()})
            if (!isProgramFile(program))
                return tr("Le programme %1, nécessaire à l'installation, est introuvable.").arg(program);
        return QString();
    }
    // Otherwise the file must begin as an ELF binary or a "#!" script.
    if (DownloadFile::isProgram(downloadPath))
        return QString();
    // It never will run here: keeping it would only bring this message back at every check.
    QFile::remove(downloadPath);
    return tr("Cette mise à jour n'est pas prévue pour ce système.");
}

bool MainWindow::closeApplication()
{
    return ClientProcesses::close(clientPath, 5000);
}

void MainWindow::on_updateThread_finished()
{
    delete pgDialog;
    pgDialog = nullptr;
    // The client was closed for the update: it comes back, updated or as it was.
    QProcess::startDetached(clientPath, {});
    // The installer is deleted only after success. After a failure it stays, and a later run
    // reuses it if its digest matches.
    if (updateThread->succeeded()) {
        QFile::remove(downloadPath);
        endRun();
        return;
    }
    ask(QMessageBox::Warning, tr("%1 - Erreur").arg(appName()),
        tr("Impossible de réaliser la mise à jour de %1.<br><br>%2").arg(appName(), richText(updateThread->errorString())));
    endRun();
}
