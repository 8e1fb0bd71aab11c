#include "Imap.h"

#include "FaxField.h"
#include "HeaderDecoder.h"
#include "ImapResponse.h"
#include "MailDecoder.h"
#include "Pace.h"
#include "SslImapTransport.h"

#include <cstring>
#include <utility>

namespace {

// How often a header fetch reports its progress at most: a label can show no more.
constexpr int ProgressIntervalMs = 20;

QByteArray headerFetch(uint first, uint last)
{
    static const QByteArray fields = "From To Cc Subject Date Message-ID Priority X-Priority References "
                                     "Newsgroups In-Reply-To Content-Type "
        + FaxField::fetchList();
    return "UID fetch " + QByteArray::number(first) + ':' + QByteArray::number(last)
        + " (UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (" + fields + ")])";
}

// A value that can be sent at all: no line break, no NUL, even inside a literal.
bool sendable(const QString &text)
{
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\r' || u == '\n' || u == 0)
            return false;
    }
    return true;
}

// A value that an IMAP quoted string carries: 7-bit text (RFC 3501 allows no 8-bit byte in
// it, and servers refuse one).
bool quotable(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

QByteArray quoted(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return '"' + text.toLatin1() + '"';
}

bool startsWithNoCase(const char *data, int length, const char *prefix)
{
    const int n = int(std::strlen(prefix));
    return length >= n && qstrnicmp(data, prefix, uint(n)) == 0;
}

// Whether bytes received hold an untagged BYE: the server is closing the connection.
bool holdsGoodbye(const QByteArray &bytes)
{
    for (int line = 0; line >= 0 && line < bytes.size(); ) {
        if (startsWithNoCase(bytes.constData() + line, bytes.size() - line, "* BYE"))
            return true;
        line = bytes.indexOf('\n', line);
        if (line >= 0)
            ++line;
    }
    return false;
}

void addFlags(QMap2 &map, const char *response, int length)
{
    quint32 uid = 0;
    int flags = 0;
    if (ImapResponse::parseFlagsFetch(response, length, &uid, &flags)) {
        map.insert(uid, flags);
        return;
    }
    ImapResponse::FetchItems items;
    if (ImapResponse::parseFetch(response, length, &items) && items.hasUid && items.hasFlags)
        map.insert(items.uid, ImapResponse::flagBits(items.flags.data(), int(items.flags.size())));
}

// The records of a header fetch as their responses complete, with the progress they make.
struct HeaderRecords
{
    explicit HeaderRecords(HeaderDecoder::Rewrite rewrite = {})
        : decoder(std::move(rewrite))
    {
    }

    HeaderDecoder decoder;
    bool numbered = false;
    quint32 firstSequence = 0;
    quint32 lastSequence = 0;
    bool grown = false;

    void add(const char *response, int length)
    {
        ImapResponse::FetchItems items;
        if (!ImapResponse::parseFetch(response, length, &items))
            return;
        if (!numbered) {
            numbered = true;
            firstSequence = items.sequence;
        }
        if (!items.hasUid || !items.hasSection)
            return;
        const int flags = items.hasFlags ? ImapResponse::flagBits(items.flags.data(), int(items.flags.size())) : 0;
        decoder.add(items.uid, flags, items.section.data(), int(items.section.size()));
        lastSequence = items.sequence;
        grown = true;
    }
};

struct Section
{
    bool found = false;
    QByteArray data;

    void add(const char *response, int length)
    {
        ImapResponse::FetchItems items;
        if (found || !ImapResponse::parseFetch(response, length, &items) || !items.hasSection)
            return;
        found = true;
        std::string_view section = items.section;
        if (section.size() >= 2 && section.substr(section.size() - 2) == "\r\n")
            section.remove_suffix(2);
        // A copy of its own: the section points into the answer, which goes.
        data = QByteArray(section.data(), int(section.size()));
    }
};

// Every response of a whole answer, its end included.
void forEachResponse(const QByteArray &answer, const std::function<void(const char *, int)> &handle)
{
    ImapResponse::Framer framer{QByteArray()};
    int begin = 0;
    int end = 0;
    while (framer.next(answer, &begin, &end))
        handle(answer.constData() + begin, end - begin);
}

}

