/*
 * Adds CA certificates from a PEM file to Qt's default TLS configuration, which sockets created
 * afterwards take up.
 */
#include "TrustStore.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace TrustStore {

int addCaCertificates(const QString &pemFile)
{
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (extra.isEmpty())
        return 0;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Setting a list ends Qt's on-demand loading of the system roots, so they go in too.
    QList<QSslCertificate> trusted = config.caCertificates();
    // System roots already in the list are not added twice.
    for (const QSslCertificate &cert : QSslConfiguration::systemCaCertificates())
        if (!trusted.contains(cert))
            trusted.append(cert);
    config.setCaCertificates(trusted + extra);
    QSslConfiguration::setDefaultConfiguration(config);
    // Counts every certificate read from the file, including any that was already trusted.
    return extra.size();
}

int addExtraCaCertificates()
{
    const QString path = qEnvironmentVariable("PLIMSA_EXTRA_CA_CERTS");
    // An unset or empty variable adds nothing and leaves the configuration untouched.
    return path.isEmpty() ? 0 : addCaCertificates(path);
}

}
