#include "DocumentOpener.h"

#include <QDesktopServices>
#include <QtTest>

#include <thread>

// Stands in for the desktop: the handler of "file" URLs that QDesktopServices consults
// before it would start a viewer.
class DesktopStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
    QList<bool> inGuiThread;

public slots:
    void showFile(const QUrl &url)
    {
        urls << url;
        inGuiThread << (QThread::currentThread() == QCoreApplication::instance()->thread());
    }
};

// The desktop is asked from the GUI thread whichever thread opens a document, with the
// local file's URL; the test recorder replaces it and is called in the caller's thread.
class DocumentsOpener : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_desktop, "showFile"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void desktopIsAskedFromTheGuiThread_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain name") << QStringLiteral("/tmp/plimsa-files-0/Plimsa_R12.pdf");
        QTest::newRow("name with blank, hash and accent") << QStringLiteral("/tmp/d\u00e9p\u00f4t #2/tmp.eml");
    }

    void desktopIsAskedFromTheGuiThread()
    {
        QFETCH(QString, path);
        m_desktop.urls.clear();
        m_desktop.inGuiThread.clear();

        std::thread worker([&] { DocumentOpener::open(path); });
        worker.join();
        // Queued to the GUI thread: nothing happens before its events are processed.
        QVERIFY(m_desktop.urls.isEmpty());
        QTRY_COMPARE(m_desktop.urls.size(), 1);
        QCOMPARE(m_desktop.urls.first(), QUrl::fromLocalFile(path));
        QCOMPARE(m_desktop.urls.first().toLocalFile(), path);
        QCOMPARE(m_desktop.inGuiThread.first(), true);
    }

    void recorderReplacesTheDesktopUntilRemoved()
    {
        m_desktop.urls.clear();
        QStringList recorded;
        bool inCaller = false;
        const std::thread::id caller = std::this_thread::get_id();
        DocumentOpener::setOpener([&](const QString &path) {
            recorded << path;
            inCaller = std::this_thread::get_id() == caller;
        });
        DocumentOpener::open(QStringLiteral("/tmp/a.pdf"));
        QCoreApplication::processEvents();
        QCOMPARE(recorded, QStringList{"/tmp/a.pdf"});
        QVERIFY(inCaller);
        QVERIFY(m_desktop.urls.isEmpty());

        DocumentOpener::setOpener({});
        DocumentOpener::open(QStringLiteral("/tmp/b.pdf"));
        QTRY_COMPARE(m_desktop.urls, QList<QUrl>{QUrl::fromLocalFile("/tmp/b.pdf")});
        QCOMPARE(recorded.size(), 1);
    }

private:
    DesktopStandIn m_desktop;
};

QTEST_MAIN(DocumentsOpener)
#include "documents_opener.moc"
