// A print job while the notice socket could not be set up: no send window, the main window
// comes forward with the critical box that says why printing will not work.
#include "MainWindow.h"
#include "MyApplication.h"
#include "ProgramNameOnly.h"
#include "Prompt.h"
#include "RuntimePaths.h"
#include "SendFaxWindow.h"
#include "../send/SendWindows.h"

#include <QDir>
#include <QtTest>

class TestNoticeSocketBlocked : public QObject
{
    Q_OBJECT

private slots:
    void printJobShowsTheCriticalBox();
};

void TestNoticeSocketBlocked::printJobShowsTheCriticalBox()
{
    QList<Prompt::Box> boxes;
    Prompt::setHandler([&boxes](QWidget *, const Prompt::Box &box) {
        boxes << box;
        return QMessageBox::Ok;
    });
    MainWindow *main = MyApplication::mainWindow();
    main->hide();
    main->messageReceived(QStringLiteral("42|Rapport annuel.pdf"));
    QVERIFY(sendWindows().isEmpty());
    QVERIFY(main->isVisible());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, QMessageBox::Critical);
    const QString name = MyApplication::applicationDisplayName();
    QCOMPARE(boxes.first().title, name + QStringLiteral(" - Erreur critique"));
    QVERIFY2(boxes.first().text.startsWith(QStringLiteral("L'impression de document via %1 ne fonctionnera pas en "
                                                          "raison de l'erreur suivante :<br><br>").arg(name)),
             qPrintable(boxes.first().text));
    QVERIFY(boxes.first().text.size() > boxes.first().text.indexOf(QStringLiteral("<br><br>")) + 8);
    Prompt::setHandler(nullptr);
}

int main(int argc, char **argv)
{
    // Something that is no socket holds the socket's name, so the client cannot listen there.
    if (!QDir().mkpath(RuntimePaths::jobNoticeSocketPath() + QStringLiteral("/held")))
        return 1;
    MyApplication app(programNameOnly(), argv, false);
    MyApplication::instance()->loadTranslations(QStringLiteral("fr"));
    TestNoticeSocketBlocked test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_noticesocketblocked.moc"
