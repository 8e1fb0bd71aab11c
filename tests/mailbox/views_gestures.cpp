/*
 * Drives a folder tab that shows INBOX with real mouse, key and context-menu events. It checks
 * which of the tab's signals fire and with which source-model indexes, and what the selection and
 * menu hold afterwards. init builds or reuses a cache file per test function, opens it and shows
 * the tab so rows have geometry; cleanup tears these down in reverse. cell turns a UID and column
 * into a viewport point through the view's proxy index. source finds the matching index in the
 * model itself, which is the form the signals carry.
 */
#include "cache_fixture.h"
#include "views_fixture.h"

#include "FaxTreeView.h"
#include "FolderTab.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace ViewsFixture;

namespace {

// The gestures that the mouse test replays. RightClick also switches the button that is pressed.
enum class Gesture { Click, RightClick, DoubleClick };

} // namespace

// Registering the enum lets QTest data columns hold a Gesture.
Q_DECLARE_METATYPE(Gesture)

// The user's mouse and keyboard gestures on a folder tab, delivered as the window system
// delivers them, and the signals, selections and menus they lead to. The INBOX tab shows
// UIDs 9, 5, 2 from top to bottom.
class ViewsGesturesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mouse_data();
    void mouse();
    void keys_data();
    void keys();
    void selection();
    void contextMenu_data();
    void contextMenu();

private:
    QPoint cell(uint uid, int column) const;
    QModelIndex source(uint uid, int column) const;
    void click(uint uid, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // One temporary directory lives as long as the test object, so cache files made by init stay
    // there across test functions and data rows.
    QTemporaryDir dir;
    std::unique_ptr<MailboxModel> model;
    Actions actions;
    std::unique_ptr<FolderTab> tab;
    // Points to the tab's own child view, looked up again each time init builds a tab.
    FaxTreeView *view = nullptr;
};

void ViewsGesturesTest::init()
{
    // The file is named after the test function, so every data row of one function reuses the
    // database built for its first row, while each function gets its own.
    const QString file = dir.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction()));
    if (!QFile::exists(file))
        CacheFixture::build(file, QStringLiteral("model.sql"));
    CacheFixture::openFaxDb(file);
    model = std::make_unique<MailboxModel>();
    tab = std::make_unique<FolderTab>(model.get(), model->mailboxIndex(MailboxId::Inbox), &actions);
    tab->resize(900, 300);
    // Showing the tab and waiting for it to be exposed gives rows real geometry, which visualRect
    // and the synthetic mouse events need.
    tab->show();
    QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    view = viewOf(*tab);
}

void ViewsGesturesTest::cleanup()
{
    // The tab goes before the model it was built on, and the model goes before the cache
    // connection is closed.
    tab.reset();
    model.reset();
    CacheFixture::closeFaxDb();
}

QPoint ViewsGesturesTest::cell(uint uid, int column) const
{
    // The point is the centre of the cell as the view draws it, found through the proxy index for
    // the UID.
    return view->visualRect(shownIndex(*tab, uid, column)).center();
}

QModelIndex ViewsGesturesTest::source(uint uid, int column) const
{
    // Rows whose Qt::UserRole data is true are skipped. The UID is read from column 0, and the
    // index is returned in the requested column.
    const QModelIndex folder = model->mailboxIndex(MailboxId::Inbox);
    for (int row = 0; row < model->rowCount(folder); ++row)
        if (!model->index(row, 0, folder).data(Qt::UserRole).toBool()
            && model->index(row, 0, folder).data().toUInt() == uid)
            return model->index(row, column, folder);
    return QModelIndex();
}

void ViewsGesturesTest::click(uint uid, int column, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell(uid, column));
}

