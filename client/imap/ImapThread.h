#pragma once

#include "MailHeaders.h"

#include <QHash>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <mutex>

class Imap;

// Carries out IMAP requests away from the GUI thread, one at a time, over an IMAP session of
// its own that it keeps across requests. A request is handed over only while the worker is
// idle; each request gets exactly one answer: `requestDone`, or `error` when its folder
// cannot be selected (the thread then ends; the next request starts it again and logs in
// anew). A PollFolders request answers each of its folders on the way, before its own
// answer (see below).
//
// Parameters (`params` of doRequest):
//   "user"      QString  the account's IMAP user (its normalised fax number);
//   "password"  QString  the decoded account password.
//   Both are copied into each request by the caller in the GUI thread; the worker never
//   reads the settings itself. Logout needs neither; any other request without them is
//   answered null without a connection being opened.
//   "mailbox"   QString  folder to select first ("INBOX", "INBOX.Sent", ...); empty or
//                        absent: the folder this worker selected last (FetchHeaders).
//   "uid"       uint     the message of a flag, delete or document request.
//   "uidBegin", "uidEnd"  uint  the UID range of FetchHeaders.
//   "folders"   QVariantList  of PollFolders: a QVariantHash per folder, in poll order, of
//                        "mailbox", "knownLastUid" (uint, the last UID the caller holds of
//                        it) and "callback" (the folder's callback, with its "idMbox").
// Callback (`callback` of doRequest): returned unchanged with the result; the worker reads
// only "idMbox" (MailboxId), to label the progress of a header fetch and to choose how its
// records are rewritten for the folder's view (HeaderRewriter).
//
// Results posted with requestDone: QMap2 for FetchFlags (null when the fetch failed), QMap1
// for FetchHeaders (also when empty), the PDF path (QString) or null for GetFaxFile, null for
// the others; null for every request whose login failed.
//
// PollFolders reads the flags of each folder and goes straight on to the next one, so that
// the server's answers follow each other as closely as the wire allows, with no turn of the
// GUI thread between two folders. Each folder is answered as a FetchFlags request with the
// folder's callback (null when it could not be selected or read, or the login failed); when
// its flags hold UIDs above knownLastUid, their headers (HeaderRange::above) are fetched on
// the same selection and answered as a FetchHeaders request, with the folder's callback
// plus "uidValidity", the selection's UID validity. The request's own answer, null, comes
// last. A folder that cannot be selected does not end the session. A stop asked meanwhile
// lets the folder in hand finish; the folders after it are not read.
class ImapThread : public QThread
{
    Q_OBJECT
public:
    enum MethodName {
        Logout = 0,
        DeleteMail = 1,
        Expunge = 2,
        GetFaxFile = 3,
        OpenAr = 4,
        FetchHeaders = 5,
        OpenFax = 6,
        FetchFlags = 7,
        SetSeen = 8,
        SetUnseen = 9,
        UndeleteMail = 10,
        PollFolders = 11,
    };
    Q_ENUM(MethodName)

    static const QString UserKey;
    static const QString PasswordKey;
    static const QString FoldersKey;
    static const QString KnownLastUidKey;
    static const QString UidValidityKey;

    explicit ImapThread(QObject *parent = nullptr);
    // Lets a request in hand finish, then ends the thread.
    ~ImapThread() override;

    // Hands a request to an idle worker: wakes its thread, or starts it (after the end of a
    // thread run that is still finishing).
    void doRequest(ImapThread::MethodName method, const QHash<QString, QVariant> &params,
                   const QHash<QString, QVariant> &callback = QHash<QString, QVariant>());
    bool isIdle() const;
    // The method of the request in hand, or of the last one.
    ImapThread::MethodName methodName() const;
    QHash<QString, QVariant> callback() const;

public slots:
    // Ends the thread once the request in hand (if any) is answered; a later doRequest
    // starts it again with a new session.
    void quit();

signals:
    void error();
    // Posted before the answer (requestDone or error) of a request that ended without the
    // server's answer: it could not be reached, went away or fell silent. A NO is an answer.
    void interrupted(ImapThread::MethodName methodName);
    void progression(uint idMbox, uint seqIdx);
    void requestDone(const QVariant &result, ImapThread::MethodName methodName,
                     const QHash<QString, QVariant> &callback);
    void uidValidity(const QString &mailbox, uint uidValidity);

protected:
    void run() override;

private:
    // What a request leads to once carried out.
    enum class Outcome { Answered, FolderMissing };
    // Where opening a request's folder left the session.
    enum class Opened { Ready, LoginFailed, FolderMissing };

    // Logs in unless the session is, and selects mailbox unless it is empty.
    Opened open(Imap &imap, const QHash<QString, QVariant> &params, const QString &mailbox);
    void carryOutPoll(Imap &imap, const QHash<QString, QVariant> &params);
    // The headers of the UIDs uidBegin to uidEnd of the selected folder, rewritten for the
    // view of idMbox, which their progress names.
    QVariant fetchHeaders(Imap &imap, uint idMbox, uint uidBegin, uint uidEnd);

    // interrupted: whether the request ended without the server's answer.
    Outcome carryOut(Imap &imap, MethodName method, const QHash<QString, QVariant> &params,
                     const QHash<QString, QVariant> &callback, QVariant *result, bool *interrupted);
    // OpenFax, OpenAr, GetFaxFile: fetches the whole message (marking it seen), extracts its
    // document to the private temporary folder and opens it or answers its path; a mail that
    // is not a fax is saved as a mail file and opened. Throws the integer 1 when a fetch fails.
    QVariant carryOutDocumentRequest(Imap &imap, MethodName method,
                                     const QHash<QString, QVariant> &params);

    // Standard rather than Qt primitives: QWaitCondition relocks its mutex inside Qt's
    // library, out of ThreadSanitizer's sight, which then reports false races.
    std::condition_variable m_wakeUp;
    // Written by the GUI thread only; the worker copies them under the lock.
    QHash<QString, QVariant> m_callback;
    MethodName m_method = Logout;
    QHash<QString, QVariant> m_params;
    std::mutex m_lock;
    // Under the lock: a handed request not yet taken by the worker, the stop request, and
    // whether a thread run is alive to take requests (false once it has decided to end).
    bool m_pending = false;
    bool m_stop = false;
    bool m_loopAlive = false;
    std::atomic<bool> m_idle{true};
    // Worker thread only: the folder whose headers are being fetched, named in progression.
    uint m_fetchMbox = 0;
};
