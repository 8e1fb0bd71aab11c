#pragma once

#include <QString>

// Certificates for the test peers, made once per test process with openssl in a private
// folder: a test CA, a server certificate it signs (SANs DNS:localhost, IP:127.0.0.1),
// one for another host name signed by the same CA, and one from a CA nobody trusts.
class TestCertificates
{
public:
    // Makes the files on first use; aborts the test process when openssl fails.
    static const TestCertificates &instance();

    QString caCertPath() const;
    QString serverCertPath() const;
    QString serverKeyPath() const;
    // Signed by the test CA, but for the host name "wrong.example" only.
    QString wrongHostCertPath() const;
    QString wrongHostKeyPath() const;
    // For localhost and 127.0.0.1, signed by a CA that is never trusted.
    QString untrustedCertPath() const;
    QString untrustedKeyPath() const;

    // Adds the test CA to QSslConfiguration::defaultConfiguration(); call before any socket exists.
    void trustTestCa() const;

private:
    TestCertificates();
    QString m_dir;
};
