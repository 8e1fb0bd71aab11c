#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QXmlStreamReader>

class QIODevice;

// Reads the provider's XML answer to a fax upload or a status check: the document element
// "fax" with "return-code", "msg" and "value", and in status answers one "job" element per
// job (attribute "id") holding the same three children. Elements of other names are skipped
// with everything inside them, so the provider may add to its answers; a later element of
// the same name overwrites the earlier value. One reader per answer.
class FaxServiceReply : public QXmlStreamReader
{
public:
    // A reader that skips "job" elements like any unknown element (SendFileReply).
    FaxServiceReply();

    // Keys of fields() and of each job's values.
    static const QString ReturnCodeKey;  // "returnCode"
    static const QString MsgKey;         // "msg"
    static const QString ValueKey;       // "value"

    // Reads the whole device (opened for reading here unless it is open already). False
    // when the device cannot be read, the document is not well formed or its document
    // element is not "fax"; errorString() then says why.
    bool read(QIODevice *device);

    QString errorString() const;
    // "returnCode" (int), "msg" and "value" (QString), each present once read. Cleared
    // when a job starts: after a status answer they hold the last job's values and any
    // top-level values that came after it.
    QHash<QString, QVariant> fields() const;
    int returnCode() const;
    QString msg() const;
    QString value() const;

protected:
    enum class JobElements { Skip, Read };
    explicit FaxServiceReply(JobElements jobElements);

    // The values of each "job" read so far, by job id (empty when the attribute is absent).
    QHash<QString, QHash<QString, QVariant>> jobsRead() const;

private:
    void readFax();
    void readJob();
    void readReturnCode();
    void readMsg();
    void readValue();
    void skipUnknownElement();
    // Reads the current start element when it is "return-code", "msg" or "value"; false
    // for any other name, which is left unread.
    bool readField();
    QString elementText();

    JobElements m_jobElements;
    QString m_errorString;
    QHash<QString, QVariant> m_fields;
    QHash<QString, QHash<QString, QVariant>> m_jobs;
};
