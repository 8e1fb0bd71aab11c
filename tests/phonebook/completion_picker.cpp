/*
 * Tests NumberView as a popup list over an IconStringListModel holding three numbers, shown in a
 * 500x400 window. init builds a fresh window, view and model for every test, and cleanup destroys
 * the window, which owns both as children. Each test opens the view through open at a point in
 * window coordinates. The tests then check where the view lands, which row is current, how its
 * size follows the font, and how Escape, Return, the pointer and a leave event hide it, emit
 * activated, or detach and delete the model.
 */
#include "IconStringListModel.h"
#include "NumberView.h"

#include "ClientResources.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Three entries of different widths: the longest sets the expected view width in everyRowFits, and
// their count is the number of rows every test expects.
const QStringList numbers = {QStringLiteral("Jean Dupont <01 11 11 11 11>"),
                             QStringLiteral("Jean Dupont <01 44 44 44 44 poste 12>"),
                             QStringLiteral("Jean Dupont <06 55 55 55 55>")};

} // namespace

// The number picker of a contact: where it opens inside its window, its size, and the keys
// and pointer moves that choose or drop a number.
class CompletionPickerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void placement_data();
    void placement();
    void everyRowFits_data();
    void everyRowFits();
    void withoutModelKeepsSize();
    void escapeHidesWithoutChoosing();
    void returnChoosesCurrentRow();
    void pointerPicksRow();
    void leavingDropsList();

private:
    // Takes a point in window coordinates, because NumberView::show is given a global position.
    void open(const QPoint &local);

    // Parent of the view and the model, so resetting it in cleanup deletes both and the next init
    // starts from nothing.
    std::unique_ptr<QWidget> window;
    NumberView *view = nullptr;
    // A QPointer so leavingDropsList can see the model deleted: it reads as null once the deferred
    // deletion has run.
    QPointer<IconStringListModel> model;
};

void CompletionPickerTest::initTestCase()
{
    // Runs once for the whole run, before the first init.
    ClientResources::init();
}

void CompletionPickerTest::init()
{
    window = std::make_unique<QWidget>();
    window->resize(500, 400);
    view = new NumberView(window.get());
    model = new IconStringListModel(numbers, window.get());
    // Every row gets the same icon, so each row's size includes a decoration; the large-font case
    // in everyRowFits checks the case where the text is taller than it.
    for (int row = 0; row < numbers.size(); ++row)
        model->setData(model->index(row), QIcon(QStringLiteral(":/fax_home.png")), Qt::DecorationRole);
    window->show();
    // The window must be exposed before the view opens, so that mapToGlobal and keyboard focus
    // behave as on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(!view->isVisible());
    // The model is set only after checking that the view is still hidden, so placement and key
    // tests start from a closed view.
    view->setModel(model);
}

void CompletionPickerTest::cleanup()
{
    window.reset();
}

void CompletionPickerTest::open(const QPoint &local)
{
    view->show(window->mapToGlobal(local));
}

void CompletionPickerTest::placement_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("toTheLeft");
    QTest::addColumn<bool>("upwards");

    // At 490 or 390 only 10 pixels are left before the window's right or bottom edge, less than
    // the view needs, so the view opens the other way.
    QTest::newRow("room below and to the right") << QPoint(20, 30) << false << false;
    QTest::newRow("near the right edge opens to the left") << QPoint(490, 30) << true << false;
    QTest::newRow("near the bottom opens upwards") << QPoint(20, 390) << false << true;
    QTest::newRow("bottom right corner") << QPoint(490, 390) << true << true;
}

void CompletionPickerTest::placement()
{
    QFETCH(QPoint, point);
    QFETCH(bool, toTheLeft);
    QFETCH(bool, upwards);

    open(point);
    QVERIFY(view->isVisible());
    const QSize size = view->size();
    // pos() is in window coordinates, like point, because the view is a child of the window.
    // Worked example: with a view 200 wide opened at x 490, the expected x is 490 - 200 = 290, so
    // its right edge sits at the pointer.
    QCOMPARE(view->pos(), QPoint(toTheLeft ? point.x() - size.width() : point.x(),
                                 upwards ? point.y() - size.height() : point.y()));
    // In all four cases the whole view stays inside the window.
    QVERIFY(window->rect().contains(view->geometry()));
    // The row next to the pointer is the current one.
    QCOMPARE(view->currentIndex().row(), upwards ? numbers.size() - 1 : 0);
    // Focus arrives through events, so this waits for it instead of reading it at once.
    QTRY_COMPARE(QApplication::focusWidget(), view);
}

