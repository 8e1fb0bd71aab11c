#include "MailboxThread.h"

#include "FaxField.h"
#include "MailHeaders.h"
#include "MailboxId.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString guiConnection = QStringLiteral("faxDb");
// SQLITE_CONSTRAINT: the row is cached already.
const QString constraintViolation = QStringLiteral("19");
// Statements per transaction of a store: their pages stay within SQLite's page cache.
constexpr int statementsPerTransaction = 2000;

// The cache keeps dates as local ISO 8601 text to the second, whatever precision the
// fetched value had; an unreadable date is stored as NULL.
QVariant dateText(const QVariant &value)
{
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return QVariant(QVariant::String);
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Headers fetched under an older UID validity of their folder name other messages now:
// they must not reach the cache.
bool validityStillHolds(QSqlDatabase &db, uint idMbox, uint uidValidity)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT IFNULL(uidValidity, 0) FROM mailbox WHERE idMbox=:idMbox"));
    query.bindValue(QStringLiteral(":idMbox"), idMbox);
    if (!query.exec() || !query.next())
        return true;
    return query.value(0).toLongLong() == qlonglong(uidValidity);
}

} // namespace

MailboxThread::MailboxThread(QObject *parent)
    : QThread(parent)
{
    qRegisterMetaType<MailboxThread::MethodName>("MailboxThread::MethodName");
    prepareSchema();
}

MailboxThread::~MailboxThread()
{
    {
        QMutexLocker locker(&lock);
        quitFlag = true;
        wakeUp.wakeOne();
    }
    wait();
}

void MailboxThread::doRequest(MailboxThread::MethodName newMethod, const QHash<QString, QVariant> &newParams)
{
    QMutexLocker locker(&lock);
    method = newMethod;
    params = newParams;
    idle = false;
    if (started) {
        wakeUp.wakeOne();
    } else {
        started = true;
        start();
    }
}

bool MailboxThread::isIdle() const
{
    QMutexLocker locker(&lock);
    return idle;
}

bool MailboxThread::lastRequestStored() const
{
    QMutexLocker locker(&lock);
    return lastStored;
}

MailboxThread::Pause::Pause(const MailboxThread &worker)
    : m_worker(worker)
{
    std::unique_lock<std::mutex> turn(m_worker.turnLock);
    ++m_worker.pauses;
    m_worker.turnChanged.wait(turn, [this] { return !m_worker.inTransaction; });
}

MailboxThread::Pause::~Pause()
{
    const std::lock_guard<std::mutex> turn(m_worker.turnLock);
    if (--m_worker.pauses == 0)
        m_worker.turnChanged.notify_all();
}

void MailboxThread::awaitTurn()
{
    std::unique_lock<std::mutex> turn(turnLock);
    turnChanged.wait(turn, [this] { return pauses == 0; });
    inTransaction = true;
}

void MailboxThread::endTurn()
{
    const std::lock_guard<std::mutex> turn(turnLock);
    inTransaction = false;
    turnChanged.notify_all();
}

QHash<QString, QVariant> MailboxThread::takeRefusedParams()
{
    QMutexLocker locker(&lock);
    QHash<QString, QVariant> taken;
    taken.swap(refusedParams);
    return taken;
}

