#pragma once

#include <QByteArray>

#include <string_view>

// Byte-level reading of IMAP answers (RFC 3501): where a response ends, the tagged status
// line that ends a command's answer, and the items of a FETCH response. Everything works on
// plain bytes, so it is tested and fuzzed without a socket.
namespace ImapResponse {

enum class Status { None, Ok, No, Bad };

// The status of a tagged status line "<tag> OK|NO|BAD ..." in any letter case; None for
// every other line (untagged, continuation, another tag).
Status taggedStatus(const char *line, int length, const QByteArray &tag);

// Cuts a growing answer into complete responses. A response runs to the end of a line that
// does not announce a literal; the bytes of a literal ("{n}" CRLF, then n bytes) belong to it
// whatever they hold. Each call looks only at bytes not seen before, so feeding an answer
// that arrives in many small pieces costs time linear in its length.
class Framer
{
public:
    explicit Framer(QByteArray tag);

    // The next complete response of data after the one returned last, as [*begin, *end) with
    // its final line feed; false while none is complete. Stops at the tagged status line of
    // the tag: once it is returned, status() tells which it was.
    bool next(const QByteArray &data, int *begin, int *end);
    Status status() const { return m_status; }
    bool finished() const { return m_status != Status::None; }
    // Where the next response would begin: the end of the answer once finished.
    int position() const { return m_begin; }
    // The caller dropped the first bytes of data (responses already returned).
    void discard(int bytes);

private:
    QByteArray m_tag;
    int m_begin = 0;
    int m_scan = 0;
    // Start of the line being read, or of its rest after a literal.
    int m_lineBegin = 0;
    qint64 m_literalLeft = 0;
    Status m_status = Status::None;
};

// The items of one untagged FETCH response that the client uses. Items are read in any
// order; others (RFC822.SIZE, ENVELOPE, ...) are skipped. The views point into the response
// (no copy is made, nor anything allocated: a flags fetch reads thousands of responses):
// they are valid only as long as the bytes parsed, and as the items themselves.
struct FetchItems
{
    FetchItems() = default;
    FetchItems(const FetchItems &) = delete;
    FetchItems &operator=(const FetchItems &) = delete;

    quint32 sequence = 0;
    bool hasUid = false;
    quint32 uid = 0;
    bool hasFlags = false;
    // The flag list between its parentheses.
    std::string_view flags;
    bool hasSection = false;
    // The data of the first BODY[...] item; empty for NIL.
    std::string_view section;
    // The section of a quoted string with escapes, which has no view into the response.
    QByteArray unescaped;
};

// Reads one complete response "* n FETCH (...)" CRLF; false for any other response and for
// one that breaks the grammar.
bool parseFetch(const char *data, int length, FetchItems *items);

// The response servers give a flags fetch, "* n FETCH (UID u FLAGS (...))" CRLF (or with
// FLAGS first), read without the general parser's work: a folder's flags come in thousands of
// them. False for any other form, which parseFetch reads; a response this reads, parseFetch
// reads alike.
bool parseFlagsFetch(const char *data, int length, quint32 *uid, int *flags);

// ImapFlag bits of a flag list: the names \Answered, \Deleted, \Recent and \Seen, compared
// exactly, between single spaces; every other piece is ignored.
int flagBits(const char *list, int length);

}
