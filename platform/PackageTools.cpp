/*
 * Finds the package tools under an optional root taken from the environment, and picks the one
 * that updates the client. forClient first checks which of apt-get and rpm exist. Only when both
 * do, it runs the database queries dpkg -S and rpm -qf on the client's canonical path. The other
 * functions map a Kind to its tool path and package suffix.
 */
#include "PackageTools.h"

#include <QFileInfo>
#include <QProcess>

namespace PackageTools {

namespace {

const QString aptGet = QStringLiteral("/usr/bin/apt-get");
const QString rpm = QStringLiteral("/bin/rpm");
const QString dpkg = QStringLiteral("/usr/bin/dpkg");

// Whether the package database behind the query program lists the file as one of its packages'.
bool owns(const QString &queryProgram, const QString &option, const QString &file)
{
    // A missing query program or an empty path counts as not owning; canonicalFilePath gives an
    // empty path when the client does not exist.
    if (!exists(queryProgram) || file.isEmpty())
        return false;
    QProcess query;
    query.setStandardOutputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(location(queryProgram), {option, file});
    // A query still running after 30 seconds is killed, reaped and counted as not owning.
    if (!query.waitForFinished(30000)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0;
}

}

QString location(const QString &toolPath)
{
    QString root = qEnvironmentVariable("PLIMSA_PACKAGE_ROOT");
    // Trailing slashes go, so the root and the absolute tool path join with one slash: a root of
    // "/tmp/r/" and "/bin/rpm" give "/tmp/r/bin/rpm". An unset root leaves the path as it is.
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + toolPath;
}

bool exists(const QString &toolPath)
{
    return QFileInfo::exists(location(toolPath));
}

Kind forClient(const QString &clientPath)
{
    const bool hasApt = exists(aptGet);
    const bool hasRpm = exists(rpm);
    if (!hasApt && !hasRpm)
        return Kind::None;
    if (hasApt != hasRpm)
        return hasApt ? Kind::Deb : Kind::Rpm;
    // A Debian machine with rpm installed for other reasons is still a Debian machine.
    const QString client = QFileInfo(clientPath).canonicalFilePath();
    // With both tools present, Rpm wins only when dpkg disowns the client and rpm owns it; both
    // owning or neither owning gives Deb.
    if (!owns(dpkg, QStringLiteral("-S"), client) && owns(rpm, QStringLiteral("-qf"), client))
        return Kind::Rpm;
    return Kind::Deb;
}

QString toolPath(Kind kind)
{
    switch (kind) {
    case Kind::Deb: return aptGet;
    case Kind::Rpm: return rpm;
    case Kind::None: break;
    }
    return QString();
}

QString packageSuffix(Kind kind)
{
    switch (kind) {
    case Kind::Deb: return QStringLiteral(".deb");
    case Kind::Rpm: return QStringLiteral(".rpm");
    case Kind::None: break;
    }
    return QString();
}

QString authorisationPrompt()
{
    const QString prompt = qEnvironmentVariable("PLIMSA_AUTH_PROMPT");
    return prompt.isEmpty() ? QStringLiteral("/usr/bin/pkexec") : prompt;
}

}