// Each statement's failure only decides which of the later ones run: a missing version row
// rebuilds the cache empty, version 1 gains dateSchedule, any other version stays as it is.
void MailboxThread::prepareSchema()
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection);
    databaseFile = db.databaseName();

    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA synchronous=OFF"));

    bool hasVersion = false;
    int version = 0;
    if (query.exec(QStringLiteral("SELECT value FROM params WHERE key='version'")) && query.next()) {
        hasVersion = true;
        version = query.value(0).toInt();
    }
    query.finish();

    if (!hasVersion) {
        query.exec(QStringLiteral("DROP TABLE mailbox"));
        query.exec(QStringLiteral("DROP TABLE mails"));
        query.exec(QStringLiteral("DROP TABLE fax"));
        query.exec(QStringLiteral("DROP TABLE params"));
    } else if (version == 1) {
        if (query.exec(QStringLiteral("ALTER TABLE mails ADD COLUMN dateSchedule TEXT")))
            query.exec(QStringLiteral("UPDATE params SET value=2 WHERE key='version'"));
    }

    if (!query.exec(QStringLiteral(
            "CREATE TABLE mailbox(idMbox INTEGER PRIMARY KEY, parentMbox INTEGER, mailboxName, uidValidity INTEGER)")))
        return;

    query.prepare(QStringLiteral("INSERT INTO mailbox(idMbox, mailboxName) VALUES(:idMbox, 'INBOX')"));
    query.bindValue(QStringLiteral(":idMbox"), uint(MailboxId::Inbox));
    query.exec();
    const struct {
        MailboxId::Id id;
        QString name;
    } subFolders[] = {
        {MailboxId::InQueue, QStringLiteral("INBOX.InQueue")},
        {MailboxId::Sent, QStringLiteral("INBOX.Sent")},
        {MailboxId::Failed, QStringLiteral("INBOX.Failed")},
    };
    query.prepare(QStringLiteral(
        "INSERT INTO mailbox(idMbox, mailboxName, parentMbox) VALUES(:idMbox, :mailboxName, :parentMbox)"));
    for (const auto &folder : subFolders) {
        query.bindValue(QStringLiteral(":idMbox"), uint(folder.id));
        query.bindValue(QStringLiteral(":mailboxName"), folder.name);
        query.bindValue(QStringLiteral(":parentMbox"), uint(MailboxId::Inbox));
        query.exec();
    }
    query.exec(QStringLiteral("CREATE TABLE mails(idMbox INTEGER, uid INTEGER, subject TEXT, flags INTEGER, "
                              "sender TEXT, recipient TEXT, date TEXT, dateSchedule TEXT, PRIMARY KEY(idMbox, uid))"));
    query.exec(QStringLiteral("CREATE TABLE fax(idMbox INTEGER, uid INTEGER, jobid INTEGER, pages INTEGER, "
                              "quality TEXT, errCode TEXT, errMsg TEXT, PRIMARY KEY(idMbox, uid))"));
    query.exec(QStringLiteral("CREATE TABLE params(key TEXT, value TEXT, PRIMARY KEY(key))"));
    query.exec(QStringLiteral("INSERT INTO params VALUES('version', '2')"));
}

