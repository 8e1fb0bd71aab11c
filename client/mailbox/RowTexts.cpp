#include "RowTexts.h"

namespace {

// Longer texts rarely repeat; the bound keeps a column of unique values from growing its set.
constexpr int sharedLength = 64;
constexpr int sharedPerColumn = 1024;

}

QVariant RowTexts::kept(int column, const QVariant &value)
{
    if (value.userType() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (text.isEmpty())
        return value;
    // Job ids and dates are unique to their row.
    const bool sharable = column >= 0 && column < columns && column != MailColumn::JobId
                          && column != MailColumn::Date && text.size() <= sharedLength;
    if (sharable) {
        const auto known = shared[column].constFind(text);
        if (known != shared[column].constEnd())
            return *known;
    }
    const QString copy(text.constData(), text.size());
    if (sharable && shared[column].size() < sharedPerColumn)
        shared[column].insert(copy);
    return copy;
}
