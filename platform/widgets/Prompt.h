#pragma once

#include <QMessageBox>

#include <functional>

// Every message box and file dialog of the client and the update program goes through here,
// so tests can answer them instead of blocking on them. A test installs a handler (in
// process) or sets PLIMSA_PROMPT_LOG to a file (whole-process tests): each box is then
// appended there as one line "<icon>|<title>|<text>" (then "|<detailed text>" when it has
// one) and answered without being shown: with the next of the comma-separated names of
// standard buttons in PLIMSA_PROMPT_ANSWERS ("Yes,Ignore,Ok"; an unknown name is Ok), and once
// those are used up with its default button.
namespace Prompt {

struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QString detailedText = QString();
    // Rich text, and the task bar flashed until the user looks at it: the update program's
    // boxes come without a window of their own behind them.
    bool standalone = false;
    // How the text is shown; a text that holds what others wrote (a server's answer, a file's
    // name) is never guessed to be rich text.
    Qt::TextFormat textFormat = Qt::AutoText;
};

using Handler = std::function<QMessageBox::StandardButton(QWidget *parent, const Box &box)>;

// Replaces the handler; an empty one restores the real boxes. Returns the previous handler.
Handler setHandler(Handler handler);

QMessageBox::StandardButton show(QWidget *parent, const Box &box);

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
void about(QWidget *parent, const QString &title, const QString &text);

// The file dialogs go through here for the same reason. A handler gets the kind of dialog,
// its caption, start path and filter, and returns the chosen path (empty: cancelled).
enum class FileDialog { Open, Save };
using FileHandler = std::function<QString(QWidget *parent, FileDialog kind, const QString &caption,
                                          const QString &path, const QString &filter)>;

FileHandler setFileHandler(FileHandler handler);

// Where a dialog opens: the given start folder (for Save, the folder of the given path) when
// it exists, else its nearest existing parent folder, else the home folder. The dialogs would
// otherwise open somewhere else and put the missing folder's name in the file name box.
QString existingStartPath(FileDialog kind, const QString &path);

QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
QString saveFileName(QWidget *parent, const QString &caption, const QString &path, const QString &filter);

}
