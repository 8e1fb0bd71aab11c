#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CaptureFixture;

// The printing user's desktop for whole-process runs, every program of it running as that
// user: a real display server (a headless Weston, or Xvfb that admits only holders of its
// authority file) and the user's bus at "<runtime folder>/bus" with a service manager that
// holds the session's variables, as GNOME and KDE fill it. Stopped when the object goes.
class DesktopSession
{
public:
    explicit DesktopSession(const CaptureFixture &fixture);
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // A Wayland compositor listening on `socket` in the user's runtime folder.
    bool startWeston(const QString &socket);
    // An X server on a free display that takes only clients with its authority file's cookie.
    bool startXvfb();
    // The variables a desktop hands its programs for the display server started.
    QStringList displayVariables() const { return m_displayVariables; }
    // The user's bus and on it the service manager, whose Environment property holds
    // `variables` ("NAME=value").
    bool startServiceManager(const QStringList &variables);
    // The titles the display server's clients gave their top-level windows.
    QStringList windowTitles() const;

private:
    QProcess &process();

    const CaptureFixture &m_fixture;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QStringList m_displayVariables;
    QString m_westonLog;
};
