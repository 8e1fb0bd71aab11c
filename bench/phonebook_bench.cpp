// The phone book with 5,000 contacts (a name and three numbers each), from both sources:
// - the full load, against its floor measured in the same run: the folder source against
//   reading every file once, the service source against a bare query of all contacts
//   through the service's own client library;
// - a reload while the address-book window shows the table: the longest stretch the GUI
//   thread goes without its events, and the longest a key waits before its window has it
//   (keys are queued as the window system queues them, every few milliseconds, from a
//   thread of their own);
// - deleting every contact through the address-book window (select all, Delete, Yes) until
//   the table is empty, with the same two figures, beside the source's own deletion of as
//   many contacts (unlinking the files; one removal request through the client library).
//
// Run under an address-book service of its own:
//   tests/run-isolated tests/phonebook/with-address-book-service build-release/bin/bench_phonebook
// Without one, only the folder is measured.
#include "BenchSupport.h"
#include "PhoneBookWindow.h"
#include "PhonebookColumn.h"
#include "Prompt.h"
#include "WabModel.h"
#include "WinContactsModel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <libebook/libebook.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

const int contactCount = 5000;
// Floor and load are measured in turns, so that both meet the machine in the same state.
const int runs = 7;
// Each deletion round seeds the book twice (for the window and for the floor).
const int deleteRuns = 3;
const double blockTargetMs = 100;
const double inputTargetMs = 50;
const int keyIntervalMs = 5;

QByteArray generated(int i)
{
    const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:contact " + n + "\r\nN:" + n + ";contact;;;\r\n"
        "TEL;TYPE=WORK,FAX:+33 1 00 " + n + "\r\nTEL;TYPE=WORK,VOICE:+33 1 01 " + n + "\r\n"
        "TEL;TYPE=CELL:+33 6 02 " + n + "\r\nEND:VCARD\r\n";
}

// The longest time the event loop went without running while `work` ran from it. The ticker
// fires every millisecond, not at every turn of the loop: a timer that is always due would
// starve the loop's idle sources, through which the address-book service reports changes.
double longestBlockMs(const std::function<void()> &work)
{
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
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

// Runs the event loop until `done`, or at most `boundMs`.
void runUntil(const std::function<bool()> &done, int boundMs)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Responsiveness {
    double blockMs = 0;
    double inputWaitMs = 0;
    double untilDoneMs = 0;
};

// Runs `work` from the event loop, then lets the loop run until `done`, while a thread queues
// a key for `field` every few milliseconds; measures the longest gap of the event loop and the
// longest wait of a key.
Responsiveness whileTyping(QLineEdit *field, const std::function<void()> &work, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> sentAt(200000);
    std::atomic<int> sent{0};
    int received = 0;
    Responsiveness result;
    class KeyWaits : public QObject
    {
    public:
        std::function<void(int)> onKey;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress)
                onKey(static_cast<QKeyEvent *>(event)->text().toInt());
            return false;
        }
    } waits;
    waits.onKey = [&](int key) {
        ++received;
        result.inputWaitMs = qMax(result.inputWaitMs, (clock.nsecsElapsed() - sentAt[size_t(key)]) / 1e6);
    };
    field->installEventFilter(&waits);
    QWindow *window = field->windowHandle();
    std::atomic<bool> typing{true};
    std::thread typist([&] {
        while (typing && sent < int(sentAt.size())) {
            const int key = sent;
            sentAt[size_t(key)] = clock.nsecsElapsed();
            ++sent;
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QString::number(key));
            std::this_thread::sleep_for(std::chrono::milliseconds(keyIntervalMs));
        }
    });
    result.blockMs = longestBlockMs([&] {
        const qint64 start = clock.nsecsElapsed();
        work();
        runUntil(done, 120000);
        result.untilDoneMs = (clock.nsecsElapsed() - start) / 1e6;
        typing = false;
    });
    typist.join();
    runUntil([&] { return received >= sent; }, 10000);
    field->removeEventFilter(&waits);
    field->clear();
    return result;
}

void reportLoad(const char *what, double floorMs, double loadMs, double blockMs)
{
    std::printf("%-8s full load %8.1f ms  floor %8.1f ms  ratio %5.2f (target <= 2.00) %s  "
                "longest GUI block %6.1f ms (target <= %.0f) %s\n",
                what, loadMs, floorMs, loadMs / floorMs, BenchSupport::verdict(loadMs <= 2 * floorMs), blockMs,
                blockTargetMs, BenchSupport::verdict(blockMs <= blockTargetMs));
}

// The address-book window over the model, and a field of its own that the user types into.
struct Desktop {
    explicit Desktop(PhonebookModel *model)
        : window(model)
    {
        window.show();
        field.show();
        field.activateWindow();
    }
    PhoneBookWindow window;
    QLineEdit field;
};

