// One completion keystroke in the recipient field: a two-letter prefix over 5,000 contacts
// with a name and three numbers each, read through a sorting proxy as the send window does.
// The floor is the least any completion must do: the same prefix tests on the names and
// numbers held in plain strings, keeping ready-made entries. Also timed: the list built as
// one model per contact appended in turn. Target: one frame (16 ms).
#include "BenchSupport.h"
#include "ClientResources.h"
#include "ContactTable.h"
#include "PhoneBookCompleter.h"
#include "PhonebookColumn.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QSortFilterProxyModel>

#include <cstdio>

namespace {

const int contactCount = 5000;
const int rounds = 40;
// One frame at 60 frames per second, which the drawn keystroke must stay under.
const double frameMs = 16.0;

// A French number in blank-separated pairs, its last eight digits drawn from n.
QString number(const char *lead, qint64 n)
{
    const int digits = int(n % 100000000);
    return QString::asprintf("%s %02d %02d %02d %02d", lead, digits / 1000000, digits / 10000 % 100,
                             digits / 100 % 100, digits % 100);
}

QVector<ContactTable::Contact> contacts()
{
    const QStringList given = QStringLiteral("Jean Marie Pierre Anne Michel Sophie Philippe Nathalie Alain Isabelle "
                                             "Patrick Catherine Nicolas Sylvie Christophe Martine Laurent Monique "
                                             "Thierry Julie Eric Camille Olivier Chantal David Hélène Bernard Claire "
                                             "Daniel Aurélie")
                                  .split(QLatin1Char(' '));
    const QStringList family = QStringLiteral("Martin Bernard Dubois Thomas Robert Richard Petit Durand Leroy Moreau "
                                              "Simon Laurent Lefebvre Michel Garcia David Bertrand Roux Vincent Fournier "
                                              "Morel Girard André Lefèvre Mercier Dupont Lambert Bonnet François Martinez "
                                              "Legrand Garnier Faure Rousseau Blanc Guerin Muller Henry Roussel Nicolas "
                                              "Perrin Morin Mathieu Clement Gauthier Dumont Lopez Fontaine Chevalier Robin")
                                   .split(QLatin1Char(' '));
    QVector<ContactTable::Contact> rows;
    rows.reserve(contactCount);
    // There are 30 given and 50 family names. Adding n / 30 shifts the family name on every pass
    // through the given names, so n = 31 gives Marie Vincent. Each contact gets a fax number
    // starting 01, a business number starting 04 and a mobile starting 06.
    for (int n = 0; n < contactCount; ++n) {
        const QString first = given.at(n % given.size());
        const QString last = family.at((n * 7 + n / given.size()) % family.size());
        rows.append({{PhonebookColumn::DisplayName, first + QLatin1Char(' ') + last},
                     {PhonebookColumn::GivenName, first},
                     {PhonebookColumn::FamilyName, last},
                     {PhonebookColumn::HomeFax, number("01", qint64(n) * 7919)},
                     {PhonebookColumn::BusinessPhone, number("04", qint64(n) * 104729)},
                     {PhonebookColumn::MobilePhone, number("06", qint64(n) * 1299709)}});
    }
    return rows;
}

// A contact as plain strings, with its entries made beforehand.
struct PlainContact {
    QString names[3];
    QString numbers[3];
    QString entries[3];
};

QVector<PlainContact> plainContacts(const QVector<ContactTable::Contact> &rows)
{
    using namespace PhonebookColumn;
    QVector<PlainContact> plain;
    for (const ContactTable::Contact &row : rows) {
        PlainContact contact{{row.value(DisplayName), row.value(GivenName), row.value(FamilyName)},
                             {row.value(HomeFax), row.value(BusinessPhone), row.value(MobilePhone)},
                             {}};
        // The three entries are formatted before any timing, so the floor pays only for the prefix
        // tests and the copying of entries.
        for (int n = 0; n < 3; ++n)
            contact.entries[n] = PhoneBookCompleter::formatCompletion(contact.names[0], contact.numbers[n]);
        plain.append(contact);
    }
    return plain;
}

QStringList plainFilter(const QVector<PlainContact> &contacts, const QString &prefix)
{
    QStringList matching;
    for (const PlainContact &contact : contacts) {
        // A contact whose display, given or family name starts with the prefix offers all three
        // numbers; otherwise only the numbers that start with it count. So "06" matches every
        // mobile and yields 5,000 entries.
        const bool byName = contact.names[0].startsWith(prefix, Qt::CaseInsensitive)
                            || contact.names[1].startsWith(prefix, Qt::CaseInsensitive)
                            || contact.names[2].startsWith(prefix, Qt::CaseInsensitive);
        for (int n = 0; n < 3; ++n) {
            if (byName || contact.numbers[n].startsWith(prefix, Qt::CaseInsensitive))
                matching << contact.entries[n];
        }
    }
    return matching;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the widgets and the popup run without a display; a platform that
    // is already set is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ClientResources::init();

    const QVector<ContactTable::Contact> rows = contacts();
    const QVector<PlainContact> plainBook = plainContacts(rows);
    ContactTable table(rows);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&table);
    QLineEdit field;
    PhoneBookCompleter completer;
    // The completer works on the line edit and reads its contacts through the proxy, as the send
    // window does.
    completer.setWidget(&field);
    completer.setContactsModel(&proxy);
    field.show();

