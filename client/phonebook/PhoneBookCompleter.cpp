#include "PhoneBookCompleter.h"

#include "PhonebookColumn.h"

#include <QAbstractItemView>
#include <QListView>
#include <QHash>
#include <QIcon>
#include <QFontMetrics>
#include <QRect>
#include <QScrollBar>

#include <array>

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

QString PhoneBookCompleter::formatCompletion(const QModelIndex &number)
{
    return formatCompletion(number.sibling(number.row(), PhonebookColumn::DisplayName).data().toString(),
                            number.data().toString());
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
        complete(popupRect(entries));
}

// Under the field, as wide as the longest entry and never narrower than the field: a
// contact's entries differ only at their end. QCompleter keeps the popup within the screen.
QRect PhoneBookCompleter::popupRect(const QStringList &entries) const
{
    const QRect field = widget()->rect();
    QAbstractItemView *list = popup();
    // Measuring every entry's text costs more than building the list: the longest is found by
    // the advances of its characters, each measured once, and then measured whole.
    const QFontMetrics metrics(list->font());
    std::array<int, 256> latin1;
    latin1.fill(-1);
    QHash<QChar, int> others;
    const auto advance = [&](QChar c) {
        if (c.unicode() < latin1.size()) {
            int &width = latin1[c.unicode()];
            if (width < 0)
                width = metrics.horizontalAdvance(c);
            return width;
        }
        auto width = others.find(c);
        if (width == others.end())
            width = others.insert(c, metrics.horizontalAdvance(c));
        return *width;
    };
    int longest = -1;
    int longestWidth = 0;
    for (int row = 0; row < entries.size(); ++row) {
        int width = 0;
        for (const QChar c : entries.at(row))
            width += advance(c);
        if (width > longestWidth) {
            longest = row;
            longestWidth = width;
        }
    }
    if (longest < 0)
        return field;
    // The list's own measure of that entry: icon, text and the margins around them.
    int width = list->sizeHintForIndex(list->model()->index(longest, 0)).width() + 2 * list->frameWidth();
    if (entries.size() > maxVisibleItems())
        width += list->verticalScrollBar()->sizeHint().width();
    return QRect(field.topLeft(), QSize(qMax(field.width(), width), field.height()));
}