Imap::Imap(QObject *parent)
    : Imap(new SslImapTransport, parent)
{
}

Imap::Imap(ImapTransport *transport, QObject *parent)
    : QObject(parent)
    , m_transport(transport)
{
    m_transport->setParent(this);
    connect(m_transport, &ImapTransport::disconnected, this, &Imap::setDisconnected);
}

Imap::~Imap()
{
    // No LOGOUT: the connection simply goes with the object.
    disconnect(m_transport, nullptr, this, nullptr);
}

void Imap::setSilenceLimit(int msecs)
{
    m_silenceLimit = msecs;
}

bool Imap::isLoggedIn() const
{
    return m_loggedIn;
}

quint32 Imap::uidValidity() const
{
    return m_uidValidity;
}

void Imap::setDisconnected()
{
    m_loggedIn = false;
    // Nothing of a closed connection may open an answer of the next one.
    m_pending.clear();
}

void Imap::dropConnection()
{
    m_transport->close();
    setDisconnected();
}

bool Imap::checkConnection()
{
    if (!m_transport->isConnected()) {
        setDisconnected();
        return false;
    }
    // The close of a session that stood idle waits in the socket until something reads it;
    // a few reads without waiting take in the server's goodbye and the close behind it.
    for (int round = 0; round < 4 && m_transport->isConnected(); ++round) {
        if (m_transport->bytesAvailable() <= 0 && !m_transport->waitForReadyRead(0))
            break;
        m_transport->readAvailable(m_pending);
    }
    if (!m_transport->isConnected() || holdsGoodbye(m_pending)) {
        dropConnection();
        return false;
    }
    return true;
}

Imap::Outcome Imap::exchange(const QList<QByteArray> &pieces, QByteArray *answerOut,
                             const ResponseHandler &onResponse, const std::function<void()> &onChunk)
{
    m_connectionFailed = false;
    // A line break would end the command early and start another one of the caller's text.
    for (int k = 0; k < pieces.size(); k += 2) {
        for (const char c : pieces.at(k)) {
            if (c == '\r' || c == '\n' || c == '\0')
                return Outcome::Unsendable;
        }
    }
    if (++m_tag > 999)
        m_tag = 1;
    const QByteArray tag = QByteArray::number(m_tag);

    QByteArray answer;
    answer.swap(m_pending);
    bool heard = false;
    bool continued = false;
    ImapResponse::Framer framer(tag);
    // Without a caller's buffer, responses already handled are dropped as the answer grows,
    // so that a long fetch holds little more than the response being received.
    const bool keepAnswer = answerOut != nullptr;
    auto frame = [&] {
        int begin = 0;
        int end = 0;
        while (framer.next(answer, &begin, &end)) {
            if (answer.at(begin) == '+')
                continued = true;
            else if (onResponse)
                onResponse(answer.constData() + begin, end - begin);
        }
        const int handled = framer.position();
        if (!keepAnswer && !framer.finished() && handled >= 256 * 1024) {
            answer.remove(0, handled);
            framer.discard(handled);
        }
    };
    // False once the server has been silent for the silence limit, or has gone.
    auto receive = [&] {
        if (m_transport->bytesAvailable() <= 0 && !m_transport->waitForReadyRead(m_silenceLimit)
            && m_transport->bytesAvailable() <= 0)
            return false;
        if (m_transport->readAvailable(answer) > 0)
            heard = true;
        frame();
        if (onChunk)
            onChunk();
        return true;
    };

    // A literal goes only once the server has asked for it with a continuation request.
    QByteArray line = tag + ' ' + pieces.first();
    bool written = true;
    for (int k = 1; k < pieces.size() && written && !framer.finished(); k += 2) {
        line += '{' + QByteArray::number(pieces.at(k).size()) + "}\r\n";
        written = m_transport->writeAll(line, m_silenceLimit);
        continued = false;
        frame();
        while (written && !continued && !framer.finished() && receive()) {
        }
        written = written && continued;
        line = pieces.at(k) + pieces.value(k + 1);
    }
    if (written && !framer.finished()) {
        written = m_transport->writeAll(line + '\n', m_silenceLimit);
        frame();
        while (written && !framer.finished() && receive()) {
        }
    }

    if (framer.finished()) {
        m_pending = answer.mid(framer.position());
        answer.truncate(framer.position());
    }
    if (answerOut)
        answerOut->append(answer);
    if (framer.finished())
        return framer.status() == ImapResponse::Status::Ok ? Outcome::Ok : Outcome::Rejected;
    // After a time-out nobody knows what the server made of the command (a LOGIN answered
    // late leaves a session logged in there): the next command starts on a new connection.
    dropConnection();
    m_connectionFailed = true;
    return heard ? Outcome::Incomplete : Outcome::NoAnswer;
}