void reportReloads(const char *what, Desktop &desktop, const std::function<void()> &reload)
{
    QList<double> blocks, waits;
    for (int run = 0; run < runs; ++run) {
        const Responsiveness r = whileTyping(&desktop.field, reload, [] { return true; });
        blocks << r.blockMs;
        waits << r.inputWaitMs;
    }
    const double block = BenchSupport::median(blocks);
    const double wait = BenchSupport::median(waits);
    std::printf("%-8s reload, window open: longest GUI block %6.1f ms (target <= %.0f) %s  "
                "longest key wait %6.1f ms (target <= %.0f) %s\n",
                what, block, blockTargetMs, BenchSupport::verdict(block <= blockTargetMs), wait, inputTargetMs,
                BenchSupport::verdict(wait <= inputTargetMs));
}

// Select all, Delete, Yes: until the source's report has emptied the table.
Responsiveness deleteEverything(Desktop &desktop, PhonebookModel *model)
{
    auto *view = desktop.window.findChild<QTableView *>();
    view->selectAll();
    auto *remove = desktop.window.findChild<QAction *>(QStringLiteral("delAction"));
    return whileTyping(&desktop.field, [remove] { remove->trigger(); }, [model] { return model->rowCount() == 0; });
}

void reportDeletions(const char *what, const QList<Responsiveness> &deletions, const QList<double> &floors)
{
    QList<double> blocks, waits, untilEmpty;
    for (const Responsiveness &r : deletions) {
        blocks << r.blockMs;
        waits << r.inputWaitMs;
        untilEmpty << r.untilDoneMs;
    }
    const double block = BenchSupport::median(blocks);
    const double floor = BenchSupport::median(floors);
    const double empty = BenchSupport::median(untilEmpty);
    std::printf("%-8s delete all %d: longest GUI block %6.1f ms (target <= %.0f) %s  longest key wait %6.1f ms  "
                "table empty after %8.1f ms, the source's own deletion %8.1f ms (ratio %5.2f)\n",
                what, contactCount, block, blockTargetMs, BenchSupport::verdict(block <= blockTargetMs),
                BenchSupport::median(waits), empty, floor, empty / floor);
}

void writeFolder(const QString &folder)
{
    QDir().mkpath(folder + QStringLiteral("/book"));
    for (int i = 0; i < contactCount; ++i) {
        QFile file(folder + QStringLiteral("/book/%1.vcf").arg(i, 5, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(generated(i));
    }
}

void folder(const QString &root)
{
    const QString folder = root + QStringLiteral("/contacts");
    writeFolder(folder);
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
    reportLoad("folder", BenchSupport::median(floors), BenchSupport::median(loads), block);

    Desktop desktop(&model);
    reportReloads("folder", desktop, [&] { model.loadContacts(); });

    QList<Responsiveness> deletions;
    QList<double> deleteFloors;
    for (int run = 0; run < deleteRuns; ++run) {
        deletions << deleteEverything(desktop, &model);
        writeFolder(folder);
        deleteFloors << BenchSupport::elapsedMs([&] {
            QDirIterator files(folder, {QStringLiteral("*.vcf")}, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext())
                QFile::remove(files.next());
        });
        writeFolder(folder);
        model.loadContacts();
    }
    reportDeletions("folder", deletions, deleteFloors);
}

bool seedService()
{
    QProcess seeder;
    seeder.start(QStringLiteral(PLIMSA_SOURCE_DIR "/tests/phonebook/address_book_service.py"),
                 {QStringLiteral("generate"), QString::number(contactCount)});
    if (!seeder.waitForFinished(300000) || seeder.exitCode() != 0) {
        std::printf("service: no address-book service to seed (%s)\n", seeder.readAllStandardError().constData());
        return false;
    }
    return true;
}

void service(const QString &root)
{
    if (!seedService())
        return;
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
    const double block = longestBlockMs([&] {
        model.clear();
        model.loadContacts();
    });
    reportLoad("service", BenchSupport::median(floors), BenchSupport::median(loads), block);

    Desktop desktop(&model);
    reportReloads("service", desktop, [&] {
        model.clear();
        model.loadContacts();
    });

    QList<Responsiveness> deletions;
    QList<double> deleteFloors;
    for (int run = 0; run < deleteRuns; ++run) {
        deletions << deleteEverything(desktop, &model);
        if (!seedService())
            return;
        GSList *uids = nullptr;
        e_book_client_get_contacts_uids_sync(E_BOOK_CLIENT(client), sexp, &uids, nullptr, nullptr);
        deleteFloors << BenchSupport::elapsedMs([&] {
            e_book_client_remove_contacts_sync(E_BOOK_CLIENT(client), uids, E_BOOK_OPERATION_FLAG_NONE, nullptr,
                                               nullptr);
        });
        g_slist_free_full(uids, g_free);
        if (!seedService())
            return;
        runUntil([&model] { return model.rowCount() == contactCount; }, 60000);
    }
    reportDeletions("service", deletions, deleteFloors);
    g_free(sexp);
    e_book_query_unref(query);
    g_object_unref(client);
    g_object_unref(source);
    g_object_unref(sources);
}

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Prompt::setHandler([](QWidget *, const Prompt::Box &) { return QMessageBox::Yes; });
    QTemporaryDir root;
    std::printf("phone book, %d contacts with a name and three numbers, median of %d loads, %s\n",
                contactCount, runs, BenchSupport::loadAverage().constData());
    folder(root.path());
    service(root.path());
    std::printf("%s at the end\n", BenchSupport::loadAverage().constData());
    return 0;
}
