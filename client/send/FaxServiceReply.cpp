/*
 * Parses a provider answer by walking the XML token stream: read resets state and accepts only a
 * top-level "fax", readFax consumes its children, and readField hands the three known names to
 * readers that store their text in m_fields. readJob reuses m_fields as scratch space: it clears
 * it, fills it from the job's children and copies it into m_jobs under the job's id.
 */
#include "FaxServiceReply.h"

#include <QCoreApplication>
#include <QIODevice>

const QString FaxServiceReply::ReturnCodeKey = QStringLiteral("returnCode");
const QString FaxServiceReply::MsgKey = QStringLiteral("msg");
const QString FaxServiceReply::ValueKey = QStringLiteral("value");

FaxServiceReply::FaxServiceReply()
    : FaxServiceReply(JobElements::Skip)
{
}

FaxServiceReply::FaxServiceReply(JobElements jobElements)
    : m_jobElements(jobElements)
{
}

bool FaxServiceReply::read(QIODevice *device)
{
    // A second read starts with no fields, jobs or error left from the first.
    m_errorString.clear();
    m_fields.clear();
    m_jobs.clear();
    // No text mode: the XML reader handles line ends itself, and translating them in a
    // multi-byte encoding would corrupt the document.
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        m_errorString = device->errorString();
        return false;
    }
    if (!device->isReadable()) {
        m_errorString = device->errorString();
        return false;
    }
    setDevice(device);
    while (!atEnd() && !hasError()) {
        readNext();
        // Only start elements outside "fax" reach this test, since readFax consumes everything up
        // to its own end element.
        if (!isStartElement())
            continue;
        if (name() == QLatin1String("fax"))
            readFax();
        else
            raiseError(QCoreApplication::translate("QObject", "Format XML incorrect"));
    }
    if (hasError()) {
        // Qualified because the unqualified name calls this class's errorString, which returns
        // m_errorString.
        m_errorString = QXmlStreamReader::errorString();
        return false;
    }
    return true;
}

QString FaxServiceReply::errorString() const
{
    return m_errorString;
}

QHash<QString, QVariant> FaxServiceReply::fields() const
{
    return m_fields;
}

int FaxServiceReply::returnCode() const
{
    // A missing return-code gives an invalid QVariant, which reads as 0.
    return m_fields.value(ReturnCodeKey).toInt();
}

QString FaxServiceReply::msg() const
{
    return m_fields.value(MsgKey).toString();
}

QString FaxServiceReply::value() const
{
    return m_fields.value(ValueKey).toString();
}

QHash<QString, QHash<QString, QVariant>> FaxServiceReply::jobsRead() const
{
    return m_jobs;
}

void FaxServiceReply::readFax()
{
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            return;
        // Known fields are consumed in place; text, comments and other non-start tokens are passed
        // over.
        if (!isStartElement() || readField())
            continue;
        if (m_jobElements == JobElements::Read && name() == QLatin1String("job"))
            readJob();
        else
            skipUnknownElement();
    }
}

void FaxServiceReply::readJob()
{
    m_fields.clear();
    const QString id = attributes().value(QLatin1String("id")).toString();
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            break;
        if (isStartElement() && !readField())
            skipUnknownElement();
    }
    // A later job with the same id replaces the earlier entry.
    m_jobs.insert(id, m_fields);
}

bool FaxServiceReply::readField()
{
    const QStringRef elementName = name();
    if (elementName == QLatin1String("return-code"))
        readReturnCode();
    else if (elementName == QLatin1String("msg"))
        readMsg();
    else if (elementName == QLatin1String("value"))
        readValue();
    else
        return false;
    return true;
}

void FaxServiceReply::readReturnCode()
{
    // Text that is not a decimal integer stores 0.
    m_fields.insert(ReturnCodeKey, elementText().toInt(nullptr, 10));
}

void FaxServiceReply::readMsg()
{
    m_fields.insert(MsgKey, elementText());
}

void FaxServiceReply::readValue()
{
    m_fields.insert(ValueKey, elementText());
}

QString FaxServiceReply::elementText()
{
    // An element nested in a value is unknown there and is skipped like any other.
    return readElementText(SkipChildElements);
}

void FaxServiceReply::skipUnknownElement()
{
    skipCurrentElement();
}
