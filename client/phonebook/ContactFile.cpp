#include "ContactFile.h"

#include "PhonebookColumn.h"

#include <KContacts/Addressee>
#include <KContacts/PhoneNumber>
#include <KContacts/VCardConverter>

#include <QFile>
#include <QSaveFile>

namespace {

using KContacts::PhoneNumber;

// The labels a number is looked up by. Personal and Business are the number's place (HOME,
// WORK); Voice is VOICE, or a number of no other kind, since a TEL is a voice line unless
// its type says otherwise.
enum Label { Personal = 1, Business = 2, Voice = 4, Fax = 8, Cellular = 16 };

const PhoneNumber::Type otherKinds = PhoneNumber::Fax | PhoneNumber::Cell | PhoneNumber::Msg
    | PhoneNumber::Video | PhoneNumber::Bbs | PhoneNumber::Modem | PhoneNumber::Car
    | PhoneNumber::Isdn | PhoneNumber::Pcs | PhoneNumber::Pager;

int labelsOf(PhoneNumber::Type type)
{
    int labels = 0;
    if (type & PhoneNumber::Home)
        labels |= Personal;
    if (type & PhoneNumber::Work)
        labels |= Business;
    if ((type & PhoneNumber::Voice) || !(type & otherKinds))
        labels |= Voice;
    if (type & PhoneNumber::Fax)
        labels |= Fax;
    if (type & PhoneNumber::Cell)
        labels |= Cellular;
    return labels;
}

// The first number that carries every one of the labels; a null text without one.
QString labeledNumber(const PhoneNumber::List &numbers, int labels)
{
    for (const PhoneNumber &number : numbers)
        if ((labelsOf(number.type()) & labels) == labels)
            return PhonebookModel::phoneNumber(number.number());
    return QString();
}

// KContacts's parser never returns when a quoted-printable soft line break (a value's line
// ended by "=") joins the last line of its input to the value, and which lines it joins
// depends on its own unfolding of the lines before. Two lines of ours after the contents stop
// every such join before the end: the first ends the joined value, the second is left over,
// and outside a card the parser skips both.
QByteArray withEndOfSoftLineBreaks(const QByteArray &contents)
{
    return contents + QByteArrayLiteral("\r\n.\r\n.\r\n");
}

// Whether the line from begin to end, without its line break and trailing blanks, is the
// keyword in any case. A folded line starts with a blank and is never one.
bool isLine(const QByteArray &contents, int begin, int end, const char *keyword)
{
    while (end > begin && (contents.at(end - 1) == '\r' || contents.at(end - 1) == ' ' || contents.at(end - 1) == '\t'))
        --end;
    const int length = int(qstrlen(keyword));
    return end - begin == length && qstrnicmp(contents.constData() + begin, keyword, uint(length)) == 0;
}

struct Span {
    int begin;
    int end;
};

// Each card from its BEGIN line to the end of its END line, its line break included. As for
// the parser, a BEGIN inside a card starts the next card, and a card whose END is missing runs
// to the next card or the end of the file.
QList<Span> cardSpans(const QByteArray &contents)
{
    QList<Span> spans;
    int begin = -1;
    for (int line = 0; line < contents.size();) {
        const int lineBreak = contents.indexOf('\n', line);
        const int end = lineBreak < 0 ? contents.size() : lineBreak;
        const int next = lineBreak < 0 ? contents.size() : lineBreak + 1;
        if (isLine(contents, line, end, "BEGIN:VCARD")) {
            if (begin >= 0)
                spans.append({begin, line});
            begin = line;
        } else if (begin >= 0 && isLine(contents, line, end, "END:VCARD")) {
            spans.append({begin, next});
            begin = -1;
        }
        line = next;
    }
    if (begin >= 0)
        spans.append({begin, int(contents.size())});
    return spans;
}

bool readRow(const QByteArray &card, const QString &id, PhonebookModel::Row *row)
{
    const KContacts::Addressee::List contacts =
        KContacts::VCardConverter().parseVCards(withEndOfSoftLineBreaks(card));
    if (contacts.isEmpty())
        return false;
    const KContacts::Addressee &contact = contacts.first();
    const PhoneNumber::List numbers = contact.phoneNumbers();
    using namespace PhonebookColumn;
    *row = PhonebookModel::Row{
        {Id, id},
        {DisplayName, PhonebookModel::capitalize(contact.formattedName())},
        {GivenName, PhonebookModel::capitalize(contact.givenName())},
        {FamilyName, PhonebookModel::capitalize(contact.familyName())},
        {HomePhone, labeledNumber(numbers, Personal | Voice)},
        {HomeFax, labeledNumber(numbers, Personal | Fax)},
        {MobilePhone, labeledNumber(numbers, Cellular)},
        {BusinessPhone, labeledNumber(numbers, Business | Voice)},
        {BusinessFax, labeledNumber(numbers, Business | Fax)},
    };
    return true;
}

const QLatin1Char cardSeparator('#');

}

QList<PhonebookModel::Row> ContactFile::readRows(const QByteArray &contents, const QString &fileId)
{
    const QList<Span> spans = cardSpans(contents);
    QList<PhonebookModel::Row> rows;
    for (int card = 0; card < spans.size(); ++card) {
        const QString id = spans.size() == 1 ? fileId : fileId + cardSeparator + QString::number(card);
        PhonebookModel::Row row;
        if (readRow(contents.mid(spans.at(card).begin, spans.at(card).end - spans.at(card).begin), id, &row))
            rows.append(std::move(row));
    }
    return rows;
}

QString ContactFile::fileOf(const QString &contactId, int *card)
{
    *card = -1;
    const int separator = contactId.lastIndexOf(cardSeparator);
    if (separator < 0)
        return contactId;
    bool isNumber = false;
    const int place = contactId.mid(separator + 1).toInt(&isNumber);
    if (!isNumber || place < 0 || !contactId.at(separator + 1).isDigit())
        return contactId;
    *card = place;
    return contactId.left(separator);
}

QByteArray ContactFile::withoutCards(const QByteArray &contents, const QSet<int> &cards, int *remainingCards)
{
    const QList<Span> spans = cardSpans(contents);
    QByteArray kept;
    kept.reserve(contents.size());
    int from = 0;
    *remainingCards = 0;
    for (int card = 0; card < spans.size(); ++card) {
        if (!cards.contains(card)) {
            ++*remainingCards;
            continue;
        }
        kept.append(contents.constData() + from, spans.at(card).begin - from);
        from = spans.at(card).end;
    }
    kept.append(contents.constData() + from, contents.size() - from);
    return kept;
}

bool ContactFile::removeCards(const QString &path, const QSet<int> &cards)
{
    if (cards.contains(-1))
        return QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    int remaining = 0;
    const QByteArray kept = withoutCards(file.readAll(), cards, &remaining);
    file.close();
    if (remaining == 0)
        return QFile::remove(path);
    QSaveFile saved(path);
    return saved.open(QIODevice::WriteOnly) && saved.write(kept) == kept.size() && saved.commit();
}
