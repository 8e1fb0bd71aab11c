/*
 * Extends the string list model with a hash of decoration values keyed by row: data and setData
 * send the decoration role to that hash and every other role to the base model, and the copy
 * constructor and append carry another model's icons over row by row, after its strings.
 */
#include "IconStringListModel.h"

IconStringListModel::IconStringListModel(QObject *parent)
    : QStringListModel(parent)
{
}

IconStringListModel::IconStringListModel(const QStringList &strings, QObject *parent)
    : QStringListModel(strings, parent)
{
}

IconStringListModel::IconStringListModel(const IconStringListModel &other, QObject *parent)
    : QStringListModel(other.stringList(), parent)
{
    const int rows = other.rowCount();
    for (int row = 0; row < rows; ++row)
        icons.insert(row, other.data(other.index(row), Qt::DecorationRole));
}

IconStringListModel::~IconStringListModel() = default;

QVariant IconStringListModel::data(const QModelIndex &index, int role) const
{
    // A row with no stored icon yields an invalid QVariant.
    if (role == Qt::DecorationRole)
        return icons.value(index.row());
    return QStringListModel::data(index, role);
}

bool IconStringListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::DecorationRole) {
        icons.insert(index.row(), value);
        return true;
    }
    return QStringListModel::setData(index, value, role);
}

IconStringListModel &IconStringListModel::append(const IconStringListModel &other)
{
    // The row count before the append, so 3 rows plus another model's 2 put the other's row 0 on
    // row 3.
    const int first = rowCount();
    setStringList(stringList() + other.stringList());
    const int rows = other.rowCount();
    for (int row = 0; row < rows; ++row)
        setData(index(first + row), other.data(other.index(row), Qt::DecorationRole), Qt::DecorationRole);
    return *this;
}
