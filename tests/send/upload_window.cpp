// Sending a fax from the send window to the loopback HTTPS server: the multipart request byte
// for byte, the answers of the provider, cancelling at each stage, TLS failures, a connection
// dropped during the body and a server that never answers.
#include "HttpsTestServer.h"
#include "Prompt.h"
#include "SendFaxWindow.h"
#include "TestSendHost.h"
#include "TestCertificates.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <ctime>
#include <memory>

// Registers the server's Certificate and Reply types with QMetaType so that they can serve as
// QTest data columns in tlsFailuresSendNothing_data and answers_data.
Q_DECLARE_METATYPE(HttpsTestServer::Certificate)
Q_DECLARE_METATYPE(HttpsTestServer::Reply)

namespace {

// The target every reply is set on, and the target requestByteForByte expects the window to POST
// to.
const QByteArray UploadPath("/cgi-bin/sendfax_http.cgi");

// Builds a provider answer in a fax root with return-code, msg and value children, in that order.
// msg and value are pasted in raw, so a row that wants markup to reach the window must escape it
// itself, as the markup rows do with &lt; and &amp;. For example, answer(505, "m", "panne") yields
// return-code 505, msg m and value panne.
QByteArray answer(int returnCode, const QByteArray &msg = QByteArray(), const QByteArray &value = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fax><return-code>" + QByteArray::number(returnCode)
           + "</return-code><msg>" + msg + "</msg><value>" + value + "</value></fax>\n";
}

// Wraps a body as an ok reply typed text/xml. delayMs rides on the reply; sendWholeBody passes it
// on so that the window stays in its waiting state long enough for a test to act.
HttpsTestServer::Reply xmlReply(const QByteArray &body, int delayMs = 0)
{
    HttpsTestServer::Reply reply = HttpsTestServer::Reply::ok(body, "text/xml; charset=UTF-8");
    reply.delayMs = delayMs;
    return reply;
}

// A PDF-like file whose bytes exercise the body: CR LF and bare LF lines, NUL and high bytes,
// dashes like a boundary's, and no line feed at the very end.
QByteArray samplePdf(int padLines = 0, int width = 100)
{
    // High bytes on the second line and mixed CR LF and bare LF endings make sure the body is
    // copied as raw bytes, not as text.
    QByteArray pdf("%PDF-1.4\r\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Page >>\nendobj\n");
    // The explicit size is what keeps the bytes after the embedded NUL; without it the QByteArray
    // would end at the NUL.
    pdf += QByteArray("stream\n\x00\x01\xff\r\n-----------------------------\nendstream\n", 58);
    // padLines lines of width bytes, cycling through the letters a to z, each ending in a bare LF.
    // 10000 lines of 1000 gives about 10 MB, enough upload steps for a cancel or a drop to land
    // mid-body.
    for (int i = 0; i < padLines; ++i)
        pdf += QByteArray(width, char('a' + i % 26)) + '\n';
    // No line feed after %%EOF, so the CR LF that follows the file in the expected body must come
    // from the form and not from the file.
    pdf += "%%EOF";
    return pdf;
}

// As the user does it: canceled() comes from the button, not from QProgressDialog::cancel().
void pressCancel(QProgressDialog *dialog)
{
    // Clicks the first push button found. If the dialog has none, as once the body is out, nothing
    // happens. The dialog itself must not be null.
    if (auto *button = dialog->findChild<QPushButton *>())
        button->click();
}

// Header names are looked up in lower case.
QByteArray boundaryOf(const HttpsTestServer::Request &request)
{
    const QByteArray type = request.header("content-type");
    const QByteArray prefix("multipart/form-data; boundary=");
    // Returns everything after the fixed prefix, or empty when the content type is anything else,
    // which then fails the boundary pattern check.
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

// The text as the message box shows it.
QString shownText(const Prompt::Box &box)
{
    // Plain text, or auto-detected text that Qt does not take for rich text, is returned as it
    // stands. Anything else goes through QTextDocument, so entities become characters and tags
    // disappear, as they would on screen.
    if (box.textFormat == Qt::PlainText || (box.textFormat == Qt::AutoText && !Qt::mightBeRichText(box.text)))
        return box.text;
    QTextDocument document;
    document.setHtml(box.text);
    return document.toPlainText();
}

// One form-data part with no file name: delimiter, disposition, blank line, value and CR LF. The
// next part's "--" follows it directly.
QByteArray field(const QByteArray &boundary, const QByteArray &name, const QByteArray &value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

}

class UploadWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestByteForByte_data();
    void requestByteForByte();
    void answers_data();
    void answers();
    void cancelWhileBodyIsBuilt();
    void cancelWhileBodyIsSent();
    void noCancelOnceBodyIsOut();
    void closingAbandonsUpload();
    void tlsFailuresSendNothing_data();
    void tlsFailuresSendNothing();
    void droppedConnectionMidBody();
    void silentServerTimesOut();
    void goneDocumentIsNamed_data();
    void goneDocumentIsNamed();

private:
    bool listen(HttpsTestServer &server);
    SendFaxWindow *openWindow(const QString &documentName, const QByteArray &pdf = samplePdf());
    QPushButton *sendButton(SendFaxWindow *window) const;
    QRadioButton *radio(SendFaxWindow *window, const QString &text) const;
    QProgressDialog *progressOf(SendFaxWindow *window) const;
    // Starts the server, accepting after delayMs, opens a window, clicks Send and waits until
    // the server holds the whole request.
    SendFaxWindow *sendWholeBody(HttpsTestServer &server, int delayMs);
    // Cancels once the dialog shows part of the body sent.
    void cancelMidBody(SendFaxWindow *window, const std::function<void(QProgressDialog *)> &act);

    // Shared by every window a test opens; the contacts and quality options are switched off once,
    // in initTestCase.
    TestSendHost host;
    // Recreated for each test in init, so each test's document.pdf lives in a fresh folder. It is
    // deleted in cleanup only after the windows are gone.
    std::unique_ptr<QTemporaryDir> dir;
    // Every box the Prompt handler received during the current test, cleared in init. An empty
    // list means the window reported nothing.
    QList<Prompt::Box> boxes;
};

void UploadWindowTest::initTestCase()
{
    host.withContacts = false;
    host.highQuality = false;
    // The C library picks up TZ only on tzset, so the call is needed before the deferred row
    // converts 16:30 local time to UTC.
    qputenv("TZ", "Europe/Paris");
    tzset();
    // The French locale makes the button texts ("&Envoyer", "&Premium") and the messages the tests
    // compare against come out in French.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // Trusting the test CA lets the default server certificate pass, so only the Untrusted and
    // WrongHost rows fail TLS.
    TestCertificates::instance().trustTestCa();
    // Records each box and answers Ok at once instead of showing a modal box, which would block
    // the test.
    Prompt::setHandler([this](QWidget *, const Prompt::Box &box) {
        boxes.append(box);
        return QMessageBox::Ok;
    });
}

void UploadWindowTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    boxes.clear();
}

