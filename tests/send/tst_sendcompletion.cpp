// Inline completion in the recipient field, driven by real key presses on a display (the
// completer's popup grabs the keyboard, which only a real X server does).
#include "ClientResources.h"
#include "Prompt.h"
#include "SendFaxWindow.h"
#include "TestSendHost.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QtTest>

// Types into the recipient field of a send window with real key and mouse events, checking text,
// selection, popup and whether a send was tried.
class TestSendCompletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void keystrokes_data();
    void keystrokes();
    void pressOutsideThePopupAcceptsTheEntry();

private:
    QLineEdit *openField();

    QTemporaryDir m_dir;
    // Shared by every test: the contacts are added once in initTestCase.
    TestSendHost m_host;
    QPointer<SendFaxWindow> m_window;
    // Boxes shown since the last cleanup.
    int m_boxes = 0;
};

void TestSendCompletion::initTestCase()
{
    ClientResources::init();
    Prompt::setHandler([this](QWidget *, const Prompt::Box &) {
        ++m_boxes;
        return QMessageBox::Ok;
    });
    // Both names begin with "Du", so "du" lists both and Down can move to Durand; only Dupont's
    // number begins with "01".
    m_host.addContact(QStringLiteral("Dupont"), {{PhonebookColumn::BusinessFax, QStringLiteral("01 23 45 67 89")}});
    m_host.addContact(QStringLiteral("Durand"), {{PhonebookColumn::HomeFax, QStringLiteral("02 98 76 54 32")}});
}

void TestSendCompletion::cleanup()
{
    // The QPointer is null if the window already went, and deleting null does nothing.
    delete m_window;
    m_boxes = 0;
}

QLineEdit *TestSendCompletion::openField()
{
    QFile pdf(m_dir.filePath(QStringLiteral("fax.pdf")));
    if (!pdf.open(QIODevice::WriteOnly))
        return nullptr;
    // A one-line file with an A4 MediaBox is enough for the window to open on.
    pdf.write("<< /Type /Page /MediaBox [0 0 595 842] >>\n");
    pdf.close();
    m_window = new SendFaxWindow(&m_host, pdf.fileName(), QModelIndex());
    m_window->show();
    // Waits up to 200 × 10 ms = 2 s for the progress dialog to go before typing.
    for (int i = 0; i < 200 && m_window->findChild<QProgressDialog *>(); ++i)
        QTest::qWait(10);
    // No window manager runs on the virtual display to hand out the focus.
    m_window->activateWindow();
    // Returns null if the window never becomes active, and the test's QVERIFY fails.
    if (!QTest::qWaitForWindowActive(m_window))
        return nullptr;
    auto *field = m_window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"));
    // Focus on the field so key clicks reach it.
    field->setFocus();
    return field;
}

// A script is a list of steps: text to type, or a key name in braces.
void TestSendCompletion::keystrokes_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("popup");
    const QString dupont = QStringLiteral("Dupont <01 23 45 67 89>");
    // The letters after the typed ones are selected, so more typing replaces them.
    QTest::newRow("typing dup completes the entry in place")
        << QStringList{"dup"} << dupont << "ont <01 23 45 67 89>" << true;
    QTest::newRow("typing in another case completes the same")
        << QStringList{"DUP"} << dupont << "ont <01 23 45 67 89>" << true;
    QTest::newRow("typing a number shows the entry after >>")
        << QStringList{"01"} << "01 >> " + dupont << " >> " + dupont << true;
    // The entry took over the field with its own letter case.
    QTest::newRow("Backspace removes the completion and adds none")
        << QStringList{"dup", "{Backspace}"} << "Dup" << "" << true;
    QTest::newRow("Escape brings back what was typed")
        << QStringList{"01", "{Escape}"} << "01" << "" << false;
    // Tab, Right and Return all leave only the entry in the field, with nothing selected and the
    // popup closed.
    QTest::newRow("Tab accepts the entry alone") << QStringList{"01", "{Tab}"} << dupont << "" << false;
    QTest::newRow("Right accepts the entry alone") << QStringList{"01", "{Right}"} << dupont << "" << false;
    QTest::newRow("Return accepts without sending") << QStringList{"dup", "{Return}"} << dupont << "" << false;
    QTest::newRow("Down highlights the next entry")
        << QStringList{"du", "{Down}", "{Down}"} << "Durand <02 98 76 54 32>" << "" << true;
    QTest::newRow("no entry: the typed text alone") << QStringList{"xyz"} << "xyz" << "" << false;
    QTest::newRow("Return with no popup sends") << QStringList{"xyz", "{Return}"} << "xyz" << "" << false;
}

void TestSendCompletion::keystrokes()
{
    QFETCH(QStringList, script);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(bool, popup);
    QLineEdit *field = openField();
    QVERIFY(field);
    QCompleter *completer = m_window->findChild<QCompleter *>();
    QVERIFY(completer);
    for (const QString &step : script) {
        // With the popup up, keys go to the popup, which hands typed ones to the field.
        QWidget *target = completer->popup()->isVisible() ? static_cast<QWidget *>(completer->popup()) : field;
        if (step.startsWith(QLatin1Char('{'))) {
            // Strips the braces: "{Tab}" gives "Tab".
            const QString name = step.mid(1, step.size() - 2);
            // Any name not listed becomes Down.
            const Qt::Key key = name == QLatin1String("Backspace") ? Qt::Key_Backspace
                : name == QLatin1String("Escape")                  ? Qt::Key_Escape
                : name == QLatin1String("Tab")                     ? Qt::Key_Tab
                : name == QLatin1String("Right")                   ? Qt::Key_Right
                : name == QLatin1String("Return")                  ? Qt::Key_Return
                                                                   : Qt::Key_Down;
            QTest::keyClick(target, key);
        } else {
            QTest::keyClicks(target, step);
        }
        // A short wait lets the completer update the popup before the next step.
        QTest::qWait(20);
    }
    QCOMPARE(field->text(), text);
    QCOMPARE(field->selectedText(), selected);
    QCOMPARE(completer->popup()->isVisible(), popup);
    // A Return counts as a send only when no entry was accepted, which is when the text has no
    // '<'.
    const bool sent = script.last() == QLatin1String("{Return}") && !text.contains(QLatin1Char('<'));
    // "xyz" has no digits: a Send shows the 8-digit warning, which is how it shows here.
    QCOMPARE(m_boxes, sent ? 1 : 0);
}

void TestSendCompletion::pressOutsideThePopupAcceptsTheEntry()
{
    QLineEdit *field = openField();
    QVERIFY(field);
    QCompleter *completer = m_window->findChild<QCompleter *>();
    QTest::keyClicks(field, QStringLiteral("01"));
    QTRY_VERIFY(completer->popup()->isVisible());
    // The point (-5, -5) lies outside the popup.
    QTest::mousePress(completer->popup(), Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
    QCOMPARE(field->text(), QStringLiteral("Dupont <01 23 45 67 89>"));
    QVERIFY(!completer->popup()->isVisible());
}

QTEST_MAIN(TestSendCompletion)

#include "tst_sendcompletion.moc"
