// Stores 10,000 fetched headers per folder through the cache worker, then loads the cache
// back into the mailbox model as a start of the client does, and prints rows per second.
#include "MailHeaders.h"
#include "MailboxModel.h"
#include "MailboxThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const int rowsPerFolder = 10000;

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

double perSecond(int rows, qint64 nanoseconds)
{
    return nanoseconds > 0 ? rows * 1e9 / double(nanoseconds) : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("faxDb"));
        db.setDatabaseName(dir.filePath(QStringLiteral(".plimsa.db")));
        if (!db.open()) {
            std::fprintf(stderr, "cannot open the cache: %s\n", qPrintable(dir.path()));
            return 1;
        }
    }

    {
        MailboxThread worker;
        for (uint idMbox : {1u, 4u}) {
            const QMap1 headers = fetchedHeaders(idMbox);
            QEventLoop loop;
            QObject::connect(&worker, &MailboxThread::requestDone, &loop, &QEventLoop::quit);
            QElapsedTimer timer;
            timer.start();
            worker.doRequest(MailboxThread::StoreHeaders,
                             {{QStringLiteral("headers"), QVariant::fromValue(headers)}, {QStringLiteral("idMbox"), idMbox}});
            loop.exec();
            const qint64 elapsed = timer.nsecsElapsed();
            std::printf("store folder %u: %d rows in %.1f ms, %.0f rows/s\n", idMbox, rowsPerFolder, elapsed / 1e6,
                        perSecond(rowsPerFolder, elapsed));
        }
    }

    QElapsedTimer timer;
    timer.start();
    MailboxModel model;
    const qint64 elapsed = timer.nsecsElapsed();
    int rows = 0;
    for (uint idMbox : {1u, 4u})
        rows += model.rowCount(model.mailboxIndex(idMbox));
    rows -= 3; // the sub-folder rows under INBOX
    std::printf("load (setupModelData): %d rows in %.1f ms, %.0f rows/s\n", rows, elapsed / 1e6, perSecond(rows, elapsed));
    return rows == 2 * rowsPerFolder ? 0 : 1;
}
