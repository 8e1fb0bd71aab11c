/*
 * Holds contacts as a list of column-keyed hashes and header texts in a separate hash, and serves
 * both as a flat table. Sources subclass it, load their data through runInBackground and publish
 * it with removeAllRows and insertAllRows. The editor and removal hooks here only report failure
 * until a source overrides them.
 */
#include "PhonebookModel.h"

#include "PhonebookColumn.h"

#include <QEventLoop>
#include <QFont>
#include <QPointer>
#include <QUrl>

PhonebookModel::PhonebookModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

PhonebookModel::~PhonebookModel()
{
    endBackgroundWork();
}

int PhonebookModel::rowCount(const QModelIndex &parent) const
{
    // Flat table: a valid parent has no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int PhonebookModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : PhonebookColumn::Count;
}

QVariant PhonebookModel::data(const QModelIndex &index, int role) const
{
    // Only the display role is served, and an index that belongs to another model, such as a
    // proxy's, gets nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.model() != this
        || index.row() >= m_rows.size())
        return QVariant();
    return m_rows.at(index.row()).value(index.column());
}

QVariant PhonebookModel::headerData(int section, Qt::Orientation, int role) const
{
    // The orientation is ignored, so rows and columns share the same header texts.
    switch (role) {
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft);
    case Qt::FontRole:
        return QFont();
    case Qt::DisplayRole:
        return m_headers.value(section);
    default:
        return QVariant();
    }
}

bool PhonebookModel::setHeaderData(int section, Qt::Orientation, const QVariant &value, int role)
{
    if (role == Qt::DisplayRole)
        m_headers.insert(section, value);
    return true;
}

bool PhonebookModel::newContact(QWidget *)
{
    return false;
}

bool PhonebookModel::editContact(const QModelIndex &, QWidget *)
{
    return false;
}

bool PhonebookModel::hasContactEditor() const
{
    return false;
}

bool PhonebookModel::removeContacts(const QVariantList &)
{
    return false;
}

bool PhonebookModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 0)
        return false;
    QVariantList ids;
    // Stops at the last row: row 8 with count 5 in a 10-row table sends the ids of rows 8 and 9
    // only.
    for (int r = row; r < row + count && r < m_rows.size(); ++r)
        ids.append(m_rows.at(r).value(PhonebookColumn::Id));
    return removeContacts(ids);
}

namespace {

// A word character as a word boundary of QRegExp sees it.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

}

// Splitting at every word boundary and raising the first character of every part, done
// in one pass: a part starts wherever word and non-word characters meet.
QString PhonebookModel::capitalize(const QString &text)
{
    // Traced: "MCDONALD  ann" lowers to "mcdonald  ann"; index 0 is raised, and each switch
    // between word and space characters raises the character where it happens, giving "Mcdonald
    // Ann". A digit starts a word too, so "3rd" stays "3rd".
    QString result = text.toLower();
    bool previousIsWord = false;
    for (int i = 0; i < result.size(); ++i) {
        const bool isWord = isWordCharacter(result.at(i));
        if (i == 0 || isWord != previousIsWord)
            result[i] = result.at(i).toUpper();
        previousIsWord = isWord;
    }
    return result;
}

QString PhonebookModel::phoneNumber(const QString &stored)
{
    const QLatin1String scheme("tel:");
    if (!stored.startsWith(scheme, Qt::CaseInsensitive))
        return stored;
    // "tel:%2B33%201;ext=5" loses the scheme, keeps what comes before the first semicolon and is
    // percent-decoded to "+33 1".
    const QString number = stored.mid(scheme.size()).section(QLatin1Char(';'), 0, 0);
    return QUrl::fromPercentEncoding(number.toUtf8());
}

bool PhonebookModel::runInBackground(const std::function<void()> &work)
{
    // Any earlier thread is joined first, because assigning to a std::thread that is still
    // joinable terminates the program.
    endBackgroundWork();
    const QPointer<PhonebookModel> alive(this);
    QEventLoop waiting;
    // The lambda holds references to work and waiting, both owned by this call, which waits for
    // the thread before it returns.
    m_background = std::thread([&work, &waiting] {
        work();
        // The queued call lets the GUI thread's own loop end itself, rather than the loop being
        // stopped from the worker thread.
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    // A model deleted meanwhile has waited for the work in its destructor.
    if (!alive)
        return false;
    // The loop also ends early when the application quits: the work is awaited all the same.
    endBackgroundWork();
    return true;
}

void PhonebookModel::endBackgroundWork()
{
    if (m_background.joinable())
        m_background.join();
}

void PhonebookModel::removeAllRows()
{
    if (m_rows.isEmpty())
        return;
    // Skipped when empty, since removing rows 0 to -1 is not a valid range.
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    m_rows.clear();
    endRemoveRows();
}

void PhonebookModel::insertAllRows(QList<Row> rows)
{
    if (rows.isEmpty())
        return;
    // Three existing rows and two new ones announce rows 3 to 4.
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
    m_rows.append(std::move(rows));
    endInsertRows();
}
