/*
 * Serves scripted HTTP/1.1 answers over plain TCP or server-side TLS. Listener hands each accepted
 * descriptor to accept(), which wraps it in a socket owned by a per-connection object. Bytes read
 * pile up in that connection's buffer. parseOne() cuts off one complete request at a time, records
 * it, emits requestReceived and answers it through replyFor(): queued one-shot replies come first,
 * then handlers, else 404. The connection's waiting flag holds back further buffered requests
 * while an answer is delayed, silent or still streaming; the delay timer or bodySent() resumes
 * parsing. sendBody() feeds the body in slices, driven by written-bytes signals or, for a trickle,
 * by a timer.
 */
#include "HttpsTestServer.h"

#include "TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

// An unreadable file ends the process through qFatal, so an empty certificate or key is not handed
// to a socket.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("HttpsTestServer: cannot read %s", qPrintable(path));
    return file.readAll();
}

// Codes not listed get the placeholder phrase, e.g. 418 gives the status line "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The header value is split on commas, trimmed and lower-cased, but the token is not, so callers
// pass it in lower case. For example, "Keep-Alive, Close" holds "close". An empty value holds no
// token.
bool hasToken(const QByteArray &value, const QByteArray &token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().toLower() == token)
            return true;
    return false;
}

}

class HttpsTestServer::Listener : public QTcpServer
{
public:
    explicit Listener(HttpsTestServer *owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    // Overriding this hands every descriptor straight to the owner, so QTcpServer's
    // pending-connection queue is not used.
    void incomingConnection(qintptr descriptor) override { m_owner->accept(descriptor); }

private:
    HttpsTestServer *m_owner;
};

// One accepted connection. Its socket is its child, and the timers of delayed answers use it
// as their context, so nothing fires for a connection that is gone.
struct HttpsTestServer::Connection : QObject
{
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    int id = 0;
    bool waiting = false;  // a request is being answered; later ones wait (no pipelining)
    bool continueSent = false;
    // The body being sent: bytes [sent, end) still go out, the rest of it never does.
    QByteArray body;
    int sent = 0;
    int end = 0;
    int sliceBytes = 0;
    int sliceDelayMs = 0;
    bool closeAfterBody = false;
    bool streaming = false;