    const QStringList prefixes = {QStringLiteral("ma"), QStringLiteral("du"), QStringLiteral("ph"),
                                  QStringLiteral("06"), QStringLiteral("le"), QStringLiteral("ca")};
    // Counted through the proxy, as the completer reads the contacts.
    std::printf("%d contacts, %d numbers each\n", proxy.rowCount(), 3);

    QList<double> keystroke, shown, floor;
    int offered = 0;
    int kept = 0;
    for (int round = 0; round < rounds; ++round) {
        // Forty rounds over six prefixes: the first four prefixes are typed seven times and the
        // last two six times.
        const QString &prefix = prefixes.at(round % prefixes.size());
        // Only setCompletionPrefix is timed here; reading the count and drawing the popup happen
        // outside this timing.
        keystroke << BenchSupport::elapsedMs([&] { completer.setCompletionPrefix(prefix); });
        offered = completer.completionModel()->rowCount();
        // What the user waits for: the popup laid out and drawn.
        shown << keystroke.last() + BenchSupport::elapsedMs([] { QCoreApplication::processEvents(); });
        floor << BenchSupport::elapsedMs([&] { kept = plainFilter(plainBook, prefix).size(); });
        // Only the first pass over the prefixes prints its counts, giving six lines.
        if (round < prefixes.size())
            std::printf("  \"%s\": %d entries offered (the floor: %d)\n", qPrintable(prefix), offered, kept);
        // The floor is a fair yardstick only if it yields as many entries as the completion, so
        // any difference ends the run with exit code 1.
        if (offered != kept) {
            std::fprintf(stderr, "the completion and the floor disagree on \"%s\"\n", qPrintable(prefix));
            return 1;
        }
    }

    // Few rounds: this way copies the growing list at every contact.
    QList<double> appended;
    for (int round = 0; round < prefixes.size(); ++round) {
        appended << BenchSupport::elapsedMs([&] {
            // A new model is built each round by appending each proxy row's numberModel for that
            // round's prefix. Only these six rounds, one per prefix, are timed.
            IconStringListModel all;
            for (int row = 0; row < proxy.rowCount(); ++row)
                all.append(PhoneBookCompleter::numberModel(proxy.index(row, 0), prefixes.at(round)));
        });
    }

    // A median of 40 times takes the 21st smallest.
    const double rebuild = BenchSupport::median(keystroke);
    const double withPopup = BenchSupport::median(shown);
    const double plain = BenchSupport::median(floor);
    std::printf("keystroke (setCompletionPrefix): median %.2f ms over %d rounds\n", rebuild, rounds);
    std::printf("keystroke with the popup drawn:  median %.2f ms\n", withPopup);
    std::printf("floor (same tests on plain strings, ready-made entries): median %.3f ms\n", plain);
    std::printf("one model per contact, appended in turn (list only, no popup): median %.2f ms\n",
                BenchSupport::median(appended));
    // A floor that rounds to 0 ms prints a ratio of 0 instead of being divided by.
    std::printf("ratio keystroke/floor: %.1f\n", plain > 0 ? rebuild / plain : 0.0);
    // The goal is met only strictly below 16 ms.
    std::printf("goal keystroke with the popup drawn within one frame (%.0f ms): %.2f ms  %s\n", frameMs, withPopup,
                BenchSupport::verdict(withPopup < frameMs));
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    // The exit code is 0 whatever the verdict; only a mismatch in entry counts fails the run.
    return 0;
}
