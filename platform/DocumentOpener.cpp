#include "DocumentOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaObject>
#include <QUrl>

#include <mutex>

namespace {

std::mutex openerLock;
DocumentOpener::Opener installedOpener;
// Set and called in the GUI thread only.
DocumentOpener::Opener failureHandler;

void openWithDesktop(const QString &path)
{
    QGuiApplication *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    QMetaObject::invokeMethod(application, [url, path] {
        if (!QDesktopServices::openUrl(url) && failureHandler)
            failureHandler(path);
    }, Qt::QueuedConnection);
}

}

void DocumentOpener::open(const QString &path)
{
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
    failureHandler = std::move(handler);
}

void DocumentOpener::setOpener(Opener opener)
{
    const std::lock_guard<std::mutex> locker(openerLock);
    installedOpener = std::move(opener);
}