    // Under TLS this counts plaintext not yet encrypted plus ciphertext not yet sent, so
    // sendBody's queue limit measures the whole backlog.
    qint64 queuedBytes() const
    {
        const auto *ssl = qobject_cast<const QSslSocket *>(socket);
        return socket->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
    }
};

// Only the first field with that name is returned. Stored names are lower case, so a mixed-case
// name matches nothing. A missing field gives an empty array, which toInt() reads as 0.
QByteArray HttpsTestServer::Request::header(const QByteArray &lowerCaseName) const
{
    for (const auto &field : headers)
        if (field.first == lowerCaseName)
            return field.second;
    return QByteArray();
}

HttpsTestServer::Reply HttpsTestServer::Reply::ok(const QByteArray &body, const QByteArray &contentType)
{
    return withStatus(200, body, contentType);
}

// Only Content-Type goes into headers here; send() adds Content-Length from the body size.
HttpsTestServer::Reply HttpsTestServer::Reply::withStatus(int status, const QByteArray &body,
                                                          const QByteArray &contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

// A trickle reply is an ok() reply whose body leaves sliceBytes at a time, intervalMs apart.
HttpsTestServer::Reply HttpsTestServer::Reply::trickle(const QByteArray &body, const QByteArray &contentType,
                                                       int sliceBytes, int intervalMs)
{
    Reply reply = ok(body, contentType);
    reply.sliceBytes = sliceBytes;
    reply.sliceDelayMs = intervalMs;
    return reply;
}

// A stalled reply still announces the full body length but sends only afterBytes of it.
HttpsTestServer::Reply HttpsTestServer::Reply::stalled(const QByteArray &body, const QByteArray &contentType,
                                                       int afterBytes)
{
    Reply reply = ok(body, contentType);
    reply.stallAfterBytes = afterBytes;
    return reply;
}

HttpsTestServer::Reply HttpsTestServer::Reply::silence()
{
    Reply reply;
    reply.action = Action::Silence;
    return reply;
}

// The delay passes in answer() before send() aborts the connection.
HttpsTestServer::Reply HttpsTestServer::Reply::drop(int delayMs)
{
    Reply reply;
    reply.action = Action::Drop;
    reply.delayMs = delayMs;
    return reply;
}

HttpsTestServer::HttpsTestServer(Certificate certificate, QObject *parent)
    : QObject(parent), m_listener(new Listener(this)), m_certificate(certificate)
{
}

// Aborts and deletes every open connection before the listener and the other children go.
HttpsTestServer::~HttpsTestServer()
{
    closeConnections();
}

bool HttpsTestServer::listen(quint16 port)
{
    // Port 0 lets the system choose; port() then reports the chosen one.
    return m_listener->listen(QHostAddress::LocalHost, port);
}

QString HttpsTestServer::host() const
{
    return QStringLiteral("127.0.0.1");
}

quint16 HttpsTestServer::port() const
{
    return m_listener->serverPort();
}

QUrl HttpsTestServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(m_certificate == Certificate::PlainText ? QStringLiteral("http") : QStringLiteral("https"));
    url.setHost(host());
    url.setPort(port());
    url.setPath(path);
    return url;
}

void HttpsTestServer::setReply(const QByteArray &path, const Reply &reply)
{
    // The lambda holds its own copy of the reply, so every request to the path gets the same
    // answer. A later setHandler or setReply for the path replaces it, because insert overwrites.
    setHandler(path, [reply](const Request &) { return reply; });
}

void HttpsTestServer::setHandler(const QByteArray &path, const Handler &handler)
{
    m_handlers.insert(path, handler);
}

void HttpsTestServer::queueReply(const QByteArray &path, const Reply &reply)
{
    // Each path has its own queue. Entries are used once, oldest first, before any handler.
    m_queued[path].enqueue(reply);
}

QList<HttpsTestServer::Request> HttpsTestServer::requests() const
{
    return m_requests;
}

int HttpsTestServer::requestCount() const
{
    return m_requests.size();
}

int HttpsTestServer::connectionCount() const
{
    return m_connectionCount;
}

QByteArray HttpsTestServer::received() const
{
    return m_received;
}

// QTest::qWait runs the event loop, so connections keep being served while this waits. The result
// says whether the count was reached within the timeout.
bool HttpsTestServer::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_requests.size() < count && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return m_requests.size() >= count;
}

// The loop works on a copy because the list is cleared first. Each socket's links to its
// connection are cut before abort(), so the disconnected lambda cannot remove or deleteLater an
// object deleted here.
void HttpsTestServer::closeConnections()
{
    const QList<Connection *> open = m_connections;
    m_connections.clear();
    for (Connection *connection : open) {
        disconnect(connection->socket, nullptr, connection, nullptr);
        connection->socket->abort();
        delete connection;
    }
}

