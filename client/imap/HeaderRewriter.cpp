#include "HeaderRewriter.h"

#include "Imap.h"
#include "MailboxId.h"

#include <QRegularExpression>

#include <utility>

namespace {

const QString toKey = QStringLiteral("to");
const QString fromKey = QStringLiteral("from");
const QString subjectKey = QStringLiteral("subject");
const QString pagesKey = QStringLiteral("x-brenk-fax-pages");
const QString qualityKey = QStringLiteral("x-brenk-fax-quality");

QString decodedText(const MailHeaders &record, const QString &key)
{
    return Imap::decodeHeader(record.value(key).toString().simplified());
}

// Sets `key` to the value of `source`, or removes it when the record has no `source`.
void copyOrRemove(MailHeaders *record, const QString &key, const QString &source)
{
    const auto it = record->constFind(source);
    if (it == record->constEnd())
        record->remove(key);
    else
        record->insert(key, it.value().toString());
}

QString shownQuality(const QString &quality)
{
    if (quality == QLatin1String("normal"))
        return QStringLiteral("standard");
    if (quality == QLatin1String("high") || quality == QLatin1String("best"))
        return QStringLiteral("premium");
    return QStringLiteral("-");
}

}

namespace HeaderRewriter {

MailHeaders received(MailHeaders record)
{
    // The leftmost run of digits followed by " ("; the name runs to the last ")". Compiled
    // once: a fetch rewrites thousands of records, and matching is safe from any thread.
    static const QRegularExpression sender(QStringLiteral("(\\d+) \\((.*)\\)\\z"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = sender.match(record.value(subjectKey).toString());
    if (!match.hasMatch())
        return record;
    const QString number = match.captured(1);
    const QString name = match.captured(2);
    record.insert(fromKey, number);
    record.insert(subjectKey, name == number ? QString() : name);
    return record;
}

MailHeaders outgoing(MailHeaders record)
{
    const QString attention = record.value(QStringLiteral("x-brenk-fax-target-attn")).toString();
    if (attention.isEmpty()) {
        copyOrRemove(&record, toKey, QStringLiteral("x-brenk-fax-target"));
    } else {
        record.insert(toKey, QStringLiteral("%1 <%2>").arg(
                                 decodedText(record, QStringLiteral("x-brenk-fax-target-attn")),
                                 record.value(QStringLiteral("x-brenk-fax-target")).toString()));
    }
    copyOrRemove(&record, fromKey, QStringLiteral("x-brenk-fax-from"));
    record.insert(subjectKey, decodedText(record, QStringLiteral("x-brenk-fax-jobtag")));
    if (record.value(pagesKey).toString().toInt() == 0)
        record.insert(pagesKey, QStringLiteral("-"));
    record.insert(qualityKey, shownQuality(record.value(qualityKey).toString()));
    // Nobody reads them once they are rewritten, and a mirror holds thousands of records.
    for (const char *source : {"x-brenk-fax-target", "x-brenk-fax-target-attn", "x-brenk-fax-from", "x-brenk-fax-jobtag"})
        record.remove(QLatin1String(source));
    return record;
}

MailHeaders rewrite(MailHeaders record, uint idMbox)
{
    return idMbox == MailboxId::Inbox ? received(std::move(record)) : outgoing(std::move(record));
}

}