void ViewsGesturesTest::mouse_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<int>("column"); // -1: below the last row
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The three expected counts are the emissions of itemActivated, itemAltActivated and
    // itemClicked.
    QTest::addColumn<int>("activated");
    QTest::addColumn<int>("altActivated");
    QTest::addColumn<int>("clicked");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const int flags = MailColumn::Flags;
    const int date = MailColumn::Date;
    const int name = MailColumn::Subject;

    QTest::newRow("click on the date") << Gesture::Click << date << none << 0 << 0 << 0;
    // Only a left press on the Flags column gives itemClicked. The same press on the date fires
    // nothing, and a right press on Flags fires nothing either.
    QTest::newRow("click on the read state") << Gesture::Click << flags << none << 0 << 0 << 1;
    QTest::newRow("right click on the read state") << Gesture::RightClick << flags << none << 0 << 0 << 0;
    QTest::newRow("double click on the date") << Gesture::DoubleClick << date << none << 1 << 0 << 0;
    QTest::newRow("double click on the sender's name") << Gesture::DoubleClick << name << none << 1 << 0 << 0;
    // With Alt held, a double click that would open the row emits itemAltActivated instead of
    // itemActivated.
    QTest::newRow("Alt double click on the date")
        << Gesture::DoubleClick << date << Qt::KeyboardModifiers(Qt::AltModifier) << 0 << 1 << 0;
    // The first press toggles the read state; the double click neither opens nor toggles.
    QTest::newRow("double click on the read state") << Gesture::DoubleClick << flags << none << 0 << 0 << 1;
    QTest::newRow("Alt double click on the read state")
        << Gesture::DoubleClick << flags << Qt::KeyboardModifiers(Qt::AltModifier) << 0 << 0 << 1;
    QTest::newRow("double click below the rows") << Gesture::DoubleClick << -1 << none << 0 << 0 << 0;
}

void ViewsGesturesTest::mouse()
{
    QFETCH(Gesture, gesture);
    QFETCH(int, column);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, activated);
    QFETCH(int, altActivated);
    QFETCH(int, clicked);

    // The spies are set up anew for each data row, so they count only the gesture below.
    QSignalSpy activatedSpy(tab.get(), &FolderTab::itemActivated);
    QSignalSpy altActivatedSpy(tab.get(), &FolderTab::itemAltActivated);
    // A spy cannot record a reference argument.
    QModelIndexList clickedIndexes;
    connect(tab.get(), &FolderTab::itemClicked, this,
            [&clickedIndexes](QModelIndex &index) { clickedIndexes << index; });
    // Every gesture targets UID 5, the middle one of the three INBOX rows.
    const uint uid = 5;
    // For column -1 the point sits 5 pixels above the viewport's bottom edge. The next check fails
    // if that point still lands on a row.
    const QPoint pos = column < 0 ? QPoint(40, view->viewport()->height() - 5) : cell(uid, column);
    QVERIFY(column >= 0 || !view->indexAt(pos).isValid());
    const Qt::MouseButton button = gesture == Gesture::RightClick ? Qt::RightButton : Qt::LeftButton;

    // A double click reaches a widget as press, release, double click, release.
    QTest::mousePress(view->viewport(), button, modifiers, pos);
    QTest::mouseRelease(view->viewport(), button, modifiers, pos);
    if (gesture == Gesture::DoubleClick) {
        QTest::mouseDClick(view->viewport(), button, modifiers, pos);
        QTest::mouseRelease(view->viewport(), button, modifiers, pos);
    }

    QCOMPARE(activatedSpy.count(), activated);
    QCOMPARE(altActivatedSpy.count(), altActivated);
    QCOMPARE(clickedIndexes.size(), clicked);
    // A signal's argument must be the source index of UID 5 in the column that was hit. In the
    // below-the-rows case both spies stay empty, so source is never asked for column -1.
    for (const QSignalSpy *spy : {&activatedSpy, &altActivatedSpy})
        if (!spy->isEmpty())
            QCOMPARE(spy->first().first().value<QModelIndex>(), source(uid, column));
    if (clicked)
        QCOMPARE(clickedIndexes.first(), source(uid, MailColumn::Flags));
}

