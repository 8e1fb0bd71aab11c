#include "ImapThread.h"

#include "DocumentOpener.h"
#include "FaxDocument.h"
#include "HeaderRewriter.h"
#include "Imap.h"

#include <QMetaType>

const QString ImapThread::UserKey = QStringLiteral("user");
const QString ImapThread::PasswordKey = QStringLiteral("password");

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

void ImapThread::on_imap_progression(uint seqIdx)
{
    emit progression(m_callback.value(QStringLiteral("idMbox")).toUInt(), seqIdx);
}

void ImapThread::run()
{
    std::unique_lock<std::mutex> locker(m_lock);
    MethodName method = m_method;
    QHash<QString, QVariant> params = m_params;
    QHash<QString, QVariant> callback = m_callback;
    m_pending = false;
    locker.unlock();

    // The last flags answered, released just before the next answer goes out, while the GUI
    // thread waits for it and has long merged them. Freed by the GUI thread when it has
    // merged them, their thousands of nodes waited on this thread's allocator while it built
    // the next folder's flags, and slowed both; freed right after an answer, they took up to
    // 4 ms beside the GUI thread's status check of the queued faxes, and the next folder's
    // request waited for that.
    QVariant heldFlags;
    for (;;) {
        // One session for every request of this run; dropped without LOGOUT when the run
        // ends or a folder cannot be selected.
        Imap imap;
        connect(&imap, &Imap::progression, this, &ImapThread::on_imap_progression);
        for (;;) {
            QVariant result;
            bool cutOff = false;
            const Outcome outcome = carryOut(imap, method, params, callback, &result, &cutOff);
            if (cutOff)
                emit interrupted(method);
            if (outcome == Outcome::FolderMissing)
                break;
            heldFlags.clear();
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
            heldFlags = method == FetchFlags ? result : QVariant();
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

ImapThread::Outcome ImapThread::carryOut(Imap &imap, MethodName method,
                                         const QHash<QString, QVariant> &params,
                                         const QHash<QString, QVariant> &callback, QVariant *result,
                                         bool *interrupted)
{
    if (method == Logout) {
        imap.logout();
        return Outcome::Answered;
    }
    const QString user = params.value(UserKey).toString();
    const QString password = params.value(PasswordKey).toString();
    // Without an account there is nobody to log in as: no connection is even opened.
    if (user.isEmpty() || password.isEmpty())
        return Outcome::Answered;
    const QString mailbox = params.value(QStringLiteral("mailbox")).toString();
    // A session the server closed while it stood idle is found before it is used; one that
    // dies under the selection is opened again once, so that the user's action is not lost.
    for (int attempt = 0;; ++attempt) {
        if (imap.isLoggedIn())
            imap.checkConnection();
        if (!imap.isLoggedIn() && !imap.login(user, password)) {
            *interrupted = imap.connectionFailed();
            return Outcome::Answered;
        }
        if (mailbox.isEmpty() || imap.select(mailbox))
            break;
        if (imap.isLoggedIn() || attempt > 0) {
            *interrupted = imap.connectionFailed();
            return Outcome::FolderMissing;
        }
    }
    if (!mailbox.isEmpty())
        emit uidValidity(mailbox, imap.uidValidity());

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
        case FetchHeaders: {
            const uint idMbox = callback.value(QStringLiteral("idMbox")).toUInt();
            *result = QVariant::fromValue<QMap1>(imap.fetchHeaders(
                params.value(QStringLiteral("uidBegin")).toUInt(), params.value(QStringLiteral("uidEnd")).toUInt(),
                [idMbox](MailHeaders record) { return HeaderRewriter::rewrite(std::move(record), idMbox); }));
            break;
        }
        case GetFaxFile:
        case OpenAr:
        case OpenFax:
            *result = carryOutDocumentRequest(imap, method, params);
            break;
        case Logout:
            break;
        }
    } catch (...) {
        // A failed fetch: the request is answered with the null result.
        *result = QVariant();
    }
    *interrupted = imap.connectionFailed();
    return Outcome::Answered;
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
