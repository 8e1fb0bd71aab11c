#include "FaxStatusClient.h"

#include "ProviderEndpoints.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
const int HttpOk = 200;

int httpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}
}

FaxStatusClient::FaxStatusClient(QObject *parent)
    : QObject(parent)
    , m_networkAccess(new QNetworkAccessManager(this))
{
    qRegisterMetaType<StatusJobs>("StatusJobs");
}

void FaxStatusClient::setTimeout(int milliseconds)
{
    m_timeoutMs = milliseconds;
}

bool FaxStatusClient::isPending() const
{
    return m_reply != nullptr;
}

QUrl FaxStatusClient::endpoint()
{
    return ProviderEndpoints::faxWebUrl(QStringLiteral("/cgi-bin/getFaxStatus.cgi"));
}

QByteArray FaxStatusClient::requestBody(const QString &account, const QString &password,
                                        const QStringList &jobIds)
{
    // Every value is encoded, job ids and the account too: a value holding "&" or "="
    // must stay one value instead of adding fields of its own.
    QByteArray body = "account=" + QUrl::toPercentEncoding(account)
                      + "&password=" + QUrl::toPercentEncoding(password);
    for (const QString &jobId : jobIds)
        body += "&jobid=" + QUrl::toPercentEncoding(jobId);
    return body;
}

void FaxStatusClient::check(const QString &account, const QString &password,
                            const QStringList &jobIds)
{
    if (QNetworkReply *superseded = m_reply) {
        // Its finished() comes from abort(); it is freed there, once it has ended.
        m_reply = nullptr;
        superseded->abort();
    }
    if (jobIds.isEmpty())
        return;

    QNetworkRequest request(endpoint());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(m_timeoutMs);
    // The body holds the password: it never follows a redirect to another place.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = m_networkAccess->post(request, requestBody(account, password, jobIds));
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [this, reply] { on_reply_metaDataChanged(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { on_reply_finished(reply); });
}

void FaxStatusClient::on_reply_metaDataChanged(QNetworkReply *reply)
{
    // An error page is not worth downloading. Aborting from inside this signal would
    // report the error twice, so it is done once the signal has returned.
    if (reply == m_reply && httpStatus(reply) != HttpOk)
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void FaxStatusClient::on_reply_finished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    if (reply->error() != QNetworkReply::NoError || httpStatus(reply) != HttpOk)
        return;
    StatusReply answer;
    if (!answer.read(reply))
        return;
    const StatusJobs jobs = answer.jobs();
    if (!jobs.isEmpty())
        emit jobsReceived(jobs);
}

QString FaxStatusClient::statusText(const QHash<QString, QVariant> &job, bool isScheduled,
                                    const QString &currentText)
{
    const int returnCode = job.value(FaxServiceReply::ReturnCodeKey).toInt();
    const QString msg = job.value(FaxServiceReply::MsgKey).toString();
    const QString value = job.value(FaxServiceReply::ValueKey).toString();
    switch (returnCode) {
    case 100:
        return QCoreApplication::translate("MainWindow", "Envoi du FAX en cours. Page %1").arg(value);
    case 101:
        if (isScheduled)
            return currentText;
        return QCoreApplication::translate("MainWindow", "FAX en file d'attente");
    case 102:
        return QCoreApplication::translate("MainWindow", "FAX envoyé avec succès");
    case 267: {
        // A time with an offset is shown in the user's own time zone.
        const QDateTime nextTry = QDateTime::fromString(value, Qt::ISODate).toLocalTime();
        return QCoreApplication::translate("MainWindow", "%1. Prochain essai le %2")
            .arg(msg, QLocale().toString(nextTry, QLocale::ShortFormat));
    }
    case 281:
        return QCoreApplication::translate("MainWindow", "FAX en échec : %1").arg(msg);
    case 403:
        return QCoreApplication::translate("MainWindow",
                                           "Le FAX n'appartient pas au compte actuellement paramétré");
    case 404:
        return QCoreApplication::translate("MainWindow", "Identifiant du FAX inexistant sur le serveur");
    default:
        return QCoreApplication::translate("MainWindow", "Statut inconnu (code retour %1)").arg(returnCode);
    }
}
