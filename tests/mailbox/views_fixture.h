#pragma once

#include "FolderActions.h"

#include <QAction>
#include <QList>
#include <QModelIndex>
#include <QVariantMap>

class FaxTreeView;
class FolderTab;
class MailboxModel;

namespace ViewsFixture {

// The main window's four message commands, as the tabs' context menu sees them.
class Actions : public FolderActions
{
public:
    QAction *documentAction() const override { return &doc; }
    QAction *receiptAction() const override { return &ar; }
    QAction *forwardAction() const override { return &fwd; }
    QAction *deleteAction() const override { return &del; }

    mutable QAction doc{QStringLiteral("doc")};
    mutable QAction ar{QStringLiteral("ar")};
    mutable QAction fwd{QStringLiteral("fwd")};
    mutable QAction del{QStringLiteral("del")};
};

FaxTreeView *viewOf(const FolderTab &tab);
// The UIDs of the tab's rows, top to bottom.
QList<uint> uidsShown(const FolderTab &tab);
// The proxy index of the tab's row showing this UID, in that column.
QModelIndex shownIndex(const FolderTab &tab, uint uid, int column);
// Appends a mail row to a folder of the model, values by MailColumn.
void appendMail(MailboxModel &model, uint idMbox, const QMap<int, QVariant> &values);

} // namespace ViewsFixture