void UploadWindowTest::cleanup()
{
    // Deleting a window deletes other top-level widgets too: its menus.
    QList<QPointer<SendFaxWindow>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<SendFaxWindow *>(widget))
            windows.append(window);
    qDeleteAll(windows);
    dir.reset();
}

bool UploadWindowTest::listen(HttpsTestServer &server)
{
    // The server picks its own port. Each test calls this before opening a window, so that the
    // window connects to this server through the environment variable.
    if (!server.listen())
        return false;
    qputenv("PLIMSA_WEB_HOST", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
    return true;
}

SendFaxWindow *UploadWindowTest::openWindow(const QString &documentName, const QByteArray &pdf)
{
    // The same file name in every test. The name the form sends comes from setDocumentName, not
    // from this path.
    const QString path = dir->filePath(QStringLiteral("document.pdf"));
    QFile file(path);
    // A failed or short write returns null, so the caller's QVERIFY stops the test rather than
    // sending a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return nullptr;
    file.close();
    auto *window = new SendFaxWindow(&host, path, QModelIndex());
    window->setDocumentName(documentName);
    // requestByteForByte expects this number to be sent as 0123456789, with the spaces gone.
    window->setFaxNumber(QStringLiteral("01 23 45 67 89"));
    window->show();
    // The page analysis runs first and takes its dialog away at the end.
    if (!QTest::qWaitFor([window] { return window->findChildren<QProgressDialog *>().isEmpty(); }, 10000))
        return nullptr;
    return window;
}

QPushButton *UploadWindowTest::sendButton(SendFaxWindow *window) const
{
    // Matches the localized text including the & mnemonic. Callers dereference the result without
    // checking, so a missing button crashes the test.
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("&Envoyer"))
            return button;
    return nullptr;
}

