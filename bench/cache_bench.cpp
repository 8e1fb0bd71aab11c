// The cache's store of 10,000 fetched headers per folder (INBOX and INBOX.Failed) through the
// cache worker, and its load back into the mailbox model as a start of the client does,
// against the same rows written and read by plain prepared statements through the same
// SQLite driver in the same run: the stores in one transaction with positional values made
// beforehand, the load as two ordered scans of mails and fax that keep every value. Sides
// alternate, each on a fresh cache file; medians of five.
//
// Goals, printed PASS or MISS: the worker's stores within 1.5x the plain statements, the
// model's load within 2x the plain scans.
#include "BenchSupport.h"
#include "MailHeaders.h"
#include "MailboxModel.h"
#include "MailboxThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>
#include <functional>

namespace {

const int rowsPerFolder = 10000;
const int Runs = 5;
// The idMbox values of the two folders; 1 is the folder the code fills without fax fields and
// without a recipient.
const uint folders[] = {1, 4};

// Builds rowsPerFolder headers keyed by UIDs 1 to 10,000, with dates one minute apart. flags is 0
// for every third mail and 8 otherwise, and n = 7 gives the sender "0033140000007".
QMap1 fetchedHeaders(uint idMbox)
{
    QMap1 headers;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int n = 1; n <= rowsPerFolder; ++n) {
        MailHeaders mail;
        mail.insert(QStringLiteral("flags"), n % 3 ? 8 : 0);
        mail.insert(QStringLiteral("date"), start.addSecs(n * 60));
        mail.insert(QStringLiteral("from"), QStringLiteral("00331400%1").arg(n, 5, 10, QLatin1Char('0')));
        mail.insert(QStringLiteral("to"), QStringLiteral("00331500%1").arg(n, 5, 10, QLatin1Char('0')));
        mail.insert(QStringLiteral("subject"), QStringLiteral("document-%1.pdf").arg(n));
        // Only folders other than 1 carry fax fields, so only they produce fax rows.
        if (idMbox != 1) {
            mail.insert(QStringLiteral("x-brenk-fax-jobid"), QString::number(1000000 + n));
            mail.insert(QStringLiteral("x-brenk-fax-pages"), QString::number(1 + n % 12));
            mail.insert(QStringLiteral("x-brenk-fax-quality"), QStringLiteral("standard"));
            mail.insert(QStringLiteral("x-brenk-fax-error"), QStringLiteral("12"));
            mail.insert(QStringLiteral("x-brenk-fax-status"), QStringLiteral("Numéro occupé"));
        }
        headers.insert(uint(n), mail);
    }
    return headers;
}

// The values the worker writes for those headers, column by column in table order.
struct PlainRows
{
    QVector<QVariantList> mails;
    QVector<QVariantList> fax;
};

PlainRows plainRows(uint idMbox, const QMap1 &headers)
{
    PlainRows rows;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        const MailHeaders &mail = it.value();
        // The values follow the column order of the INSERT in plainStoreMs. Folder 1 stores a null
        // recipient, and the date is written as text with seconds and no zone.
        rows.mails.append({idMbox, it.key(), mail.value(QStringLiteral("subject")), mail.value(QStringLiteral("flags")),
                           mail.value(QStringLiteral("from")),
                           idMbox == 1 ? QVariant(QVariant::String) : mail.value(QStringLiteral("to")),
                           mail.value(QStringLiteral("date")).toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
                           QVariant(QVariant::String)});
        // Folder 1 leaves rows.fax empty, so its fax insert prepares a statement but executes
        // nothing.
        if (idMbox != 1)
            rows.fax.append({idMbox, it.key(), mail.value(QStringLiteral("x-brenk-fax-jobid")),
                             mail.value(QStringLiteral("x-brenk-fax-pages")),
                             mail.value(QStringLiteral("x-brenk-fax-quality")),
                             mail.value(QStringLiteral("x-brenk-fax-error")),
                             mail.value(QStringLiteral("x-brenk-fax-status"))});
    }
    return rows;
}

// A fresh cache file as connection faxDb, with the schema the worker makes.
struct Cache
{
    Cache()
    {
        // The connection name faxDb is fixed, so each Cache must be gone before the next one is
        // made. main ensures this by scoping one Cache per side.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("faxDb"));
        db.setDatabaseName(dir.filePath(QStringLiteral(".plimsa.db")));
        // ok is false when the temporary folder could not be made or SQLite could not open the
        // file; main then stops with exit code 1.
        ok = dir.isValid() && db.open();
        // Builds the schema, as the model's worker does at every start.
        MailboxThread schema;
    }
    ~Cache()
    {
        // The constructor's handle has already gone out of scope and this one is a temporary, so
        // the connection can be removed and faxDb added afresh by the next Cache; the
        // QTemporaryDir then deletes the file.
        QSqlDatabase::database(QStringLiteral("faxDb")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("faxDb"));
    }
    QTemporaryDir dir;
    bool ok = false;
};

double workerStoreMs(const QMap1 (&headers)[2])
{
    // The worker is made before the timer starts, so only the two requests are timed, each one up
    // to its requestDone.
    MailboxThread worker;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 2; ++i) {
        // A fresh loop per folder waits for requestDone, so folder 4 is requested only after
        // folder 1 has been stored.
        QEventLoop loop;
        QObject::connect(&worker, &MailboxThread::requestDone, &loop, &QEventLoop::quit);
        worker.doRequest(MailboxThread::StoreHeaders, {{QStringLiteral("headers"), QVariant::fromValue(headers[i])},
                                                       {QStringLiteral("idMbox"), folders[i]}});
        loop.exec();
    }
    return timer.nsecsElapsed() / 1e6;
}

