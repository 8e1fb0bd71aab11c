#pragma once

#include "PackageTools.h"
#include "UpdaterThread.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QTimer;
class FreshFile;

// One update check for the client that started this program: the description is fetched,
// a newer (or forced) build is offered, downloaded with a progress dialog into the private
// temporary folder, verified, the client closed, the build installed and the client started
// again. On a machine with a package tool only that tool's package is offered. The client is
// closed only once the update is known to be able to run, and started again whether the
// installation succeeded or not. Every path ends the run through the application's event
// loop with exit code 0.
class MainWindow : public QObject
{
    Q_OBJECT

public:
    explicit MainWindow(QObject *parent = nullptr);
    ~MainWindow() override;

    // Whether candidate is a newer build than current, comparing the "."-separated parts.
    static bool isNewerVersion(const QString &current, const QString &candidate);

private slots:
    void on_networkManager_finished(QNetworkReply *finished);
    void on_pgDialog_canceled();
    void on_reply_downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void on_reply_readyRead();
    void on_updateThread_finished();
    void on_silenceTimer_timeout();

private:
    void processUpdateDescription(QNetworkReply *description);
    void startDownload();
    bool saveUpdate();
    bool verifyUpdate();
    void applyUpdate();
    bool closeApplication();
    void endRun();
    void tellNoUpdate();
    void abandonDownload();
    // Puts the complete download under its name; false with saveError set.
    bool commitDownload();
    void writeArrived(QNetworkReply *download);
    void watchSilence(QNetworkReply *watched);
    QString errorText(QNetworkReply *failed) const;
    // Why the verified download cannot be installed on this machine; empty when it can.
    QString obstacleToInstall();
    static QString appName();
    static QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           const QString &detailedText = QString());
    void reportDownloadError(const QString &errorText);

    QString clientPath;
    QString currentVersion;
    QString downloadPath;
    QString installerUrl;
    QString expectedDigest;
    QNetworkReply *reply = nullptr;
    QNetworkAccessManager *networkManager;
    bool noUpdateNotif = false;
    QProgressDialog *pgDialog = nullptr;
    bool portableMode = false;
    UpdaterThread *updateThread;
    QString descriptionUrl;

    // The description request, told apart from the download by the object, never by its URL.
    QPointer<QNetworkReply> descriptionReply;
    // The download goes straight to a fresh file while it arrives; it gets its final name only
    // once complete, so a cancelled or cut-off download leaves nothing to install.
    FreshFile *saveFile = nullptr;
    // Writes to the fresh file's descriptor, which stays the fresh file's to close.
    QFile saveOut;
    QCryptographicHash downloadDigest{QCryptographicHash::Md5};
    // The digest of the file this run saved, as written; empty for a file found from before.
    QString savedDigest;
    // None for an installer program, else the package tool the file is meant for.
    PackageTools::Kind packageKind = PackageTools::Kind::None;
    QString saveError;
    qint64 cancelAfterBytes = -1;
    // A request that receives nothing for this long is given up, so that a silent server
    // never holds this program (and with it every later check) for ever.
    QTimer *silenceTimer;
    bool silenceExpired = false;
};
