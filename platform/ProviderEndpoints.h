#pragma once

#include <QString>
#include <QUrl>

// The provider's hosts and the ports the client speaks to. Each value has a fixed default
// and can be pointed elsewhere (loopback tests, the demo provider) through an environment
// variable named in the .cpp; nothing else in the program names a host.
namespace ProviderEndpoints {
QString imapHost();
quint16 imapPort();
// Host (and optional ":port") of the fax web services: upload and status.
QString faxWebHost();
// https://<fax web host><path>
QUrl faxWebUrl(const QString &path);
QString soapHost();
quint16 soapPort();
// Host (and optional ":port") that serves the update descriptions and installers.
QString updateHost();
}
