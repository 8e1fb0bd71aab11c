// The upload form's boundary against contents that hold it: a PDF or a value carrying the
// delimiter must not end the file part or add fields of its own.
#include "UploadForm.h"

#include <QBuffer>
#include <QTest>

class UploadFormTest : public QObject
{
    Q_OBJECT

private slots:
    void boundaryInContentsIsDrawnAgain_data();
    void boundaryInContentsIsDrawnAgain();
};

void UploadFormTest::boundaryInContentsIsDrawnAgain_data()
{
    QTest::addColumn<bool>("inPdf");
    QTest::newRow("the PDF holds the boundary") << true;
    QTest::newRow("a field value holds the boundary") << false;
}

void UploadFormTest::boundaryInContentsIsDrawnAgain()
{
    QFETCH(bool, inPdf);
    UploadForm form(QStringLiteral("letter.pdf"));
    const QByteArray first = form.boundary();
    const QByteArray planted = "\r\n--" + first + "\r\nContent-Disposition: form-data; name=\"number\"\r\n\r\n0899\r\n";
    QByteArray pdf = "%PDF-1.4\n" + (inPdf ? planted : QByteArray()) + "%%EOF\n";
    QBuffer device(&pdf);
    QVERIFY(device.open(QIODevice::ReadOnly));
    while (form.appendPdf(device)) {
    }
    form.addField("number", QStringLiteral("0123456789"));
    form.addField("attn", inPdf ? QString() : QString::fromLatin1(planted));
    const QByteArray body = form.finish();

    const QByteArray boundary = form.boundary();
    QVERIFY(boundary != first);
    QVERIFY(QRegExp(QStringLiteral("-{27}[0-9]{15}")).exactMatch(QString::fromLatin1(boundary)));
    QVERIFY(form.contentType().endsWith(boundary));
    // Four delimiters: the file part's, the two fields', and the closing one.
    QCOMPARE(body.count("--" + boundary), 4);
    QVERIFY(body.startsWith("--" + boundary + "\r\n"));
    QVERIFY(body.endsWith("\r\n--" + boundary + "--\r\n"));
    QVERIFY(body.contains(planted));
}

QTEST_GUILESS_MAIN(UploadFormTest)
#include "upload_form.moc"
