#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <cstring>

// Records the messages of one logging category, its info messages included, while it lives,
// so that a test can wait for the line that says its case happened. Other messages go on to
// the handler that was installed before. One at a time.
class CategoryLog
{
public:
    explicit CategoryLog(const char *category)
    {
        s_category = category;
        s_messages.clear();
        QLoggingCategory::setFilterRules(QString::fromLatin1(category) + QStringLiteral(".info=true"));
        s_previous = qInstallMessageHandler(&CategoryLog::record);
    }
    ~CategoryLog()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    CategoryLog(const CategoryLog &) = delete;
    CategoryLog &operator=(const CategoryLog &) = delete;

    QStringList messages() const { return s_messages; }
    // How many messages so far hold the text.
    int count(const QString &text) const { return s_messages.filter(text).size(); }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && std::strcmp(context.category, s_category) == 0)
            s_messages << text;
        else if (s_previous)
            s_previous(type, context, text);
    }

    static inline const char *s_category = nullptr;
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};
