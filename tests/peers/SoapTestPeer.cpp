/*
 * Plays a SOAP endpoint on top of an HttpsTestServer whose single "/" handler builds each reply
 * from the scripted answer. The answer and delay are read when each request arrives, so
 * setAnswer() and setDelay() affect later requests. Replies echo the method name and namespace
 * parsed from the posted envelope. The same parse() turns the server's recorded requests back into
 * calls.
 */
#include "SoapTestPeer.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString soapNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

}

SoapTestPeer::SoapTestPeer(HttpsTestServer::Certificate certificate) : m_server(certificate)
{
    // The delay is also applied to Silence, and to Drop, where it postpones the abort.
    m_server.setHandler("/", [this](const HttpsTestServer::Request &request) {
        HttpsTestServer::Reply answer = reply(request);
        answer.delayMs = m_delayMs;
        return answer;
    });
}

bool SoapTestPeer::listen()
{
    if (!m_server.listen())
        return false;
    // The variables are set only after a successful listen, so they carry the port actually
    // chosen.
    qputenv("PLIMSA_SOAP_HOST", m_server.host().toLatin1());
    qputenv("PLIMSA_SOAP_PORT", QByteArray::number(m_server.port()));
    return true;
}

void SoapTestPeer::setAnswer(Answer answer, const QStringList &aliases)
{
    m_answer = answer;
    m_aliases = aliases;
}

QList<SoapTestPeer::Call> SoapTestPeer::calls() const
{
    QList<Call> calls;
    // Every recorded request is parsed, including bodies that are not SOAP; those come back with
    // wellFormed false.
    for (const HttpsTestServer::Request &request : m_server.requests())
        calls.append(parse(request.body));
    return calls;
}

// Envelope, Body, the method element, then its child elements as the arguments.
SoapTestPeer::Call SoapTestPeer::parse(const QByteArray &envelope)
{
    Call call;
    QXmlStreamReader xml(envelope);
    // depth counts open elements: 1 Envelope, 2 Body, 3 method, 4 argument. readElementText()
    // consumes the argument up to its end element, so depth drops here instead of at an end event,
    // and nested children fold into the value. For example, Envelope/Body/login/user "a" gives
    // method "login", names ["user"] and values ["a"].
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 1) {
                call.envelopeNamespace = xml.namespaceUri().toString();
            } else if (depth == 3) {
                call.method = xml.name().toString();
                call.methodNamespace = xml.namespaceUri().toString();
            } else if (depth == 4) {
                call.argumentNames.append(xml.name().toString());
                call.argumentNamespaces.append(xml.namespaceUri().toString());
                call.values.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // Any reader error, including a truncated envelope, gives wellFormed false; the fields read up
    // to that point are kept.
    call.wellFormed = !xml.hasError();
    return call;
}

HttpsTestServer::Reply SoapTestPeer::reply(const HttpsTestServer::Request &request) const
{
    // These three answers do not look at the request at all.
    switch (m_answer) {
    case Answer::Silence:
        return HttpsTestServer::Reply::silence();
    case Answer::Drop:
        return HttpsTestServer::Reply::drop();
    case Answer::Malformed:
        return HttpsTestServer::Reply::ok("<soap:Envelope xmlns:soap=\"" + soapNamespace.toLatin1()
                                              + "\"><soap:Body><broken",
                                          "text/xml; charset=utf-8");
    default:
        break;
    }

    // Other answers name their response element after the caller's method plus "Response", in the
    // caller's namespace. NoReturnValue matches none of the branches below and so gets an empty
    // response element.
    const Call call = parse(request.body);
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument();
    xml.writeNamespace(soapNamespace, QStringLiteral("soap"));
    xml.writeStartElement(soapNamespace, QStringLiteral("Envelope"));
    xml.writeStartElement(soapNamespace, QStringLiteral("Body"));
    if (m_answer == Answer::Fault) {
        xml.writeStartElement(soapNamespace, QStringLiteral("Fault"));
        xml.writeTextElement(QStringLiteral("faultcode"), QStringLiteral("soap:Server"));
        xml.writeTextElement(QStringLiteral("faultstring"), QStringLiteral("service unavailable"));
        xml.writeEndElement();
    } else {
        xml.writeNamespace(call.methodNamespace, QStringLiteral("ns"));
        xml.writeStartElement(call.methodNamespace, call.method + QStringLiteral("Response"));
        if (m_answer == Answer::TooManyAttempts) {
            xml.writeTextElement(QStringLiteral("return"), QStringLiteral("soap:451"));
        } else if (m_answer == Answer::WrongLogin) {
            xml.writeTextElement(QStringLiteral("return"), QStringLiteral("soap:202"));
        } else if (m_answer == Answer::Aliases) {
            xml.writeStartElement(QStringLiteral("return"));
            // An empty alias list writes an empty return element.
            for (const QString &alias : m_aliases)
                xml.writeTextElement(QStringLiteral("item"), alias);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return HttpsTestServer::Reply::withStatus(m_answer == Answer::Fault ? 500 : 200, body,
                                              "text/xml; charset=utf-8");
}
