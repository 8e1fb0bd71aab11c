#include "ContactFile.h"

#include "PhonebookColumn.h"

#include <KContacts/Addressee>
#include <KContacts/PhoneNumber>
#include <KContacts/VCardConverter>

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
            return number.number();
    return QString();
}

// A quoted-printable value (vCard 2.1) may go on over several lines, each but the last ended
// by "=". KContacts's parser never returns when such a value runs into the end of the file,
// so the soft line breaks are taken out first, which leaves the decoded value as it was.
QByteArray withoutSoftLineBreaks(const QByteArray &contents)
{
    if (!contents.contains("QUOTED-PRINTABLE") && !contents.toUpper().contains("QUOTED-PRINTABLE"))
        return contents;
    QByteArray result;
    result.reserve(contents.size());
    bool inQuotedPrintable = false;
    int start = 0;
    // Lines end at LF, as the parser sees them; a CR before it is part of the line break.
    while (start < contents.size()) {
        int next = contents.indexOf('\n', start);
        next = next < 0 ? contents.size() : next + 1;
        int end = next;
        if (end > start && contents.at(end - 1) == '\n')
            --end;
        if (end > start && contents.at(end - 1) == '\r')
            --end;
        const QByteArray line = contents.mid(start, end - start);
        if (!inQuotedPrintable) {
            const int colon = line.indexOf(':');
            inQuotedPrintable = colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
        }
        if (inQuotedPrintable && line.endsWith('=')) {
            result.append(line.constData(), line.size() - 1);
        } else {
            result.append(contents.mid(start, next - start));
            inQuotedPrintable = false;
        }
        start = next;
    }
    return result;
}

}

bool ContactFile::readRow(const QByteArray &contents, const QString &id, PhonebookModel::Row *row)
{
    const KContacts::Addressee::List contacts =
        KContacts::VCardConverter().parseVCards(withoutSoftLineBreaks(contents));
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
