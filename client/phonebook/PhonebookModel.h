#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <thread>

class QWidget;

// The one phone-book model of the process: a read-only table of the user's contacts, ten
// columns of PhonebookColumn, filled by one of the address-book sources. Views, proxies and
// the completion read it in the GUI thread only.
class PhonebookModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // One contact: column number to value; a column the source does not fill is absent.
    using Row = QHash<int, QVariant>;

    explicit PhonebookModel(QObject *parent = nullptr);
    ~PhonebookModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

    // The source's own editors, for whoever holds the model without knowing its source. The
    // result says whether the editor could be started; without a source nothing starts.
    virtual bool newContact(QWidget *parent);
    virtual bool editContact(const QModelIndex &index, QWidget *parent);
    // Whether the desktop has a program for those editors at all.
    virtual bool hasContactEditor() const;

    // Deletes the contacts of those ids (column Id) from the source, all in one request that
    // runs away from the GUI thread. The rows stay until the source reports the change and
    // the model reloads. False when the source is closed.
    virtual bool removeContacts(const QVariantList &ids);
    // The contacts of those rows, through removeContacts.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Lower case, then a capital at the start of every word: jean-pierre o'brien becomes
    // Jean-Pierre O'Brien.
    static QString capitalize(const QString &text);
    // A number as the user dials it: a number stored as a tel: URI (RFC 3966, as vCard 4.0
    // writes it) without its scheme and parameters; any other text as stored.
    static QString phoneNumber(const QString &stored);

protected:
    // Runs `work` (a load's reading and parsing) in a thread of its own while the GUI thread
    // goes on with its events, the user's input included; returns once the work has ended.
    // False when the model was deleted meanwhile. The work must not touch the model.
    bool runInBackground(const std::function<void()> &work);
    // Waits for that work: a source's destructor calls it before it closes what the work uses.
    void endBackgroundWork();

    // Replaces all rows: the old ones are removed and announced, then the new ones are put
    // in place whole and announced in one insertion, so a view never sees a half-built table.
    void removeAllRows();
    void insertAllRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
    QHash<int, QVariant> m_headers;
    std::thread m_background;
};
