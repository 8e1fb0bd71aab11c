#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Hands a file to the desktop's default application for its type. Callable from any thread:
// the desktop is asked from the GUI thread (queued to the application object), so a worker
// thread never touches the desktop services itself. A desktop with no application for the
// file calls the failure handler; without a GUI application nothing is opened.
class DocumentOpener
{
public:
    using Opener = std::function<void(const QString &path)>;

    using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;

    static void open(const QString &path);
    // Starts a desktop program detached (a contact editor), with plain arguments and no
    // shell; true when it started.
    static bool start(const QString &program, const QStringList &arguments);

    // Called in the GUI thread with the path the desktop could not open. Set it from the
    // GUI thread.
    static void setFailureHandler(Opener handler);

    // Test hook: `opener` is called instead of the desktop, in the thread that calls open(),
    // so it must be safe to call from worker threads. An empty function restores the desktop.
    static void setOpener(Opener opener);
    // Test hook: `starter` is called instead of starting the program. An empty function
    // restores the real start.
    static void setStarter(Starter starter);
};
