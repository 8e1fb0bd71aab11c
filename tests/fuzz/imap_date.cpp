// The Date rule, checked against the pattern it implements: a value the pattern rejects
// gives the current time; one it accepts gives the UTC time the captured fields name.
#include "MailDecoder.h"

#include <QRegExp>
#include <QStringList>

#include <cstdlib>

namespace {

QDateTime expectedUtc(const QRegExp &rx)
{
    static const QStringList months{"", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The day without its optional leading zero ("015" is the 15th).
    QString day = rx.cap(1);
    if (day.size() >= 2 && day.startsWith(QLatin1Char('0')))
        day.remove(0, 1);
    const QString text = QStringLiteral("%1 %2 %3 %4")
                             .arg(day)
                             .arg(months.indexOf(rx.cap(2)))
                             .arg(rx.cap(3), rx.cap(4));
    QDateTime date = QDateTime::fromString(text, QStringLiteral("d M yyyy hh:mm:ss"));
    if (!date.isValid())
        return QDateTime();
    date = QDateTime(date.date(), date.time(), Qt::UTC);
    if (!rx.cap(5).isEmpty()) {
        date = date.addSecs(-rx.cap(5).toInt() * 3600);
        if (rx.cap(7) == QLatin1String("3"))
            date = date.addSecs(rx.cap(6) == QLatin1String("+") ? -1800 : 1800);
    } else if (!rx.cap(8).isEmpty()) {
        static const QHash<QString, int> zones{{"BRT", -3}, {"CEST", 2}, {"CET", 1}, {"MDT", -6},
                                               {"MEST", 2}, {"MET", 1}, {"PDT", -7}, {"PST", -8}};
        date = date.addSecs(-zones.value(rx.cap(8)) * 3600);
    }
    return date;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    // Both sides read the value as UTC, so no local-time rule stands between them.
    qputenv("TZ", "UTC");
    const QString value = QString::fromLatin1(reinterpret_cast<const char *>(bytes), int(size));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime got = MailDecoder::parseDate(value);
    QRegExp rx(QStringLiteral("^(?:[A-Z][a-z]{2},\\s+)?0?(\\d+) ([A-Z][a-z]{2}) (\\d{4}) (\\d{2}:\\d{2}:\\d{2})"
                              "(?: (([-+])[01][0-9])([03])0)?(?: \\(?([A-Z]{2,4})\\)?)?$"));
    if (!rx.exactMatch(value)) {
        if (!got.isValid() || got.toUTC() < before.addSecs(-1) || got.toUTC() > QDateTime::currentDateTimeUtc().addSecs(1))
            std::abort();
        return 0;
    }
    const QDateTime expected = expectedUtc(rx);
    if (got.isValid() != expected.isValid() || (expected.isValid() && got.toUTC() != expected))
        std::abort();
    return 0;
}
