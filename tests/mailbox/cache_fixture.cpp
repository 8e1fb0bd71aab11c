/*
 * Gives the cache tests a way to build an SQLite file from a fixture script, to register and drop
 * the "faxDb" connection that the code under test uses, and to read the file back as row strings
 * or as a whole-file dump. Building and reading both use the same named "fixtureReader"
 * connection. It is added at the start of each call and removed at the end, so it never stays open
 * between calls and never shares a handle with faxDb. A failed open, a missing script or any SQL
 * error ends the test run through qFatal instead of returning an error.
 */
#include "cache_fixture.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace {

const QString readerConnection = QStringLiteral("fixtureReader");

// Each call opens a fresh connection, so it sees whatever other connections have committed so far.
// Each row becomes its values joined by '|', with NULL written as "NULL". For example, the values
// 1, NULL and INBOX give "1|NULL|INBOX".
QStringList runRows(const QString &file, const QString &sql)
{
    QStringList result;
    {
        // The inner block destroys the query and the handle before removeDatabase, so nothing
        // still uses the connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), readerConnection);
        db.setDatabaseName(file);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(file));
        QSqlQuery query(db);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
            result << values.join(QLatin1Char('|'));
        }
    }
    QSqlDatabase::removeDatabase(readerConnection);
    return result;
}

} // namespace

namespace CacheFixture {

// Lines that start with "--" at column 0 are dropped. The remaining text is split on ";\n", so a
// statement ends only where a line ends with ';'. "CREATE TABLE t(a);" followed by "INSERT INTO t
// VALUES(1);" gives two statements, while two statements on one line run as one.
void build(const QString &file, const QString &script)
{
    // Returns before opening anything, because opening would create the file.
    if (script.isEmpty())
        return;
    QFile source(QStringLiteral(FIXTURE_DIR "/") + script);
    if (!source.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(source.fileName()));
    QString text;
    for (const QString &line : QString::fromUtf8(source.readAll()).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("--")))
            text += line + QLatin1Char('\n');
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), readerConnection);
        db.setDatabaseName(file);
        if (!db.open())
            qFatal("cannot create %s", qPrintable(file));
        QSqlQuery query(db);
        for (const QString &statement : text.split(QLatin1String(";\n"), Qt::SkipEmptyParts)) {
            // Skips the whitespace left after the last ";\n".
            if (statement.trimmed().isEmpty())
                continue;
            if (!query.exec(statement))
                qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(readerConnection);
}

// The handle goes out of scope, but the connection stays registered and open under "faxDb" until
// closeFaxDb.
void openFaxDb(const QString &file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("faxDb"));
    db.setDatabaseName(file);
    if (!db.open())
        qFatal("cannot open faxDb on %s", qPrintable(file));
}

void closeFaxDb()
{
    // Passing false looks up the connection without opening it again, so closing and removing have
    // no effect on a connection that is already closed.
    QSqlDatabase::database(QStringLiteral("faxDb"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("faxDb"));
}

QStringList rows(const QString &file, const QString &sql)
{
    return runRows(file, sql);
}

// Lists tables by name, each followed by its CREATE statement and then its rows sorted on the
// first two columns. Every table must have at least two columns, or "ORDER BY 1, 2" fails and
// qFatal ends the run.
QStringList dump(const QString &file)
{
    QStringList result;
    for (const QString &table : runRows(file, QStringLiteral("SELECT name || '|' || sql FROM sqlite_master "
                                                             "WHERE type='table' ORDER BY name"))) {
        result << table;
        // The text before the first '|' is the table name from "name || '|' || sql".
        const QString name = table.section(QLatin1Char('|'), 0, 0);
        for (const QString &row : runRows(file, QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1, 2").arg(name)))
            result << name + QLatin1String(": ") + row;
    }
    return result;
}

} // namespace CacheFixture
