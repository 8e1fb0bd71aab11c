#pragma once

#include "PhonebookModel.h"

#include <QList>

class QString;

// The contacts of a folder of contact files: every .vcf file below it, in the order of their
// paths, each read with ContactFile. The files are read and parsed on all cores at once; the
// result is that of reading them one after the other.
namespace ContactFolder {

// Contact ids are the files' paths relative to the folder (ContactFile gives the ids of the
// cards of a file of several). A missing folder gives no rows.
QList<PhonebookModel::Row> readRows(const QString &folder);

}
