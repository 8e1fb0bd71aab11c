#pragma once

#include "PhonebookModel.h"

class QByteArray;
class QString;

// The row of one contact file of the contacts folder: names from FN and N, numbers from the
// first TEL of each kind. The file is outside input (written by any tool); one that holds no
// vCard gives no row.
namespace ContactFile {

bool readRow(const QByteArray &contents, const QString &id, PhonebookModel::Row *row);

}