void ViewsGesturesTest::keys_data()
{
    // "one" selects UID 5, "two" adds UID 2 with Ctrl, "cleared" Ctrl-clicks UID 5 again to
    // unselect it, and "no current" keeps UID 5 selected but drops the current index.
    QTest::addColumn<QString>("selection");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("activated");
    QTest::addColumn<int>("altActivated");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    QTest::newRow("Return on one row") << "one" << int(Qt::Key_Return) << none << 1 << 0;
    // The keypad Enter rows are sent with KeypadModifier, alone or together with Alt.
    QTest::newRow("keypad Enter on one row")
        << "one" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1 << 0;
    QTest::newRow("Alt+Return on one row") << "one" << int(Qt::Key_Return) << alt << 0 << 1;
    QTest::newRow("Alt+Enter on one row") << "one" << int(Qt::Key_Enter) << (alt | Qt::KeypadModifier) << 0 << 1;
    // With two rows selected, neither Return nor Alt+Return emits anything.
    QTest::newRow("Return on two rows") << "two" << int(Qt::Key_Return) << none << 0 << 0;
    QTest::newRow("Alt+Return on two rows") << "two" << int(Qt::Key_Return) << alt << 0 << 0;
    QTest::newRow("Return after the selection was cleared") << "cleared" << int(Qt::Key_Return) << none << 0 << 0;
    QTest::newRow("Return on a row selected without a current row")
        << "no current" << int(Qt::Key_Return) << none << 0 << 0;
    QTest::newRow("Alt+Return on a row selected without a current row")
        << "no current" << int(Qt::Key_Return) << alt << 0 << 0;
}

void ViewsGesturesTest::keys()
{
    QFETCH(QString, selection);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, activated);
    QFETCH(int, altActivated);

    click(5, MailColumn::Sender);
    if (selection == QLatin1String("two")) {
        click(2, MailColumn::Sender, Qt::ControlModifier);
    } else if (selection == QLatin1String("cleared")) {
        click(5, MailColumn::Sender, Qt::ControlModifier);
    } else if (selection == QLatin1String("no current")) {
        // NoUpdate changes the current index without touching the selection, so UID 5 stays
        // selected with no current row.
        view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        QCOMPARE(tab->selectedCount(), 1);
    }
    // The spies start after the clicks, so only the key press and the two calls below are counted.
    QSignalSpy activatedSpy(tab.get(), &FolderTab::itemActivated);
    QSignalSpy altActivatedSpy(tab.get(), &FolderTab::itemAltActivated);

    QTest::keyClick(view, Qt::Key(key), modifiers);

    QCOMPARE(activatedSpy.count(), activated);
    QCOMPARE(altActivatedSpy.count(), altActivated);
    for (const QSignalSpy *spy : {&activatedSpy, &altActivatedSpy})
        if (!spy->isEmpty())
            QCOMPARE(spy->first().first().value<QModelIndex>(), source(5, MailColumn::Sender));

    // The window's document and receipt actions take the same way.
    tab->activateCurrent();
    tab->altActivateCurrent();
    // Each of the two calls adds one emission only in the "one" case. In every other case the
    // counts stay as the key press left them.
    const int opened = selection == QLatin1String("one") ? 1 : 0;
    QCOMPARE(activatedSpy.count(), activated + opened);
    QCOMPARE(altActivatedSpy.count(), altActivated + opened);
}

