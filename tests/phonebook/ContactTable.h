#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

// Contacts as the phone-book model presents them: one row per contact, columns by
// PhonebookColumn, display role only, a column the contact lacks simply absent.
class ContactTable : public QAbstractTableModel
{
public:
    using Contact = QHash<int, QString>;

    explicit ContactTable(const QVector<Contact> &contacts = {}, QObject *parent = nullptr);

    // Rows: 0 Jean Dupont, all five numbers in blank-separated groups; 1 Marie Durand, a
    // mobile only; 2 "Smith & Co.", a business fax in international form; 3 no display
    // name, given name Zoé, a home fax; 4 Paul Martin, a dotted home phone and an ungrouped
    // business fax.
    static QVector<Contact> sample();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QVector<Contact> rows;
};
