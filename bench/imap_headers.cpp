// The client's flags and header fetches of a 10,000-mail folder against the wire time of
// the same commands, both over TLS to a private Dovecot on loopback, in one run.
//
//   imap_headers [mail count]       (root; prints times, ratios and memory)
//
// Target: `Imap` at most 1.5 times the wire time for each fetch; resident memory with the
// 10,000 fetched headers held under 50 MB.

#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "Imap.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <functional>

namespace {

const int Runs = 9;

// The header fetch exactly as the client writes it.
const char headerFields[] =
    "(UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (From To Cc Subject Date Message-ID "
    "Priority X-Priority References Newsgroups In-Reply-To Content-Type X-Brenk-Fax-Pages "
    "X-Brenk-Fax-Quality X-Brenk-Fax-Target X-Brenk-Fax-Target-Attn X-Brenk-Fax-Jobid "
    "X-Brenk-Fax-jobtag X-Brenk-Fax-Error X-Brenk-Fax-Status X-Brenk-Fax-From "
    "X-Brenk-Fax-Date-Schedule)])";

QByteArray memoryLine()
{
    QFile status(QStringLiteral("/proc/self/status"));
    QByteArray line;
    if (!status.open(QIODevice::ReadOnly))
        return line;
    for (const QByteArray &entry : status.readAll().split('\n')) {
        if (entry.startsWith("VmHWM") || entry.startsWith("VmRSS"))
            line += entry.simplified() + "  ";
    }
    return line;
}

double elapsedMs(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

double median(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// The least a client can do: write the command, read until its tagged status line, keeping
// the bytes. Only what is new is searched for the end.
class WireClient
{
public:
    bool open(const DovecotServer &server)
    {
        m_socket.connectToHostEncrypted(server.host(), server.port());
        if (!m_socket.waitForEncrypted(10000))
            return false;
        return command("LOGIN \"" + server.user().toLatin1() + "\" \"" + server.password().toLatin1()
                       + "\"")
               && command("SELECT INBOX");
    }

    // The answer's size, or -1 on failure.
    qint64 command(const QByteArray &text, QByteArray *answer = nullptr)
    {
        const QByteArray tag = QByteArray::number(++m_tag);
        QByteArray local;
        QByteArray &data = answer ? *answer : local;
        data.clear();
        m_socket.write(tag + ' ' + text + '\n');
        const QByteArray end = "\r\n" + tag + ' ';
        int searched = 0;
        for (;;) {
            // The tagged line may be the first one of the stream (after the greeting).
            const int at = data.indexOf(end, qMax(0, searched - end.size()));
            if (at >= 0 || data.startsWith(tag + ' ')) {
                const int lineStart = at >= 0 ? at + 2 : 0;
                const int lineEnd = data.indexOf("\r\n", lineStart);
                if (lineEnd >= 0)
                    return data.mid(lineStart + tag.size() + 1, 2) == "OK" ? data.size() : -1;
            }
            searched = data.size();
            if (!m_socket.waitForReadyRead(30000))
                return -1;
            data += m_socket.readAll();
        }
    }

private:
    QSslSocket m_socket;
    int m_tag = 0;
};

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
    const QByteArray headersCommand = "UID fetch " + QByteArray::number(uids.first()) + ':'
                                      + QByteArray::number(uids.last()) + ' ' + headerFields;

    WireClient wire;
    if (!wire.open(server)) {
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
