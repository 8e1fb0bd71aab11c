#include "ImapThread.h"

#include "DocumentOpener.h"
#include "FaxDocument.h"
#include "HeaderRange.h"
#include "HeaderRewriter.h"
#include "Imap.h"

#include <QMetaType>

const QString ImapThread::UserKey = QStringLiteral("user");
const QString ImapThread::PasswordKey = QStringLiteral("password");
const QString ImapThread::FoldersKey = QStringLiteral("folders");
const QString ImapThread::KnownLastUidKey = QStringLiteral("knownLastUid");
const QString ImapThread::UidValidityKey = QStringLiteral("uidValidity");

namespace {

const QString mailboxKey = QStringLiteral("mailbox");
const QString idMboxKey = QStringLiteral("idMbox");

}

ImapThread::ImapThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<QVariant>("QVariant");
    qRegisterMetaType<ImapThread::MethodName>("ImapThread::MethodName");
    qRegisterMetaType<QMap1>("QMap1");
    qRegisterMetaType<QMap2>("QMap2");
}

ImapThread::~ImapThread()
{
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        m_stop = true;
        m_wakeUp.notify_one();
    }
    wait();
    // QThread::wait() learns of the thread's end inside Qt, out of ThreadSanitizer's sight;
    // taking the lock once more orders the run's last steps before what follows the wait.
    const std::lock_guard<std::mutex> locker(m_lock);
}

void ImapThread::doRequest(ImapThread::MethodName method, const QHash<QString, QVariant> &params,
                           const QHash<QString, QVariant> &callback)
{
    std::unique_lock<std::mutex> locker(m_lock);
    m_callback = callback;
    m_method = method;
    m_params = params;
    m_pending = true;
    // Busy from the hand-over on, so that no second request can slip in before the worker
    // has taken this one.
    m_idle = false;
    if (m_loopAlive) {
        m_wakeUp.notify_one();
        return;
    }
    m_loopAlive = true;
    locker.unlock();
    // A run that has decided to end (failed selection) may still be finishing.
    wait();
    start(QThread::InheritPriority);
}

bool ImapThread::isIdle() const
{
    return m_idle;
}

ImapThread::MethodName ImapThread::methodName() const
{
    return m_method;
}

QHash<QString, QVariant> ImapThread::callback() const
{
    return m_callback;
}

void ImapThread::quit()
{
    {
        const std::lock_guard<std::mutex> locker(m_lock);
        m_stop = true;
        m_wakeUp.notify_one();
    }
    wait();
    std::unique_lock<std::mutex> locker(m_lock);
    m_stop = false;
    QThread::quit();
}

void ImapThread::run()
{
    std::unique_lock<std::mutex> locker(m_lock);
    MethodName method = m_method;
    QHash<QString, QVariant> params = m_params;
    QHash<QString, QVariant> callback = m_callback;
    m_pending = false;
    locker.unlock();

    for (;;) {
        // One session for every request of this run; dropped without LOGOUT when the run
        // ends or a folder cannot be selected.
        Imap imap;
        connect(
            &imap, &Imap::progression, this, [this](uint seqIdx) { emit progression(m_fetchMbox, seqIdx); },
            Qt::DirectConnection);
        for (;;) {
            QVariant result;
            bool cutOff = false;
            const Outcome outcome = carryOut(imap, method, params, callback, &result, &cutOff);
            if (cutOff)
                emit interrupted(method);
            if (outcome == Outcome::FolderMissing)
                break;
            locker.lock();
            // A request handed over meanwhile keeps the worker busy.
            if (!m_pending)
                m_idle = true;
            locker.unlock();
            // Posted without the lock held: a receiver connected directly may hand over the
            // next request from within the slot.
            emit requestDone(result, method, callback);
            // The answer is the receiver's now: a folder's headers are not held while the
            // worker waits for its next request.
            result.clear();
            locker.lock();
            // A stop asked during the request is seen here; a request handed before it is
            // still answered.
            m_wakeUp.wait(locker, [this] { return m_pending || m_stop; });
            if (!m_pending) {
                m_loopAlive = false;
                return;
            }
            method = m_method;
            params = m_params;
            callback = m_callback;
            m_pending = false;
            locker.unlock();
        }
        // The folder could not be selected: the request gets error() instead of an answer
        // and the run ends, idle, before the error is posted, so that the request handed over
        // in answer to it waits for this run to end and starts a new one. Only a request
        // handed over while this one was in hand is carried on here, with a new session.
        locker.lock();
        const bool carryOn = m_pending;
        if (carryOn) {
            method = m_method;
            params = m_params;
            callback = m_callback;
            m_pending = false;
        } else {
            m_loopAlive = false;
            m_idle = true;
        }
        locker.unlock();
        emit error();
        if (!carryOn)
            return;
    }
}

