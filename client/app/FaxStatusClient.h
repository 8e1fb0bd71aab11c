#pragma once

#include "StatusReply.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Asks the provider's status endpoint how the faxes waiting in its queue are doing: a form
// post of the account, its password and the job ids over HTTPS (certificate verified, the
// application proxy used, no redirect followed). One check is tracked at a time: a new
// check supersedes a pending one, whose answer is then never taken. Failures of any kind
// (transport, TLS, a status other than 200, an unreadable answer, silence beyond the
// time-out) are silent: this is background work and the next check simply tries again.
class FaxStatusClient : public QObject
{
    Q_OBJECT

public:
    // Longest silence of the endpoint before a check is given up.
    static constexpr int defaultTimeoutMs = 30000;

    explicit FaxStatusClient(QObject *parent = nullptr);

    void setTimeout(int milliseconds);
    bool isPending() const;

    // https://<fax web host>/cgi-bin/getFaxStatus.cgi
    static QUrl endpoint();
    // account=..&password=..&jobid=..&jobid=.. in the order given, every value
    // percent-encoded by RFC 3986 (unreserved characters stay, UTF-8 bytes otherwise).
    static QByteArray requestBody(const QString &account, const QString &password,
                                  const QStringList &jobIds);

    // Starts a check of the given job ids (the plain, decoded password). Supersedes a check
    // still pending; with no job ids nothing is sent.
    void check(const QString &account, const QString &password, const QStringList &jobIds);

    // The text of a mail's status column for one job's values of a status answer. A job
    // still queued (101) leaves the text of a deferred send as it is (currentText).
    static QString statusText(const QHash<QString, QVariant> &job, bool isScheduled,
                              const QString &currentText);

signals:
    // The answer of the latest check, when it names at least one job.
    void jobsReceived(const StatusJobs &jobs);

private:
    void on_reply_metaDataChanged(QNetworkReply *reply);
    void on_reply_finished(QNetworkReply *reply);

    QNetworkAccessManager *m_networkAccess;
    QNetworkReply *m_reply = nullptr;
    int m_timeoutMs = defaultTimeoutMs;
};
