#pragma once

#include <QString>
#include <QStringList>

// Test cache files: built from the SQL scripts of fixtures/, opened as the GUI's "faxDb"
// the way the application opens it, and read back through a connection of their own.
namespace CacheFixture {

// Builds a database file from fixtures/<script>; an empty name leaves no file at all.
void build(const QString &file, const QString &script);
void openFaxDb(const QString &file);
void closeFaxDb();
// Rows of a query on a second connection, values joined by '|', NULL written as "NULL".
QStringList rows(const QString &file, const QString &sql);
// Every table's definition and content: equal dumps mean an unchanged database.
QStringList dump(const QString &file);

} // namespace CacheFixture
