/*
 * A tree node that holds its values in one vector, owns and deletes its children, and mirrors the
 * Uid and Flags values as numbers through keepNumbers, which the constructor, insertChild, setData
 * and both column changes call again whenever those values may have moved.
 */
#include "MailboxItem.h"

#include "MailColumn.h"
#include "MailboxModel.h"

#include <algorithm>

const QVariant MailboxItem::invalidValue;

MailboxItem::MailboxItem(const QVector<QVariant> &values, MailboxItem *parent)
    : values(values)
    , parentItem(parent)
{
    keepNumbers();
}

MailboxItem::~MailboxItem()
{
    qDeleteAll(children);
}

int MailboxItem::row() const
{
    if (!parentItem)
        return 0;
    // indexOf walks the siblings, so this costs time in proportion to the parent's child count.
    return parentItem->children.indexOf(const_cast<MailboxItem *>(this));
}

int MailboxItem::columnCount() const
{
    return MailboxModel::columnCountFor(data(0).toUInt());
}

int MailboxItem::valueCount() const
{
    return values.size();
}

QVariant MailboxItem::data(int column) const
{
    return values.value(column);
}

bool MailboxItem::setData(int column, const QVariant &value)
{
    if (column < 0 || column >= values.size())
        return false;
    values[column] = value;
    // Only columns 0 and 1 are mirrored; writing any other column leaves the numbers as they
    // stand.
    if (column <= MailColumn::Flags)
        keepNumbers();
    return true;
}

void MailboxItem::keepNumbers()
{
    m_uid = values.value(MailColumn::Uid).toUInt();
    // value() gives an invalid QVariant out of range, so a node with fewer values, the root with
    // none for one, reads 0 for both.
    m_flags = values.value(MailColumn::Flags).toInt();
}

bool MailboxItem::insertChildren(int position, int count, int columns)
{
    if (position < 0 || position > children.size())
        return false;
    for (int i = 0; i < count; ++i)
        children.insert(position, new MailboxItem(QVector<QVariant>(std::max(columns, 0)), this));
    return true;
}

MailboxItem *MailboxItem::insertChild(int position, QVector<QVariant> values)
{
    // Built empty and filled by a move, so the values are not copied; keepNumbers runs again
    // because the constructor saw no values.
    auto *item = new MailboxItem({}, this);
    item->values = std::move(values);
    item->keepNumbers();
    children.insert(position, item);
    return item;
}

bool MailboxItem::removeChildren(int position, int count)
{
    if (position < 0 || count < 0 || position + count > children.size())
        return false;
    for (int i = 0; i < count; ++i)
        delete children.takeAt(position);
    return true;
}

bool MailboxItem::insertColumns(int position, int columns)
{
    if (position < 0 || position > values.size())
        return false;
    // A count of zero or less still succeeds and refreshes the numbers of the whole subtree.
    if (columns > 0)
        values.insert(position, columns, QVariant());
    keepNumbers();
    for (MailboxItem *item : qAsConst(children))
        item->insertColumns(position, columns);
    return true;
}

bool MailboxItem::removeColumns(int position, int columns)
{
    if (position < 0 || columns < 0 || position + columns > values.size())
        return false;
    // Bounds are checked against this node alone, since a folder row has two values and its mails
    // ten.
    dropValues(position, columns);
    return true;
}

// Rows below may hold fewer values than this one (a folder row has two, its mails ten):
// what they lack is skipped.
void MailboxItem::dropValues(int position, int columns)
{
    // Dropping 3 values at position 2: a folder row with 2 values skips it, a mail row with 10
    // loses values 2 to 4.
    if (position < values.size())
        values.remove(position, std::min(columns, int(values.size()) - position));
    // A removal at or before Flags shifts other values into columns 0 and 1, so the numbers are
    // read again.
    keepNumbers();
    for (MailboxItem *item : qAsConst(children))
        item->dropValues(position, columns);
}

MailboxItem *MailboxItem::parent() const
{
    return parentItem;
}

bool MailboxItem::isMailbox() const
{
    return mailbox;
}

void MailboxItem::setMailbox(bool isMailbox)
{
    mailbox = isMailbox;
}

bool MailboxItem::isScheduled() const
{
    return scheduled;
}

void MailboxItem::setScheduled(bool isScheduled)
{
    scheduled = isScheduled;
}