void ViewsGesturesTest::selection()
{
    QSignalSpy changed(tab.get(), &FolderTab::selectionChanged);
    // selectionChanged's first argument is the number of selected rows; -1 means the signal never
    // fired.
    const auto last = [&changed] { return changed.isEmpty() ? -1 : changed.last().first().toInt(); };

    click(9, MailColumn::Date);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(last(), 1);
    // The selected indexes are source-model indexes in column 0, whichever column was clicked.
    QCOMPARE(tab->selectedIndexes(), QModelIndexList{source(9, 0)});

    click(2, MailColumn::Subject, Qt::ControlModifier);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(last(), 2);
    QCOMPARE(tab->selectedCount(), 2);
    QCOMPARE(tab->selectedIndexes(), (QModelIndexList{source(9, 0), source(2, 0)}));

    // Ctrl on a row that is already selected unselects it, leaving only UID 2 and a count of 1.
    click(9, MailColumn::Date, Qt::ControlModifier);
    QCOMPARE(last(), 1);
    QCOMPARE(tab->selectedIndexes(), QModelIndexList{source(2, 0)});

    // Unselecting the only selected row leaves no current row behind.
    click(2, MailColumn::Subject, Qt::ControlModifier);
    QCOMPARE(changed.count(), 4);
    QCOMPARE(last(), 0);
    QCOMPARE(tab->selectedCount(), 0);
    QVERIFY(tab->selectedIndexes().isEmpty());
    QVERIFY(!view->currentIndex().isValid());

    click(9, MailColumn::Date);
    // Shift extends the selection from UID 9 down to UID 2 across UID 5, which gives three rows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(2, MailColumn::Date));
    QCOMPARE(last(), 3);
    QCOMPARE(tab->selectedCount(), 3);
    QCOMPARE(tab->selectedIndexes().size(), 3);
    for (const QModelIndex &index : tab->selectedIndexes()) {
        // Each index belongs to the model itself, not to the view's proxy, and sits in column 0.
        QCOMPARE(index.model(), model.get());
        QCOMPARE(index.column(), 0);
    }
}

void ViewsGesturesTest::contextMenu_data()
{
    QTest::addColumn<bool>("onRow");

    QTest::newRow("on a row") << true;
    QTest::newRow("below the rows") << false;
}

void ViewsGesturesTest::contextMenu()
{
    QFETCH(bool, onRow);

    // Below the rows, the point is the same empty spot that the mouse test uses.
    const QPoint pos = onRow ? cell(5, MailColumn::Sender) : QPoint(40, view->viewport()->height() - 5);
    QList<QAction *> shown;
    QObject *menuParent = nullptr;
    bool closed = false;
    // The menu runs modally: read and close it from inside its own event loop.
    QTimer::singleShot(0, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            shown = menu->actions();
            menuParent = menu->parent();
            menu->close();
        }
        // closed is set even when no popup is active, so the wait below ends either way and shown
        // stays empty.
        closed = true;
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    // sendEvent delivers the event at once, so a menu's modal loop runs inside this call and the
    // zero timer fires there.
    QApplication::sendEvent(view->viewport(), &event);
    // QTRY_VERIFY keeps processing events, which covers the case where no menu opened and the
    // timer has not yet run.
    QTRY_VERIFY(closed);

    if (!onRow) {
        QVERIFY(shown.isEmpty());
        return;
    }
    // The six entries are document and receipt, a separator, forward, a separator and delete. The
    // entries are the window's own QAction objects.
    QCOMPARE(shown.size(), 6);
    QCOMPARE(shown.at(0), &actions.doc);
    QCOMPARE(shown.at(1), &actions.ar);
    QVERIFY(shown.at(2)->isSeparator());
    QCOMPARE(shown.at(3), &actions.fwd);
    QVERIFY(shown.at(4)->isSeparator());
    QCOMPARE(shown.at(5), &actions.del);
    // The menu is a child of the view, which is why the next check looks among the view's
    // children.
    QCOMPARE(menuParent, view);
    // The menu goes when it closes; the window's actions stay.
    QVERIFY(view->findChildren<QMenu *>().isEmpty());
    // The text check shows that the shared action outlives the menu unchanged.
    QCOMPARE(actions.doc.text(), QStringLiteral("doc"));
}

// QTEST_MAIN supplies main with an application object. The moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(ViewsGesturesTest)
#include "views_gestures.moc"
