// The Date rule. A value of the strict form the provider writes must give the UTC time its
// fields name; a time read from any value must read the same again once written in the
// canonical form; a value not read gives the current time.
#include "MailDecoder.h"

#include <QHash>
#include <QLocale>
#include <QRegExp>
#include <QStringList>

#include <cstdlib>

namespace {

// Minutes east of UTC of the zone names with an offset; every other name is UTC.
int zoneMinutes(const QString &zone)
{
    static const QHash<QString, int> zones{{"BRT", -180}, {"CEST", 120}, {"CET", 60},   {"MET", 60},
                                           {"MEST", 120}, {"EST", -300}, {"EDT", -240}, {"CST", -360},
                                           {"CDT", -300}, {"MST", -420}, {"MDT", -360}, {"PST", -480},
                                           {"PDT", -420}};
    return zones.value(zone);
}

// [Www, ]dd Mon yyyy hh:mm:ss[ +hhmm][ ZONE| (ZONE)]
QDateTime strictUtc(const QString &value, bool *matched)
{
    static const QStringList months{"", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QRegExp rx(QStringLiteral("^(?:[A-Z][a-z]{2},\\s+)?0?(\\d{1,2}) ([A-Z][a-z]{2}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2})"
                              "(?: ([-+])(\\d\\d)([0-5]\\d))?(?: ([A-Z]{2,4})| \\(([A-Z]{2,4})\\))?$"));
    *matched = rx.exactMatch(value);
    if (!*matched)
        return QDateTime();
    const QDate date(rx.cap(3).toInt(), months.indexOf(rx.cap(2)), rx.cap(1).toInt());
    // A leap second is the instant after the minute's last second.
    const bool leapSecond = rx.cap(6).toInt() == 60;
    const QTime time(rx.cap(4).toInt(), rx.cap(5).toInt(), leapSecond ? 59 : rx.cap(6).toInt());
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    int offset = 0;
    if (!rx.cap(7).isEmpty())
        offset = (rx.cap(7) == QLatin1String("-") ? -1 : 1) * (rx.cap(8).toInt() * 60 + rx.cap(9).toInt());
    else
        offset = zoneMinutes(rx.cap(10).isEmpty() ? rx.cap(11) : rx.cap(10));
    return QDateTime(date, time, Qt::UTC).addSecs(-qint64(offset) * 60 + (leapSecond ? 1 : 0));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    qputenv("TZ", "UTC");
    const QString value = QString::fromLatin1(reinterpret_cast<const char *>(bytes), int(size));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime got = MailDecoder::parseDate(value);
    const bool isNow = got.isValid() && got.toUTC() >= before.addSecs(-1)
                       && got.toUTC() <= QDateTime::currentDateTimeUtc().addSecs(1);

    bool strict = false;
    const QDateTime expected = strictUtc(value, &strict);
    if (strict && (got.isValid() != expected.isValid() || (expected.isValid() && got.toUTC() != expected)))
        std::abort();
    if (got.isValid() && !isNow && got.toUTC().date().year() >= 1000 && got.toUTC().date().year() <= 9999) {
        const QDateTime utc = got.toUTC();
        const QString canonical =
            QLocale::c().toString(utc, QStringLiteral("ddd, d MMM yyyy hh:mm:ss")) + QStringLiteral(" +0000");
        if (MailDecoder::parseDate(canonical).toUTC() != utc)
            std::abort();
    }
    return 0;
}
