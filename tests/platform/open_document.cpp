// Opens one document as the client does, and prints where it went: "desktop <path>" when
// the desktop was asked, "failed <path>" when the failure handler was called.
//   open_document <path> <own desktop file name>
#include "DocumentOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <cstdio>

class DesktopRecorder : public QObject
{
    Q_OBJECT
public slots:
    void showFile(const QUrl &url) { std::printf("desktop %s\n", qPrintable(url.toLocalFile())); }
};

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 3)
        return 2;
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[2]));
    DesktopRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "showFile");
    DocumentOpener::setFailureHandler([](const QString &path) { std::printf("failed %s\n", qPrintable(path)); });
    DocumentOpener::open(QString::fromLocal8Bit(argv[1]));
    // Queued behind the opening.
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    return application.exec();
}

#include "open_document.moc"
