#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

class KDSoapClientInterface;
class KDSoapPendingCallWatcher;

// Asks the provider's SOAP service (telephonyFaxCheckLogin, SOAP 1.1 over HTTPS to the SOAP
// host's port, path "/") whether a fax number and password open an account, and which
// sender numbers (aliases) the account has. The server certificate is verified; a
// certificate error, a transport error, a fault, an answer without a return value and a
// check that gets no answer in time all end as Failed. One check runs at a time.
class AccountCheck : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        Failed,            // no usable answer: the entries stay unverified
        TooManyAttempts,   // "soap:451"
        WrongCredentials,  // "soap:202"
        LoginAccepted      // with the account's aliases, possibly none
    };
    Q_ENUM(Outcome)

    static constexpr int defaultTimeoutMs = 30000;

    explicit AccountCheck(QObject *parent = nullptr);
    ~AccountCheck() override;

    // The namespace of the method element.
    static QString serviceNamespace();

    void setTimeout(int milliseconds);
    bool isRunning() const;

    // Starts a check; the result comes through finished(). Ignored while a check runs.
    void start(const QString &number, const QString &password);
    // Drops the running check without a finished() signal.
    void abort();

signals:
    void finished(AccountCheck::Outcome outcome, const QStringList &aliases);

private:
    void complete(Outcome outcome, const QStringList &aliases);

    std::unique_ptr<KDSoapClientInterface> m_client;
    KDSoapPendingCallWatcher *m_watcher = nullptr;
    QTimer m_timeout;
};