void MailboxThread::run()
{
    const QString connectionName = QStringLiteral("mailboxThread-%1").arg(quintptr(this), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // Without a file (faxDb never opened) SQLite would make a throw-away database.
        if (!databaseFile.isEmpty() && db.open())
            QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=OFF"));

        QMutexLocker locker(&lock);
        for (;;) {
            while (idle && !quitFlag)
                wakeUp.wait(&lock);
            if (idle)
                break;
            const MethodName current = method;
            QHash<QString, QVariant> currentParams;
            currentParams.swap(params);
            locker.unlock();
            // Without a cache there is nothing to write again later.
            bool stored = !db.isOpen();
            if (db.isOpen()) {
                switch (current) {
                case StoreHeaders:
                    stored = storeHeaders(db, currentParams);
                    break;
                }
            }
            // Freeing a folder's worth of headers takes tens of ms and waits on the allocator of
            // the IMAP worker that made them: it is done here, outside the lock, and never in
            // the GUI thread. A request that did not go in is kept to be handed back.
            if (stored)
                currentParams = QHash<QString, QVariant>();
            locker.relock();
            lastStored = stored;
            refusedParams.swap(currentParams);
            idle = true;
            emit requestDone(QVariant(), current);
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
}

// A row whose (idMbox, uid) is already cached is refused by the primary key and the cached
// row stays. The rows go in transactions of a few hundred statements each, which store
// exactly what single inserts would at a fraction of the cost. One transaction for a whole
// folder outgrew SQLite's page cache, which then locked the file for the rest of the store,
// and the GUI thread's reads of the cache waited for it (up to 100 ms at 50,000 faxes).
// Any failure other than a cached row (a full disk) rolls the current transaction back and
// the request counts as not stored; run again as it stands, it skips the rows that went in.
bool MailboxThread::storeHeaders(QSqlDatabase &db, const QHash<QString, QVariant> &params)
{
    const QVariant headersValue = params.value(QStringLiteral("headers"));
    if (headersValue.userType() != qMetaTypeId<QMap1>())
        return true;
    const QMap1 headers = headersValue.value<QMap1>();
    if (headers.isEmpty())
        return true;
    const uint idMbox = params.value(QStringLiteral("idMbox")).toUInt();
    const bool checkValidity = params.contains(QStringLiteral("uidValidity"));
    const uint uidValidity = params.value(QStringLiteral("uidValidity")).toUInt();

    QSqlQuery transaction(db);
    int statements = 0;
    bool open = false;
    // Headers fetched under an older UID validity name other messages: checked in each
    // transaction, so that the folder cannot be reset between the check and the inserts.
    const auto begin = [&] {
        awaitTurn();
        if (!transaction.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            endTurn();
            return false;
        }
        open = true;
        statements = 0;
        return true;
    };
    const auto rollback = [&] {
        transaction.exec(QStringLiteral("ROLLBACK"));
        open = false;
        endTurn();
    };
    const auto commit = [&] {
        if (!transaction.exec(QStringLiteral("COMMIT"))) {
            rollback();
            return false;
        }
        open = false;
        endTurn();
        return true;
    };
    enum class Step { Stored, Dropped, Failed };
    const auto run = [&](QSqlQuery &statement) {
        if (!open) {
            if (!begin())
                return Step::Failed;
            if (checkValidity && !validityStillHolds(db, idMbox, uidValidity)) {
                rollback();
                return Step::Dropped;
            }
        }
        if (!statement.exec() && statement.lastError().nativeErrorCode() != constraintViolation) {
            rollback();
            return Step::Failed;
        }
        if (++statements >= statementsPerTransaction && !commit())
            return Step::Failed;
        return Step::Stored;
    };

    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO mails(idMbox, uid, subject, flags, sender, recipient, date, dateSchedule) "
                                  "VALUES(:idMbox, :uid, :subject, :flags, :sender, :recipient, :date, :dateSchedule)"));
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        const MailHeaders &mail = it.value();
        insert.bindValue(QStringLiteral(":idMbox"), idMbox);
        insert.bindValue(QStringLiteral(":uid"), it.key());
        insert.bindValue(QStringLiteral(":subject"), mail.value(QStringLiteral("subject")));
        insert.bindValue(QStringLiteral(":flags"), mail.value(QStringLiteral("flags")));
        insert.bindValue(QStringLiteral(":sender"), mail.value(QStringLiteral("from")));
        insert.bindValue(QStringLiteral(":recipient"),
                         idMbox == MailboxId::Inbox ? QVariant(QVariant::String) : mail.value(QStringLiteral("to")));
        insert.bindValue(QStringLiteral(":date"), dateText(mail.value(QStringLiteral("date"))));
        insert.bindValue(QStringLiteral(":dateSchedule"), mail.value(FaxField::key(FaxField::DateSchedule)));
        const Step step = run(insert);
        if (step != Step::Stored)
            return step == Step::Dropped;
    }

    if (idMbox != MailboxId::Inbox) {
        insert.prepare(QStringLiteral("INSERT INTO fax(idMbox, uid, jobid, pages, quality, errCode, errMsg) "
                                      "VALUES(:idMbox, :uid, :jobid, :pages, :quality, :errCode, :errMsg)"));
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
            const MailHeaders &mail = it.value();
            insert.bindValue(QStringLiteral(":idMbox"), idMbox);
            insert.bindValue(QStringLiteral(":uid"), it.key());
            insert.bindValue(QStringLiteral(":jobid"), mail.value(FaxField::key(FaxField::JobId)));
            insert.bindValue(QStringLiteral(":pages"), mail.value(FaxField::key(FaxField::Pages)));
            insert.bindValue(QStringLiteral(":quality"), mail.value(FaxField::key(FaxField::Quality)));
            insert.bindValue(QStringLiteral(":errCode"), mail.value(FaxField::key(FaxField::Error)));
            insert.bindValue(QStringLiteral(":errMsg"), mail.value(FaxField::key(FaxField::Status)));
            const Step step = run(insert);
            if (step != Step::Stored)
                return step == Step::Dropped;
        }
    }
    insert.finish();
    return !open || commit();
}
