/*
 * Sends requests to open a file or start a program either to a hook that tests install or to the
 * real desktop. The hooks are globals guarded by one mutex: each call copies its hook under the
 * lock and calls it outside it. A desktop open is queued to the application object, so the handler
 * query and the failure handler run in the GUI thread.
 */
#include "DocumentOpener.h"

#include "DesktopHandlers.h"
#include "DetachedProcess.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QUrl>

#include <mutex>

namespace {

std::mutex openerLock;
DocumentOpener::Opener installedOpener;
DocumentOpener::Starter installedStarter;
// Set and called in the GUI thread only.
DocumentOpener::Opener failureHandler;

void openWithDesktop(const QString &path)
{
    QGuiApplication *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    // Queued even when called from the GUI thread, so the lambda always runs later from the event
    // loop; it carries its own copies of url and path.
    QMetaObject::invokeMethod(application, [url, path] {
        // This program takes PDF files itself: where it is the desktop's choice, the desktop
        // would bring a fax back as a new send window instead of showing it.
        const QString own = QGuiApplication::desktopFileName();
        // Without a desktop file name the program cannot be the desktop's choice, so the default
        // handler is asked directly.
        const DesktopHandlers::Outcome outcome = own.isEmpty()
            ? DesktopHandlers::Outcome::DefaultIsAnother
            : DesktopHandlers::openAvoiding(path, QMimeDatabase().mimeTypeForFile(path).name(),
                                            own + QStringLiteral(".desktop"));
        if (outcome == DesktopHandlers::Outcome::OpenedWithAnother)
            return;
        // NoOther counts as a failure: the only handler is this program itself, so the desktop is
        // not asked.
        const bool opened = outcome == DesktopHandlers::Outcome::DefaultIsAnother && QDesktopServices::openUrl(url);
        if (!opened && failureHandler)
            failureHandler(path);
    }, Qt::QueuedConnection);
}

}

void DocumentOpener::open(const QString &path)
{
    // Copied rather than called under the lock: an opener that calls setOpener would otherwise
    // block on the same non-recursive mutex.
    Opener opener;
    {
        const std::lock_guard<std::mutex> locker(openerLock);
        opener = installedOpener;
    }
    if (opener)
        opener(path);
    else
        openWithDesktop(path);
}

void DocumentOpener::setFailureHandler(Opener handler)
{
    // No lock: both this call and the queued lambda that reads the handler run in the GUI thread.
    failureHandler = std::move(handler);
}

void DocumentOpener::setOpener(Opener opener)
{
    const std::lock_guard<std::mutex> locker(openerLock);
    installedOpener = std::move(opener);
}

bool DocumentOpener::start(const QString &program, const QStringList &arguments)
{
    Starter starter;
    {
        const std::lock_guard<std::mutex> locker(openerLock);
        starter = installedStarter;
    }
    if (starter)
        return starter(program, arguments);
    return DetachedProcess::start(program, arguments);
}

void DocumentOpener::setStarter(Starter starter)
{
    const std::lock_guard<std::mutex> locker(openerLock);
    installedStarter = std::move(starter);
}