bool Imap::sendCommand(const QString &command, QByteArray *answer)
{
    return exchange({command.toLatin1()}, answer) == Outcome::Ok;
}

bool Imap::connectionFailed() const
{
    return m_connectionFailed;
}

bool Imap::isError(const QByteArray &answer) const
{
    ImapResponse::Framer framer(QByteArray::number(m_tag));
    int begin = 0;
    int end = 0;
    while (framer.next(answer, &begin, &end)) {
    }
    return framer.status() == ImapResponse::Status::No || framer.status() == ImapResponse::Status::Bad;
}

bool Imap::awaitGreeting()
{
    m_pending.clear();
    int newline = -1;
    while ((newline = m_pending.indexOf('\n')) < 0) {
        if (m_transport->bytesAvailable() <= 0 && !m_transport->waitForReadyRead(m_silenceLimit)
            && m_transport->bytesAvailable() <= 0)
            return false;
        m_transport->readAvailable(m_pending);
    }
    const bool bye = startsWithNoCase(m_pending.constData(), newline, "* BYE");
    m_pending.remove(0, newline + 1);
    return !bye;
}

bool Imap::login(const QString &user, const QString &password, const QString &host, quint16 port)
{
    m_connectionFailed = false;
    if (!sendable(user) || !sendable(password))
        return false;
    if (!checkConnection()) {
        m_pending.clear();
        // A server that cannot be reached, does not greet, or says goodbye is away for now.
        m_connectionFailed = true;
        if (!m_transport->connectEncrypted(host, port, m_silenceLimit))
            return false;
        if (!awaitGreeting()) {
            // It gets a new connection next time.
            m_transport->close();
            return false;
        }
        m_connectionFailed = false;
    }
    // LOGIN "user" "password", or a literal for a value that a quoted string cannot carry.
    QList<QByteArray> pieces{"LOGIN "};
    const auto add = [&](const QString &value) {
        if (quotable(value))
            pieces.last() += quoted(value);
        else
            pieces << value.toUtf8() << QByteArray();
    };
    add(user);
    pieces.last() += ' ';
    add(password);
    if (exchange(pieces, nullptr) != Outcome::Ok)
        return false;
    m_loggedIn = true;
    return true;
}

bool Imap::select(const QString &mailbox)
{
    bool reported = false;
    quint32 validity = 0;
    const auto readValidity = [&](const char *response, int length) {
        static const char prefix[] = "* OK [UIDVALIDITY ";
        const int n = int(sizeof prefix) - 1;
        if (!startsWithNoCase(response, length, prefix))
            return;
        quint64 value = 0;
        int i = n;
        while (i < length && response[i] >= '0' && response[i] <= '9' && value <= 0xFFFFFFFFull)
            value = value * 10 + quint64(response[i++] - '0');
        if (i == n || i >= length || response[i] != ']')
            return;
        reported = true;
        // A value beyond 32 bits is no UID validity: unknown.
        validity = value <= 0xFFFFFFFFull ? quint32(value) : 0;
    };
    if (exchange({QByteArray("SELECT ") + mailbox.toLatin1()}, nullptr, readValidity) != Outcome::Ok)
        return false;
    m_uidValidity = reported ? validity : 0;
    return true;
}

bool Imap::setDeleted(uint uid)
{
    return sendCommand(QStringLiteral("UID store %1 +Flags (\\Deleted)").arg(uid));
}

