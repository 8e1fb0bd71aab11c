#pragma once

#include <QTreeView>

// The row list of a folder tab. Return, Enter and a double click open the row
// (activated); with Alt held they ask for the row's alternative document (altActivated).
// A double click on the read-state column opens nothing: its first press already toggled
// the state. Clicking a header section sorts by that column.
class FaxTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit FaxTreeView(QWidget *parent = nullptr);
    ~FaxTreeView() override;

signals:
    void altActivated(const QModelIndex &index);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
