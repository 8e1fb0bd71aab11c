// Window titles as the X11 window system shows them: each window's own title, the program's
// name in it once at most: Qt on X11 and Wayland adds nothing of its own.
#include "MainWindow.h"
#include "MyApplication.h"
#include "PhoneBookWindow.h"
#include "ProgramNameOnly.h"
#include "SendFaxWindow.h"
#include "../send/SendWindows.h"

#include <QAction>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The title the window manager gets for the window: its _NET_WM_NAME, empty until it is set.
QString shownTitle(const QWidget *window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return QString();
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("= \"(.*)\"$"))
                                              .match(QString::fromUtf8(xprop.readAllStandardOutput()).trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

}

class TestWindowTitles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void titlesAreTheWindowsOwn();
};

void TestWindowTitles::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MyApplication::instance()->loadTranslations(QStringLiteral("fr"));
}

void TestWindowTitles::titlesAreTheWindowsOwn()
{
    MainWindow *main = MyApplication::mainWindow();
    SendFaxWindow *send = main->openSendWindow(QDir::temp().filePath(QStringLiteral("rapport.pdf")), QModelIndex());
    main->phoneBookAction->trigger();
    QWidget *phoneBook = nullptr;
    QTRY_VERIFY((phoneBook = topLevelWindows<PhoneBookWindow>().value(0)));

    const QString name = MyApplication::applicationDisplayName();
    const QList<QPair<QWidget *, QString>> windows{
        {main, name}, {send, name + QStringLiteral(" - rapport.pdf")}, {phoneBook, QStringLiteral("Carnet d'adresses")}};
    for (const auto &window : windows) {
        QCOMPARE(window.first->windowTitle(), window.second);
        QTRY_VERIFY(!shownTitle(window.first).isEmpty());
        QCOMPARE(shownTitle(window.first), window.second);
    }
    closeSendWindows();
    phoneBook->close();
}

int main(int argc, char **argv)
{
    MyApplication app(programNameOnly(), argv, false);
    TestWindowTitles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowtitles.moc"