bool Imap::setUndeleted(uint uid)
{
    return sendCommand(QStringLiteral("UID store %1 -Flags (\\Deleted)").arg(uid));
}

bool Imap::setSeen(uint uid)
{
    return sendCommand(QStringLiteral("UID store %1 +Flags (\\Seen)").arg(uid));
}

bool Imap::setUnseen(uint uid)
{
    return sendCommand(QStringLiteral("UID store %1 -Flags (\\Seen)").arg(uid));
}

bool Imap::expunge()
{
    return sendCommand(QStringLiteral("EXPUNGE"));
}

bool Imap::logout()
{
    if (!sendCommand(QStringLiteral("LOGOUT")))
        return false;
    m_loggedIn = false;
    // The server closes the connection after LOGOUT; closing it here too means the next
    // login connects anew instead of writing to a connection that is going away.
    m_transport->close();
    return true;
}

QMap2 Imap::fetchFlags()
{
    QMap2 flags;
    const auto add = [&](const char *response, int length) { addFlags(flags, response, length); };
    // A cut-off map would read as mails removed from the folder: only a complete one counts.
    if (exchange({"UID fetch 1:* (FLAGS)"}, nullptr, add) != Outcome::Ok)
        throw 1;
    return flags;
}

QByteArray Imap::fetchSection(const QByteArray &command)
{
    Section section;
    const auto add = [&](const char *response, int length) { section.add(response, length); };
    if (exchange({command}, nullptr, add) != Outcome::Ok)
        throw 1;
    return section.data;
}

QByteArray Imap::fetchHeader(uint uid)
{
    return fetchSection("UID fetch " + QByteArray::number(uid) + " BODY[HEADER]");
}

QByteArray Imap::fetchBody(uint uid)
{
    return fetchSection("UID fetch " + QByteArray::number(uid) + " BODY[TEXT]");
}

QMap<uint, MailHeaders> Imap::fetchHeaders(uint first, uint last, const HeaderDecoder::Rewrite &rewrite)
{
    HeaderRecords received(rewrite);
    const auto add = [&](const char *response, int length) { received.add(response, length); };
    // The window shows the count as text: a step for each piece of the answer (thousands in
    // a large fetch) kept its thread busier laying out and painting the label than inserting
    // the rows. The count as it stands at the end is always reported.
    Pace shown(ProgressIntervalMs);
    const auto progress = [&](bool last) {
        if (!received.grown || !(shown.due() || last))
            return;
        received.grown = false;
        emit progression(received.lastSequence - received.firstSequence + 1);
    };
    const Outcome outcome = exchange({headerFetch(first, last)}, nullptr, add, [&] { progress(false); });
    progress(true);
    QMap<uint, MailHeaders> records = received.decoder.take();
    if (outcome != Outcome::Ok && outcome != Outcome::Incomplete)
        return {};
    return records;
}

int Imap::parseFlags(const QString &flags)
{
    const QByteArray bytes = flags.toLatin1();
    return ImapResponse::flagBits(bytes.constData(), bytes.size());
}

QString Imap::decodeHeader(const QString &value)
{
    return MailDecoder::decodeHeader(value);
}

QHash<QString, QVariant> Imap::parseHeaders(const QString &block)
{
    return MailDecoder::parseHeaders(block);
}

QHash<QString, QVariant> Imap::parseMessage(const QString &header, const QString &body)
{
    return MailDecoder::parseMessage(header, body);
}

QMap2 Imap::parseFlagsAnswer(const QByteArray &answer)
{
    QMap2 flags;
    forEachResponse(answer, [&](const char *response, int length) { addFlags(flags, response, length); });
    return flags;
}

QMap<uint, MailHeaders> Imap::parseHeadersAnswer(const QByteArray &answer)
{
    HeaderRecords received;
    forEachResponse(answer, [&](const char *response, int length) { received.add(response, length); });
    return received.decoder.take();
}

QByteArray Imap::parseSectionAnswer(const QByteArray &answer)
{
    Section section;
    forEachResponse(answer, [&](const char *response, int length) { section.add(response, length); });
    return section.data;
}
