/*
 * Routes message boxes and file dialogs through, in order, an installed handler, the prompt log,
 * or the real Qt widget. Both handlers live in function-local statics that setHandler and
 * setFileHandler replace, and they are checked anew on every call, so a test can swap them at any
 * time. When the log is used, scriptedAnswer answers each box, and its count of used answers lasts
 * for the whole process.
 */
#include "Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaEnum>

namespace Prompt {
namespace {

Handler &installedHandler()
{
    static Handler handler;
    return handler;
}

FileHandler &installedFileHandler()
{
    static FileHandler handler;
    return handler;
}

// Uses the explicit default button, else the lowest-valued flag set in buttons: for Yes | No that
// is Yes, whose flag is below No's.
QMessageBox::StandardButton firstButton(const Box &box)
{
    if (box.defaultButton != QMessageBox::NoButton)
        return box.defaultButton;
    for (uint flag = QMessageBox::FirstButton; flag <= QMessageBox::LastButton; flag <<= 1)
        if (box.buttons & flag)
            return QMessageBox::StandardButton(flag);
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton scriptedAnswer(const Box &box)
{
    // Counts the answers used across every logged box of the process; the variable is read again
    // on each call, so changing it mid-run shifts which name comes next.
    static int used = 0;
    const QStringList answers = qEnvironmentVariable("PLIMSA_PROMPT_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (used >= answers.size())
        return firstButton(box);
    const QByteArray name = answers.at(used++).trimmed().toLatin1();
    const QMetaObject &meta = QMessageBox::staticMetaObject;
    // keyToValue gives -1 for a name that is not a StandardButtons key, and that falls to Ok below
    // even when the box has no Ok button. Names are trimmed, so "Yes, No" works.
    const int button = meta.enumerator(meta.indexOfEnumerator("StandardButtons")).keyToValue(name.constData());
    return button > 0 ? QMessageBox::StandardButton(button) : QMessageBox::Ok;
}

QMessageBox::StandardButton logged(const QString &path, const Box &box)
{
    QFile log(path);
    // When the log cannot be opened, the box is still answered, just not recorded.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QString line = QString::number(int(box.icon)) + QLatin1Char('|') + box.title
            + QLatin1Char('|') + box.text;
        if (!box.detailedText.isEmpty())
            line += QLatin1Char('|') + box.detailedText;
        // Each newline becomes a backslash and n, so every box stays one line of the log.
        log.write(line.toUtf8().replace('\n', "\\n") + '\n');
    }
    return scriptedAnswer(box);
}

}

Handler setHandler(Handler handler)
{
    Handler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

QMessageBox::StandardButton show(QWidget *parent, const Box &box)
{
    // An installed handler wins over PLIMSA_PROMPT_LOG.
    if (installedHandler())
        return installedHandler()(parent, box);
    const QString log = qEnvironmentVariable("PLIMSA_PROMPT_LOG");
    if (!log.isEmpty())
        return logged(log, box);
    QMessageBox message(box.icon, box.title, box.text, box.buttons, parent);
    if (box.defaultButton != QMessageBox::NoButton)
        message.setDefaultButton(box.defaultButton);
    if (!box.detailedText.isEmpty())
        message.setDetailedText(box.detailedText);
    message.setTextFormat(box.textFormat);
    if (box.standalone) {
        // Standalone boxes force rich text, overriding the textFormat set just above; the box is
        // shown before exec so that alert has a window to flash.
        message.setTextFormat(Qt::RichText);
        message.show();
        QApplication::alert(&message);
    }
    // exec returns the value of the clicked standard button.
    return QMessageBox::StandardButton(message.exec());
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return show(parent, {QMessageBox::Critical, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return show(parent, {QMessageBox::Warning, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return show(parent, {QMessageBox::Information, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return show(parent, {QMessageBox::Question, title, text, buttons, defaultButton});
}

void about(QWidget *parent, const QString &title, const QString &text)
{
    // Under a handler or the log, the about box goes through show as an Ok-only box with no icon,
    // because QMessageBox::about would open a real box.
    if (installedHandler() || !qEnvironmentVariableIsEmpty("PLIMSA_PROMPT_LOG")) {
        show(parent, {QMessageBox::NoIcon, title, text, QMessageBox::Ok, QMessageBox::Ok});
        return;
    }
    QMessageBox::about(parent, title, text);
}

FileHandler setFileHandler(FileHandler handler)
{
    FileHandler previous = std::move(installedFileHandler());
    installedFileHandler() = std::move(handler);
    return previous;
}

QString existingStartPath(FileDialog kind, const QString &path)
{
    const QFileInfo given(path);
    const QString start = kind == FileDialog::Open ? given.absoluteFilePath() : given.absolutePath();
    // An empty path, or one whose start folder exists, is returned unchanged.
    if (path.isEmpty() || QFileInfo(start).isDir())
        return path;
    QString folder = start;
    // Climbs until a folder exists, which ends at the root at the latest. For Save with
    // "/home/u/gone/a/out.pdf", folder goes from "/home/u/gone/a" to "/home/u/gone" to "/home/u",
    // which gives "/home/u/out.pdf" when /home/u exists.
    while (!QFileInfo(folder).isDir())
        folder = QFileInfo(folder).absolutePath();
    // Reaching the root counts as finding no existing folder, so the home folder is used.
    if (QDir(folder).isRoot())
        folder = QDir::homePath();
    return kind == FileDialog::Open ? folder : QDir(folder).filePath(given.fileName());
}

QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (installedFileHandler())
        return installedFileHandler()(parent, FileDialog::Open, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, existingStartPath(FileDialog::Open, dir), filter);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &path, const QString &filter)
{
    if (installedFileHandler())
        return installedFileHandler()(parent, FileDialog::Save, caption, path, filter);
    return QFileDialog::getSaveFileName(parent, caption, existingStartPath(FileDialog::Save, path), filter);
}

}
