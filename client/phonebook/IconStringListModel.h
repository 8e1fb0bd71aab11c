#pragma once

#include <QHash>
#include <QStringListModel>
#include <QVariant>

// A string list with one optional icon per row. The icons are keyed by row and live beside
// the strings: replacing the string list keeps them, so a caller that reshapes the list sets
// the icons of the rows it adds itself (as append does).
class IconStringListModel : public QStringListModel
{
public:
    explicit IconStringListModel(QObject *parent = nullptr);
    explicit IconStringListModel(const QStringList &strings, QObject *parent = nullptr);
    // Also the copy constructor, which lets a model travel by value: strings, then the
    // decoration value of every row (an invalid one included) as the other model gives it.
    IconStringListModel(const IconStringListModel &other, QObject *parent = nullptr);
    ~IconStringListModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The decoration role is stored without dataChanged: icons are set while a list is
    // being built, before any view shows it.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Own strings followed by the other's, in one reset, then the other's icons on the
    // rows they landed on.
    IconStringListModel &append(const IconStringListModel &other);

private:
    QHash<int, QVariant> icons;
};
