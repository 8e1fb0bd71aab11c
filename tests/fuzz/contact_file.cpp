// Feeds arbitrary bytes to the reading of one contact file into phone-book rows, KContacts's
// vCard parser included, and to the deletion of a card from it: any file in the contacts
// folder reaches them.
#include "ContactFile.h"
#include "PhonebookColumn.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (const PhonebookModel::Row &row : ContactFile::readRows(bytes, QStringLiteral("fuzz.vcf")))
        for (int column = PhonebookColumn::Id; column < PhonebookColumn::Count; ++column)
            row.value(column).toString().size();
    // Deleting no card gives the file back as it was; deleting the first leaves one card less.
    int all = 0;
    if (ContactFile::withoutCards(bytes, {}, &all) != bytes)
        __builtin_trap();
    int remaining = 0;
    const QByteArray kept = ContactFile::withoutCards(bytes, {0}, &remaining);
    if (kept.size() > bytes.size() || remaining != qMax(all - 1, 0))
        __builtin_trap();
    return 0;
}
