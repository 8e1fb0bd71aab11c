#include "MyProxyModel.h"

#include "ImapFlag.h"
#include "MailColumn.h"
#include "MailboxItem.h"
#include "MailboxModel.h"

#include <QDateTime>

namespace {

const MailboxItem *itemOf(const QModelIndex &sourceIndex)
{
    return static_cast<const MailboxItem *>(sourceIndex.internalPointer());
}

} // namespace

MyProxyModel::MyProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // Rows keep the place they were given until the user sorts again.
    setDynamicSortFilter(false);
}

MyProxyModel::~MyProxyModel() = default;

void MyProxyModel::setMailboxIndex(const QModelIndex &proxyIndex)
{
    mailboxIndex = mapToSource(proxyIndex);
}

int MyProxyModel::flagsOf(const QModelIndex &sourceIndex)
{
    const MailboxItem *item = itemOf(sourceIndex);
    return item ? item->data(MailColumn::Flags).toInt() : 0;
}

QVariant MyProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return MailboxModel::headerLabel(mailboxIndex.data().toUInt(), section);
}

bool MyProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!mailboxIndex.isValid())
        return true;
    // The folder's own level drops the sub-folder rows. The levels above keep only their
    // folder rows, so that the folder row itself (the view's root) survives any later
    // re-filtering, while the INBOX mails that a sub-folder's tab never shows are neither
    // mapped nor sorted there as they arrive.
    const MailboxItem *item = itemOf(sourceModel()->index(sourceRow, 0, sourceParent));
    if (sourceParent != mailboxIndex)
        return !item || item->isMailbox();
    return !item || !item->isMailbox();
}

// The date a row shows, read from its stored value: sorting compares it for every pair, and
// a detour through the model's indexes and roles cost more than the comparison itself.
QDateTime MyProxyModel::shownDate(const QModelIndex &sourceIndex)
{
    const MailboxItem *item = itemOf(sourceIndex);
    return item ? MailboxModel::shownDate(item->value(MailColumn::Date)).toDateTime() : QDateTime();
}

bool MyProxyModel::dateLessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QDateTime leftDate = shownDate(left);
    const QDateTime rightDate = shownDate(right);
    // A row whose date is not known (yet) sorts as the earliest.
    if (!leftDate.isValid() || !rightDate.isValid())
        return !leftDate.isValid() && rightDate.isValid();
    return leftDate < rightDate;
}

bool MyProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    switch (left.column()) {
    case MailColumn::Flags: {
        const int leftSeen = flagsOf(left) & ImapFlag::Seen;
        const int rightSeen = flagsOf(right) & ImapFlag::Seen;
        return leftSeen == rightSeen ? dateLessThan(left, right) : leftSeen < rightSeen;
    }
    case MailColumn::Date:
        return dateLessThan(left, right);
    default: {
        const QVariant leftValue = left.data(sortRole());
        const QVariant rightValue = right.data(sortRole());
        if (QString::localeAwareCompare(leftValue.toString(), rightValue.toString()) == 0)
            return dateLessThan(left, right);
        // Qt 5 puts invalid values last; this view has always shown them first.
        if (!leftValue.isValid() || !rightValue.isValid())
            return !leftValue.isValid() && rightValue.isValid();
        return QSortFilterProxyModel::lessThan(left, right);
    }
    }
}
