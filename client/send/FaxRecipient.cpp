/*
 * Splits the recipient text into a name before the last "<" and a digit-only number after it,
 * normalised for dialling.
 */
#include "FaxRecipient.h"

FaxRecipient FaxRecipient::fromText(const QString &text)
{
    FaxRecipient recipient;
    QString number = text;
    // The last "<" opens the number, also when the name holds one.
    const int open = number.lastIndexOf(QLatin1Char('<'));
    if (open >= 0) {
        recipient.attn = number.left(open).trimmed();
        number = number.mid(open + 1);
    }
    number.replace(QLatin1Char('+'), QLatin1String("00"));
    QString digits;
    digits.reserve(number.size());
    for (const QChar c : number)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    // "+33 01 23" gives the digits "00330123"; removing index 4 drops the zero after 0033, leaving
    // "0033123".
    if (digits.startsWith(QLatin1String("00330")))
        digits.remove(4, 1);
    recipient.number = digits;
    return recipient;
}
