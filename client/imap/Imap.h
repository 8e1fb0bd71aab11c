#pragma once

#include "HeaderDecoder.h"
#include "MailHeaders.h"
#include "ProviderEndpoints.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class ImapTransport;

// The client's IMAP4 session: one TLS connection, one blocking operation per command. A
// command's answer ends at its tagged status line; every wait for the server is bounded by
// the silence limit (30 000 ms), never by a fixed read. Used by one thread only.
class Imap : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultSilenceLimit = 30000;

    explicit Imap(QObject *parent = nullptr);
    // Speaks through transport (a scripted peer in tests) and takes it over.
    explicit Imap(ImapTransport *transport, QObject *parent = nullptr);
    ~Imap() override;

    // Connects when not connected (TLS from the first byte, chain and host name verified),
    // awaits the greeting and logs in. A user or password beyond 7-bit ASCII goes as an IMAP
    // literal in UTF-8; one holding CR, LF or NUL fails without anything being sent.
    bool login(const QString &user, const QString &password,
               const QString &host = ProviderEndpoints::imapHost(),
               quint16 port = ProviderEndpoints::imapPort());
    bool isLoggedIn() const;
    // Whether the connection still stands, without sending anything: a close or a goodbye of
    // the server while the session stood idle is noticed here (the session is then logged
    // out), not by the next command.
    bool checkConnection();

    // On success the UID validity is the one the answer reports, or 0 when it reports none.
    bool select(const QString &mailbox);
    quint32 uidValidity() const;

    bool setDeleted(uint uid);
    bool setUndeleted(uint uid);
    bool setSeen(uint uid);
    bool setUnseen(uint uid);
    bool expunge();
    bool logout();

    // ImapFlag bits by UID of the selected folder. Throws the integer 1 when the command
    // fails or its answer is cut off.
    QMap2 fetchFlags();
    // The raw header block or body of one message, without PEEK (the server marks it seen).
    // Throws the integer 1 when the command fails or its answer is cut off.
    QByteArray fetchHeader(uint uid);
    QByteArray fetchBody(uint uid);
    // The requested header fields of the UIDs first to last of the selected folder, with PEEK
    // (messages stay unseen); emits progression as records arrive (every 20 ms at most, and
    // once with the final count). Never throws: empty when the command fails, the records
    // received when the answer is cut off. Records are decoded, and then given to rewrite,
    // on threads of their own while the answer arrives.
    QMap<uint, MailHeaders> fetchHeaders(uint first, uint last, const HeaderDecoder::Rewrite &rewrite = {});

    // Sends one command and reads its answer to the tagged status line; true for OK. After a
    // time-out the connection is closed: the server's view of the session is unknown.
    bool sendCommand(const QString &command, QByteArray *answer = nullptr);
    // Whether answer holds the NO or BAD status line of the last command's tag.
    bool isError(const QByteArray &answer) const;
    // Whether the last login or command ended without the server's answer: the server could
    // not be reached, went away, or fell silent for the silence limit. A NO or BAD is an
    // answer.
    bool connectionFailed() const;

    static int parseFlags(const QString &flags);
    static QString decodeHeader(const QString &value);
    static QHash<QString, QVariant> parseHeaders(const QString &block);
    static QHash<QString, QVariant> parseMessage(const QString &header, const QString &body);

    // The parsers of whole answers, as the fetches above apply them while the bytes arrive.
    static QMap2 parseFlagsAnswer(const QByteArray &answer);
    static QMap<uint, MailHeaders> parseHeadersAnswer(const QByteArray &answer);
    // The data of the first BODY[...] item, without the final CR LF of the message data.
    static QByteArray parseSectionAnswer(const QByteArray &answer);

    // Test hook: the longest silence of the server before a wait gives up.
    void setSilenceLimit(int msecs);

public slots:
    void setDisconnected();

signals:
    void progression(uint seqIdx);

private:
    enum class Outcome { Ok, Rejected, Incomplete, NoAnswer, Unsendable };
    using ResponseHandler = std::function<void(const char *response, int length)>;

    // pieces: the command text, then literal and text in turn (each literal is announced at
    // the end of the text before it and sent once the server asks for it).
    Outcome exchange(const QList<QByteArray> &pieces, QByteArray *answer,
                     const ResponseHandler &onResponse = {},
                     const std::function<void()> &onChunk = {});
    bool awaitGreeting();
    void dropConnection();
    QByteArray fetchSection(const QByteArray &command);

    ImapTransport *m_transport;
    int m_tag = 0;
    bool m_loggedIn = false;
    quint32 m_uidValidity = 0;
    int m_silenceLimit = DefaultSilenceLimit;
    bool m_connectionFailed = false;
    // Bytes received after the end of the last answer; they open the next one.
    QByteArray m_pending;
};
