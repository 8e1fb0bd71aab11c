/*
 * A popup list view that sizes and places itself in show(), moves the current row with the
 * pointer, and turns the index-based activated signal into one carrying the entry's text. The
 * model it is given is dropped and scheduled for deletion when the pointer leaves.
 */
#include "NumberView.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>

NumberView::NumberView(QWidget *parent)
    : QListView(parent)
{
    setIconSize(QSize(34, 16));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hide();
    // Needed so that mouseMoveEvent arrives while no button is held, which lets hovering pick the
    // current row.
    setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::ToolTipBase);
    connect(this, &QAbstractItemView::activated, this, &NumberView::on_activated);
}

NumberView::~NumberView() = default;

void NumberView::show(const QPoint &globalPos)
{
    QAbstractItemModel *numbers = model();
    const int rows = numbers ? numbers->rowCount(rootIndex()) : 0;
    if (numbers) {
        const QFontMetrics metrics(font());
        int textWidth = 0;
        // Without scroll bars every row has to fit, so the height is what the rows ask for
        // in this font and style, not a fixed row height.
        int height = 2 * frameWidth();
        for (int row = 0; row < rows; ++row) {
            const QString text = numbers->index(row, modelColumn(), rootIndex()).data(Qt::DisplayRole).toString();
            textWidth = qMax(textWidth, metrics.horizontalAdvance(text));
            height += sizeHintForRow(row);
        }
        // Icon width plus widest text plus 14 pixels of margin: a 34-pixel icon and 120-pixel text
        // give 168.
        resize(iconSize().width() + textWidth + 14, height);
    }

    QPoint pos = globalPos;
    bool upwards = false;
    if (const QWidget *area = parentWidget()) {
        pos = area->mapFromGlobal(globalPos);
        // Flipped to the left of the point when it would cross the parent's right edge: at x 700
        // in an 800-wide parent, a width of 168 reaches 868, so x becomes 532.
        if (pos.x() + width() > area->width())
            pos.rx() -= width();
        upwards = pos.y() + height() > area->height();
        if (upwards)
            pos.ry() -= height();
    }
    // rows is 0 without a model, so numbers is never dereferenced when it is null here.
    if (rows > 0)
        setCurrentIndex(numbers->index(upwards ? rows - 1 : 0, modelColumn(), rootIndex()));

    move(pos);
    QListView::show();
    raise();
    // Focus lets Escape and the arrow keys reach keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

void NumberView::on_activated(const QModelIndex &index)
{
    emit activated(index.data(Qt::DisplayRole).toString());
    hide();
}

void NumberView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        setCurrentIndex(index);
    QListView::mouseMoveEvent(event);
}

void NumberView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void NumberView::leaveEvent(QEvent *event)
{
    // A hide by Escape or activation also sends a leave; only a real leave drops the list.
    if (isVisible()) {
        hide();
        if (QAbstractItemModel *numbers = model()) {
            numbers->deleteLater();
            setModel(nullptr);
        }
    }
    QListView::leaveEvent(event);
}
