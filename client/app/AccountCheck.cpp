/*
 * Checks a fax number and password against the provider's SOAP service without blocking. start()
 * sends the call and keeps a watcher, and isRunning() reports whether that watcher exists. When
 * the answer comes, the watcher's finished signal runs it through interpret() and complete(). If
 * the single-shot timer fires first, it aborts the call and reports Failed instead. Both paths
 * stop the timer and clear the watcher, so each start() gives at most one finished() and a later
 * start() is accepted.
 */
#include "AccountCheck.h"

#include "ProviderEndpoints.h"

#include <KDSoapClient/KDSoapClientInterface.h>
#include <KDSoapClient/KDSoapMessage.h>
#include <KDSoapClient/KDSoapPendingCallWatcher.h>

#include <QUrl>

namespace {

const char methodName[] = "telephonyFaxCheckLogin";

QString endPoint()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(ProviderEndpoints::soapHost());
    url.setPort(ProviderEndpoints::soapPort());
    url.setPath(QStringLiteral("/"));
    return url.toString();
}

// The return value is the first element inside the method's response: the text "soap:451"
// or "soap:202", or the list of the account's sender numbers (possibly empty).
AccountCheck::Outcome interpret(const KDSoapMessage &response, QStringList *aliases)
{
    // A fault or an empty argument list ends as Failed before anything is read, so first() below
    // never meets an empty list.
    if (response.isFault() || response.arguments().isEmpty())
        return AccountCheck::Failed;
    const KDSoapValue returnValue = response.arguments().first();
    const QString text = returnValue.value().toString();
    if (text == QLatin1String("soap:451"))
        return AccountCheck::TooManyAttempts;
    if (text == QLatin1String("soap:202"))
        return AccountCheck::WrongCredentials;
    // Any text other than the two codes counts as acceptance, and the child values become the
    // aliases; a return value without children gives LoginAccepted with an empty list.
    for (const KDSoapValue &item : returnValue.childValues())
        aliases->append(item.value().toString());
    return AccountCheck::LoginAccepted;
}

}

AccountCheck::AccountCheck(QObject *parent)
    : QObject(parent), m_client(new KDSoapClientInterface(endPoint(), serviceNamespace()))
{
    m_client->setSoapVersion(KDSoapClientInterface::SOAP1_1);
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(defaultTimeoutMs);
    // abort() clears the watcher first, so an answer that arrives later has nothing to report
    // through, and Failed is the only finished() for this check.
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        abort();
        emit finished(Failed, QStringList());
    });
}

// A running request ends with the dialog that owns the check, without a late answer.
AccountCheck::~AccountCheck()
{
    abort();
}

QString AccountCheck::serviceNamespace()
{
    return QStringLiteral("urn:plimsa:telephony");
}

void AccountCheck::setTimeout(int milliseconds)
{
    m_timeout.setInterval(milliseconds);
}

bool AccountCheck::isRunning() const
{
    return m_watcher != nullptr;
}

void AccountCheck::start(const QString &number, const QString &password)
{
    if (isRunning())
        return;
    KDSoapMessage message;
    message.addArgument(QStringLiteral("number"), number);
    message.addArgument(QStringLiteral("password"), password);
    m_watcher = new KDSoapPendingCallWatcher(m_client->asyncCall(QLatin1String(methodName), message), this);
    connect(m_watcher, &KDSoapPendingCallWatcher::finished, this, [this](KDSoapPendingCallWatcher *watcher) {
        QStringList aliases;
        const Outcome outcome = interpret(watcher->returnMessage(), &aliases);
        complete(outcome, aliases);
    });
    m_timeout.start();
}

void AccountCheck::abort()
{
    m_timeout.stop();
    // The watcher holds the last reference to the call; deleting it aborts the request.
    delete m_watcher;
    m_watcher = nullptr;
}

void AccountCheck::complete(Outcome outcome, const QStringList &aliases)
{
    m_timeout.stop();
    // deleteLater rather than delete, because this runs inside the watcher's own finished signal.
    m_watcher->deleteLater();
    m_watcher = nullptr;
    emit finished(outcome, aliases);
}
