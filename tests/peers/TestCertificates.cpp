/*
 * Creates, once per test process, the certificate files the TLS test peers load, by running
 * openssl in a temporary folder that lasts until the process exits. Two CAs are made, and each
 * server key pair is then signed by one of them: two by the test CA and one by a second CA that is
 * never trusted. The path getters only join fixed file names to that folder, so they depend on the
 * names chosen in the constructor. trustTestCa hands the test CA to TrustStore and aborts the
 * process unless it reports exactly 1.
 */
#include "TestCertificates.h"

#include "TrustStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

// Any failure to start, a run longer than 60 s, a crash or a non-zero exit ends the process
// through qFatal; stdout and stderr are merged so the message shows all of openssl's output.
void openssl(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
               process.readAll().constData());
}

// A short write counts as a failure, just as a failed open does.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A CA (self-signed) and a server certificate it signs for the given alternative names.
void makeCa(const QString &dir, const QString &name)
{
    // -nodes leaves the key unencrypted, so the later signing call needs no passphrase; the CA
    // extensions let this certificate act as an issuer.
    openssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                  "-subj", "/CN=" + name, "-keyout", name + ".key", "-out", name + ".pem",
                  "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

void makeServer(const QString &dir, const QString &ca, const QString &name, const QString &sans)
{
    writeFile(dir + "/" + name + ".ext",
              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=" + sans.toLatin1() + "\n");
    openssl(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj", "/CN=" + name,
                  "-keyout", name + ".key", "-out", name + ".csr"});
    // -CAcreateserial writes a serial file for the CA on its first signing; later signings by the
    // same CA reuse that file.
    openssl(dir, {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                  "-CAcreateserial", "-days", "2", "-sha256", "-extfile", name + ".ext",
                  "-out", name + ".pem"});
}

}

TestCertificates::TestCertificates()
{
    // Static, so the folder and its files outlive the constructor and are removed only at process
    // exit.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/plimsa-certs.XXXXXX"));
    if (!folder.isValid())
        qFatal("cannot make a folder for the test certificates");
    m_dir = folder.path();
    // Each CA is made before the servers it signs, because makeServer reads the CA's .pem and .key
    // files.
    makeCa(m_dir, QStringLiteral("testca"));
    makeServer(m_dir, QStringLiteral("testca"), QStringLiteral("server"),
               QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    makeServer(m_dir, QStringLiteral("testca"), QStringLiteral("wronghost"),
               QStringLiteral("DNS:wrong.example"));
    makeCa(m_dir, QStringLiteral("strangerca"));
    makeServer(m_dir, QStringLiteral("strangerca"), QStringLiteral("untrusted"),
               QStringLiteral("DNS:localhost,IP:127.0.0.1"));
}

const TestCertificates &TestCertificates::instance()
{
    // A function-local static: the constructor, and with it every openssl call, runs once per
    // process, on first use.
    static const TestCertificates certificates;
    return certificates;
}

QString TestCertificates::caCertPath() const { return m_dir + QStringLiteral("/testca.pem"); }
QString TestCertificates::serverCertPath() const { return m_dir + QStringLiteral("/server.pem"); }
QString TestCertificates::serverKeyPath() const { return m_dir + QStringLiteral("/server.key"); }
QString TestCertificates::wrongHostCertPath() const { return m_dir + QStringLiteral("/wronghost.pem"); }
QString TestCertificates::wrongHostKeyPath() const { return m_dir + QStringLiteral("/wronghost.key"); }
QString TestCertificates::untrustedCertPath() const { return m_dir + QStringLiteral("/untrusted.pem"); }
QString TestCertificates::untrustedKeyPath() const { return m_dir + QStringLiteral("/untrusted.key"); }

void TestCertificates::trustTestCa() const
{
    // testca.pem holds the one certificate made by makeCa; any other count from addCaCertificates
    // aborts the process.
    if (TrustStore::addCaCertificates(caCertPath()) != 1)
        qFatal("cannot trust the test CA %s", qPrintable(caCertPath()));
}
