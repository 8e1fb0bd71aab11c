#pragma once

#include "PhonebookModel.h"

#include <QList>
#include <QSet>

class QByteArray;
class QString;

// The rows of one contact file of the contacts folder: names from FN and N, numbers from the
// first TEL of each kind. A file may hold several cards, as phones and address books export
// them, each a contact. The file is outside input (written by any tool); a card that holds
// no vCard gives no row.
namespace ContactFile {

// The contact of a file of one card has the file's id; the cards of a file of several have
// the file's id, "#" and the card's place in the file from 0 (every card counts, read or not).
QList<PhonebookModel::Row> readRows(const QByteArray &contents, const QString &fileId);

// The file id of a contact id; `card` gets the card's place, or -1 for a contact that is its
// whole file.
QString fileOf(const QString &contactId, int *card);

// The contents without the cards at those places: every other byte stays as it was.
// `remainingCards` gets the number of cards left.
QByteArray withoutCards(const QByteArray &contents, const QSet<int> &cards, int *remainingCards);

// Deletes those cards (-1: the whole file) from the file at path: the file goes when no card
// is left, else it is replaced at once by its other cards. False when it cannot be done.
bool removeCards(const QString &path, const QSet<int> &cards);

}