void CompletionPickerTest::everyRowFits_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("small font") << 7;
    QTest::newRow("usual font") << 10;
    QTest::newRow("large font, taller than the icon") << 28;
}

void CompletionPickerTest::everyRowFits()
{
    QFETCH(int, pointSize);
    QFont font = view->font();
    font.setPointSize(pointSize);
    // The font is set before opening so the size computed on show uses it.
    view->setFont(font);

    open(QPoint(20, 30));
    int widest = 0;
    for (const QString &text : numbers)
        widest = qMax(widest, QFontMetrics(font).horizontalAdvance(text));
    // Width is the widest text plus 34 and 14 fixed pixels; for example, a widest text of 250
    // pixels gives 298.
    QCOMPARE(view->width(), 34 + widest + 14);
    // At least one font line of height per row, which the 28-point case makes larger than the
    // icon.
    QVERIFY(view->height() >= numbers.size() * QFontMetrics(font).height());
    for (int row = 0; row < numbers.size(); ++row) {
        const QRect shown = view->visualRect(model->index(row));
        // Each row's rectangle lies wholly inside the viewport, so no row needs scrolling to be
        // seen.
        QVERIFY2(view->viewport()->rect().contains(shown), qPrintable(QStringLiteral("row %1").arg(row)));
    }
    // No empty band below the last row either.
    QCOMPARE(view->visualRect(model->index(numbers.size() - 1)).bottom(), view->viewport()->rect().bottom());
}

void CompletionPickerTest::withoutModelKeepsSize()
{
    // Without a model, show keeps the size set by hand and opens at the point itself; 77x55 at
    // (20, 30) fits, so no flip is involved.
    view->setModel(nullptr);
    view->resize(77, 55);
    open(QPoint(20, 30));
    QCOMPARE(view->size(), QSize(77, 55));
    QCOMPARE(view->pos(), QPoint(20, 30));
    QVERIFY(!view->currentIndex().isValid());
}

void CompletionPickerTest::escapeHidesWithoutChoosing()
{
    // Counts emissions of activated, which must stay at zero.
    QSignalSpy chosen(view, &NumberView::activated);
    open(QPoint(20, 30));
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(view->isHidden());
    QCOMPARE(chosen.count(), 0);
    // The leave that follows the hide does not drop the list.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    // Runs any pending deferred deletion now, so that a deletion scheduled by the leave would
    // already have cleared the model before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(view->model(), model.data());
}

void CompletionPickerTest::returnChoosesCurrentRow()
{
    QSignalSpy chosen(view, &NumberView::activated);
    // Opened near the bottom, the view opens upwards and its current row is the last one, 2; Up
    // moves to row 1, whose text Return must emit.
    open(QPoint(20, 390));
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), numbers.at(1));
    QVERIFY(view->isHidden());
    QCOMPARE(view->model(), model.data());
}

void CompletionPickerTest::pointerPicksRow()
{
    QSignalSpy chosen(view, &NumberView::activated);
    open(QPoint(20, 30));
    // Centre of row 2 in viewport coordinates, where the mouse events below are delivered.
    const QPoint over = view->visualRect(model->index(2)).center();
    QMouseEvent move(QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // A move with no button held makes the row under the pointer current.
    QApplication::sendEvent(view->viewport(), &move);
    QCOMPARE(view->currentIndex().row(), 2);
    // As the window system delivers a double click: a click, then the second press as a
    // double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, over);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, over);
    // The click and the double click together choose the row exactly once.
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), numbers.at(2));
    QVERIFY(view->isHidden());
}

void CompletionPickerTest::leavingDropsList()
{
    QSignalSpy chosen(view, &NumberView::activated);
    open(QPoint(20, 30));
    QEvent leave(QEvent::Leave);
    // A leave hides the view, takes the model off it and schedules the model's deletion.
    QApplication::sendEvent(view, &leave);
    QVERIFY(view->isHidden());
    QVERIFY(!view->model());
    QCOMPARE(chosen.count(), 0);
    // The model is deleted only when posted deferred deletions run, which a test does not do on
    // its own between these steps.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(model.isNull());
}

// Creates the application object and runs the slots in declaration order, with init and cleanup
// around each.
QTEST_MAIN(CompletionPickerTest)
#include "completion_picker.moc"
