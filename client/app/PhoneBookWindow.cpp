/*
 * Shows the phone-book model in a sortable table through a sort-filter proxy, with actions to add,
 * edit and delete contacts and to fax one of a contact's numbers. Each selection change drives the
 * window: it enables the actions and fills the write menu with one action per filled number column
 * of a single selected row. updateWriteMenu then picks between a plain "send fax" action and that
 * submenu, in the File menu and on the toolbar alike. Faxing hands the chosen number's index to
 * the main window's PDF dialog, and edits and deletions go to the model. Texts are set in
 * retranslate, once at construction and again at every language change.
 */
#include "PhoneBookWindow.h"

#include "MainWindow.h"
#include "MyApplication.h"
#include "PhonebookColumn.h"
#include "PhonebookModel.h"
#include "Prompt.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSignalMapper>
#include <QSortFilterProxyModel>
#include <QSqlRelationalDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace {

// The number columns form one contiguous range; the loops and numberActions below treat every
// column from first to last as a number, indexed by column minus firstNumberColumn.
const int firstNumberColumn = PhonebookColumn::HomePhone;
const int lastNumberColumn = PhonebookColumn::BusinessFax;
// The number of rows the header measures when it sizes columns to their contents.
const int resizePrecisionRows = 200;

}

// With no application object or no phone-book model, m_model is null and the window stays an empty
// table.
PhoneBookWindow::PhoneBookWindow(QWidget *parent)
    : PhoneBookWindow(MyApplication::instance() ? MyApplication::instance()->phonebookModel() : nullptr, parent)
{
}

PhoneBookWindow::PhoneBookWindow(PhonebookModel *model, QWidget *parent)
    : QMainWindow(parent)
    , m_model(model)
    , proxyModel(new QSortFilterProxyModel(this))
    , view(new QTableView(this))
{
    // Without a cache database there is no phone-book model: the window stays empty.
    if (m_model)
        proxyModel->setSourceModel(m_model);
    // The view reads the proxy, so selected indexes, sibling() lookups and the header sort all
    // work on proxy rows, not on the model's own order.
    view->setModel(proxyModel);
    view->setCurrentIndex(QModelIndex());
    view->setAlternatingRowColors(true);
    // No in-cell editing: contacts change only through the model's contact editor, reached by
    // modifyAction.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected for deletion; editing and faxing act only when exactly one row
    // is selected.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setShowGrid(false);
    view->setSortingEnabled(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Sized to the rows around the visible ones: measuring a thousand rows of a large book,
    // as Qt does by default, holds the window back for tens of milliseconds after every reload.
    view->horizontalHeader()->setResizeContentsPrecision(resizePrecisionRows);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    // One text line of the default font per row.
    view->verticalHeader()->setDefaultSectionSize(QFontMetrics(QFont()).height());
    // Hidden but still read: selectedRows(PhonebookColumn::Id) takes each row's id from this
    // column.
    view->setColumnHidden(PhonebookColumn::Id, true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setItemDelegate(new QSqlRelationalDelegate(view));
    setCentralWidget(view);

    // Actions must exist before the menus and toolbar add them, and retranslate comes last because
    // it titles the menus and toolbar made here.
    createActions();
    createMenus();
    createToolBar();
    retranslate();

    // Activating a row edits the first selected row, as modifyAction does.
    connect(view, &QAbstractItemView::activated, this, &PhoneBookWindow::on_modifyAction_triggered);
    connect(view, &QWidget::customContextMenuRequested, this, &PhoneBookWindow::on_view_customContextMenuRequested);
    // The selection model exists only once setModel has run, so this connection has to come after
    // it.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PhoneBookWindow::on_view_selectionChanged);
}

PhoneBookWindow::~PhoneBookWindow() = default;

QSize PhoneBookWindow::sizeHint() const
{
    return QSize(630, 400);
}

void PhoneBookWindow::closeEvent(QCloseEvent *event)
{
    // Tells listeners before the close is accepted; the window is only closed here, not deleted.
    emit closed();
    event->accept();
}

void PhoneBookWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(event);
}

void PhoneBookWindow::createActions()
{
    // Actions start without text; retranslate gives them their text.
    newAction = new QAction(QIcon(QStringLiteral(":/add_user.png")), QString(), this);
    newAction->setShortcut(QKeySequence::New);
    connect(newAction, &QAction::triggered, this, &PhoneBookWindow::on_newAction_triggered);

    modifyAction = new QAction(QIcon(QStringLiteral(":/todo.png")), QString(), this);
    modifyAction->setShortcut(QKeySequence(Qt::Key_Enter));
    // Stays off until a single selected row turns it on in on_view_selectionChanged.
    modifyAction->setEnabled(false);
    connect(modifyAction, &QAction::triggered, this, &PhoneBookWindow::on_modifyAction_triggered);

    writeAction = new QAction(QIcon(QStringLiteral(":/signature.png")), QString(), this);
    writeAction->setEnabled(false);
    connect(writeAction, &QAction::triggered, this, &PhoneBookWindow::on_writeAction_triggered);

    signalMapper = new QSignalMapper(this);
    // One action per number column, mapped to that column's number, so on_signalMapper_mapped
    // receives the column to fax; the action for firstNumberColumn sits at index 0 of
    // numberActions.
    for (int column = firstNumberColumn; column <= lastNumberColumn; ++column) {
        auto *action = new QAction(this);
        action->setObjectName(QStringLiteral("numberAction%1").arg(column));
        connect(action, &QAction::triggered, signalMapper, qOverload<>(&QSignalMapper::map));
        signalMapper->setMapping(action, column);
        numberActions.append(action);
    }
    connect(signalMapper, &QSignalMapper::mappedInt, this, &PhoneBookWindow::on_signalMapper_mapped);

    delAction = new QAction(QIcon(QStringLiteral(":/mail_delete.png")), QString(), this);
    delAction->setShortcut(QKeySequence::Delete);
    delAction->setEnabled(false);
    connect(delAction, &QAction::triggered, this, &PhoneBookWindow::on_delAction_triggered);

    closeAction = new QAction(this);
    // Named for tests and tools that look the window's actions up.
    newAction->setObjectName(QStringLiteral("newAction"));
    modifyAction->setObjectName(QStringLiteral("modifyAction"));
    writeAction->setObjectName(QStringLiteral("writeAction"));
    delAction->setObjectName(QStringLiteral("delAction"));
    closeAction->setObjectName(QStringLiteral("closeAction"));
    closeAction->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_W));
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
}

