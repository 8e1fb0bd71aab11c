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

// KContacts's parser never returns when a quoted-printable soft line break (a value's line
// ended by "=") joins the last line of its input to the value, and which lines it joins
// depends on its own unfolding of the lines before. Two lines of ours after the contents stop
// every such join before the end: the first ends the joined value, the second is left over,
// and outside a card the parser skips both.
QByteArray withEndOfSoftLineBreaks(const QByteArray &contents)
{
    return contents + QByteArrayLiteral("\r\n.\r\n.\r\n");
}

}

bool ContactFile::readRow(const QByteArray &contents, const QString &id, PhonebookModel::Row *row)
{
    const KContacts::Addressee::List contacts =
        KContacts::VCardConverter().parseVCards(withEndOfSoftLineBreaks(contents));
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
