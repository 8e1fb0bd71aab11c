#include "HeaderRewriter.h"

#include "FaxField.h"
#include "Imap.h"
#include "MailboxId.h"

#include <QRegularExpression>

#include <utility>

namespace {

const QString toKey = QStringLiteral("to");
const QString fromKey = QStringLiteral("from");
const QString subjectKey = QStringLiteral("subject");
const QString &pagesKey = FaxField::key(FaxField::Pages);
const QString &qualityKey = FaxField::key(FaxField::Quality);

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
    const QString attention = record.value(FaxField::key(FaxField::TargetAttn)).toString();
    if (attention.isEmpty()) {
        copyOrRemove(&record, toKey, FaxField::key(FaxField::Target));
    } else {
        record.insert(toKey, QStringLiteral("%1 <%2>").arg(
                                 decodedText(record, FaxField::key(FaxField::TargetAttn)),
                                 record.value(FaxField::key(FaxField::Target)).toString()));
    }
    copyOrRemove(&record, fromKey, FaxField::key(FaxField::From));
    record.insert(subjectKey, decodedText(record, FaxField::key(FaxField::JobTag)));
    if (record.value(pagesKey).toString().toInt() == 0)
        record.insert(pagesKey, QStringLiteral("-"));
    record.insert(qualityKey, shownQuality(record.value(qualityKey).toString()));
    // Nobody reads them once they are rewritten, and a mirror holds thousands of records.
    for (const FaxField::Id source : {FaxField::Target, FaxField::TargetAttn, FaxField::From, FaxField::JobTag})
        record.remove(FaxField::key(source));
    return record;
}

MailHeaders rewrite(MailHeaders record, uint idMbox)
{
    return idMbox == MailboxId::Inbox ? received(std::move(record)) : outgoing(std::move(record));
}

}
