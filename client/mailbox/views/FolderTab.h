#pragma once

#include <QModelIndexList>
#include <QWidget>

class FaxTreeView;
class FolderActions;
class MailboxModel;
class MyProxyModel;
class QPoint;

// One folder of the mailbox model as a tab of the main window: its mail rows, newest first,
// with the folder's own columns. The tab turns the user's gestures into signals carrying
// indexes of the mailbox model, offers the window's message commands as a context menu,
// and answers the window's questions about its rows.
class FolderTab : public QWidget
{
    Q_OBJECT

public:
    // mailboxIndex: the folder row (MailboxModel::mailboxIndex). actions: the context menu's
    // commands, read each time a menu opens; null offers no menu. The model and the actions
    // must outlive the tab.
    FolderTab(MailboxModel *model, const QModelIndex &mailboxIndex, const FolderActions *actions,
              QWidget *parent = nullptr);
    ~FolderTab() override;

    // The folder's mail rows as the tab shows them.
    int rowCount() const;
    // The folder's unread counter, as the mailbox model keeps it.
    int unseenCount() const;
    int selectedCount() const;
    // The selected rows, column 0, as indexes of the mailbox model, in selection order.
    QModelIndexList selectedIndexes() const;
    // Opens the current row (or its alternative document), as Return (Alt+Return) does.
    void activateCurrent();
    void altActivateCurrent();
    // Drops the rows flagged Deleted, from the model and the cache, after the server
    // expunged the folder.
    void purgeDeleted();

signals:
    // Open this row (an index of the mailbox model).
    void itemActivated(const QModelIndex &index);
    // Open this row's alternative document (the acknowledgement of a sent fax).
    void itemAltActivated(const QModelIndex &index);
    // The read-state cell (column 1) of this row was pressed with the left button.
    void itemClicked(QModelIndex &index);
    void selectionChanged(int nbRows);

private slots:
    void on_treeView_activated(const QModelIndex &index);
    void on_treeView_altActivated(const QModelIndex &index);
    void on_treeView_customContextMenuRequested(const QPoint &pos);
    void on_treeView_pressed(const QModelIndex &index);
    void on_treeView_selectionChanged();

private:
    MailboxModel *model;
    const FolderActions *actions;
    MyProxyModel *proxy;
    FaxTreeView *view;
};
