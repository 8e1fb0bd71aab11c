// FETCH answers as a server may send them: the framing into responses (whole and in
// pieces must agree), the flags and header fetch parsers, and the body section.
#include "Imap.h"
#include "ImapResponse.h"

#include <QVector>

#include <cstdlib>

namespace {

struct Framed
{
    QVector<QByteArray> responses;
    ImapResponse::Status status = ImapResponse::Status::None;
};

// Feeds the answer in pieces of the given size (the whole answer for 0); with dropping,
// the bytes of returned responses are discarded as the client does during a long fetch.
Framed frame(const QByteArray &answer, int piece, bool dropping)
{
    Framed out;
    ImapResponse::Framer framer("7");
    QByteArray data;
    int begin = 0;
    int end = 0;
    const int step = piece > 0 ? piece : qMax(1, answer.size());
    for (int pos = 0; pos < answer.size(); pos += step) {
        data.append(answer.constData() + pos, qMin(step, answer.size() - pos));
        while (framer.next(data, &begin, &end)) {
            if (begin < 0 || end > data.size() || begin >= end)
                std::abort();
            out.responses.append(data.mid(begin, end - begin));
        }
        if (dropping && !framer.finished()) {
            const int handled = framer.position();
            data.remove(0, handled);
            framer.discard(handled);
        }
    }
    out.status = framer.status();
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the answer is cut into reads.
    const int piece = bytes[0] % 17;
    const QByteArray answer(reinterpret_cast<const char *>(bytes) + 1, int(size - 1));

    const Framed whole = frame(answer, 0, false);
    const Framed pieces = frame(answer, piece, false);
    const Framed dropped = frame(answer, piece, true);
    if (whole.responses != pieces.responses || whole.status != pieces.status
        || whole.responses != dropped.responses || whole.status != dropped.status)
        std::abort();

    for (const QByteArray &response : whole.responses) {
        ImapResponse::FetchItems items;
        const bool parsed = ImapResponse::parseFetch(response.constData(), response.size(), &items);
        const int bits = parsed ? ImapResponse::flagBits(items.flags.data(), int(items.flags.size())) : 0;
        // What the flags fetch's own reader takes, the general parser reads alike.
        quint32 uid = 0;
        int flags = 0;
        if (ImapResponse::parseFlagsFetch(response.constData(), response.size(), &uid, &flags)
            && !(parsed && items.hasUid && items.hasFlags && items.uid == uid && bits == flags))
            std::abort();
    }
    Imap::parseFlagsAnswer(answer);
    Imap::parseHeadersAnswer(answer);
    Imap::parseSectionAnswer(answer);
    return 0;
}
