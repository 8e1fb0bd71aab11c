// The client's flags and header fetches of a 10,000-mail folder against the wire time of
// the same commands, both over TLS to a private Dovecot on loopback, in one run.
//
//   imap_headers [mail count]       (root; prints times, ratios and memory)
//
// Goals: `Imap` at most 1.5 times the wire time for each fetch; the process's resident memory
// with the 10,000 fetched records held, measured right after the fetch, at most 50 MB; the
// decoding of a header field linear in its length (ten times the length, at most fifteen
// times the time). Each side opens the folder in its session and fetches once untimed
// before it is measured: a folder's first open costs the server more than a repeated one,
// and neither side pays it in the figures.

#include "BenchSupport.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "Imap.h"
#include "MailDecoder.h"
#include "TestCertificates.h"
#include "WireClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>
#include <cstdio>

using BenchSupport::elapsedMs;
using BenchSupport::median;
using BenchSupport::memoryLine;
using BenchSupport::verdict;

namespace {

const int Runs = 9;
const qint64 MemoryGoalKb = 50 * 1024;

// The time of decoding a Q-encoded word of about 5.3 KB, and a header block with a field
// folded over 4,000 lines, each `scale` times as long.
double decodeMs(int scale)
{
    QString word = QStringLiteral("=?UTF-8?Q?");
    for (int i = 0; i < 590 * scale; ++i)
        word += QStringLiteral("=C3=A9_ab");
    word += QStringLiteral("?=");
    QByteArray folded = "X-Brenk-Fax-Status: start\r\n";
    for (int i = 0; i < 4000 * scale; ++i)
        folded += " <" + QByteArray::number(i) + "@example.org>\r\n";
    folded += "\r\n";
    QList<double> times;
    for (int run = 0; run < 3; ++run) {
        times << elapsedMs([&] {
            MailDecoder::decodeHeader(word);
            MailDecoder::HeaderNames names;
            MailDecoder::headerRecord(folded, 0, names);
        });
    }
    return median(times);
}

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
    // Like the wire's session above: the folder's first fetches are not measured.
    imap.fetchFlags();
    imap.fetchHeaders(uids.first(), uids.last());
    malloc_trim(0);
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
    BenchSupport::resetPeakMemory();
    const QMap<uint, MailHeaders> held = imap.fetchHeaders(uids.first(), uids.last());
    // What the client holds once the fetch is over, not a peak of the seeding or the fetch.
    const qint64 heldKb = BenchSupport::memoryKb("VmRSS");
    const QByteArray memory = memoryLine();
    const double decodeSmall = decodeMs(1);
    const double decodeLarge = decodeMs(10);
    const double clientFlagsMs = median(clientFlags), wireFlagsMs = median(wireFlags);
    const double clientHeadersMs = median(clientHeaders), wireHeadersMs = median(wireHeaders);

    std::printf("records: %d flags, %d headers (%lld bytes of header answer)\n", flagCount,
                headerCount, headerBytes);
    std::printf("fetchFlags    Imap %8.1f ms   wire %8.1f ms   ratio %.2f\n", clientFlagsMs,
                wireFlagsMs, clientFlagsMs / wireFlagsMs);
    std::printf("fetchHeaders  Imap %8.1f ms   wire %8.1f ms   ratio %.2f\n", clientHeadersMs,
                wireHeadersMs, clientHeadersMs / wireHeadersMs);
    std::printf("memory before the last header fetch: %s\n", memoryBefore.constData());
    std::printf("memory with %d headers held:        %s (peak since the fetch began)\n", held.size(),
                memory.constData());
    std::printf("decoding: 5.3 KB word and 4,000-line fold %.2f ms, 53 KB and 40,000 lines %.2f ms, ratio %.1f\n",
                decodeSmall, decodeLarge, decodeLarge / decodeSmall);
    const bool allRecords = flagCount == count && headerCount == count && held.size() == count;
    std::printf("%s  fetchFlags ratio %.2f <= 1.5\n", verdict(clientFlagsMs / wireFlagsMs <= 1.5),
                clientFlagsMs / wireFlagsMs);
    std::printf("%s  fetchHeaders ratio %.2f <= 1.5\n", verdict(clientHeadersMs / wireHeadersMs <= 1.5),
                clientHeadersMs / wireHeadersMs);
    std::printf("%s  resident memory with %d records held %.1f MB <= 50 MB\n", verdict(heldKb <= MemoryGoalKb),
                held.size(), heldKb / 1024.0);
    std::printf("%s  decoding linear (ratio %.1f <= 15 for ten times the length)\n",
                verdict(decodeLarge / decodeSmall <= 15), decodeLarge / decodeSmall);
    std::printf("%s  all %d records fetched\n", verdict(allRecords), count);
    std::printf("%s\n", BenchSupport::loadAverage().constData());
    return 0;
}
