// The client's flags and header fetches of a 10,000-mail folder against the wire time of
// the same commands, both over TLS to a private Dovecot on loopback, in one run.
//
//   imap_headers [mail count]       (root; prints times, ratios and memory)
//
// Target: `Imap` at most 1.5 times the wire time for each fetch; resident memory with the
// 10,000 fetched headers held under 50 MB.

#include "BenchSupport.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "Imap.h"
#include "TestCertificates.h"
#include "WireClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>
#include <cstdio>

using BenchSupport::elapsedMs;
using BenchSupport::median;
using BenchSupport::memoryLine;

namespace {

const int Runs = 9;

}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    TestCertificates::instance().trustTestCa();

    DovecotServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Dovecot: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QElapsedTimer seeding;
    seeding.start();
    // In batches, so that the seeding's own memory does not count against the client's.
    QList<uint> uids;
    for (int first = 0; first < count; first += 1000) {
        QList<QByteArray> mails;
        for (int i = first; i < qMin(count, first + 1000); ++i)
            mails << FaxMailSample::make(FaxMailSample::Kind(i % 4), i).toMail();
        uids += server.appendMails(QStringLiteral("INBOX"), mails);
    }
    if (uids.size() != count) {
        std::fprintf(stderr, "seeding failed\n");
        return 1;
    }
    std::printf("seeded %d fax mails in %lld ms\n", count, seeding.elapsed());

    const QByteArray flagsCommand = "UID fetch 1:* (FLAGS)";
    const QByteArray headersCommand = BenchSupport::headerFetchCommand(uids.first(), uids.last());

    WireClient wire;
    if (!wire.open(server) || wire.command("SELECT INBOX") < 0) {
        std::fprintf(stderr, "raw TLS client could not log in\n");
        return 1;
    }
    // Dovecot builds its caches on the first fetches; neither side should pay for that.
    QByteArray answer;
    wire.command(flagsCommand, &answer);
    wire.command(headersCommand, &answer);
    const qint64 headerBytes = answer.size();
    answer = QByteArray();
    // Hand the seeding's and the warm-up's freed memory back, so that what follows is the client's.
    malloc_trim(0);

    Imap imap;
    if (!imap.login(server.user(), server.password(), server.host(), server.port())
        || !imap.select(QStringLiteral("INBOX"))) {
        std::fprintf(stderr, "Imap could not log in or select\n");
        return 1;
    }
    // Client and wire runs alternate, so that both meet the server in the same state.
    int flagCount = 0;
    int headerCount = 0;
    QList<double> clientFlags, wireFlags, clientHeaders, wireHeaders;
    for (int run = 0; run < Runs; ++run) {
        clientFlags << elapsedMs([&] { flagCount = imap.fetchFlags().size(); });
        wireFlags << elapsedMs([&] { wire.command(flagsCommand, &answer); });
    }
    for (int run = 0; run < Runs; ++run) {
        clientHeaders << elapsedMs([&] {
            headerCount = imap.fetchHeaders(uids.first(), uids.last()).size();
        });
        wireHeaders << elapsedMs([&] { wire.command(headersCommand, &answer); });
    }
    answer = QByteArray();
    malloc_trim(0);
    const QByteArray memoryBefore = memoryLine();
    const QMap<uint, MailHeaders> held = imap.fetchHeaders(uids.first(), uids.last());
    const QByteArray memory = memoryLine();
    const double clientFlagsMs = median(clientFlags), wireFlagsMs = median(wireFlags);
    const double clientHeadersMs = median(clientHeaders), wireHeadersMs = median(wireHeaders);

    std::printf("records: %d flags, %d headers (%lld bytes of header answer)\n", flagCount,
                headerCount, headerBytes);
    std::printf("fetchFlags    Imap %8.1f ms   wire %8.1f ms   ratio %.2f\n", clientFlagsMs,
                wireFlagsMs, clientFlagsMs / wireFlagsMs);
    std::printf("fetchHeaders  Imap %8.1f ms   wire %8.1f ms   ratio %.2f\n", clientHeadersMs,
                wireHeadersMs, clientHeadersMs / wireHeadersMs);
    std::printf("memory before the last header fetch: %s\n", memoryBefore.constData());
    std::printf("memory with %d headers held:        %s\n", held.size(), memory.constData());
    const bool met = clientFlagsMs / wireFlagsMs <= 1.5 && clientHeadersMs / wireHeadersMs <= 1.5
                     && flagCount == count && headerCount == count;
    std::printf("target (ratio <= 1.5, all records): %s\n", met ? "met" : "MISSED");
    return 0;
}
