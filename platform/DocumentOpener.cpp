#include "DocumentOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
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

bool DocumentOpener::start(const QString &program, const QStringList &arguments)
{
    Starter starter;
    {
        const std::lock_guard<std::mutex> locker(openerLock);
        starter = installedStarter;
    }
    if (starter)
        return starter(program, arguments);
    return QProcess::startDetached(program, arguments);
}

void DocumentOpener::setStarter(Starter starter)
{
    const std::lock_guard<std::mutex> locker(openerLock);
    installedStarter = std::move(starter);
}