void PhoneBookWindow::createMenus()
{
    fileMenu = menuBar()->addMenu(QString());
    writeMenu = new QMenu(this);
    writeMenu->setObjectName(QStringLiteral("writeMenu"));
    writeMenu->setIcon(QIcon(QStringLiteral(":/signature.png")));
    rebuildFileMenu(false);

    toolsMenu = menuBar()->addMenu(QString());
    // The settings action is the main window's own instance, added here as it is; without a main
    // window the Tools menu stays empty.
    if (MainWindow *main = MyApplication::mainWindow()) {
        toolsMenu->addAction(main->settingsAction);
        helpMenu = main->createHelpMenu();
    } else {
        helpMenu = new QMenu;
    }
    // Reparents the help menu to this window while keeping its popup window flags, so the menu
    // goes away with the window.
    helpMenu->setParent(this, helpMenu->windowFlags());
    menuBar()->addMenu(helpMenu);
}

void PhoneBookWindow::createToolBar()
{
    toolBar = addToolBar(QString());
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addAction(newAction);
    toolBar->addSeparator();
    toolBar->addAction(modifyAction);
    toolBar->addAction(writeAction);
    toolBar->addSeparator();
    toolBar->addAction(delAction);
    // Once a menu is attached, a click opens it instead of triggering writeAction.
    if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(writeAction)))
        button->setPopupMode(QToolButton::InstantPopup);
}

void PhoneBookWindow::retranslate()
{
    setWindowTitle(tr("Carnet d'adresses"));
    fileMenu->setTitle(tr("&Fichier"));
    toolsMenu->setTitle(tr("&Outils"));
    helpMenu->setTitle(tr("&?"));
    newAction->setText(tr("&Nouveau contact"));
    modifyAction->setText(tr("&Modifier le contact"));
    writeAction->setText(tr("Envoyer un &Fax"));
    writeMenu->setTitle(tr("Envoyer un &Fax"));
    delAction->setText(tr("&Supprimer le contact"));
    closeAction->setText(tr("Fermer"));
    // Each number action takes its text from the model's header for its column.
    for (int i = 0; i < numberActions.size(); ++i)
        numberActions.at(i)->setText(
            proxyModel->headerData(firstNumberColumn + i, Qt::Horizontal, Qt::DisplayRole).toString());
    toolBar->setWindowTitle(tr("Barre d'ou&til carnet d'adresses"));
}

void PhoneBookWindow::rebuildFileMenu(bool withWriteMenu)
{
    // Clearing removes the entries only: the actions and writeMenu belong to this window, so they
    // survive and are added again below.
    fileMenu->clear();
    fileMenu->addAction(newAction);
    fileMenu->addAction(modifyAction);
    fileMenu->addAction(delAction);
    fileMenu->addSeparator();
    if (withWriteMenu)
        fileMenu->addMenu(writeMenu);
    else
        fileMenu->addAction(writeAction);
    fileMenu->addSeparator();
    fileMenu->addAction(closeAction);
}

void PhoneBookWindow::updateWriteMenu(int numberCount)
{
    // Two or more numbers call for a submenu to choose from, one number is faxed directly, and
    // none disables faxing.
    const bool several = numberCount >= 2;
    rebuildFileMenu(several);
    writeAction->setEnabled(numberCount >= 1);
    // Detaching the menu again with nullptr lets a click trigger writeAction directly once fewer
    // than two numbers remain.
    if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(writeAction)))
        button->setMenu(several ? writeMenu : nullptr);
}

