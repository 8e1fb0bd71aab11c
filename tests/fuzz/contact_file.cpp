// Feeds arbitrary bytes to the reading of one contact file into a phone-book row, KContacts's
// vCard parser included: any file in the contacts folder reaches it.
#include "ContactFile.h"
#include "PhonebookColumn.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    PhonebookModel::Row row;
    if (ContactFile::readRow(bytes, QStringLiteral("fuzz.vcf"), &row)) {
        for (int column = PhonebookColumn::Id; column < PhonebookColumn::Count; ++column)
            row.value(column).toString().size();
    }
    return 0;
}
