#pragma once

#include <QList>
#include <QMainWindow>
#include <QModelIndex>

class PhonebookModel;
class QAction;
class QMenu;
class QSignalMapper;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;

// The address book in a window of its own: the application's phone-book model sorted in a
// table, the source's own editors for new and changed contacts, deletion, and a fax to one
// of a contact's numbers through the main window's PDF dialog.
class PhoneBookWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PhoneBookWindow(QWidget *parent = nullptr);
    // Over another model than the application's (none: an empty window).
    explicit PhoneBookWindow(PhonebookModel *model, QWidget *parent = nullptr);
    ~PhoneBookWindow() override;

    QSize sizeHint() const override;

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private Q_SLOTS:
    void on_delAction_triggered();
    void on_modifyAction_triggered();
    void on_newAction_triggered();
    void on_signalMapper_mapped(int i);
    void on_view_customContextMenuRequested(const QPoint &pos);
    void on_view_selectionChanged();
    void on_writeAction_triggered();

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void retranslate();
    void rebuildFileMenu(bool withWriteMenu);
    // The tool button of writeAction opens writeMenu only while a contact has several numbers.
    void updateWriteMenu(int numberCount);
    QModelIndex firstSelectedRow() const;
    // After a New or Edit that did not start: says so when the desktop has no contact editor.
    void tellWhenNoContactEditor();

    PhonebookModel *m_model;
    QSortFilterProxyModel *proxyModel;
    QTableView *view;
    QAction *newAction = nullptr;
    QAction *modifyAction = nullptr;
    QAction *writeAction = nullptr;
    QList<QAction *> numberActions;
    QAction *delAction = nullptr;
    QAction *closeAction = nullptr;
    QSignalMapper *signalMapper = nullptr;
    QMenu *writeMenu = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *toolsMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QToolBar *toolBar = nullptr;
};