ImapThread::Opened ImapThread::open(Imap &imap, const QHash<QString, QVariant> &params, const QString &mailbox)
{
    const QString user = params.value(UserKey).toString();
    const QString password = params.value(PasswordKey).toString();
    // Without an account there is nobody to log in as: no connection is even opened.
    if (user.isEmpty() || password.isEmpty())
        return Opened::LoginFailed;
    // A session the server closed while it stood idle is found before it is used; one that
    // dies under the selection is opened again once, so that the user's action is not lost.
    for (int attempt = 0;; ++attempt) {
        if (imap.isLoggedIn())
            imap.checkConnection();
        if (!imap.isLoggedIn() && !imap.login(user, password))
            return Opened::LoginFailed;
        if (mailbox.isEmpty() || imap.select(mailbox))
            break;
        if (imap.isLoggedIn() || attempt > 0)
            return Opened::FolderMissing;
    }
    if (!mailbox.isEmpty())
        emit uidValidity(mailbox, imap.uidValidity());
    return Opened::Ready;
}

ImapThread::Outcome ImapThread::carryOut(Imap &imap, MethodName method,
                                         const QHash<QString, QVariant> &params,
                                         const QHash<QString, QVariant> &callback, QVariant *result,
                                         bool *interrupted)
{
    if (method == Logout) {
        imap.logout();
        return Outcome::Answered;
    }
    if (method == PollFolders) {
        carryOutPoll(imap, params);
        return Outcome::Answered;
    }
    switch (open(imap, params, params.value(mailboxKey).toString())) {
    case Opened::Ready:
        break;
    case Opened::LoginFailed:
        *interrupted = imap.connectionFailed();
        return Outcome::Answered;
    case Opened::FolderMissing:
        *interrupted = imap.connectionFailed();
        return Outcome::FolderMissing;
    }

    const uint uid = params.value(QStringLiteral("uid")).toUInt();
    try {
        switch (method) {
        case DeleteMail:
            imap.setDeleted(uid);
            break;
        case UndeleteMail:
            imap.setUndeleted(uid);
            break;
        case SetSeen:
            imap.setSeen(uid);
            break;
        case SetUnseen:
            imap.setUnseen(uid);
            break;
        case Expunge:
            imap.expunge();
            break;
        case FetchFlags:
            *result = QVariant::fromValue<QMap2>(imap.fetchFlags());
            break;
        case FetchHeaders:
            *result = fetchHeaders(imap, callback.value(idMboxKey).toUInt(),
                                   params.value(QStringLiteral("uidBegin")).toUInt(),
                                   params.value(QStringLiteral("uidEnd")).toUInt());
            break;
        case GetFaxFile:
        case OpenAr:
        case OpenFax:
            *result = carryOutDocumentRequest(imap, method, params);
            break;
        case Logout:
        case PollFolders:
            break;
        }
    } catch (...) {
        // A failed fetch: the request is answered with the null result.
        *result = QVariant();
    }
    *interrupted = imap.connectionFailed();
    return Outcome::Answered;
}

