#pragma once

#include "MailColumn.h"

#include <QSet>
#include <QString>
#include <QVariant>

// The texts of the mail rows as the model keeps them. Equal short texts of a column (page
// counts, qualities, statuses, the names and numbers of frequent correspondents) share one
// copy, and every kept text lives in memory of its own: a text still pointing into the
// records of a fetch would keep their pages from going back once the rest of them is freed.
class RowTexts
{
public:
    // The value as a row of that column keeps it; values other than texts stay as they are.
    QVariant kept(int column, const QVariant &value);

private:
    static constexpr int columns = MailColumn::Status + 1;
    QSet<QString> shared[columns];
};
