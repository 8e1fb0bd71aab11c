#pragma once

#include <QDateTime>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

// Presents the mail rows of one folder of the mailbox model with that folder's column
// titles. Rows are never filtered or sorted again on their own: a row the model adds or
// changes keeps its place until the next sort is asked for.
//
// Sorting: the read-state column puts unread rows first, the date column compares dates,
// every other column compares its display texts; ties fall back to the dates. Invalid
// values sort before valid ones.
class MyProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit MyProxyModel(QObject *parent = nullptr);
    ~MyProxyModel() override;

    // The folder row (a proxy index) whose mails this proxy shows; set once.
    void setMailboxIndex(const QModelIndex &proxyIndex);

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The ImapFlag bits of a mail row of the mailbox model (its stored column 1 value,
    // which the display role does not give).
    static int flagsOf(const QModelIndex &sourceIndex);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    static QDateTime shownDate(const QModelIndex &sourceIndex);
    bool dateLessThan(const QModelIndex &left, const QModelIndex &right) const;

    QPersistentModelIndex mailboxIndex;
};
