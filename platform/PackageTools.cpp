#include "PackageTools.h"

#include <QFileInfo>

namespace PackageTools {

QString location(const QString &toolPath)
{
    QString root = qEnvironmentVariable("PLIMSA_PACKAGE_ROOT");
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + toolPath;
}

bool exists(const QString &toolPath)
{
    return QFileInfo::exists(location(toolPath));
}

QString authorisationPrompt()
{
    const QString prompt = qEnvironmentVariable("PLIMSA_AUTH_PROMPT");
    return prompt.isEmpty() ? QStringLiteral("/usr/bin/pkexec") : prompt;
}

}
