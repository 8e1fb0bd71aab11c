/*
 * Reads each endpoint from its environment variable on every call and falls back to a built-in
 * default, so a change to the environment takes effect at the next call.
 */
#include "ProviderEndpoints.h"

#include <QByteArray>

namespace {

QString textSetting(const char *variable, const char *fallback)
{
    const QByteArray value = qgetenv(variable);
    // An unset or empty variable gives the default; a set one is decoded in the local 8-bit
    // encoding.
    return value.isEmpty() ? QString::fromLatin1(fallback) : QString::fromLocal8Bit(value);
}

quint16 portSetting(const char *variable, quint16 fallback)
{
    bool ok = false;
    const uint value = qEnvironmentVariable(variable).toUInt(&ok);
    // Only a whole number from 1 to 65535 is taken: "0", "70000" or "abc" give the default.
    return ok && value > 0 && value <= 0xFFFF ? quint16(value) : fallback;
}

}

namespace ProviderEndpoints {

QString imapHost() { return textSetting("PLIMSA_IMAP_HOST", "imap.plimsa.net"); }
quint16 imapPort() { return portSetting("PLIMSA_IMAP_PORT", 993); }
QString faxWebHost() { return textSetting("PLIMSA_WEB_HOST", "fax.plimsa.net"); }
QUrl faxWebUrl(const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Authority rather than host, so a value holding ":port" keeps that port in the URL.
    url.setAuthority(faxWebHost());
    url.setPath(path);
    return url;
}

QString soapHost() { return textSetting("PLIMSA_SOAP_HOST", "soap.plimsa.net"); }
quint16 soapPort() { return portSetting("PLIMSA_SOAP_PORT", 1664); }
QString updateHost() { return textSetting("PLIMSA_UPDATE_HOST", "update.plimsa.net"); }

}
