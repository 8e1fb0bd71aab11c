#include "FaxTreeView.h"

#include "MailColumn.h"

#include <QKeyEvent>
#include <QMouseEvent>

FaxTreeView::FaxTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setSortingEnabled(true);
    setAlternatingRowColors(true);
    // Every mail row is one line in the same font size (bold or struck out at most), so the
    // height of one row stands for all: a layout then no longer measures every row.
    setUniformRowHeights(true);
}

FaxTreeView::~FaxTreeView() = default;

void FaxTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Neither expanding nor editing means anything for a mail row, so the base class never
    // sees the double click.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || index.column() == MailColumn::Flags)
        return;
    if (event->modifiers() & Qt::AltModifier)
        emit altActivated(index);
    else
        emit activated(index);
}

void FaxTreeView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QTreeView::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::AltModifier)
        emit altActivated(currentIndex());
    else
        emit activated(currentIndex());
}
