#pragma once

#include "PackageTools.h"

#include <QStringList>
#include <QThread>

// Installs the downloaded build off the GUI thread. Without a package tool the file is an
// installer program: the old uninstaller of the installation folder runs first, then the
// installer, each with its silent switches as plain arguments. With a package tool the file
// is that tool's package, installed by the tool through the desktop's authorisation prompt,
// as plain arguments. The members are set before start() and read after finished().
class UpdaterThread : public QThread
{
    Q_OBJECT

public:
    using QThread::QThread;

    void setInstaller(const QString &path) { m_installer = path; }
    void setInstallDir(const QString &folder) { m_installDir = folder; }
    void setPortable(bool portable) { m_portable = portable; }
    // The digest the file is checked against once more right before it runs.
    void setExpectedDigest(const QString &digest) { m_expectedDigest = digest; }
    // The package tool that installs the file, or None for an installer program.
    void setPackageKind(PackageTools::Kind kind) { m_packageKind = kind; }

    bool succeeded() const { return m_succeeded; }
    QString errorString() const { return m_error; }

protected:
    void run() override;

private:
    void installPackage();
    void runInstaller();
    // Runs the program to its end; the silent switches and the folder come last. Empty when it
    // ended with exit code 0, else what went wrong.
    QString execute(const QString &program, const QStringList &arguments) const;
    // throughPrompt: the program is the authorisation prompt, whose exit codes 126 and 127 are
    // its own refusals.
    QString runToEnd(const QString &program, const QStringList &arguments, bool throughPrompt = false) const;

    QString m_error;
    QString m_installer;
    QString m_installDir;
    bool m_portable = false;
    bool m_succeeded = false;
    QString m_expectedDigest;
    PackageTools::Kind m_packageKind = PackageTools::Kind::None;
};
