// The reader of the provider's XML answers and the status texts made from a job's values.
#include "ClientResources.h"
#include "FaxStatusClient.h"
#include "StatusReply.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

using Fields = QHash<QString, QVariant>;

// One job or field set as "rc=..|msg=..|value=.." with only the keys present, so that a
// missing key and an empty value differ.
QString describe(const Fields &fields)
{
    // Keys print in the fixed order rc, msg, value and absent ones are left out, e.g. {returnCode:
    // 102, msg: "m"} gives "rc=102|msg=m", while an empty msg gives "msg=".
    QStringList parts;
    if (fields.contains(QStringLiteral("returnCode")))
        parts << QStringLiteral("rc=%1").arg(fields.value(QStringLiteral("returnCode")).toInt());
    if (fields.contains(QStringLiteral("msg")))
        parts << QStringLiteral("msg=") + fields.value(QStringLiteral("msg")).toString();
    if (fields.contains(QStringLiteral("value")))
        parts << QStringLiteral("value=") + fields.value(QStringLiteral("value")).toString();
    // Any key other than these three makes the sizes differ, so the expected strings also catch
    // extra keys.
    if (fields.size() != parts.size())
        parts << QStringLiteral("unexpected keys");
    return parts.join(QLatin1Char('|'));
}

// Ids are sorted so QHash's iteration order cannot change the text, e.g. jobs b and a give "[a]
// ...; [b] ..."; a job with no fields gives "[id] " with a trailing space.
QString describe(const StatusJobs &jobs)
{
    QStringList ids = jobs.keys();
    std::sort(ids.begin(), ids.end());
    QStringList parts;
    for (const QString &id : ids)
        parts << QStringLiteral("[%1] %2").arg(id, describe(jobs.value(id)));
    return parts.join(QStringLiteral("; "));
}

// An invalid QVariant or a null QString leaves its key out, whereas an empty but non-null string
// would still be inserted.
Fields job(const QVariant &returnCode, const QString &msg = QString(), const QString &value = QString())
{
    Fields fields;
    if (returnCode.isValid())
        fields.insert(QStringLiteral("returnCode"), returnCode);
    if (!msg.isNull())
        fields.insert(QStringLiteral("msg"), msg);
    if (!value.isNull())
        fields.insert(QStringLiteral("value"), value);
    return fields;
}

}

class StatusReplyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readsStatusAnswers_data();
    void readsStatusAnswers();
    void uploadReaderSkipsJobs();
    void unreadableDeviceFails();

    void statusText_data();
    void statusText();
    void statusTextsAreTranslatedInMainWindowContext();
};

