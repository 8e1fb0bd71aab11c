#pragma once

#include <QList>
#include <QVariant>
#include <QVector>

// One node of the mailbox tree: the invisible root, a folder row (values: MailboxId and
// IMAP folder name) or a mail row (values by MailColumn). A node owns its children.
class MailboxItem
{
public:
    explicit MailboxItem(const QVector<QVariant> &values, MailboxItem *parent = nullptr);
    ~MailboxItem();
    MailboxItem(const MailboxItem &) = delete;
    MailboxItem &operator=(const MailboxItem &) = delete;

    // Inline: merges and the views' walks call them once or more per row.
    MailboxItem *child(int row) const { return row >= 0 && row < children.size() ? children.at(row) : nullptr; }
    int childCount() const { return children.size(); }
    // Position among the parent's children; 0 without parent, -1 when the parent lacks it.
    int row() const;
    // The column count of this node's children: that of the folder whose id is value 0
    // (the root counts as INBOX).
    int columnCount() const;

    int valueCount() const;
    QVariant data(int column) const;
    // The stored value itself, for walks over many rows; an invalid one out of range.
    const QVariant &value(int column) const
    {
        return column >= 0 && column < values.size() ? values.at(column) : invalidValue;
    }
    bool setData(int column, const QVariant &value);
    // The UID and the flags of a mail row (MailColumn Uid and Flags) as numbers, kept beside
    // the values: a merge of a folder's flags reads them for every row, and converting the
    // values took most of the merge of a folder that had not changed.
    uint uid() const { return m_uid; }
    int flags() const { return m_flags; }

    bool insertChildren(int position, int count, int columns);
    // One new child at position (0 to childCount()), holding these values.
    MailboxItem *insertChild(int position, QVector<QVariant> values);
    bool removeChildren(int position, int count);
    bool insertColumns(int position, int columns);
    bool removeColumns(int position, int columns);

    MailboxItem *parent() const;
    bool isMailbox() const;
    void setMailbox(bool mailbox);
    bool isScheduled() const;
    void setScheduled(bool scheduled);

private:
    void dropValues(int position, int columns);
    void keepNumbers();

    static const QVariant invalidValue;

    QList<MailboxItem *> children;
    bool mailbox = false;
    bool scheduled = false;
    // One block per row: a list would hold each value in an allocation of its own, and tens
    // of thousands of rows made that a good part of the window's memory.
    QVector<QVariant> values;
    MailboxItem *parentItem;
    uint m_uid = 0;
    int m_flags = 0;
};