QRadioButton *UploadWindowTest::radio(SendFaxWindow *window, const QString &text) const
{
    for (QRadioButton *button : window->findChildren<QRadioButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QProgressDialog *UploadWindowTest::progressOf(SendFaxWindow *window) const
{
    const auto dialogs = window->findChildren<QProgressDialog *>();
    // Null when the window shows no progress dialog; tests use that to tell that the upload has
    // ended.
    return dialogs.isEmpty() ? nullptr : dialogs.last();
}

SendFaxWindow *UploadWindowTest::sendWholeBody(HttpsTestServer &server, int delayMs)
{
    // Returns null at the first failing step, so the caller's QVERIFY(window) catches a setup
    // failure.
    if (!listen(server))
        return nullptr;
    server.setReply(UploadPath, xmlReply(answer(100), delayMs));
    SendFaxWindow *window = openWindow(QStringLiteral("letter.pdf"));
    if (!window)
        return nullptr;
    sendButton(window)->click();
    // Returns only once the server holds one whole request, so the window is already past sending
    // its body.
    return server.waitForRequests(1) ? window : nullptr;
}

void UploadWindowTest::cancelMidBody(SendFaxWindow *window, const std::function<void(QProgressDialog *)> &act)
{
    // A zero-interval timer checks on every pass of the event loop. It is parented to the window,
    // so it dies with it.
    auto *poll = new QTimer(window);
    poll->setInterval(0);
    connect(poll, &QTimer::timeout, window, [this, window, poll, act] {
        QProgressDialog *dialog = progressOf(window);
        // A maximum of 0 means a busy indicator with no range. The value must lie strictly inside
        // the range: with a 10 MB maximum, a value of 64 KB passes, while 0 or 10 MB does not.
        if (dialog && dialog->maximum() > 0 && dialog->value() > 0 && dialog->value() < dialog->maximum()) {
            // Stopped before act runs, so the action fires only once even if act spins the event
            // loop.
            poll->stop();
            act(dialog);
        }
    });
    poll->start();
}

void UploadWindowTest::requestByteForByte_data()
{
    QTest::addColumn<QString>("documentName");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<bool>("premium");
    QTest::addColumn<QDateTime>("deferredTo");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("attn");
    QTest::addColumn<QByteArray>("quality");
    QTest::addColumn<QByteArray>("dateSchedule");

    QTest::newRow("letter.pdf keeps its name, immediate, standard")
        << "letter.pdf" << "01 23 45 67 89" << false << QDateTime() << QByteArray("letter.pdf") << QByteArray()
        << QByteArray("normal") << QByteArray();
    QTest::newRow("Facture gets .pdf, premium sends best")
        << "Facture" << "Jean Martin <01 23 45 67 89>" << true << QDateTime() << QByteArray("Facture.pdf")
        << QByteArray("Jean Martin") << QByteArray("best") << QByteArray();
    QTest::newRow("REPORT.PDF keeps its capitals")
        << "REPORT.PDF" << "01 23 45 67 89" << false << QDateTime() << QByteArray("REPORT.PDF") << QByteArray()
        << QByteArray("normal") << QByteArray();
    // Latin-1 letters are sent as single bytes, for example é as 0xE9; letters outside Latin-1,
    // such as Ł and €, become question marks.
    QTest::newRow("accented name as ISO 8859-1, other letters as question marks")
        << "lettre" << QString::fromUtf8("Hélène Ça \u0141\u20ac <01 23 45 67 89>") << false << QDateTime()
        << QByteArray("lettre.pdf") << QByteArray("H\xe9l\xe8ne \xc7" "a ??") << QByteArray("normal") << QByteArray();
    QTest::newRow("UTF-8 file name")
        << QString::fromUtf8("Relevé \u0141ódź") << "01 23 45 67 89" << false << QDateTime()
        << QString::fromUtf8("Relevé \u0141ódź.pdf").toUtf8() << QByteArray() << QByteArray("normal") << QByteArray();
    // The quote, CR and LF are percent-encoded, so the file name cannot close its own header or
    // start a new one.
    QTest::newRow("quote, CR and LF in the file name are escaped")
        << "a\"b\r\nContent-Type: x" << "01 23 45 67 89" << false << QDateTime()
        << QByteArray("a%22b%0D%0AContent-Type: x.pdf") << QByteArray() << QByteArray("normal") << QByteArray();
    // A summer day next year, so the date is never in the past and daylight saving applies: 16:30
    // at UTC+2 becomes 14:30Z.
    QTest::newRow("deferred to 16:30 in Paris summer is 14:30 UTC")
        << "letter.pdf" << "01 23 45 67 89" << false
        << QDateTime(QDate(QDate::currentDate().year() + 1, 7, 14), QTime(16, 30, 0), Qt::LocalTime)
        << QByteArray("letter.pdf") << QByteArray() << QByteArray("normal")
        << QByteArray::number(QDate::currentDate().year() + 1) + "-07-14T14:30:00Z UTC";
}

void UploadWindowTest::requestByteForByte()
{
    QFETCH(QString, documentName);
    QFETCH(QString, recipient);
    QFETCH(bool, premium);
    QFETCH(QDateTime, deferredTo);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, attn);
    QFETCH(QByteArray, quality);
    QFETCH(QByteArray, dateSchedule);

    HttpsTestServer server;
    QVERIFY(listen(server));
    server.setReply(UploadPath, xmlReply(answer(100)));
    const QByteArray pdf = samplePdf();
    QPointer<SendFaxWindow> window = openWindow(documentName, pdf);
    QVERIFY(window);
    // Standard sends quality normal and Premium sends best, as the rows' quality column shows.
    radio(window, premium ? QStringLiteral("&Premium") : QStringLiteral("&Standard"))->setChecked(true);
    if (deferredTo.isValid()) {
        radio(window, QStringLiteral("Différé :"))->setChecked(true);
        window->findChild<QDateTimeEdit *>()->setDateTime(deferredTo);
    }
    // With a "name <number>" recipient, the name goes into attn and only the digits go into
    // number.
    window->setFaxNumber(recipient);
    // The window closes on the answer.
    const QByteArray computerName = window->computerName().toLatin1();
    // Read before clicking, because the window is deleted once the answer arrives.
    const QByteArray userName = window->userName().toLatin1();
    const QByteArray pages = QByteArray::number(window->pages());
    const QByteArray keepPdf = QByteArray::number(window->keepPdf());
    sendButton(window)->click();
    QVERIFY(server.waitForRequests(1));

    const HttpsTestServer::Request request = server.requests().at(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, UploadPath);
    QCOMPARE(request.header("host"), QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
    const QByteArray boundary = boundaryOf(request);
    QVERIFY2(QRegExp(QStringLiteral("-{27}[0-9]{15}")).exactMatch(QString::fromLatin1(boundary)), boundary);
    // The file part comes first and its bytes must arrive unchanged; the CR LF after them is the
    // form's own.
    QByteArray expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"pdfFile\"; filename=\""
                          + fileName + "\"\r\nContent-Type: application/forcedownload\r\n\r\n" + pdf + "\r\n";
    expected += field(boundary, "number", "0123456789");
    expected += field(boundary, "attn", attn);
    expected += field(boundary, "account", "0033123456789");
    expected += field(boundary, "password", "s3cr\xe9t&=x");
    expected += field(boundary, "computerName", computerName);
    expected += field(boundary, "userName", userName);
    expected += field(boundary, "pages", pages);
    expected += field(boundary, "keepPdf", keepPdf);
    expected += field(boundary, "cidnum", "0033987654321");
    expected += field(boundary, "quality", quality);
    // dateSchedule is sent only when the deferred option is chosen; otherwise the part is left out
    // entirely.
    if (!dateSchedule.isEmpty())
        expected += field(boundary, "dateSchedule", dateSchedule);
    // The closing delimiter ends in "--" and a final CR LF.
    expected += "--" + boundary + "--\r\n";
    QCOMPARE(request.body, expected);
    // Content-Length must match the exact byte count, so the body is not sent chunked or padded.
    QCOMPARE(request.header("content-length"), QByteArray::number(expected.size()));
    QTRY_VERIFY(window.isNull());
}

void UploadWindowTest::answers_data()
{
    QTest::addColumn<HttpsTestServer::Reply>("reply");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString failed = QStringLiteral("L'envoi du document vers le serveur de FAX a échoué");
    QTest::newRow("100 accepts and closes without a message")
        << xmlReply(answer(100, "ok")) << QString() << QString();
    // Only a return-code that is a direct child of fax counts; the ones nested in unknown elements
    // are skipped.
    QTest::newRow("100 with unknown elements and a job around it still accepts")
        << xmlReply("<fax><extra><return-code>7</return-code></extra><job id=\"1\"><return-code>9</return-code></job>"
                    "<return-code>100</return-code></fax>")
        << QString() << QString();
    QTest::newRow("310 wrong password")
        << xmlReply(answer(310)) << "Erreur"
        << failed + " : Le numéro de FAX émetteur et le mot de passe ne correspondent pas.";
    QTest::newRow("401 unknown account")
        << xmlReply(answer(401)) << "Erreur" << failed + " : Le compte utilisateur est inexistant.";
    // Unlike the other codes, 403 shows its text without the failure prefix.
    QTest::newRow("403 number not allowed, no failure prefix")
        << xmlReply(answer(403)) << "Erreur" << "Vous n'êtes pas autorisé à présenter ce numéro";
    QTest::newRow("451 names the sending line")
        << xmlReply(answer(451)) << "Erreur"
        << failed + " : Votre limite d'envoi de télécopie pour la ligne 0033123456789 a été atteinte, pour un "
                    "complément d'information sur cette situation contactez notre support.";
    QTest::newRow("505 shows the value")
        << xmlReply(answer(505, "m", "panne")) << "Erreur" << failed + " : Réponse serveur inattendue (panne).";
    QTest::newRow("999 shows code and msg two lines below")
        << xmlReply(answer(999, "Ligne occupée")) << "Erreur"
        << failed + " : Erreur inconnue (999).\n\nLigne occupée";
    QTest::newRow("999 shows markup in msg as written")
        << xmlReply(answer(999, "&lt;b&gt;Ligne&lt;/b&gt; &amp;amp; &lt;a href='https://x'&gt;lien&lt;/a&gt;")) << "Erreur"
        << failed + " : Erreur inconnue (999).\n\n<b>Ligne</b> &amp; <a href='https://x'>lien</a>";
    QTest::newRow("505 shows markup in value as written")
        << xmlReply(answer(505, "m", "&lt;i&gt;panne&lt;/i&gt; &amp;lt;")) << "Erreur"
        << failed + " : Réponse serveur inattendue (<i>panne</i> &lt;).";
    // A missing return-code is read as 0, which takes the unknown-error text with msg two lines
    // below it.
    QTest::newRow("no return-code is code 0")
        << xmlReply("<fax><msg>rien</msg></fax>") << "Erreur" << failed + " : Erreur inconnue (0).\n\nrien";
    QTest::newRow("another root is not a success")
        << xmlReply("<answer><return-code>100</return-code></answer>") << "Erreur"
        << "Impossible d'interpréter la réponse du serveur : Format XML incorrect";
    QTest::newRow("empty body with status 200")
        << xmlReply(QByteArray()) << "Erreur" << "Impossible d'interpréter la réponse du serveur : Premature end of document.";
    QTest::newRow("truncated document after code 100 is not a success")
        << xmlReply("<fax><return-code>100</return-code>") << "Erreur"
        << "Impossible d'interpréter la réponse du serveur : Premature end of document.";
    // An empty text means the message's tail is not fixed, so answers checks only the failure
    // prefix.
    QTest::newRow("HTTP 500 with an accepting body is an HTTP error")
        << HttpsTestServer::Reply::withStatus(500, answer(100), "text/xml") << "Erreur HTTP" << QString();
    QTest::newRow("302 with an accepting body is an HTTP error")
        << HttpsTestServer::Reply::withStatus(302, answer(100), "text/xml") << "Erreur HTTP"
        << failed + " : réponse HTTP inattendue 302 Found";
    // The status alone is a success, but an empty body cannot be parsed as an answer.
    QTest::newRow("204 without a body is an HTTP success, but no answer")
        << HttpsTestServer::Reply::withStatus(204) << "Erreur"
        << "Impossible d'interpréter la réponse du serveur : Premature end of document.";
    QTest::newRow("201 with an accepting body accepts") << HttpsTestServer::Reply::withStatus(201, answer(100), "text/xml")
                                                        << QString() << QString();
}

void UploadWindowTest::answers()
{
    QFETCH(HttpsTestServer::Reply, reply);
    QFETCH(QString, title);
    QFETCH(QString, text);

    HttpsTestServer server;
    QVERIFY(listen(server));
    server.setReply(UploadPath, reply);
    QPointer<SendFaxWindow> window = openWindow(QStringLiteral("letter.pdf"));
    QVERIFY(window);
    QSignalSpy sended(window.data(), &SendFaxWindow::sended);
    sendButton(window)->click();

    // An empty title marks a row that succeeds: the window closes, emits sended once and shows no
    // box.
    if (title.isEmpty()) {
        QTRY_VERIFY(window.isNull());
        QCOMPARE(sended.count(), 1);
        QVERIFY(boxes.isEmpty());
        return;
    }
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Warning);
    QCOMPARE(boxes.at(0).title, title);
    if (text.isEmpty())
        QVERIFY2(boxes.at(0).text.startsWith(
                     QStringLiteral("L'envoi du document vers le serveur de FAX a échoué : ")), qPrintable(boxes.at(0).text));
    else
        QCOMPARE(shownText(boxes.at(0)), text);
    // After a failure the window stays open, its progress dialog is gone and Send is enabled again
    // for a retry.
    QCOMPARE(sended.count(), 0);
    QVERIFY(window);
    QVERIFY(!progressOf(window));
    QVERIFY(sendButton(window)->isEnabled());
}

void UploadWindowTest::cancelWhileBodyIsBuilt()
{
    HttpsTestServer server;
    QVERIFY(listen(server));
    server.setReply(UploadPath, xmlReply(answer(100)));
    // 2000 padding lines make the PDF slow enough to read for the queued cancel to land during the
    // read.
    QPointer<SendFaxWindow> window = openWindow(QStringLiteral("letter.pdf"), samplePdf(2000));
    QVERIFY(window);
    // Runs in the first turn of pending events while the PDF is read.
    QTimer::singleShot(0, window, [this, window] { pressCancel(progressOf(window)); });
    sendButton(window)->click();
    // The 300 ms wait gives a send that should not happen the time to reach the server.
    QTest::qWait(300);
    QCOMPARE(server.requestCount(), 0);
    QVERIFY(window);
    QTRY_VERIFY(!progressOf(window));
    QVERIFY(boxes.isEmpty());

    // The window is usable again.
    QSignalSpy sended(window.data(), &SendFaxWindow::sended);
    sendButton(window)->click();
    QTRY_VERIFY(window.isNull());
    QCOMPARE(sended.count(), 1);
}

void UploadWindowTest::cancelWhileBodyIsSent()
{
    HttpsTestServer server;
    QVERIFY(listen(server));
    server.setReply(UploadPath, xmlReply(answer(100)));
    QPointer<SendFaxWindow> window = openWindow(QStringLiteral("letter.pdf"), samplePdf(10000, 1000));
    QVERIFY(window);
    QSignalSpy sended(window.data(), &SendFaxWindow::sended);
    // Installed before the click, so polling is already running when the upload begins.
    cancelMidBody(window, pressCancel);
    sendButton(window)->click();
    QTRY_VERIFY(!progressOf(window));
    // The wait gives an abandoned request time to show up at the server.
    QTest::qWait(300);
    QVERIFY(boxes.isEmpty());
    QCOMPARE(sended.count(), 0);
    QCOMPARE(server.requestCount(), 0);

    sendButton(window)->click();
    QTRY_VERIFY(window.isNull());
    QCOMPARE(sended.count(), 1);
}

void UploadWindowTest::noCancelOnceBodyIsOut()
{
    HttpsTestServer server;
    // The 1500 ms delay keeps the window waiting for the answer long enough to inspect its dialog.
    QPointer<SendFaxWindow> window = sendWholeBody(server, 1500);
    QVERIFY(window);
    QSignalSpy sended(window.data(), &SendFaxWindow::sended);
    QTRY_COMPARE(progressOf(window)->labelText(),
                 QStringLiteral("Le document a été transmis. Attente de la réponse du serveur..."));
    QProgressDialog *dialog = progressOf(window);
    // A maximum of 0 turns the dialog into a busy indicator once the whole body is out.
    QCOMPARE(dialog->maximum(), 0);
    QVERIFY(dialog->findChildren<QPushButton *>().isEmpty());
    // Escape is no way around the missing button.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The delayed answer still arrives and closes the window, with sended emitted once.
    QTRY_VERIFY(window.isNull());
    QCOMPARE(sended.count(), 1);
}

void UploadWindowTest::closingAbandonsUpload()
{
    HttpsTestServer server;
    QPointer<SendFaxWindow> window = sendWholeBody(server, 1000);
    QVERIFY(window);
    QSignalSpy sended(window.data(), &SendFaxWindow::sended);
    // Closing the window while the answer is delayed deletes the window, as the QPointer turning
    // null shows.
    window->close();
    QTRY_VERIFY(window.isNull());
    // This waits past the 1000 ms delay, so a late answer would have had time to trigger sended or
    // a box.
    QTest::qWait(1500);
    QCOMPARE(sended.count(), 0);
    QVERIFY(boxes.isEmpty());
}

void UploadWindowTest::tlsFailuresSendNothing_data()
{
    QTest::addColumn<HttpsTestServer::Certificate>("certificate");
    QTest::newRow("certificate of an untrusted CA") << HttpsTestServer::Certificate::Untrusted;
    QTest::newRow("certificate for another host") << HttpsTestServer::Certificate::WrongHost;
}

void UploadWindowTest::tlsFailuresSendNothing()
{
    QFETCH(HttpsTestServer::Certificate, certificate);
    // The server presents the chosen certificate, so the TLS handshake fails.
    HttpsTestServer server(certificate);
    QVERIFY(listen(server));
    server.setReply(UploadPath, xmlReply(answer(100)));
    QPointer<SendFaxWindow> window = openWindow(QStringLiteral("letter.pdf"));
    QVERIFY(window);
    sendButton(window)->click();
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Erreur HTTP"));
    QCOMPARE(server.requestCount(), 0);
    // received() being empty shows that no byte of the request reached the server, not even the
    // headers.
    QVERIFY(server.received().isEmpty());
    QVERIFY(window);
}

void UploadWindowTest::droppedConnectionMidBody()
{
    HttpsTestServer server;
    QVERIFY(listen(server));
    server.setReply(UploadPath, xmlReply(answer(100)));
    QPointer<SendFaxWindow> window = openWindow(QStringLiteral("letter.pdf"), samplePdf(10000, 1000));
    QVERIFY(window);
    // A 5 s timeout ends each dropped attempt, so the retries fit within the 30 s wait below.
    window->setUploadTimeout(5000);
    // Every connection is dropped while the body comes in, the retries' too.
    auto *dropper = new QTimer(window);
    dropper->setInterval(1);
    // Once any bytes have arrived, every tick closes all connections, so each later attempt is cut
    // off as well.
    connect(dropper, &QTimer::timeout, &server, [&server] {
        if (!server.received().isEmpty())
            server.closeConnections();
    });
    dropper->start();
    sendButton(window)->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 30000);
    // Stopped before the second Send, which must then succeed on an undisturbed connection.
    dropper->stop();
    QCOMPARE(boxes.at(0).title, QStringLiteral("Erreur HTTP"));
    QCOMPARE(server.requestCount(), 0);

    QSignalSpy sended(window.data(), &SendFaxWindow::sended);
    sendButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
    QCOMPARE(sended.count(), 1);
}

