#pragma once

#include <QString>

// The recipient field split into the name and the dialled number: "name <number>" or a bare
// number; a "+" dials as "00", everything but digits goes, and the trunk zero after the
// French country code is dropped.
struct FaxRecipient
{
    QString attn;
    QString number;

    static FaxRecipient fromText(const QString &text);
    static constexpr int minimumDigits = 8;
};