void StatusReplyTest::initTestCase()
{
    // Paris is an hour ahead of UTC on 1 March 2012 (no daylight saving yet).
    qputenv("TZ", "Europe/Paris");
    // Makes the changed TZ take effect for this process's time conversions.
    tzset();
    // French as default locale, so the dates in statusText rows read like 01/03/2012 14:30.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

void StatusReplyTest::readsStatusAnswers_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");
    // "*" for any reader error other than the wrong document element.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<QString>("fields");

    const QString none;
    QTest::newRow("one job with every field")
        << QByteArray("<?xml version=\"1.0\"?><fax><job id=\"J1\"><return-code>100</return-code>"
                      "<msg>en cours</msg><value>3</value></job></fax>")
        << true << none << "[J1] rc=100|msg=en cours|value=3" << "rc=100|msg=en cours|value=3";
    // fields() is replaced by each job's own set, so the top-level 7 and job a's 102 are gone;
    // only b's msg and the later top-level value remain.
    QTest::newRow("several jobs, fields hold the last one and later top-level values")
        << QByteArray("<fax>\n  <return-code>7</return-code>\n  <job id=\"a\"><return-code>102</return-code></job>\n"
                      "  <job id=\"b\"><msg>m</msg></job>\n  <value>v</value>\n</fax>\n")
        << true << none << "[a] rc=102; [b] msg=m" << "msg=m|value=v";
    // An unknown element is skipped with all its descendants, so the 999 and "no" inside extra are
    // never read.
    QTest::newRow("nested unknown elements inside a job are skipped with their children")
        << QByteArray("<fax><job id=\"7\"><extra a=\"1\"><return-code>999</return-code><deep><msg>no</msg>"
                      "</deep>text</extra><return-code>281</return-code><msg>Ligne occupée</msg>"
                      "<other/><value>x</value></job></fax>")
        << true << none << "[7] rc=281|msg=Ligne occupée|value=x" << "rc=281|msg=Ligne occupée|value=x";
    // Only direct children of fax count as jobs; the wrapped job is ignored and the later
    // top-level return code fills fields().
    QTest::newRow("a job inside an unknown element is not a job")
        << QByteArray("<fax><wrapper><job id=\"9\"><return-code>102</return-code></job></wrapper>"
                      "<return-code>5</return-code></fax>")
        << true << none << "" << "rc=5";
    QTest::newRow("a job inside a job is skipped")
        << QByteArray("<fax><job id=\"1\"><job id=\"2\"><msg>inner</msg></job><msg>outer</msg></job></fax>")
        << true << none << "[1] msg=outer" << "msg=outer";
    QTest::newRow("a later element of the same name overwrites")
        << QByteArray("<fax><job id=\"1\"><msg>first</msg><return-code>100</return-code><msg>second</msg>"
                      "<return-code>102</return-code></job></fax>")
        << true << none << "[1] rc=102|msg=second" << "rc=102|msg=second";
    QTest::newRow("a later job with the same id replaces the earlier one")
        << QByteArray("<fax><job id=\"1\"><return-code>100</return-code><msg>a</msg></job>"
                      "<job id=\"2\"><return-code>101</return-code></job>"
                      "<job id=\"1\"><return-code>102</return-code></job></fax>")
        << true << none << "[1] rc=102; [2] rc=101" << "rc=102";
    // The whole text must be a number: "12x" gives 0, not 12, and an empty element gives 0.
    QTest::newRow("a return code that is not a number reads 0")
        << QByteArray("<fax><job id=\"1\"><return-code>abc</return-code></job>"
                      "<job id=\"2\"><return-code>12x</return-code></job>"
                      "<job id=\"3\"><return-code/></job></fax>")
        << true << none << "[1] rc=0; [2] rc=0; [3] rc=0" << "rc=0";
    // White space around the number is dropped before it is converted.
    QTest::newRow("a return code between white space is read")
        << QByteArray("<fax><job id=\"1\"><return-code>\n  267\n</return-code></job></fax>")
        << true << none << "[1] rc=267" << "rc=267";
    // A job without an id is kept under the empty key and has no fields, hence "[] ".
    QTest::newRow("job without id or children")
        << QByteArray("<fax><job/></fax>") << true << none << "[] " << "";
    QTest::newRow("comments, instructions and CDATA between elements")
        << QByteArray("<?xml version=\"1.0\"?><!-- start --><fax><!-- c --><?pi x?>loose text"
                      "<job id=\"1\"><msg><![CDATA[a < b]]> &amp; c</msg></job></fax><!-- end -->")
        << true << none << "[1] msg=a < b & c" << "msg=a < b & c";
    // The inner element's text is dropped but the spaces on both sides stay, leaving two spaces.
    QTest::newRow("an element inside a value is skipped, its text too")
        << QByteArray("<fax><job id=\"1\"><msg>Ligne <b>très</b> occupée</msg></job></fax>")
        << true << none << "[1] msg=Ligne  occupée" << "msg=Ligne  occupée";
    // The bytes are decoded with the encoding the declaration names, both in the id attribute and
    // in the text.
    QTest::newRow("encoding named by the declaration")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><fax><job id=\"\xe9t\xe9\">"
                      "<msg>\xe9" "chec</msg></job></fax>")
        << true << none << "[été] msg=échec" << "msg=échec";
    QTest::newRow("no job")
        << QByteArray("<fax><return-code>310</return-code><msg>refus</msg></fax>")
        << true << none << "" << "rc=310|msg=refus";
    // A wrong document element gives this fixed message; every other reader error is checked only
    // through "*".
    QTest::newRow("document element not fax")
        << QByteArray("<?xml version=\"1.0\"?><status><job id=\"1\"><return-code>102</return-code></job></status>")
        << false << "Format XML incorrect" << "" << "";
    QTest::newRow("html error page")
        << QByteArray("<html><body>Service indisponible</body></html>")
        << false << "Format XML incorrect" << "" << "";
    QTest::newRow("not well formed")
        << QByteArray("<fax><job id=\"1\"><return-code>102</msg></job></fax>")
        << false << "*" << "" << "";
    QTest::newRow("cut off inside a job")
        << QByteArray("<fax><job id=\"1\"><return-code>102</return-code>")
        << false << "*" << "" << "";
    // Fails even though the first fax element is complete, because a second document element
    // follows.
    QTest::newRow("second document element")
        << QByteArray("<fax></fax><fax></fax>") << false << "*" << "" << "";
    QTest::newRow("empty body") << QByteArray() << false << "*" << "" << "";
    QTest::newRow("plain text") << QByteArray("OK 102") << false << "*" << "" << "";
}

void StatusReplyTest::readsStatusAnswers()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(QString, jobs);
    QFETCH(QString, fields);

    QBuffer buffer(&xml);
    StatusReply reply;
    QCOMPARE(reply.read(&buffer), ok);
    // "*" only requires a non-empty message that differs from the wrong-element one.
    if (error == QLatin1String("*")) {
        QVERIFY(!reply.errorString().isEmpty());
        QVERIFY(reply.errorString() != QLatin1String("Format XML incorrect"));
    } else {
        QCOMPARE(reply.errorString(), error);
    }
    // Jobs and fields are compared only when reading succeeded.
    if (ok) {
        QCOMPARE(describe(reply.jobs()), jobs);
        QCOMPARE(describe(reply.fields()), fields);
    }
}

