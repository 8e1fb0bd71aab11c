#pragma once

#include "HttpsTestServer.h"

#include <QStringList>

// The provider's SOAP account service for tests: an HttpsTestServer that answers every
// envelope posted to "/" with the scripted answer. Requests stay recorded by the server;
// parse() reads one back with QXmlStreamReader.
class SoapTestPeer
{
public:
    enum class Answer {
        Aliases,          // a good login: a return value holding one item per alias (maybe none)
        TooManyAttempts,  // return value "soap:451"
        WrongLogin,       // return value "soap:202"
        Fault,            // a SOAP fault with HTTP 500
        NoReturnValue,    // a response element without children
        Malformed,        // HTTP 200 with broken XML
        Silence,          // never answers
        Drop              // closes the connection without an answer
    };

    // One call as it came over the wire.
    struct Call
    {
        bool wellFormed = false;
        QString envelopeNamespace;
        QString methodNamespace;
        QString method;
        QStringList argumentNames;
        QStringList argumentNamespaces;
        QStringList values;
    };

    explicit SoapTestPeer(HttpsTestServer::Certificate certificate = HttpsTestServer::Certificate::Trusted);

    // Listens and points the client's SOAP endpoint (PLIMSA_SOAP_HOST, PLIMSA_SOAP_PORT) here.
    bool listen();
    void setAnswer(Answer answer, const QStringList &aliases = QStringList());
    // Delays every later answer.
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }
    HttpsTestServer &server() { return m_server; }

    QList<Call> calls() const;
    static Call parse(const QByteArray &envelope);

private:
    HttpsTestServer::Reply reply(const HttpsTestServer::Request &request) const;

    HttpsTestServer m_server;
    Answer m_answer = Answer::Aliases;
    QStringList m_aliases;
    int m_delayMs = 0;
};
