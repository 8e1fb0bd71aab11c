/*
 * Runs the worker's document requests (OpenFax, OpenAr, GetFaxFile) against a real IMAP server
 * over TLS, started once for the whole test, and checks the files on disk, the answers and the
 * seen flag. The document opener is replaced by a recorder that stores the path, the file content
 * at that moment and the calling thread in a list guarded by a mutex, because workers call it from
 * their own threads. init() empties that list before each test, and takeOpened() hands over only
 * the calls made since. Most tests send one request on a fresh worker through request(), and
 * rebuild the expected file path with documentPath() under the private temporary folder.
 */
#include "DocumentOpener.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "ImapFlag.h"
#include "ImapThread.h"
#include "RuntimePaths.h"
#include "TestCertificates.h"
#include "workerProbe.h"

#include <QtTest>

#include <mutex>

#include <sys/stat.h>

namespace {

// One call of the document opener: the path, what the file held at that moment and whether
// it came from a worker thread.
struct Opened
{
    QString path;
    QByteArray content;
    bool fromWorker = false;
};

// The mutex guards opened, because recordOpen runs on worker threads while takeOpened runs on the
// test thread.
std::mutex openedLock;
QList<Opened> opened;

// The file is read at once, so the record shows what the opener was handed and not what the file
// holds later. A file that cannot be opened is recorded as "<unreadable>", which never equals an
// expected document.
void recordOpen(const QString &path)
{
    QFile file(path);
    // fromWorker is true for any thread other than the application's main thread.
    Opened call{path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"),
                QThread::currentThread() != QCoreApplication::instance()->thread()};
    const std::lock_guard<std::mutex> locker(openedLock);
    opened.append(call);
}

// Copies the list and clears it under the lock, so each call returns only the calls made since the
// previous one.
QList<Opened> takeOpened()
{
    const std::lock_guard<std::mutex> locker(openedLock);
    QList<Opened> calls = opened;
    opened.clear();
    return calls;
}

// Returns an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char *const boundary = "doc-boundary";

// A mail with the given type field and Base64 parts (description, bytes).
QByteArray mailWithParts(const QByteArray &typeField, const QList<QPair<QByteArray, QByteArray>> &parts)
{
    // When typeField is empty the mail has no type line at all, which makes it a mail that is not
    // a fax.
    QByteArray mail = "From: <0033123456789@fax.plimsa.net>\r\nSubject: Fax 1\r\nMIME-Version: 1.0\r\n";
    if (!typeField.isEmpty())
        mail += typeField + "\r\n";
    mail += QByteArray("Content-Type: multipart/mixed; boundary=\"") + boundary + "\"\r\n\r\n";
    for (const auto &part : parts) {
        // Each part is a PDF part in Base64 whose Content-Description is taken as given. Its body
        // is written in lines of 76 characters, each ended by CR LF. With no parts, only the
        // closing delimiter follows the header.
        mail += QByteArray("--") + boundary + "\r\nContent-Type: application/pdf\r\n"
                + "Content-Transfer-Encoding: base64\r\nContent-Description: " + part.first
                + "\r\n\r\n";
        const QByteArray encoded = part.second.toBase64();
        for (int at = 0; at < encoded.size(); at += 76)
            mail += encoded.mid(at, 76) + "\r\n";
    }
    mail += QByteArray("--") + boundary + "--\r\n";
    return mail;
}

}

// The document requests of the worker against a real Dovecot over TLS: the file extracted
// or saved, what is handed to the desktop (a recorder here) and when, the answer, and the
// message's seen flag on the server.
class DocumentsRequests : public QObject
{
    Q_OBJECT

private slots:
    // The test CA is trusted before the server starts, so the client's TLS connection accepts it.
    // The recorder is in place before any request is sent, and m_folder must not be empty, because
    // every expected path is built on it.
    void initTestCase()
    {
        TestCertificates::instance().trustTestCa();
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.pointClientHere();
        DocumentOpener::setOpener(recordOpen);
        m_folder = RuntimePaths::privateTempFolder();
        QVERIFY(!m_folder.isEmpty());
    }