void UploadWindowTest::silentServerTimesOut()
{
    HttpsTestServer server;
    QVERIFY(listen(server));
    // The queued silent reply answers the first request and the set reply answers later ones, as
    // the second Send's success shows.
    server.queueReply(UploadPath, HttpsTestServer::Reply::silence());
    server.setReply(UploadPath, xmlReply(answer(100)));
    QPointer<SendFaxWindow> window = openWindow(QStringLiteral("letter.pdf"));
    QVERIFY(window);
    // A 1 s timeout makes the silent request fail quickly; 15 s leaves room for any retries.
    window->setUploadTimeout(1000);
    sendButton(window)->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 15000);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Erreur HTTP"));
    QVERIFY(!progressOf(window));

    sendButton(window)->click();
    QTRY_VERIFY(window.isNull());
}

void UploadWindowTest::goneDocumentIsNamed_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted") << "delete";
    QTest::newRow("moved away") << "move";
    // What an unmounted drive leaves at its mount point; a folder cannot be read, even by root.
    QTest::newRow("its drive gone, a folder in its place") << "folder";
}

// The window names the file, keeps its recipient, sends nothing, and sends once the file is back.
void UploadWindowTest::goneDocumentIsNamed()
{
    QFETCH(QString, how);
    HttpsTestServer server;
    QVERIFY(listen(server));
    server.setReply(UploadPath, xmlReply(answer(100)));
    const QByteArray pdf = samplePdf();
    QPointer<SendFaxWindow> window = openWindow(QStringLiteral("letter.pdf"), pdf);
    QVERIFY(window);
    const QString path = window->pdfPath();
    const QString away = path + QStringLiteral(".moved");
    // "delete" and "folder" both remove the file; "folder" then puts a directory at the same path.
    if (how == QLatin1String("move"))
        QVERIFY(QFile::rename(path, away));
    else
        QVERIFY(QFile::remove(path));
    if (how == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    window->setFaxNumber(QStringLiteral("Jean Martin <01 23 45 67 89>"));
    sendButton(window)->click();

    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Warning);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Erreur"));
    // Plain text, so the path is shown exactly as written even if it holds characters that look
    // like markup.
    QCOMPARE(boxes.at(0).textFormat, Qt::PlainText);
    QVERIFY2(boxes.at(0).text.contains(path), qPrintable(boxes.at(0).text));
    QVERIFY(window);
    QTRY_VERIFY(!progressOf(window));
    // The recipient typed before the failure must still be in the number field.
    QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"))->text(),
             QStringLiteral("Jean Martin <01 23 45 67 89>"));
    QVERIFY(sendButton(window)->isEnabled());
    QCOMPARE(server.requestCount(), 0);

    // removeRecursively clears the folder row's directory; for the other rows nothing is a
    // directory at the path, so the second test passes.
    QVERIFY(QDir(path).removeRecursively() || !QFileInfo(path).isDir());
    QFile back(path);
    QVERIFY(back.open(QIODevice::WriteOnly) && back.write(pdf) == pdf.size());
    back.close();
    QSignalSpy sended(window.data(), &SendFaxWindow::sended);
    sendButton(window)->click();
    QTRY_VERIFY(window.isNull());
    QCOMPARE(sended.count(), 1);
    // Still one box: the successful send adds none.
    QCOMPARE(boxes.size(), 1);
}

// QTEST_MAIN is used rather than the GUI-less form because the tests create widgets and dialogs.
QTEST_MAIN(UploadWindowTest)
#include "upload_window.moc"
