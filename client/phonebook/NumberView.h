#pragma once

#include <QListView>

class QPoint;

// The small list of a contact's numbers that opens at the pointer inside its parent window.
// It follows the mouse, hides on Escape or when the mouse leaves it, and hands the chosen
// entry's text on through activated(QString).
//
// Leaving it with the mouse deletes its model (deleteLater). Give each model it is handed a
// parent (the view will do), so that one replaced without a leave in between is freed too.
class NumberView : public QListView
{
    Q_OBJECT

public:
    explicit NumberView(QWidget *parent = nullptr);
    ~NumberView() override;

signals:
    void activated(const QString &text);

public slots:
    // Sized to its entries and kept inside the parent: it opens to the left of the point or
    // upwards (starting on the last row, next to the pointer) where it would not fit.
    void show(const QPoint &globalPos);
    void on_activated(const QModelIndex &index);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