    void init() { takeOpened(); }

    // Gives the opener back its default behaviour for anything that runs after this test.
    void cleanupTestCase() { DocumentOpener::setOpener({}); }

    void faxDocumentsAreExtracted_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("opens");

        // The samples are built here only to derive the expected PDFs. The test slot builds the
        // same sample again, with the same kind and number (3 received, 4 sent), so the stored
        // mail carries exactly these documents.
        const FaxMailSample received = FaxMailSample::make(FaxMailSample::Received, 3);
        const FaxMailSample sent = FaxMailSample::make(FaxMailSample::Sent, 4);
        const QByteArray receivedPdf =
            FaxMailSample::pdf(QStringLiteral("Fax from %1").arg(received.senderNumber));
        const QByteArray masterPdf = FaxMailSample::pdf(QStringLiteral("Job %1").arg(sent.jobId));
        const QByteArray arPdf = FaxMailSample::pdf(QStringLiteral("Acknowledgement %1").arg(sent.jobId));
        QTest::newRow("OpenFax of a received fax opens its document")
            << int(ImapThread::OpenFax) << int(FaxMailSample::Received) << "Plimsa_R" << receivedPdf << true;
        QTest::newRow("OpenFax of a sent fax opens the master document")
            << int(ImapThread::OpenFax) << int(FaxMailSample::Sent) << "Plimsa_R" << masterPdf << true;
        QTest::newRow("OpenAr of a sent fax opens the acknowledgement")
            << int(ImapThread::OpenAr) << int(FaxMailSample::Sent) << "Plimsa_AR" << arPdf << true;
        QTest::newRow("GetFaxFile of a received fax answers the path, opens nothing")
            << int(ImapThread::GetFaxFile) << int(FaxMailSample::Received) << "Plimsa_R" << receivedPdf << false;
        QTest::newRow("GetFaxFile of a sent fax answers the master document")
            << int(ImapThread::GetFaxFile) << int(FaxMailSample::Sent) << "Plimsa_R" << masterPdf << false;
    }

    void faxDocumentsAreExtracted()
    {
        QFETCH(int, method);
        QFETCH(int, kind);
        QFETCH(QString, prefix);
        QFETCH(QByteArray, expected);
        QFETCH(bool, opens);

        // The number given to make() must match the one used in the _data rows, or the expected
        // PDF would differ.
        const bool isReceived = kind == FaxMailSample::Received;
        const QString folder = isReceived ? QStringLiteral("INBOX") : QStringLiteral("INBOX.Sent");
        const QByteArray mail = FaxMailSample::make(FaxMailSample::Kind(kind), isReceived ? 3 : 4).toMail();
        const uint uid = m_server.appendMail(folder, mail);
        QVERIFY(uid > 0);
        const QString path = documentPath(prefix, folder, uid);
        // A longer file of that name from before is replaced, not overwritten in part.
        QVERIFY(writeFile(path, QByteArray(100000, 'x')));

        const WorkerAnswer answer = request(ImapThread::MethodName(method), folder, uid);

        // The content is compared whole, so any leftover tail of the 100000 'x' bytes fails the
        // row.
        QCOMPARE(readFile(path), expected);
        // lstat is used rather than stat, so a link left in the file's place would show up as a
        // link. The file must be regular, and its mode masked with 07777 (which includes the
        // setuid, setgid and sticky bits) must be exactly 0600.
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        const QList<Opened> calls = takeOpened();
        // Open requests answer null and hand the path to the opener once, from the worker thread.
        // GetFaxFile answers the path as a QString and opens nothing.
        if (opens) {
            QVERIFY(answer.result.isNull());
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls.first().path, path);
            // Handed on only once the whole file is in place.
            QCOMPARE(calls.first().content, expected);
            QVERIFY(calls.first().fromWorker);
        } else {
            QCOMPARE(answer.result.userType(), int(QMetaType::QString));
            QCOMPARE(answer.result.toString(), path);
            QVERIFY(calls.isEmpty());
        }
        // The message is marked seen on the server in every row, including the rows that only
        // answer a path.
        QCOMPARE(m_server.flags(folder).value(uid) & ImapFlag::Seen, int(ImapFlag::Seen));
    }

    void faxWithSeveralMatchingParts_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("mail");
        QTest::addColumn<QString>("prefix");
        // What each open saw, in order; for GetFaxFile the file answered.
        QTest::addColumn<QList<QByteArray>>("documents");

        const QByteArray first = FaxMailSample::pdf(QStringLiteral("first"));
        const QByteArray second = FaxMailSample::pdf(QStringLiteral("second, longer document"));
        // The parts are ordered second, acknowledgement, first. OpenFax therefore opens second and
        // then first at the same path, and GetFaxFile is left with first, the last one written.
        // Second is the longer of the two, so writing first over it in place would leave a tail.
        const QByteArray both = mailWithParts("X-Mailtype: Fax", {{"FAX document", second},
                                                                  {"FAX AR document", "ack"},
                                                                  {"FAX master document", first}});
        QTest::newRow("OpenFax writes and opens each document in turn")
            << int(ImapThread::OpenFax) << both << "Plimsa_R" << QList<QByteArray>{second, first};
        QTest::newRow("GetFaxFile answers the file of the later document")
            << int(ImapThread::GetFaxFile) << both << "Plimsa_R" << QList<QByteArray>{first};
        QTest::newRow("OpenAr picks only the acknowledgement")
            << int(ImapThread::OpenAr) << both << "Plimsa_AR" << QList<QByteArray>{"ack"};
        // Neither description matches a kind exactly, so the open requests find no document.
        const QByteArray otherCase = mailWithParts("X-Mailtype: Fax", {{"FAX Document", first},
                                                                       {"fax ar document", second}});
        QTest::newRow("OpenFax: descriptions in other letter case give nothing")
            << int(ImapThread::OpenFax) << otherCase << "Plimsa_R" << QList<QByteArray>{};
        QTest::newRow("OpenAr: descriptions in other letter case give nothing")
            << int(ImapThread::OpenAr) << otherCase << "Plimsa_AR" << QList<QByteArray>{};
        // A fax without parts gives a null answer and writes no file.
        QTest::newRow("GetFaxFile of a queued fax without parts answers null")
            << int(ImapThread::GetFaxFile) << mailWithParts("X-Mailtype: Fax", {}) << "Plimsa_R"
            << QList<QByteArray>{};
    }

    void faxWithSeveralMatchingParts()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, mail);
        QFETCH(QString, prefix);
        QFETCH(QList<QByteArray>, documents);

        const QString folder = QStringLiteral("INBOX.Sent");
        const uint uid = m_server.appendMail(folder, mail);
        QVERIFY(uid > 0);
        const QString path = documentPath(prefix, folder, uid);
        // Both files are removed, so any file that exists afterwards was written by this request.
        QFile::remove(path);
        QFile::remove(m_folder + "/tmp.eml");

        const WorkerAnswer answer = request(ImapThread::MethodName(method), folder, uid);
        const QList<Opened> calls = takeOpened();

        if (documents.isEmpty()) {
            QVERIFY(answer.result.isNull());
            QVERIFY(calls.isEmpty());
            QVERIFY(!QFile::exists(path));
            QVERIFY(!QFile::exists(m_folder + "/tmp.eml"));
        } else if (method == ImapThread::GetFaxFile) {
            QCOMPARE(answer.result.toString(), path);
            QCOMPARE(readFile(path), documents.last());
            QVERIFY(calls.isEmpty());
        } else {
            QVERIFY(answer.result.isNull());
            QCOMPARE(calls.size(), documents.size());
            // Every call uses the same path, so only the recorder's immediate read proves that
            // each open saw its own document.
            for (int i = 0; i < calls.size(); ++i) {
                QCOMPARE(calls.at(i).path, path);
                QCOMPARE(calls.at(i).content, documents.at(i));
            }
        }
    }

    void mailsThatAreNotFaxesAreSavedAndOpened_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("mail");

        // Carries a raw Latin-1 byte, so the saved file must keep the stored bytes as they are.
        const QByteArray plain = "From: Jean <jean@example.org>\r\nSubject: Bonjour\r\n"
                                 "Content-Type: text/plain; charset=ISO-8859-1\r\n\r\n"
                                 "Ligne un\r\n\r\nLigne \xe9 deux\r\n";
        QTest::newRow("OpenFax of a plain mail") << int(ImapThread::OpenFax) << plain;
        // Each row fails the exact fax test in a different way: the type value in lower case, the
        // field name in another case, or another type.
        QTest::newRow("OpenAr of a fax-like mail whose type is lower case")
            << int(ImapThread::OpenAr)
            << mailWithParts("X-Mailtype: fax", {{"FAX AR document", "ack"}});
        QTest::newRow("GetFaxFile of a mail whose type field has other letter case")
            << int(ImapThread::GetFaxFile)
            << mailWithParts("X-MailType: Fax", {{"FAX document", "doc"}});
        QTest::newRow("OpenFax of a mail of another type")
            << int(ImapThread::OpenFax) << mailWithParts("X-Mailtype: Voice", {{"FAX document", "doc"}});
    }

    void mailsThatAreNotFaxesAreSavedAndOpened()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, mail);

        const QString folder = QStringLiteral("INBOX");
        const uint uid = m_server.appendMail(folder, mail);
        QVERIFY(uid > 0);
        // tmp.eml is filled with 100000 'x' bytes first, so a shorter save has to replace the file
        // rather than overwrite part of it.
        const QString path = m_folder + QStringLiteral("/tmp.eml");
        QVERIFY(writeFile(path, QByteArray(100000, 'x')));
        // No document file may be created for a mail that is not a fax, so any old ones are
        // removed first.
        const QStringList documents = {documentPath("Plimsa_R", folder, uid), documentPath("Plimsa_AR", folder, uid)};
        for (const QString &document : documents)
            QFile::remove(document);

        const WorkerAnswer answer = request(ImapThread::MethodName(method), folder, uid);

        QVERIFY(answer.result.isNull());
        // The message as stored, but for the line end that closes it.
        QVERIFY(mail.endsWith("\r\n"));
        // The check on the ending above makes chopped(2) remove exactly the closing CR LF.
        QCOMPARE(readFile(path), mail.chopped(2));
        const QList<Opened> calls = takeOpened();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().path, path);
        QCOMPARE(calls.first().content, mail.chopped(2));
        for (const QString &document : documents)
            QVERIFY(!QFile::exists(document));
        QCOMPARE(m_server.flags(folder).value(uid) & ImapFlag::Seen, int(ImapFlag::Seen));
    }

    void fileThatCannotBeWrittenGivesNullAndOpensNothing_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("fax");

        QTest::newRow("OpenFax") << int(ImapThread::OpenFax) << true;
        QTest::newRow("OpenAr") << int(ImapThread::OpenAr) << true;
        QTest::newRow("GetFaxFile") << int(ImapThread::GetFaxFile) << true;
        QTest::newRow("mail that is not a fax") << int(ImapThread::OpenFax) << false;
    }

    void fileThatCannotBeWrittenGivesNullAndOpensNothing()
    {
        QFETCH(int, method);
        QFETCH(bool, fax);

        const QString folder = QStringLiteral("INBOX.Sent");
        const QByteArray mail = fax ? FaxMailSample::make(FaxMailSample::Sent, 1).toMail()
                                    : QByteArray("Subject: hi\r\n\r\nbody\r\n");
        const uint uid = m_server.appendMail(folder, mail);
        QVERIFY(uid > 0);
        // This is the path the request would write: tmp.eml for a mail that is not a fax,
        // otherwise the document path with the prefix chosen by the method.
        const QString path = !fax ? m_folder + QStringLiteral("/tmp.eml")
            : documentPath(method == ImapThread::OpenAr ? "Plimsa_AR" : "Plimsa_R", folder, uid);
        const QString name = QFileInfo(path).fileName();
        // A folder in the file's place: nothing can be written there, not even as root.
        QFile::remove(path);
        // The child folder "inside" keeps the directory non-empty, so it cannot be removed as an
        // empty directory or replaced by a rename.
        QVERIFY(QDir().mkpath(path + "/inside"));

        const WorkerAnswer answer = request(ImapThread::MethodName(method), folder, uid);

        // The directory must still be there after the request. The filter lists every file, hidden
        // ones included, whose name contains the file's name, which catches a temporary file named
        // after it.
        QVERIFY(answer.result.isNull());
        QVERIFY(takeOpened().isEmpty());
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).removeRecursively());
        // No temporary file of the failed write is left beside it.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).filter(name), QStringList());
    }

    void linkInTheFilesPlaceIsNotFollowed()
    {
        const QString folder = QStringLiteral("INBOX");
        const FaxMailSample sample = FaxMailSample::make(FaxMailSample::Received, 2);
        const uint uid = m_server.appendMail(folder, sample.toMail());
        QVERIFY(uid > 0);
        const QString path = documentPath("Plimsa_R", folder, uid);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("victim");
        QVERIFY(writeFile(target, "keep me"));
        // A link in the file's place points to a file in another temporary folder.
        QVERIFY(QFile::link(target, path));

        const WorkerAnswer answer = request(ImapThread::GetFaxFile, folder, uid);

        // The target keeps its content, and the path becomes a regular file holding the document,
        // so the link was replaced rather than written through.
        QCOMPARE(answer.result.toString(), path);
        QCOMPARE(readFile(target), QByteArray("keep me"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(readFile(path), FaxMailSample::pdf(QStringLiteral("Fax from %1").arg(sample.senderNumber)));
    }

    // UIDs start at 1 in every folder: a received and a sent fax of the same UID, extracted
    // one after the other, each keep a file of their own, and a forward gets its own fax.
    void documentsOfTwoFoldersNeverShareAFile()
    {
        // Two new folders make each first append get UID 1, as the QCOMPARE asserts, so both
        // folders give the same UID.
        const QStringList folders = {QStringLiteral("INBOX.OwnA"), QStringLiteral("INBOX.OwnB")};
        const QList<QByteArray> documents = {FaxMailSample::pdf(QStringLiteral("received")),
                                             FaxMailSample::pdf(QStringLiteral("sent, other"))};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(m_server.createMailbox(folders.at(i)));
            QCOMPARE(m_server.appendMail(folders.at(i),
                                         mailWithParts("X-Mailtype: Fax", {{"FAX document", documents.at(i)}})),
                     1u);
        }
        const WorkerAnswer forward = request(ImapThread::GetFaxFile, folders.at(0), 1);
        const WorkerAnswer other = request(ImapThread::GetFaxFile, folders.at(1), 1);
        // The two paths must differ, and the first file must still hold its own document after the
        // second request.
        QVERIFY(forward.result.toString() != other.result.toString());
        QCOMPARE(readFile(forward.result.toString()), documents.at(0));
        QCOMPARE(readFile(other.result.toString()), documents.at(1));
        QCOMPARE(forward.result.toString(), documentPath("Plimsa_R", folders.at(0), 1));
    }

    // Every mail that is not a fax is saved under one name. Two workers save theirs over each
    // other; every reader sees one whole file.
    void twoWorkersSavingTheSameNameNeverMixFiles()
    {
        // Two mails of at least 300000 bytes with different line text, so any mixing of the two
        // gives content found in neither list.
        const QStringList folders = {QStringLiteral("INBOX.SameA"), QStringLiteral("INBOX.SameB")};
        QList<QByteArray> documents;
        for (int i = 0; i < 2; ++i) {
            QByteArray mail = "Subject: Mail " + QByteArray::number(i) + "\r\n\r\n";
            for (int n = 0; mail.size() < 300000; ++n)
                mail += QByteArray::number(n) + (i == 0 ? " A document line\r\n" : " B other line text\r\n");
            // The saved file is the message as stored, but for the line end that closes it.
            documents << mail.chopped(2);
            QVERIFY(m_server.createMailbox(folders.at(i)));
            QCOMPARE(m_server.appendMail(folders.at(i), mail), 1u);
        }
        const QString path = m_folder + "/tmp.eml";

        // Each worker answers through its probe. onAnswer reads tmp.eml on the test thread and
        // sends the next request until that worker has 50 answers, so the two workers keep writing
        // over each other the whole time.
        ImapThread workers[2];
        WorkerProbe probeA(&workers[0]);
        WorkerProbe probeB(&workers[1]);
        WorkerProbe *probes[2] = {&probeA, &probeB};
        const int rounds = 50;
        int done[2] = {0, 0};
        QList<QByteArray> seen;
        for (int i = 0; i < 2; ++i) {
            probes[i]->onAnswer = [&, i](const WorkerAnswer &) {
                seen << readFile(path);
                if (++done[i] < rounds)
                    workers[i].doRequest(ImapThread::OpenFax, account({{"mailbox", folders.at(i)}, {"uid", 1u}}));
            };
            workers[i].doRequest(ImapThread::OpenFax, account({{"mailbox", folders.at(i)}, {"uid", 1u}}));
        }
        // Waits up to 120 seconds for all 100 answers.
        QTRY_VERIFY_WITH_TIMEOUT(done[0] == rounds && done[1] == rounds, 120000);

        const QList<Opened> calls = takeOpened();
        // Each of the 100 opener calls and every read on the test thread must equal one whole
        // document. Only tmp.eml itself may remain, so no temporary files are left.
        QCOMPARE(calls.size(), 2 * rounds);
        for (const Opened &call : calls)
            QVERIFY2(documents.contains(call.content), "a worker opened a mixed file");
        for (const QByteArray &content : seen)
            QVERIFY2(documents.contains(content), "the GUI thread read a mixed file");
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).filter("tmp.eml"),
                 QStringList{"tmp.eml"});
    }

    void expungedMessageGivesNullAndOpensNothing()
    {
        const QString folder = QStringLiteral("INBOX");
        // The message is expunged right after it is appended, so the UID no longer exists when the
        // request is sent.
        const uint uid = m_server.appendMail(folder, FaxMailSample::make(FaxMailSample::Received, 0).toMail());
        QVERIFY(m_server.expunge(folder, uid));
        QFile::remove(m_folder + "/tmp.eml");

        const WorkerAnswer answer = request(ImapThread::OpenFax, folder, uid);

        QVERIFY(answer.result.isNull());
        QVERIFY(takeOpened().isEmpty());
        // No tmp.eml may appear either: a missing message is not treated as a mail that is not a
        // fax.
        QVERIFY(!QFile::exists(m_folder + "/tmp.eml"));
    }

