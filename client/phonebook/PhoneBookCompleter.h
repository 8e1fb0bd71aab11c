#pragma once

#include "IconStringListModel.h"

#include <QCompleter>
#include <QList>
#include <QPointer>
#include <QStringList>

class QAbstractItemModel;

// Recipient completion over the phone book: every number of every contact whose names or
// number start with the typed text becomes an entry "name <number>" with an icon telling
// the kind of number. The entry list is rebuilt from the contacts at each keystroke.
//
// Attach it with setWidget() and feed the typed text to setCompletionPrefix() below. Do not
// attach it with QLineEdit::setCompleter(): the line edit would then call QCompleter's own
// prefix slot, which filters the entries case-sensitively against the whole entry text.
class PhoneBookCompleter : public QCompleter
{
    Q_OBJECT

public:
    explicit PhoneBookCompleter(QObject *parent = nullptr);
    ~PhoneBookCompleter() override;

    // Rows are contacts, columns follow PhonebookColumn. Not owned.
    void setContactsModel(QAbstractItemModel *model);

    // The entries of one contact (any column of its row) for a prefix: entry texts, then
    // the icon resource names in the same order.
    static QList<QStringList> completions(const QModelIndex &contact, const QString &prefix);
    // The same entries as a model with their icons; with an empty prefix, all of the
    // contact's numbers.
    static IconStringListModel numberModel(const QModelIndex &contact, const QString &prefix);

public slots:
    // Hides QCompleter's slot of the same name: QCompleter's own prefix stays empty, so the
    // popup lists every entry built here. An empty prefix changes nothing.
    void setCompletionPrefix(const QString &prefix);
    // The entry of one number; a null string when there is no number.
    static QString formatCompletion(const QString &displayName, const QString &fax);
    // The entry of the number in this cell of the address book, with its contact's name.
    static QString formatCompletion(const QModelIndex &number);

private:
    QRect popupRect(const QStringList &entries) const;

    QPointer<QAbstractItemModel> contacts;
};
