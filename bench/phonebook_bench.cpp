// The phone book's two full loads of 5,000 contacts (a name and three numbers each), each
// against its floor measured in the same run: the folder source against reading every file
// once, the service source against a bare query of all contacts through the service's own
// client library. Also the longest stretch a reload keeps the GUI thread from its events.
//
// Run under an address-book service of its own:
//   tests/run-isolated tests/phonebook/with-address-book-service build-release/bin/bench_phonebook
// Without one, only the folder is measured.
#include "BenchSupport.h"
#include "WabModel.h"
#include "WinContactsModel.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <libebook/libebook.h>

#include <cstdio>
#include <functional>

namespace {

const int contactCount = 5000;
// Floor and load are measured in turns, so that both meet the machine in the same state.
const int runs = 7;

QByteArray generated(int i)
{
    const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:contact " + n + "\r\nN:" + n + ";contact;;;\r\n"
        "TEL;TYPE=WORK,FAX:+33 1 00 " + n + "\r\nTEL;TYPE=WORK,VOICE:+33 1 01 " + n + "\r\n"
        "TEL;TYPE=CELL:+33 6 02 " + n + "\r\nEND:VCARD\r\n";
}

// The longest time the event loop went without running while `work` ran from it.
double longestBlockMs(const std::function<void()> &work)
{
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = qMax(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QEventLoop loop;
    QTimer::singleShot(20, [&] {
        work();
        longest = qMax(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        loop.quit();
    });
    sinceTick.start();
    ticker.start();
    loop.exec();
    return longest;
}

void report(const char *what, double floorMs, double loadMs, double blockMs)
{
    std::printf("%-8s full load %8.1f ms  floor %8.1f ms  ratio %5.2f (target <= 2.00)  "
                "longest GUI block %6.1f ms (target <= 100)\n",
                what, loadMs, floorMs, loadMs / floorMs, blockMs);
}

void folder(const QString &root)
{
    const QString folder = root + QStringLiteral("/contacts");
    QDir().mkpath(folder + QStringLiteral("/book"));
    for (int i = 0; i < contactCount; ++i) {
        QFile file(folder + QStringLiteral("/book/%1.vcf").arg(i, 5, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(generated(i));
    }
    const QString registry = root + QStringLiteral("/registry.conf");
    {
        QSettings settings(registry, QSettings::IniFormat);
        settings.setValue(QStringLiteral("HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Explorer/"
                                         "Shell Folders/{56784854-C6CB-462B-8169-88E350ACB882}"), folder);
    }
    qputenv("PLIMSA_REGISTRY_FILE", registry.toLocal8Bit());

    WinContactsModel model;
    if (model.rowCount() != contactCount)
        std::printf("folder: %d rows instead of %d\n", model.rowCount(), contactCount);
    QList<double> floors, loads;
    qint64 bytes = 0;
    for (int run = 0; run < runs; ++run) {
        floors << BenchSupport::elapsedMs([&] {
            QDirIterator files(folder, {QStringLiteral("*.vcf")}, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                file.open(QIODevice::ReadOnly);
                bytes += file.readAll().size();
            }
        });
        loads << BenchSupport::elapsedMs([&] { model.loadContacts(); });
    }
    const double block = longestBlockMs([&] { model.loadContacts(); });
    report("folder", BenchSupport::median(floors), BenchSupport::median(loads), block);
}

void service(const QString &root)
{
    QProcess seeder;
    seeder.start(QStringLiteral(PLIMSA_SOURCE_DIR "/tests/phonebook/address_book_service.py"),
                 {QStringLiteral("generate"), QString::number(contactCount)});
    if (!seeder.waitForFinished(300000) || seeder.exitCode() != 0) {
        std::printf("service: no address-book service to seed (%s)\n", seeder.readAllStandardError().constData());
        return;
    }
    const QString registry = root + QStringLiteral("/registry.conf");
    {
        QSettings settings(registry, QSettings::IniFormat);
        settings.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/Software/Microsoft/WAB/DLLPath/Default"),
                          QCoreApplication::applicationDirPath() + QStringLiteral("/libplimsa-addressbook.so"));
    }
    qputenv("PLIMSA_REGISTRY_FILE", registry.toLocal8Bit());

    ESourceRegistry *sources = e_source_registry_new_sync(nullptr, nullptr);
    ESource *source = sources ? e_source_registry_ref_builtin_address_book(sources) : nullptr;
    EClient *client = source ? e_book_client_connect_sync(source, guint32(-1), nullptr, nullptr) : nullptr;
    if (!client) {
        std::printf("service: cannot connect\n");
        return;
    }
    EBookQuery *query = e_book_query_any_field_contains("");
    gchar *sexp = e_book_query_to_string(query);
    WabModel model{QString()};
    if (model.rowCount() != contactCount)
        std::printf("service: %d rows instead of %d\n", model.rowCount(), contactCount);
    QList<double> floors, loads;
    for (int run = 0; run < runs; ++run) {
        GSList *contacts = nullptr;
        floors << BenchSupport::elapsedMs([&] {
            e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), sexp, &contacts, nullptr, nullptr);
        });
        g_slist_free_full(contacts, g_object_unref);
        loads << BenchSupport::elapsedMs([&] {
            model.clear();
            model.loadContacts();
        });
    }
    g_free(sexp);
    e_book_query_unref(query);
    const double block = longestBlockMs([&] {
        model.clear();
        model.loadContacts();
    });
    report("service", BenchSupport::median(floors), BenchSupport::median(loads), block);
    g_object_unref(client);
    g_object_unref(source);
    g_object_unref(sources);
}

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir root;
    std::printf("phone book, %d contacts with a name and three numbers, median of %d loads\n", contactCount, runs);
    folder(root.path());
    service(root.path());
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    return 0;
}