void HttpsTestServer::accept(qintptr descriptor)
{
    auto *connection = new Connection;
    // Ids start at 1 and count every accepted connection, including ones later refused.
    connection->id = ++m_connectionCount;
    if (m_certificate == Certificate::PlainText) {
        connection->socket = new QTcpSocket(connection);
        connection->socket->setSocketDescriptor(descriptor);
    } else {
        // Trusted keeps the server pair; WrongHost and Untrusted swap in their own certificate and
        // key.
        const TestCertificates &certificates = TestCertificates::instance();
        QString cert = certificates.serverCertPath();
        QString key = certificates.serverKeyPath();
        if (m_certificate == Certificate::WrongHost) {
            cert = certificates.wrongHostCertPath();
            key = certificates.wrongHostKeyPath();
        } else if (m_certificate == Certificate::Untrusted) {
            cert = certificates.untrustedCertPath();
            key = certificates.untrustedKeyPath();
        }
        auto *socket = new QSslSocket(connection);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(QSslCertificate(fileBytes(cert), QSsl::Pem));
        socket->setPrivateKey(QSslKey(fileBytes(key), QSsl::Rsa, QSsl::Pem));
        // The server does not ask the client for a certificate.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
        connection->socket = socket;
    }
    m_connections.append(connection);
    // This keeps a body flowing as the socket drains. Trickle bodies (slice delay above 0) are
    // paced by their own timer instead, so this ignores them.
    const auto drained = [this, connection] {
        if (connection->streaming && connection->sliceDelayMs <= 0)
            sendBody(connection);
    };
    // Under TLS, encryptedBytesWritten reports bytes leaving for the network, so refills follow
    // real progress on the wire.
    if (auto *ssl = qobject_cast<QSslSocket *>(connection->socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, connection, drained);
    else
        connect(connection->socket, &QIODevice::bytesWritten, connection, drained);
    connect(connection->socket, &QIODevice::readyRead, connection, [this, connection] { readFrom(connection); });
    // The lambda runs inside the socket's signal, so the connection is deleted later rather than
    // at once.
    connect(connection->socket, &QAbstractSocket::disconnected, connection, [this, connection] {
        m_connections.removeAll(connection);
        connection->deleteLater();
    });
}

// Every byte is added to m_received before parsing, including bytes of requests that are then
// refused. Parsing stops as soon as a request leaves the connection waiting.
void HttpsTestServer::readFrom(Connection *connection)
{
    const QByteArray bytes = connection->socket->readAll();
    m_received += bytes;
    connection->buffer += bytes;
    while (!connection->waiting && parseOne(connection)) {
    }
}

// Takes one complete request off the connection's buffer and answers it; false when the
// buffer holds no complete request yet.
bool HttpsTestServer::parseOne(Connection *connection)
{
    QByteArray &buffer = connection->buffer;
    // Answers 400 and closes after the reply has gone out. Clearing the buffer drops everything
    // that followed. Returning false ends the caller's parse loop.
    const auto refuse = [connection, &buffer] {
        connection->socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        connection->socket->disconnectFromHost();
        buffer.clear();
        return false;
    };
    // A method token starts with a capital letter; anything else (a TLS hello sent to the
    // plain-text server) is no HTTP and is refused at once.
    if (!buffer.isEmpty() && (buffer.at(0) < 'A' || buffer.at(0) > 'Z'))
        return refuse();
    // The head is complete only once the blank line has arrived; until then false keeps the bytes
    // for the next read.
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // "GET /status?x=1 HTTP/1.1" gives method "GET", target "/status?x=1" and path "/status".
    // Trimming also removes the '\r' left by splitting on '\n'.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return refuse();
    Request request;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    request.path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                         : request.target.indexOf('?'));
    request.connection = connection->id;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        // Lines without a colon, or with one at their first byte, are skipped. Names are
        // lower-cased and both sides trimmed.
        if (colon > 0)
            request.headers.append({lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed()});
    }

    // position marks the first body byte, just past the blank line.
    int position = headEnd + 4;
    // When the request is chunked, Content-Length is not consulted.
    if (hasToken(request.header("transfer-encoding"), "chunked")) {
        for (;;) {
            const int sizeEnd = buffer.indexOf("\r\n", position);
            if (sizeEnd < 0)
                return false;
            bool ok = false;
            // Extensions after ';' are ignored and the size is hexadecimal, e.g. "1a;x=y" is 26. A
            // size that does not parse returns false, so the bytes stay buffered.
            const int size = buffer.mid(position, sizeEnd - position).split(';').first().trimmed().toInt(&ok, 16);
            if (!ok)
                return false;
            if (size == 0) {
                // Trailer fields, if any, end with an empty line.
                const int end = buffer.indexOf("\r\n\r\n", sizeEnd);
                if (end < 0)
                    return false;
                position = end + 4;
                break;
            }
            // A chunk needs its size line's CR LF, the data and a closing CR LF. With sizeEnd 40
            // and size 26, the chunk ends at 40 + 2 + 26 + 2 = 70.
            if (buffer.size() < sizeEnd + 2 + size + 2)
                return false;
            request.body += buffer.mid(sizeEnd + 2, size);
            position = sizeEnd + 2 + size + 2;
        }
    } else {
        // Without Content-Length the length is 0, so the request has no body.
        const int length = request.header("content-length").toInt();
        if (buffer.size() < position + length) {
            // "100 Continue" goes out at most once per request; continueSent is reset once the
            // request is complete.
            if (!connection->continueSent && hasToken(request.header("expect"), "100-continue")) {
                connection->continueSent = true;
                connection->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return false;
        }
        request.body = buffer.mid(position, length);
        position += length;
    }
    // Only the consumed bytes are removed, so a following request already in the buffer stays
    // there for the next parse.
    buffer.remove(0, position);
    connection->continueSent = false;
    // The request is recorded before it is answered, so silent and dropped requests count for
    // waitForRequests() too.
    m_requests.append(request);
    emit requestReceived(request);
    answer(connection, request);
    return true;
}

