#include "FolderTab.h"

#include "FaxTreeView.h"
#include "FolderActions.h"
#include "ImapFlag.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxModel.h"
#include "MyProxyModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>

FolderTab::FolderTab(MailboxModel *model, const QModelIndex &mailboxIndex, const FolderActions *actions,
                     QWidget *parent)
    : QWidget(parent)
    , model(model)
    , actions(actions)
    , proxy(new MyProxyModel(this))
    , view(new FaxTreeView)
{
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy->setSourceModel(model);

    view->setModel(proxy);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // The root is mapped while the proxy still accepts every row, so the folder row stays
    // mapped; its own level is filtered once the mailbox index is set.
    view->setRootIndex(proxy->mapFromSource(mailboxIndex));
    proxy->setMailboxIndex(proxy->mapFromSource(mailboxIndex));

    // Columns are hidden only now: before the root is set, the header has the top level's
    // columns, which lack the sub-folders' last one.
    view->setColumnHidden(MailColumn::Uid, true);
    view->setColumnHidden(MailColumn::JobId, true);
    switch (mailboxIndex.data().toUInt()) {
    case MailboxId::Inbox:
        for (int column : {MailColumn::Recipient, MailColumn::Pages, MailColumn::Quality, MailColumn::Status})
            view->setColumnHidden(column, true);
        break;
    case MailboxId::Sent:
        view->setColumnHidden(MailColumn::Status, true);
        break;
    default:
        break;
    }
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The widths follow the visible rows and those around them. Qt's default measures a
    // thousand rows after each block of new mails, which made a first mirror of a large
    // mailbox several times slower than its transfer.
    view->header()->setResizeContentsPrecision(100);

    view->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *layout = new QHBoxLayout;
    layout->addWidget(view);
    setLayout(layout);

    // Newest first; the header's sort arrow stays on the hidden UID column until the user
    // picks a column.
    proxy->sort(MailColumn::Date, Qt::DescendingOrder);

    connect(view, &FaxTreeView::activated, this, &FolderTab::on_treeView_activated);
    connect(view, &FaxTreeView::altActivated, this, &FolderTab::on_treeView_altActivated);
    connect(view, &FaxTreeView::customContextMenuRequested, this, &FolderTab::on_treeView_customContextMenuRequested);
    connect(view, &FaxTreeView::pressed, this, &FolderTab::on_treeView_pressed);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FolderTab::on_treeView_selectionChanged);
}

FolderTab::~FolderTab() = default;

int FolderTab::rowCount() const
{
    return proxy->rowCount(view->rootIndex());
}

int FolderTab::unseenCount() const
{
    return model->unseenCount(proxy->mapToSource(view->rootIndex()));
}

int FolderTab::selectedCount() const
{
    return view->selectionModel()->selectedRows().count();
}

QModelIndexList FolderTab::selectedIndexes() const
{
    QModelIndexList indexes;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        indexes << proxy->mapToSource(index);
    return indexes;
}

void FolderTab::activateCurrent()
{
    on_treeView_activated(view->currentIndex());
}

void FolderTab::altActivateCurrent()
{
    on_treeView_altActivated(view->currentIndex());
}

void FolderTab::purgeDeleted()
{
    // A removed row lets the next one move up into its place, which is then tested again.
    // While the model is still filling the folder it removes the row only afterwards; the
    // row then stays in place for now and the loop goes on past it.
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < proxy->rowCount(root); ++i) {
        const QModelIndex index = proxy->index(i, 0, root);
        if (!index.isValid())
            continue;
        const QModelIndex sourceIndex = proxy->mapToSource(index);
        if (!(MyProxyModel::flagsOf(sourceIndex) & ImapFlag::Deleted))
            continue;
        const int rows = proxy->rowCount(root);
        model->removeMail(sourceIndex);
        if (proxy->rowCount(root) < rows)
            --i;
    }
}

void FolderTab::on_treeView_activated(const QModelIndex &index)
{
    // Without a current row (the selection was just made by hand) there is nothing to open.
    if (index.isValid() && selectedCount() == 1)
        emit itemActivated(proxy->mapToSource(index));
}

void FolderTab::on_treeView_altActivated(const QModelIndex &index)
{
    if (index.isValid() && selectedCount() == 1)
        emit itemAltActivated(proxy->mapToSource(index));
}

void FolderTab::on_treeView_customContextMenuRequested(const QPoint &pos)
{
    if (!actions || !view->indexAt(pos).isValid())
        return;
    QMenu menu(view);
    const auto add = [&menu](QAction *action) {
        if (action)
            menu.addAction(action);
    };
    add(actions->documentAction());
    add(actions->receiptAction());
    menu.addSeparator();
    add(actions->forwardAction());
    menu.addSeparator();
    add(actions->deleteAction());
    menu.exec(view->viewport()->mapToGlobal(pos));
}

void FolderTab::on_treeView_pressed(const QModelIndex &index)
{
    if (index.column() != MailColumn::Flags || !(QApplication::mouseButtons() & Qt::LeftButton))
        return;
    QModelIndex sourceIndex = proxy->mapToSource(index);
    emit itemClicked(sourceIndex);
}

void FolderTab::on_treeView_selectionChanged()
{
    const int count = selectedCount();
    // A row left current without being selected would still be opened by Return.
    if (count == 0)
        view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    emit selectionChanged(count);
}
