/*
 * Holds a fixed list of contacts, each a hash from a PhonebookColumn number to its text, and shows
 * them as a flat table. rowCount gives the contact count and columnCount gives
 * PhonebookColumn::Count, but only at the root; under any valid parent both give zero, so no cell
 * has children. data looks up the cell's column in its row's hash.
 */
#include "ContactTable.h"

#include "PhonebookColumn.h"

ContactTable::ContactTable(const QVector<Contact> &contacts, QObject *parent)
    : QAbstractTableModel(parent)
    , rows(contacts)
{
}

QVector<ContactTable::Contact> ContactTable::sample()
{
    using namespace PhonebookColumn;
    return {
        {{DisplayName, QStringLiteral("Jean Dupont")}, {GivenName, QStringLiteral("Jean")},
         {FamilyName, QStringLiteral("Dupont")}, {HomeFax, QStringLiteral("01 11 11 11 11")},
         {BusinessFax, QStringLiteral("01 22 22 22 22")}, {HomePhone, QStringLiteral("01 33 33 33 33")},
         {BusinessPhone, QStringLiteral("01 44 44 44 44")}, {MobilePhone, QStringLiteral("06 55 55 55 55")}},
        {{DisplayName, QStringLiteral("Marie Durand")}, {GivenName, QStringLiteral("Marie")},
         {FamilyName, QStringLiteral("Durand")}, {MobilePhone, QStringLiteral("06 12 34 56 78")}},
        {{DisplayName, QStringLiteral("Smith & Co.")}, {BusinessFax, QStringLiteral("+33 1 23 45 67 89")}},
        {{GivenName, QStringLiteral("Zoé")}, {HomeFax, QStringLiteral("0498765432")}},
        {{DisplayName, QStringLiteral("Paul Martin")}, {GivenName, QStringLiteral("Paul")},
         {FamilyName, QStringLiteral("Martin")}, {HomePhone, QStringLiteral("01.23.45.67.89")},
         {BusinessFax, QStringLiteral("0123456789")}},
    };
}

int ContactTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int ContactTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : PhonebookColumn::Count;
}

QVariant ContactTable::data(const QModelIndex &index, int role) const
{
    // Only the display role carries text. Edit, decoration and every other role give an invalid
    // QVariant.
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    // A column the contact lacks yields an invalid QVariant, not an empty string. For example, row
    // 1 (Marie Durand) at column HomeFax has no value at all.
    const auto value = rows.at(index.row()).constFind(index.column());
    return value == rows.at(index.row()).constEnd() ? QVariant() : QVariant(*value);
}