void ImapThread::carryOutPoll(Imap &imap, const QHash<QString, QVariant> &params)
{
    // A stop (a quit, the window going) waits for the request in hand: for a poll, only for
    // the folder in hand.
    const auto stopAsked = [this] {
        const std::lock_guard<std::mutex> locker(m_lock);
        return m_stop;
    };
    for (const QVariant &entry : params.value(FoldersKey).toList()) {
        if (stopAsked())
            return;
        const QHash<QString, QVariant> folder = entry.toHash();
        const QHash<QString, QVariant> callback = folder.value(QStringLiteral("callback")).toHash();
        QVariant flags;
        const Opened opened = open(imap, params, folder.value(mailboxKey).toString());
        if (opened == Opened::Ready) {
            try {
                flags = QVariant::fromValue<QMap2>(imap.fetchFlags());
            } catch (...) {
                // A failed fetch: the folder is answered with the null result.
            }
        }
        if (imap.connectionFailed())
            emit interrupted(FetchFlags);
        emit requestDone(flags, FetchFlags, callback);
        if (flags.isNull())
            continue;
        const HeaderRange range =
            HeaderRange::above(*static_cast<const QMap2 *>(flags.constData()), folder.value(KnownLastUidKey).toUInt());
        if (range.isEmpty() || stopAsked())
            continue;
        const QVariant headers = fetchHeaders(imap, callback.value(idMboxKey).toUInt(), range.uidBegin, range.uidEnd);
        if (imap.connectionFailed())
            emit interrupted(FetchHeaders);
        QHash<QString, QVariant> headersCallback = callback;
        headersCallback.insert(UidValidityKey, imap.uidValidity());
        emit requestDone(headers, FetchHeaders, headersCallback);
    }
}

QVariant ImapThread::fetchHeaders(Imap &imap, uint idMbox, uint uidBegin, uint uidEnd)
{
    m_fetchMbox = idMbox;
    return QVariant::fromValue<QMap1>(
        imap.fetchHeaders(uidBegin, uidEnd,
                          [idMbox](MailHeaders record) { return HeaderRewriter::rewrite(std::move(record), idMbox); }));
}

QVariant ImapThread::carryOutDocumentRequest(Imap &imap, MethodName method,
                                             const QHash<QString, QVariant> &params)
{
    const uint uid = params.value(QStringLiteral("uid")).toUInt();
    const QByteArray header = imap.fetchHeader(uid);
    const QByteArray body = imap.fetchBody(uid);
    // No such message (expunged meanwhile): there is nothing to save or show.
    if (header.isEmpty() && body.isEmpty())
        return QVariant();
    const QHash<QString, QVariant> message =
        Imap::parseMessage(QString::fromLatin1(header), QString::fromLatin1(body));

    if (!FaxDocument::isFax(message)) {
        const QString path =
            FaxDocument::save(FaxDocument::mailFileName(), FaxDocument::mailFile(header, body));
        if (!path.isEmpty())
            DocumentOpener::open(path);
        return QVariant();
    }

    const FaxDocument::Kind kind =
        method == OpenAr ? FaxDocument::Kind::Acknowledgement : FaxDocument::Kind::Document;
    QVariant result;
    // Every matching part in turn: a later one replaces the file of an earlier one.
    for (const QVariant &value : message.value(QStringLiteral("parts")).toList()) {
        const QHash<QString, QVariant> part = value.toHash();
        if (!FaxDocument::holds(part, kind))
            continue;
        const QString path = FaxDocument::save(
            FaxDocument::fileName(kind, params.value(QStringLiteral("mailbox")).toString(), uid),
            FaxDocument::decodeBase64(part.value(QStringLiteral("body")).toString()));
        if (path.isEmpty()) {
            // The file does not hold this, the latest, document: there is no path to answer.
            result = QVariant();
            continue;
        }
        if (method == GetFaxFile)
            result = path;
        else
            DocumentOpener::open(path);
    }
    return result;
}