double plainStoreMs(const PlainRows (&rows)[2])
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("faxDb"));
    return BenchSupport::elapsedMs([&] {
        QSqlQuery query(db);
        // One transaction covers all rows of both folders. Each table's statement is prepared once
        // per folder, and its values are bound by positions 0 to n-1.
        query.exec(QStringLiteral("BEGIN"));
        const auto insert = [&query](const QString &sql, const QVector<QVariantList> &values) {
            query.prepare(sql);
            for (const QVariantList &row : values) {
                for (int column = 0; column < row.size(); ++column)
                    query.bindValue(column, row.at(column));
                query.exec();
            }
        };
        for (const PlainRows &folder : rows) {
            insert(QStringLiteral("INSERT INTO mails(idMbox, uid, subject, flags, sender, recipient, date, dateSchedule) "
                                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?)"),
                   folder.mails);
            insert(QStringLiteral("INSERT INTO fax(idMbox, uid, jobid, pages, quality, errCode, errMsg) "
                                  "VALUES(?, ?, ?, ?, ?, ?, ?)"),
                   folder.fax);
        }
        query.exec(QStringLiteral("COMMIT"));
    });
}

double modelLoadMs(int *rows)
{
    QElapsedTimer timer;
    timer.start();
    // Only the model's construction is timed; the rows are counted afterwards.
    MailboxModel model;
    const double ms = timer.nsecsElapsed() / 1e6;
    *rows = 0;
    // Folder 1 counts its 10,000 mails plus 3 sub-folder rows and folder 4 its 10,000, so 20,003 -
    // 3 = 20,000.
    for (uint idMbox : folders)
        *rows += model.rowCount(model.mailboxIndex(idMbox));
    *rows -= 3; // the sub-folder rows under INBOX
    return ms;
}

double plainLoadMs(int *rows)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("faxDb"));
    // Every value of every row is copied into kept inside the timing, so no value is read and
    // thrown away.
    QVector<QVector<QVariant>> kept;
    const double ms = BenchSupport::elapsedMs([&] {
        for (const char *sql : {"SELECT uid, subject, flags, sender, recipient, date, idMbox, dateSchedule "
                                "FROM mails ORDER BY idMbox, uid",
                                "SELECT idMbox, uid, pages, quality, jobid, errMsg FROM fax ORDER BY idMbox, uid"}) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.exec(QLatin1String(sql));
            while (query.next()) {
                QVector<QVariant> values(query.record().count());
                for (int column = 0; column < values.size(); ++column)
                    values[column] = query.value(column);
                kept.append(values);
            }
        }
    });
    *rows = 0;
    for (const QVector<QVariant> &row : qAsConst(kept))
        *rows += row.size() == 8 ? 1 : 0;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QMap1 headers[2] = {fetchedHeaders(folders[0]), fetchedHeaders(folders[1])};
    const PlainRows rows[2] = {plainRows(folders[0], headers[0]), plainRows(folders[1], headers[1])};

    QList<double> workerStores, plainStores, modelLoads, plainLoads;
    bool complete = true;
    for (int run = 0; run < Runs; ++run) {
        // One side on a fresh cache, then the other on another, the first side alternating.
        for (int side = 0; side < 2; ++side) {
            // Run 0 does the worker first and run 1 the plain statements first, alternating from
            // there, so neither side always meets a warmer machine.
            const bool worker = (side == 0) == (run % 2 == 0);
            Cache cache;
            if (!cache.ok) {
                std::fprintf(stderr, "cannot open a cache file\n");
                return 1;
            }
            int loaded = 0;
            if (worker) {
                workerStores << workerStoreMs(headers);
                modelLoads << modelLoadMs(&loaded);
            } else {
                plainStores << plainStoreMs(rows);
                plainLoads << plainLoadMs(&loaded);
            }
            // Both sides must find 2 × 10,000 rows in every run for complete to stay true.
            complete = complete && loaded == 2 * rowsPerFolder;
        }
    }
    // Five runs give five times per side, so each median is the third smallest.
    const double workerStore = BenchSupport::median(workerStores), plainStore = BenchSupport::median(plainStores);
    const double modelLoad = BenchSupport::median(modelLoads), plainLoad = BenchSupport::median(plainLoads);
    const int total = 2 * rowsPerFolder;
    // Rows per second come from the median: 20,000 rows in 250 ms gives 80,000 rows/s. A ratio
    // above 1 means the worker is slower.
    std::printf("store %d rows (INBOX and INBOX.Failed): worker %.1f ms (%.0f rows/s), plain statements %.1f ms, "
                "ratio %.2f\n",
                total, workerStore, total * 1000 / workerStore, plainStore, workerStore / plainStore);
    std::printf("load %d rows: model %.1f ms (%.0f rows/s), plain scans %.1f ms, ratio %.2f\n", total, modelLoad,
                total * 1000 / modelLoad, plainLoad, modelLoad / plainLoad);
    std::printf("(medians of %d, sides alternating, each on a fresh cache file)\n", Runs);
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    std::printf("goal store within 1.5x the plain statements   %s\n",
                BenchSupport::verdict(workerStore <= 1.5 * plainStore));
    std::printf("goal load within 2x the plain scans           %s\n", BenchSupport::verdict(modelLoad <= 2 * plainLoad));
    std::printf("goal every row stored and loaded              %s\n", BenchSupport::verdict(complete));
    // The exit code reflects only whether every row was stored and loaded; the timing goals only
    // print PASS or MISS.
    return complete ? 0 : 1;
}
