#include "PhoneBookCompleter.h"

#include "PhonebookColumn.h"

#include <QAbstractItemView>
#include <QListView>
#include <QHash>
#include <QIcon>
#include <QRect>

namespace {

struct NumberColumn {
    PhonebookColumn::Column column;
    const char *icon;
};

// Fax numbers first: they are what the user most likely wants to send to.
const NumberColumn numberColumns[] = {
    {PhonebookColumn::HomeFax, ":/fax_home.png"},
    {PhonebookColumn::BusinessFax, ":/fax_business.png"},
    {PhonebookColumn::HomePhone, ":/phone_home.png"},
    {PhonebookColumn::BusinessPhone, ":/phone_business.png"},
    {PhonebookColumn::MobilePhone, ":/mobile.png"},
};

// Characters that make a name unsafe as a bare mail-style display name; such a name is
// quoted so that the "<" that opens the number stays the last one of the entry.
bool needsQuoting(const QString &name)
{
    for (const QChar c : name) {
        switch (c.unicode()) {
        case '"': case '(': case ')': case '[': case ']': case '\\': case '@': case '$':
        case '%': case '<': case '>': case ',': case ';': case '.': case '!':
            return true;
        default:
            break;
        }
    }
    return false;
}

QString cellText(const QModelIndex &contact, int column)
{
    return contact.sibling(contact.row(), column).data(Qt::DisplayRole).toString();
}

// Appends rather than returns, so that a rebuild over thousands of contacts fills one pair
// of lists instead of making and joining a pair per contact.
void appendCompletions(const QModelIndex &contact, const QString &prefix, QStringList &entries, QStringList &icons)
{
    const QString displayName = cellText(contact, PhonebookColumn::DisplayName);
    const bool byName = displayName.startsWith(prefix, Qt::CaseInsensitive)
                        || cellText(contact, PhonebookColumn::GivenName).startsWith(prefix, Qt::CaseInsensitive)
                        || cellText(contact, PhonebookColumn::FamilyName).startsWith(prefix, Qt::CaseInsensitive);
    for (const NumberColumn &number : numberColumns) {
        const QString fax = cellText(contact, number.column);
        if (!byName && !fax.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString entry = PhoneBookCompleter::formatCompletion(displayName, fax);
        if (entry.isEmpty())
            continue;
        entries.append(entry);
        icons.append(QLatin1String(number.icon));
    }
}

// Reading a resource icon decodes the image, so each kind of number is loaded once per list.
void setIcons(IconStringListModel &model, const QStringList &iconNames)
{
    QHash<QString, QVariant> loaded;
    for (int row = 0; row < iconNames.size(); ++row) {
        const QString &name = iconNames.at(row);
        auto icon = loaded.find(name);
        if (icon == loaded.end())
            icon = loaded.insert(name, QVariant::fromValue(QIcon(name)));
        model.setData(model.index(row), *icon, Qt::DecorationRole);
    }
}

} // namespace

PhoneBookCompleter::PhoneBookCompleter(QObject *parent)
    : QCompleter(parent)
{
    popup()->setIconSize(QSize(34, 16));
    // Every entry is one line with an icon of the same size: without this the list would
    // measure each of thousands of entries before it opens, at every keystroke.
    if (auto *list = qobject_cast<QListView *>(popup()))
        list->setUniformItemSizes(true);
}

PhoneBookCompleter::~PhoneBookCompleter() = default;

void PhoneBookCompleter::setContactsModel(QAbstractItemModel *model)
{
    contacts = model;
}

QString PhoneBookCompleter::formatCompletion(const QString &displayName, const QString &fax)
{
    if (fax.isEmpty())
        return QString();
    if (!needsQuoting(displayName))
        return displayName + QLatin1String(" <") + fax + QLatin1Char('>');
    QString escaped = displayName;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1String("\" <") + fax + QLatin1Char('>');
}

QList<QStringList> PhoneBookCompleter::completions(const QModelIndex &contact, const QString &prefix)
{
    QStringList entries;
    QStringList icons;
    appendCompletions(contact, prefix, entries, icons);
    return {entries, icons};
}

IconStringListModel PhoneBookCompleter::numberModel(const QModelIndex &contact, const QString &prefix)
{
    const QList<QStringList> found = completions(contact, prefix);
    IconStringListModel model(found.at(0));
    setIcons(model, found.at(1));
    return model;
}

void PhoneBookCompleter::setCompletionPrefix(const QString &prefix)
{
    if (prefix.isEmpty())
        return;
    // One list for all contacts rather than a model per contact appended in turn: the
    // result is the same, but appending copies the growing list at every contact, several
    // frames' worth over thousands of contacts.
    QStringList entries;
    QStringList icons;
    if (contacts) {
        const int rows = contacts->rowCount();
        for (int row = 0; row < rows; ++row)
            appendCompletions(contacts->index(row, 0), prefix, entries, icons);
    }
    auto *entryModel = new IconStringListModel(entries, this);
    setIcons(*entryModel, icons);
    setModel(entryModel);
    // Without a widget there is nowhere to open the popup; the entries are still there.
    if (widget())
        complete(QRect());
}