QModelIndex PhoneBookWindow::firstSelectedRow() const
{
    // One index per selected row, all in the Id column; the first in that list is used, which need
    // not be the topmost row.
    const QModelIndexList rows = view->selectionModel()->selectedRows(PhonebookColumn::Id);
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

void PhoneBookWindow::on_view_selectionChanged()
{
    const QModelIndexList rows = view->selectionModel()->selectedRows(PhonebookColumn::Id);
    if (rows.isEmpty()) {
        view->setCurrentIndex(QModelIndex());
        modifyAction->setEnabled(false);
        delAction->setEnabled(false);
        updateWriteMenu(0);
        return;
    }
    delAction->setEnabled(true);
    // With several rows only deletion stays available.
    if (rows.size() > 1) {
        modifyAction->setEnabled(false);
        updateWriteMenu(0);
        return;
    }
    modifyAction->setEnabled(true);
    // The write menu is rebuilt on each change; earlier number actions are only removed, not
    // deleted.
    writeMenu->clear();
    int numbers = 0;
    for (int column = firstNumberColumn; column <= lastNumberColumn; ++column) {
        // Skips empty numbers. For example, a contact with only a home phone and a mobile gets two
        // entries, so updateWriteMenu(2) shows the submenu.
        if (rows.first().sibling(rows.first().row(), column).data().toString().isEmpty())
            continue;
        writeMenu->addAction(numberActions.at(column - firstNumberColumn));
        ++numbers;
    }
    updateWriteMenu(numbers);
}

void PhoneBookWindow::on_view_customContextMenuRequested(const QPoint &pos)
{
    // Right-clicking outside any row shows no menu.
    if (!view->indexAt(pos).isValid())
        return;
    QMenu menu;
    menu.addAction(modifyAction);
    // A menu on the toolbar button means the selected contact has several numbers, set by
    // updateWriteMenu; the context menu follows the same choice.
    const auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(writeAction));
    if (button && button->menu())
        menu.addMenu(writeMenu);
    else
        menu.addAction(writeAction);
    menu.addSeparator();
    menu.addAction(delAction);
    menu.exec(view->viewport()->mapToGlobal(pos));
}

void PhoneBookWindow::on_newAction_triggered()
{
    // A failed newContact leads to a notice only when no contact editor is installed; other
    // failures stay silent.
    if (m_model && !m_model->newContact(this))
        tellWhenNoContactEditor();
}

void PhoneBookWindow::on_modifyAction_triggered()
{
    const QModelIndex row = firstSelectedRow();
    if (m_model && row.isValid() && !m_model->editContact(row, this))
        tellWhenNoContactEditor();
}

void PhoneBookWindow::tellWhenNoContactEditor()
{
    // Callers check m_model before calling, so it is non-null here.
    if (m_model->hasContactEditor())
        return;
    Prompt::information(this, MyApplication::applicationDisplayName(),
                        tr("Aucun éditeur de contacts n'est installé. Installez l'application de contacts "
                           "de votre bureau pour créer et modifier les contacts du carnet d'adresses."));
}

void PhoneBookWindow::on_writeAction_triggered()
{
    const QModelIndex row = firstSelectedRow();
    if (!row.isValid())
        return;
    // Takes the first filled number column. For example, with the home phone empty and the home
    // fax filled, the home fax is faxed; the scan stops at lastNumberColumn even when that column
    // is empty too.
    int column = firstNumberColumn;
    while (column < lastNumberColumn && row.sibling(row.row(), column).data().toString().isEmpty())
        ++column;
    // Without a main window nothing opens.
    if (MainWindow *main = MyApplication::mainWindow())
        main->openPdfDialog(row.sibling(row.row(), column));
}

void PhoneBookWindow::on_signalMapper_mapped(int i)
{
    const QModelIndex row = firstSelectedRow();
    if (!row.isValid())
        return;
    if (MainWindow *main = MyApplication::mainWindow())
        main->openPdfDialog(row.sibling(row.row(), i));
}

// One question, then one request to the source for all of them: the rows stay until the
// source reloads.
void PhoneBookWindow::on_delAction_triggered()
{
    // Ids are deduplicated by their byte form, keeping the first occurrence, so each contact is
    // counted and removed once.
    QVariantList ids;
    QSet<QByteArray> seen;
    for (const QModelIndex &row : view->selectionModel()->selectedRows(PhonebookColumn::Id)) {
        const QVariant id = row.data();
        if (id.isValid() && !seen.contains(id.toByteArray())) {
            seen.insert(id.toByteArray());
            ids.append(id);
        }
    }
    // Returns before any question when there is no model or nothing with an id is selected.
    if (!m_model || ids.isEmpty())
        return;
    // %n picks the plural form for the count; No is the default answer.
    const QMessageBox::StandardButton answer = Prompt::question(
        this, MyApplication::applicationDisplayName(),
        tr("Supprimer définitivement %n contact(s) du carnet d'adresses ?", nullptr, ids.size()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        m_model->removeContacts(ids);
}
