/*
 * Helpers that find a folder tab's tree view, read the UIDs it shows in display order, map a UID
 * to the view's own model index, and append a mail row to a model folder.
 */
#include "views_fixture.h"

#include "FaxTreeView.h"
#include "FolderTab.h"
#include "MailColumn.h"
#include "MailboxModel.h"

#include <QTest>

namespace ViewsFixture {

FaxTreeView *viewOf(const FolderTab &tab)
{
    auto *view = tab.findChild<FaxTreeView *>();
    // findChild searches the tab's descendants; a tab without the view stops the whole test run.
    if (!view)
        qFatal("folder tab without its view");
    return view;
}

QList<uint> uidsShown(const FolderTab &tab)
{
    const FaxTreeView *view = viewOf(tab);
    QList<uint> uids;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        uids << view->model()->index(row, MailColumn::Uid, view->rootIndex()).data().toUInt();
    return uids;
}

QModelIndex shownIndex(const FolderTab &tab, uint uid, int column)
{
    const FaxTreeView *view = viewOf(tab);
    // indexOf gives -1 for a UID that is not shown, which yields an invalid index.
    const int row = uidsShown(tab).indexOf(uid);
    return row < 0 ? QModelIndex() : view->model()->index(row, column, view->rootIndex());
}

void appendMail(MailboxModel &model, uint idMbox, const QMap<int, QVariant> &values)
{
    const QModelIndex folder = model.mailboxIndex(idMbox);
    const int row = model.rowCount(folder);
    if (!model.insertRows(row, 1, folder))
        qFatal("cannot append a mail to folder %u", idMbox);
    // Each map key names the column of the new last row that receives its value.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        model.setData(model.index(row, it.key(), folder), it.value());
}

} // namespace ViewsFixture
