#pragma once

#include <QString>

// Certificates trusted beside the system's own. PLIMSA_EXTRA_CA_CERTS may name a PEM file
// (the demo provider's CA, a test CA); its certificates join the default TLS configuration
// before any socket exists. Verification itself is never relaxed.
namespace TrustStore {
// Returns the number of certificates added; 0 when the variable is unset or the file holds none.
int addExtraCaCertificates();
int addCaCertificates(const QString &pemFile);
}
