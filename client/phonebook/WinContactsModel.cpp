#include "WinContactsModel.h"

#include "ContactFile.h"
#include "ContactFolder.h"
#include "DirectoryChangesThread.h"
#include "DocumentOpener.h"
#include "PhonebookColumn.h"
#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace {

const char *const shellFoldersKey =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char *const contactsFolderValue = "{56784854-C6CB-462B-8169-88E350ACB882}";

// The contact editor: the desktop's handler of the contact's file, or of the folder for a
// new contact, started through the desktop's opener command.
const char *const editorProgram = "xdg-open";

}

WinContactsModel::WinContactsModel(QObject *parent)
    : PhonebookModel(parent)
    , m_folder(defaultFolder())
    , m_reloadTimer(new QTimer(this))
{
    // Two deletions of cards of one file read and rewrite it: side by side, the later write
    // would bring back the card the other took out.
    m_removals.setMaxThreadCount(1);
    m_watcher = std::make_unique<DirectoryChangesThread>(m_folder);
    connect(m_reloadTimer, &QTimer::timeout, this, &WinContactsModel::loadContacts);
    // Editors save by writing a new file and renaming it over the old one, so additions and
    // renames count as much as modifications and removals.
    connect(m_watcher.get(), &DirectoryChangesThread::fileAdded, this, &WinContactsModel::fsChange);
    connect(m_watcher.get(), &DirectoryChangesThread::fileModified, this, &WinContactsModel::fsChange);
    connect(m_watcher.get(), &DirectoryChangesThread::fileRemoved, this, &WinContactsModel::fsChange);
    connect(m_watcher.get(), &DirectoryChangesThread::fileRenamed, this, &WinContactsModel::fsChange);
    m_watcher->start();
    loadContacts();
}

WinContactsModel::~WinContactsModel() = default;

QString WinContactsModel::defaultFolder()
{
    const QString configured =
        Registry::value(QLatin1String(shellFoldersKey), QLatin1String(contactsFolderValue)).toString();
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QDir::homePath() + QStringLiteral("/.contacts");
}

void WinContactsModel::fsChange()
{
    if (m_loading)
        m_pending = true;
    else
        m_reloadTimer->start(1000);
}

void WinContactsModel::loadContacts()
{
    if (m_loading) {
        m_pending = true;
        return;
    }
    do {
        m_reloadTimer->stop();
        m_loading = true;
        m_pending = false;
        removeAllRows();
        QList<Row> rows;
        const QString folder = m_folder;
        if (!runInBackground([folder, &rows] { rows = ContactFolder::readRows(folder); }))
            return;
        insertAllRows(std::move(rows));
        m_loading = false;
    } while (m_pending);
}

QString WinContactsModel::contactPath(const QString &id, int *card) const
{
    const QString file = ContactFile::fileOf(id, card);
    // The id is a path below the folder; anything that would leave it names no contact.
    const QString path = QDir::cleanPath(m_folder + QLatin1Char('/') + file);
    if (file.isEmpty() || QDir::isAbsolutePath(file) || !path.startsWith(m_folder + QLatin1Char('/')))
        return QString();
    return path;
}

bool WinContactsModel::removeContacts(const QVariantList &ids)
{
    QHash<QString, QSet<int>> cards;
    for (const QVariant &id : ids) {
        int card = -1;
        const QString path = contactPath(id.toString(), &card);
        if (!path.isEmpty())
            cards[path].insert(card);
    }
    if (!cards.isEmpty())
        m_removals.start([cards] {
            for (auto file = cards.cbegin(); file != cards.cend(); ++file)
                ContactFile::removeCards(file.key(), file.value());
        });
    return true;
}

bool WinContactsModel::newContact(QWidget *)
{
    return DocumentOpener::start(QLatin1String(editorProgram), {m_folder});
}

bool WinContactsModel::editContact(const QModelIndex &index, QWidget *)
{
    int card = -1;
    const QString path = contactPath(index.sibling(index.row(), PhonebookColumn::Id).data().toString(), &card);
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    return DocumentOpener::start(QLatin1String(editorProgram), {path});
}

bool WinContactsModel::hasContactEditor() const
{
    return !QStandardPaths::findExecutable(QLatin1String(editorProgram)).isEmpty();
}