HttpsTestServer::Reply HttpsTestServer::replyFor(const Request &request)
{
    // Lookup uses the path without its query, matched exactly.
    auto queued = m_queued.find(request.path);
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->dequeue();
    const auto handler = m_handlers.constFind(request.path);
    if (handler != m_handlers.constEnd())
        return (*handler)(request);
    return Reply::withStatus(404, "no reply scripted for " + request.path);
}

void HttpsTestServer::answer(Connection *connection, const Request &request)
{
    const Reply reply = replyFor(request);
    // waiting is not cleared again, so later requests on this connection are read and recorded in
    // m_received but never parsed.
    if (reply.action == Reply::Action::Silence) {
        connection->waiting = true;
        return;
    }
    if (reply.delayMs <= 0) {
        send(connection, request, reply);
        return;
    }
    // The timer uses the connection as its context, so it does not fire once the connection is
    // deleted. After sending, the loop picks up requests that arrived meanwhile, unless send()
    // left the connection waiting.
    connection->waiting = true;
    QTimer::singleShot(reply.delayMs, connection, [this, connection, request, reply] {
        connection->waiting = false;
        send(connection, request, reply);
        while (!connection->waiting && parseOne(connection)) {
        }
    });
}

void HttpsTestServer::send(Connection *connection, const Request &request, const Reply &reply)
{
    if (reply.action == Reply::Action::Drop) {
        connection->socket->abort();
        return;
    }
    // The connection closes after the answer if the reply asks for it or the request sent
    // "Connection: close".
    const bool close = reply.close || hasToken(request.header("connection"), "close");
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool lengthGiven = false;
    for (const auto &field : reply.headers) {
        head += field.first + ": " + field.second + "\r\n";
        lengthGiven = lengthGiven || field.first.toLower() == "content-length";
    }
    // The length is the full body size even for stalled and HEAD replies. stalled() with 1000
    // bytes and afterBytes 100 announces 1000 but sends 100, leaving the client waiting for the
    // rest.
    if (!lengthGiven)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    connection->socket->write(head);
    connection->body = request.method != "HEAD" ? reply.body : QByteArray();
    connection->sent = 0;
    // A stall point past the body is clamped, e.g. 5000 on a 1000-byte body sends all 1000.
    connection->end = reply.stallAfterBytes >= 0 ? qMin(reply.stallAfterBytes, connection->body.size())
                                                 : connection->body.size();
    // Without a trickle the body goes out in 256 KiB slices.
    connection->sliceBytes = reply.sliceBytes > 0 ? reply.sliceBytes : 256 * 1024;
    connection->sliceDelayMs = reply.sliceDelayMs;
    connection->closeAfterBody = close;
    connection->streaming = true;
    // The connection stays waiting until bodySent(); a stalled body never gets there.
    connection->waiting = true;
    sendBody(connection);
}

// Writes slices while little is queued (or one slice per interval for a trickle); the rest
// follows as the connection drains.
void HttpsTestServer::sendBody(Connection *connection)
{
    // Slices are written only while under 1 MiB is queued, so a large body is not copied into the
    // socket whole.
    const int queueLimit = 1024 * 1024;
    while (connection->sent < connection->end && connection->queuedBytes() < queueLimit) {
        const int count = qMin(connection->sliceBytes, connection->end - connection->sent);
        connection->socket->write(connection->body.constData() + connection->sent, count);
        connection->sent += count;
        // A trickle writes one slice per call and rearms the timer until the end is reached.
        if (connection->sliceDelayMs > 0 && connection->sent < connection->end) {
            QTimer::singleShot(connection->sliceDelayMs, connection, [this, connection] { sendBody(connection); });
            return;
        }
    }
    // This is reached only when the whole body went out; an empty body reaches it on the first
    // call. A stalled body stops at end, below size.
    if (connection->sent == connection->body.size())
        bodySent(connection);
}

void HttpsTestServer::bodySent(Connection *connection)
{
    connection->streaming = false;
    connection->body.clear();
    // disconnectFromHost lets queued bytes leave first. Requests still buffered on this connection
    // are not parsed.
    if (connection->closeAfterBody) {
        connection->socket->disconnectFromHost();
        return;
    }
    connection->waiting = false;
    while (!connection->waiting && parseOne(connection)) {
    }
}