// The upload reader takes only top-level values: 310 and v from outside the job, and an empty msg
// because the only msg sits inside the job.
void StatusReplyTest::uploadReaderSkipsJobs()
{
    QByteArray xml("<fax><job id=\"1\"><return-code>102</return-code><msg>job</msg></job>"
                   "<return-code>310</return-code><value>v</value></fax>");
    QBuffer buffer(&xml);
    FaxServiceReply reply;
    QVERIFY(reply.read(&buffer));
    QCOMPARE(reply.returnCode(), 310);
    QCOMPARE(reply.msg(), QString());
    QCOMPARE(reply.value(), QStringLiteral("v"));
}

void StatusReplyTest::unreadableDeviceFails()
{
    // A write-only buffer cannot be read, so read must fail with a message.
    QBuffer writeOnly;
    QVERIFY(writeOnly.open(QIODevice::WriteOnly));
    StatusReply reply;
    QVERIFY(!reply.read(&writeOnly));
    QVERIFY(!reply.errorString().isEmpty());
}

void StatusReplyTest::statusText_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<QString>("expected");

    // "current" is passed as the job's present text; the scheduled flag changes only the 101 case,
    // where a deferred send keeps that text, while 102 gives the sent text either way.
    QTest::newRow("100 sending, page from value") << job(100, "m", "3") << false
                                                  << "Envoi du FAX en cours. Page 3";
    QTest::newRow("101 queued") << job(101) << false << "FAX en file d'attente";
    QTest::newRow("101 on a deferred send keeps its text") << job(101) << true << "current";
    QTest::newRow("102 sent on a deferred send") << job(102) << true << "FAX envoyé avec succès";
    QTest::newRow("267 local time") << job(267, "Ligne occupée", "2012-03-01T14:30:00") << false
                                    << "Ligne occupée. Prochain essai le 01/03/2012 14:30";
    // The Z suffix marks UTC: 13:30 UTC becomes 14:30 in Paris, one hour ahead as set in
    // initTestCase.
    QTest::newRow("267 UTC shown in local time") << job(267, "Occupé", "2012-03-01T13:30:00Z") << false
                                                 << "Occupé. Prochain essai le 01/03/2012 14:30";
    // The place markers in msg come out as written, and the +01:00 offset also lands on 14:30
    // local time.
    QTest::newRow("267 msg holding a place marker stays literal")
        << job(267, "taux %2 %1", "2012-03-01T14:30:00+01:00") << false
        << "taux %2 %1. Prochain essai le 01/03/2012 14:30";
    QTest::newRow("281 failed") << job(281, "Numéro non attribué") << false
                                << "FAX en échec : Numéro non attribué";
    QTest::newRow("403 other account") << job(403) << false
                                       << "Le FAX n'appartient pas au compte actuellement paramétré";
    QTest::newRow("404 unknown id") << job(404) << false << "Identifiant du FAX inexistant sur le serveur";
    QTest::newRow("unknown code") << job(1234) << false << "Statut inconnu (code retour 1234)";
    // A missing return code is read as 0 and falls into the unknown-status text.
    QTest::newRow("no return code") << job(QVariant(), "m") << false << "Statut inconnu (code retour 0)";
}

void StatusReplyTest::statusText()
{
    QFETCH(Fields, fields);
    QFETCH(bool, scheduled);
    QFETCH(QString, expected);
    QCOMPARE(FaxStatusClient::statusText(fields, scheduled, QStringLiteral("current")), expected);
}

void StatusReplyTest::statusTextsAreTranslatedInMainWindowContext()
{
    // Makes the resource-bundled translation file loadable before the English catalogue is
    // installed.
    ClientResources::init();
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/translations/Plimsa_en.qm")));
    QCoreApplication::installTranslator(&english);
    QCOMPARE(FaxStatusClient::statusText(job(102), false, QString()), QStringLiteral("FAX sent successfully"));
    QCOMPARE(FaxStatusClient::statusText(job(404), false, QString()),
             QStringLiteral("FAX ID does not exist on the server"));
    // The same wrong-element error as in readsStatusAnswers, here checked in its English
    // translation.
    QByteArray xml("<nofax/>");
    QBuffer buffer(&xml);
    StatusReply reply;
    QVERIFY(!reply.read(&buffer));
    QCOMPARE(reply.errorString(), QStringLiteral("Incorrect XML format"));
    // Removes the catalogue so the French source texts are used again.
    QCoreApplication::removeTranslator(&english);
}

QTEST_GUILESS_MAIN(StatusReplyTest)
#include "status_reply.moc"