private:
    // Uses a fresh worker and probe for each call, and passes idMbox 3. If no answer arrives, an
    // Error answer with the text "no answer" is returned, so the caller's checks on the result
    // fail instead of reading an empty list.
    WorkerAnswer request(ImapThread::MethodName method, const QString &folder, uint uid)
    {
        ImapThread worker;
        WorkerProbe probe(&worker);
        worker.doRequest(method, account({{"mailbox", folder}, {"uid", uid}}), {{"idMbox", 3u}});
        if (!probe.waitForAnswers(1))
            return {WorkerAnswer::Error, QStringLiteral("no answer"), method, {}};
        return probe.answers.first();
    }

    QHash<QString, QVariant> account(QHash<QString, QVariant> params) const
    {
        return withAccount(m_server, std::move(params));
    }

    // The folder is joined as it is. This equals FaxDocument::fileName only for folder names
    // without characters that it percent-encodes, which holds for every folder used here.
    QString documentPath(const QString &prefix, const QString &folder, uint uid) const
    {
        return m_folder + QLatin1Char('/') + prefix + QLatin1Char('_') + folder + QLatin1Char('_')
               + QString::number(uid) + ".pdf";
    }

    static bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        // Truncates any earlier content, and is true only when every byte was written.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }

    // Started in initTestCase and kept for the whole test case, so all the tests share its folders
    // and their UIDs.
    DovecotServer m_server;
    QString m_folder;
};

QTEST_GUILESS_MAIN(DocumentsRequests)
#include "documents_requests.moc"
