// The receiving road end to end: the main window's poll against a real Dovecot fills the
// tabs and the cache; changes on the server reach model and cache; the user's marks reach
// the server.
#include "CategoryLog.h"
#include "ClientSettings.h"
#include "DocumentOpener.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "FolderTab.h"
#include "ImapFlag.h"
#include "MailColumn.h"
#include "MailboxId.h"
#include "MailboxModel.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "MyProxyModel.h"
#include "ProgramNameOnly.h"
#include "Prompt.h"
#include "SendFaxWindow.h"
#include "TestCertificates.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QtTest>

#include <functional>

namespace {

// Tab order: received, sent, failed, in queue.
const char *const tabFolders[] = {"INBOX", "INBOX.Sent", "INBOX.Failed", "INBOX.InQueue"};
// tabIds[i] is the cache's idMbox for tabFolders[i]: received 1, sent 3, failed 4, in queue 2.
// converged() pairs them by index, and purgeRemovesDeletedMails reads the failed folder as 4.
const uint tabIds[] = {1, 3, 4, 2};

// The UIDs that the clients' header fetches asked for, in the order asked.
QList<uint> headerFetchUids(const QList<QByteArray> &commands)
{
    // Matches the tagged form "tag UID fetch a:b (UID RFC822.SIZE", case-insensitively, and
    // expands each range into every UID, so 5:7 gives 5, 6 and 7. Flag fetches and ranges ending
    // in * do not match and are skipped.
    static const QRegularExpression headerFetch(QStringLiteral("^\\S+ UID fetch (\\d+):(\\d+) \\(UID RFC822\\.SIZE"),
                                                QRegularExpression::CaseInsensitiveOption);
    QList<uint> uids;
    for (const QByteArray &command : commands) {
        const QRegularExpressionMatch match = headerFetch.match(QString::fromLatin1(command));
        if (!match.hasMatch())
            continue;
        // A reversed range such as 9:7 adds nothing.
        for (uint uid = match.captured(1).toUInt(); uid <= match.captured(2).toUInt(); ++uid)
            uids << uid;
    }
    return uids;
}

// Reads one folder's UIDs from the client's faxDb connection, in ascending order so they compare
// with sorted lists. A query that fails gives an empty list, which matches only an empty server
// folder.
QList<uint> cachedUids(uint idMbox)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("faxDb")));
    query.prepare(QStringLiteral("SELECT uid FROM mails WHERE idMbox = :id ORDER BY uid"));
    query.bindValue(QStringLiteral(":id"), idMbox);
    QList<uint> uids;
    if (query.exec())
        while (query.next())
            uids << query.value(0).toUInt();
    return uids;
}

}

// The cases share one server and one main window and run in declaration order. Each one builds on
// the state the previous one left, so counts such as four INBOX rows follow from the earlier
// cases.
class TestReceiving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstPollFillsTabsAndCache();
    void serverChangesReachModelAndCache();
    void newHeadersComeOnThePollsOwnSelection();
    void aMissingRunIsFetchedOnASelectionOfItsOwn();
    void forwardFetchesTheFaxDocument_data();
    void forwardFetchesTheFaxDocument();
    void changedUidValidityRefillsTheFolder();
    void userMarksReachTheServer();
    void purgeRemovesDeletedMails();
    void wrongPasswordShowsNothingAndPollingGoesOn();
    void missingFolderShowsNothingAndPollingGoesOn();
    void oneTriggerOneAction_data();
    void oneTriggerOneAction();
    void faxNoApplicationCanShowIsNamed();

private:
    MainWindow *window() const { return MyApplication::mainWindow(); }
    // The index follows the tabFolders order. The cast gives null if that page is not a FolderTab.
    FolderTab *tab(int index) const
    {
        return qobject_cast<FolderTab *>(window()->findChild<QTabWidget *>()->widget(index));
    }
    // Mail UIDs of a tab, ascending, as the model holds them.
    QList<uint> modelUids(int tabIndex) const;
    bool converged();
    void refreshAndWait();

    // The folder selections and fetches the clients sent while a poll ran, tags dropped and
    // header fetches shortened to "headers <first>:<last>".
    QStringList pollCommands(const std::function<void()> &changeServer);

    // Selects these rows of a tab's view, the last one current (none: clears the selection).
    void select(int tabIndex, const QList<int> &rows);

    DovecotServer m_server;
    int m_boxes = 0;
    QString m_lastBox;
};

// Reads the UID column of each row under the view's root through the view's own model, so it sees
// what the tab shows. The result is sorted so it compares with the other lists.
QList<uint> TestReceiving::modelUids(int tabIndex) const
{
    const QTreeView *view = tab(tabIndex)->findChild<QTreeView *>();
    const QAbstractItemModel *model = view->model();
    QList<uint> uids;
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        uids << model->index(row, MailColumn::Uid, view->rootIndex()).data().toUInt();
    std::sort(uids.begin(), uids.end());
    return uids;
}

// True only when, for all four folders, both the model rows and the cache rows hold exactly the
// server's UIDs; flags are not compared here.
bool TestReceiving::converged()
{
    for (int i = 0; i < 4; ++i) {
        const QList<uint> server = m_server.flags(QString::fromLatin1(tabFolders[i])).keys();
        if (modelUids(i) != server || cachedUids(tabIds[i]) != server)
            return false;
    }
    return true;
}

// Waits for convergence rather than for a signal, so it also passes when the poll has already
// finished before the first check.
void TestReceiving::refreshAndWait()
{
    window()->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(converged(), 30000);
}

// The mails below are 3 unread and 1 read in INBOX, 2 read in Sent, 2 in InQueue and 1 in Failed;
// the first poll's counts are checked against them.
void TestReceiving::initTestCase()
{
    TestCertificates::instance().trustTestCa();
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_server.recordSessions());
    m_server.pointClientHere();
    // Every box is counted and its text kept, and it is answered Ok. Cases compare m_boxes before
    // and after to prove that a failure stayed silent.
    Prompt::setHandler([this](QWidget *, const Prompt::Box &box) {
        ++m_boxes;
        m_lastBox = box.text;
        return QMessageBox::Ok;
    });

    QList<QByteArray> received;
    for (int i = 0; i < 3; ++i)
        received << FaxMailSample::make(FaxMailSample::Received, i).toMail();
    m_server.appendMails(QStringLiteral("INBOX"), received);
    m_server.appendMail(QStringLiteral("INBOX"), FaxMailSample::make(FaxMailSample::Received, 3).toMail(),
                        ImapFlag::Seen);
    for (int i = 0; i < 2; ++i) {
        m_server.appendMail(QStringLiteral("INBOX.Sent"), FaxMailSample::make(FaxMailSample::Sent, i).toMail(),
                            ImapFlag::Seen);
        m_server.appendMail(QStringLiteral("INBOX.InQueue"), FaxMailSample::make(FaxMailSample::Queued, i).toMail());
    }
    m_server.appendMail(QStringLiteral("INBOX.Failed"), FaxMailSample::make(FaxMailSample::Failed, 0).toMail());

    MainWindow::setSenderFax(m_server.user());
    MainWindow::setPassword(ClientSettings::encodePassword(m_server.password()));
}

void TestReceiving::firstPollFillsTabsAndCache()
{
    QSystemTrayIcon *tray = window()->findChild<QSystemTrayIcon *>();
    QVERIFY(tray);
    // The tooltip is cleared first, so the compare below sees only what this poll wrote.
    tray->setToolTip(QString());
    window()->refresh();
    // All four are Recent to the client's first session, the read one too.
    QTRY_COMPARE_WITH_TIMEOUT(tab(0)->rowCount(), 4, 30000);
    QCOMPARE(tray->toolTip(), QCoreApplication::translate("MainWindow", "%1 - %n nouveau(x) FAX reçu(s)", nullptr, 4)
                                  .arg(MyApplication::applicationDisplayName()));
    QTRY_VERIFY_WITH_TIMEOUT(converged(), 30000);
    QCOMPARE(tab(0)->rowCount(), 4);
    QCOMPARE(tab(1)->rowCount(), 2);
    QCOMPARE(tab(2)->rowCount(), 1);
    QCOMPARE(tab(3)->rowCount(), 2);
    QCOMPARE(tab(0)->unseenCount(), 3);
    // The received tab's title ends in its unseen count: three unread mails give "(3)".
    QCOMPARE(window()->findChild<QTabWidget *>()->tabText(0).right(3), QStringLiteral("(3)"));
    QCOMPARE(m_boxes, 0);
}

void TestReceiving::serverChangesReachModelAndCache()
{
    const QList<uint> inbox = m_server.flags(QStringLiteral("INBOX")).keys();
    QList<uint> added;
    // Starting from 4 INBOX mails, one is added, the second is expunged and the first is marked
    // Seen, so 4 rows remain. Failed gains one, for 2.
    added << m_server.appendMail(QStringLiteral("INBOX"), FaxMailSample::make(FaxMailSample::Received, 7).toMail());
    QVERIFY(m_server.expunge(QStringLiteral("INBOX"), inbox.at(1)));
    QVERIFY(m_server.setFlags(QStringLiteral("INBOX"), inbox.at(0), ImapFlag::Seen));
    added << m_server.appendMail(QStringLiteral("INBOX.Failed"), FaxMailSample::make(FaxMailSample::Failed, 1).toMail());
    QSystemTrayIcon *tray = window()->findChild<QSystemTrayIcon *>();
    tray->setToolTip(QString());
    // since and until bound the stretch of the session log that is read after the second refresh.
    const qint64 since = QDateTime::currentMSecsSinceEpoch();
    refreshAndWait();
    const qint64 until = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(tab(0)->rowCount(), 4);
    QCOMPARE(tab(2)->rowCount(), 2);
    // The new INBOX mail is Recent to the client's session.
    QCOMPARE(tray->toolTip(), QCoreApplication::translate("MainWindow", "%1 - %n nouveau(x) FAX reçu(s)", nullptr, 1)
                                  .arg(MyApplication::applicationDisplayName()));

    // Only the two new mails' headers crossed the wire. The sessions are ended first, so
    // that the server has written down all they did.
    QSignalSpy polled(window(), &MainWindow::pollFinished);
    window()->refresh();
    QVERIFY(polled.wait(30000));
    // Only header fetches count. Both sides are sorted because the order across folders is not
    // checked here.
    QList<uint> fetched = headerFetchUids(m_server.clientCommands(since, until));
    std::sort(fetched.begin(), fetched.end());
    std::sort(added.begin(), added.end());
    QCOMPARE(fetched, added);
    // Of the three unread ones, one was read elsewhere and one expunged; one new came in.
    QCOMPARE(tab(0)->unseenCount(), 2);
}

QStringList TestReceiving::pollCommands(const std::function<void()> &changeServer)
{
    // changeServer runs before the poll starts. The time span covers only pollNow, and the refresh
    // after it only ends the sessions.
    changeServer();
    QSignalSpy polled(window(), &MainWindow::pollFinished);
    const qint64 since = QDateTime::currentMSecsSinceEpoch();
    window()->pollNow();
    if (!polled.wait(30000))
        return {QStringLiteral("no poll")};
    const qint64 until = QDateTime::currentMSecsSinceEpoch();
    // Ended, the sessions have written down all they did.
    window()->refresh();
    if (!polled.wait(30000))
        return {QStringLiteral("no refresh")};
    static const QRegularExpression headerFetch(QStringLiteral("^UID fetch (\\d+:\\d+) \\(UID RFC822\\.SIZE"),
                                                QRegularExpression::CaseInsensitiveOption);
    QStringList commands;
    for (const QByteArray &line : m_server.clientCommands(since, until)) {
        // section(' ', 1) drops the tag, so "a3 SELECT INBOX" becomes "SELECT INBOX". Header
        // fetches are then shortened, and commands other than SELECT and UID fetch are left out.
        const QString command = QString::fromLatin1(line).section(QLatin1Char(' '), 1);
        const QRegularExpressionMatch match = headerFetch.match(command);
        if (match.hasMatch())
            commands << QStringLiteral("headers ") + match.captured(1);
        else if (command.startsWith(QLatin1String("SELECT "), Qt::CaseInsensitive)
                 || command.startsWith(QLatin1String("UID fetch"), Qt::CaseInsensitive))
            commands << command;
    }
    return commands;
}

// One selection per folder: the new mails' headers are fetched right after their folder's
// flags, and the worker goes on to the next folder without waiting for the window.
void TestReceiving::newHeadersComeOnThePollsOwnSelection()
{
    // The expected header range is built from this UID.
    uint sent = 0;
    const QStringList commands = pollCommands([&] {
        sent = m_server.appendMail(QStringLiteral("INBOX.Sent"), FaxMailSample::make(FaxMailSample::Sent, 5).toMail(),
                                   ImapFlag::Seen);
    });
    QVERIFY(sent != 0);
    QTRY_VERIFY_WITH_TIMEOUT(converged(), 30000);
    const QString flags = QStringLiteral("UID fetch 1:* (FLAGS)");
    // The expected order is INBOX, InQueue, Sent, Failed: the poll's order and not the tab order.
    // Only Sent, which holds the new mail, gets a header fetch between its flags and the next
    // SELECT.
    QCOMPARE(commands, (QStringList{QStringLiteral("SELECT INBOX"), flags, QStringLiteral("SELECT INBOX.InQueue"), flags,
                                    QStringLiteral("SELECT INBOX.Sent"), flags,
                                    QStringLiteral("headers %1:%1").arg(sent), QStringLiteral("SELECT INBOX.Failed"),
                                    flags}));
}

// A cache that lacks a mail below its last row (its row went missing) gets it back from a
// fetch after the poll, which selects the folder again: the poll's worker has moved on.
void TestReceiving::aMissingRunIsFetchedOnASelectionOfItsOwn()
{
    const QList<uint> inbox = modelUids(0);
    QVERIFY(inbox.size() >= 3);
    // The second UID is removed from the model only, which leaves a gap below the last row while
    // the server keeps the mail.
    const uint missing = inbox.at(1);
    const QStringList commands = pollCommands([&] {
        auto *model = window()->findChild<MailboxModel *>();
        const QModelIndex folder = model->mailboxIndex(MailboxId::Inbox);
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex uid = model->index(row, MailColumn::Uid, folder);
            if (uid.data().toUInt() == missing)
                model->removeMail(uid);
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(converged(), 30000);
    // The last two commands must be a fresh SELECT INBOX and the fetch of that one UID. Two SELECT
    // INBOX in all means one for the poll and one for the refill.
    QCOMPARE(commands.mid(commands.size() - 2),
             (QStringList{QStringLiteral("SELECT INBOX"), QStringLiteral("headers %1:%1").arg(missing)}));
    QCOMPARE(commands.count(QStringLiteral("SELECT INBOX")), 2);
}

void TestReceiving::forwardFetchesTheFaxDocument_data()
{
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<bool>("resent");
    QTest::newRow("a received fax is forwarded without recipient nor name") << 0 << false;
    QTest::newRow("a sent fax is resent to its recipient under its name") << 1 << true;
}

// Selects the first row of the tab, triggers forward and reads the single handover line, "forward
// <path> document <name> fax <number>", whose path must open as a PDF.
void TestReceiving::forwardFetchesTheFaxDocument()
{
    QFETCH(int, tabIndex);
    QFETCH(bool, resent);
    window()->findChild<QTabWidget *>()->setCurrentIndex(tabIndex);
    QTreeView *view = tab(tabIndex)->findChild<QTreeView *>();
    const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
    view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QModelIndex row = tab(tabIndex)->selectedIndexes().value(0);
    QVERIFY(row.isValid());

    QStringList handovers;
    {
        CategoryLog log("plimsa.handover");
        window()->fwdAction->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(log.messages().size(), 1, 20000);
        handovers = log.messages();
    }

    const QStringList words = handovers.first().split(QLatin1Char(' '));
    QCOMPARE(words.value(0), QStringLiteral("forward"));
    QFile document(words.value(1));
    QVERIFY2(document.open(QIODevice::ReadOnly), qPrintable(handovers.first()));
    QVERIFY(document.read(5) == "%PDF-");
    // A received fax has an empty name and number, so the expected line is "forward <path>
    // document  fax ", with the spaces kept.
    const QString docName = resent ? row.sibling(row.row(), MailColumn::Subject).data().toString() : QString();
    const QString numFax = resent ? row.sibling(row.row(), MailColumn::Recipient).data().toString() : QString();
    QVERIFY(!resent || (!docName.isEmpty() && !numFax.isEmpty()));
    QCOMPARE(handovers.first(), QStringLiteral("forward %1 document %2 fax %3").arg(words.value(1), docName, numFax));

    // The fetched fax opens its send window, under its name and to its recipient when resent.
    QPointer<SendFaxWindow> send;
    // The last send window among the top-level widgets is the one taken.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<SendFaxWindow *>(widget))
            send = candidate;
    QVERIFY(send);
    QCOMPARE(send->pdfPath(), words.value(1));
    // Without a resend name, the window takes the PDF's file name.
    QCOMPARE(send->documentName(), resent ? docName : QFileInfo(words.value(1)).fileName());
    QCOMPARE(send->findChild<QLineEdit *>(QStringLiteral("numFaxEdit"))->text(), numFax);
    // Waits until no progress dialog is left before closing the window.
    QTRY_VERIFY(!send->findChild<QProgressDialog *>());
    send->close();
    QTRY_VERIFY(!send);
}

void TestReceiving::changedUidValidityRefillsTheFolder()
{
    // Raising Sent's UID validity by 7 must make the client refill that folder, so its row count
    // ends equal to the server's.
    QVERIFY(m_server.setUidValidity(QStringLiteral("INBOX.Sent"), m_server.uidValidity(QStringLiteral("INBOX.Sent")) + 7));
    refreshAndWait();
    QCOMPARE(tab(1)->rowCount(), m_server.flags(QStringLiteral("INBOX.Sent")).size());
}

void TestReceiving::userMarksReachTheServer()
{
    window()->findChild<QTabWidget *>()->setCurrentIndex(0);
    QTreeView *view = tab(0)->findChild<QTreeView *>();
    const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
    QVERIFY(first.isValid());

    // Select one row and delete it: the server flags it Deleted.
    view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // selectedIndexes gives one index per selected row, and its data is read as the UID.
    const QModelIndexList selected = tab(0)->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    const uint uid = selected.first().data().toUInt();
    window()->delAction->trigger();
    QTRY_VERIFY(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Deleted);
    // The same selection again, now deleted only: it is undeleted.
    window()->delAction->trigger();
    QTRY_VERIFY(!(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Deleted));

    // The read-state cell toggles Seen on the server.
    const bool seen = m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Seen;
    QModelIndex row = selected.first();
    // Each click on the row's index toggles Seen. Two clicks bring it back to where it started,
    // for the cases that follow.
    emit tab(0)->itemClicked(row);
    QTRY_COMPARE(bool(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Seen), !seen);
    emit tab(0)->itemClicked(row);
    QTRY_COMPARE(bool(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Seen), seen);
}

void TestReceiving::purgeRemovesDeletedMails()
{
    const QList<uint> failed = m_server.flags(QStringLiteral("INBOX.Failed")).keys();
    // The first Failed mail is marked Deleted on the server and the refresh brings that to the
    // client. The purge action is then found by its translated text, and afterwards server, model
    // and cache hold only the rest of the list.
    QVERIFY(m_server.setFlags(QStringLiteral("INBOX.Failed"), failed.first(), ImapFlag::Deleted));
    refreshAndWait();
    QAction *purge = nullptr;
    for (QAction *action : window()->findChildren<QAction *>())
        if (action->text() == QCoreApplication::translate("MainWindow", "&Vider la corbeille"))
            purge = action;
    QVERIFY(purge);
    purge->trigger();
    QTRY_VERIFY(!m_server.flags(QStringLiteral("INBOX.Failed")).contains(failed.first()));
    QTRY_COMPARE(modelUids(2), failed.mid(1));
    QTRY_COMPARE(cachedUids(4), failed.mid(1));
}

void TestReceiving::wrongPasswordShowsNothingAndPollingGoesOn()
{
    MainWindow::setPassword(ClientSettings::encodePassword(QStringLiteral("wrong")));
    // The server log count before the poll is the baseline. A new "Password mismatch" proves the
    // poll reached the server, and m_boxes shows it stayed silent.
    const int refused = m_server.log().count(QStringLiteral("Password mismatch"));
    QSignalSpy polled(window(), &MainWindow::pollFinished);
    window()->refresh();
    // The whole poll ran into the refusal.
    QVERIFY(polled.wait(30000));
    QVERIFY(m_server.log().count(QStringLiteral("Password mismatch")) > refused);
    QCOMPARE(m_boxes, 0);
    MainWindow::setPassword(ClientSettings::encodePassword(m_server.password()));
    // With the right password back, InQueue goes from 2 to 3 rows.
    m_server.appendMail(QStringLiteral("INBOX.InQueue"), FaxMailSample::make(FaxMailSample::Queued, 5).toMail());
    refreshAndWait();
    QCOMPARE(tab(3)->rowCount(), 3);
}

void TestReceiving::missingFolderShowsNothingAndPollingGoesOn()
{
    // The sent folder is polled before the failed one: the poll must go on past it.
    QVERIFY(m_server.deleteMailbox(QStringLiteral("INBOX.Sent")));
    // Failed's row count before the poll is the baseline: one more proves the poll went past the
    // deleted Sent folder.
    const int failed = tab(2)->rowCount();
    m_server.appendMail(QStringLiteral("INBOX.Failed"), FaxMailSample::make(FaxMailSample::Failed, 6).toMail());
    window()->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(tab(2)->rowCount(), failed + 1, 30000);
    QCOMPARE(m_boxes, 0);
    // Once the folder is back (empty, under a new UID validity), it is mirrored again.
    QVERIFY(m_server.createMailbox(QStringLiteral("INBOX.Sent")));
    refreshAndWait();
    QCOMPARE(tab(1)->rowCount(), 0);
}

void TestReceiving::select(int tabIndex, const QList<int> &rows)
{
    // Each row is added with Select|Rows and made current, so the last listed row ends current. An
    // empty list leaves nothing selected.
    QTreeView *view = tab(tabIndex)->findChild<QTreeView *>();
    view->selectionModel()->clearSelection();
    for (const int row : rows)
        view->selectionModel()->setCurrentIndex(view->model()->index(row, 0, view->rootIndex()),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestReceiving::oneTriggerOneAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("delete: the fax stays deleted") << "delete";
    QTest::newRow("open: the fax is opened once") << "open";
}

void TestReceiving::oneTriggerOneAction()
{
    QFETCH(QString, action);
    window()->findChild<QTabWidget *>()->setCurrentIndex(0);
    if (tab(0)->rowCount() < 2)
        refreshAndWait();
    QVERIFY(tab(0)->rowCount() >= 2);
    // Selections emptied and widened several times, as a user's clicks leave them.
    for (const QList<int> &rows : {QList<int>{0}, {0, 1}, {}, {0, 1}, {}, {1}, {}, {0}})
        select(0, rows);
    const QModelIndex row = tab(0)->selectedIndexes().value(0);
    QVERIFY(row.isValid());
    const uint uid = row.data().toUInt();

    if (action == QLatin1String("delete")) {
        QVERIFY(!(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Deleted));
        window()->delAction->trigger();
        QTRY_VERIFY(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Deleted);
        // Anything a second connection had queued behind it would undo it by now.
        QSignalSpy polled(window(), &MainWindow::pollFinished);
        window()->pollNow();
        QVERIFY(polled.wait(20000));
        QVERIFY(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Deleted);
        QVERIFY(MyProxyModel::flagsOf(row) & ImapFlag::Deleted);
        // Put back for the cases that follow: one more trigger undeletes it.
        window()->delAction->trigger();
        QTRY_VERIFY(!(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Deleted));
        return;
    }
    // Static so that the lambda passed to setOpener needs no capture. It is reset to 0 on each
    // run.
    static QAtomicInt opened;
    opened = 0;
    DocumentOpener::setOpener([](const QString &) { opened.ref(); });
    window()->docAction->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(int(opened), 1, 20000);
    QSignalSpy polled(window(), &MainWindow::pollFinished);
    // A poll after opening must not open the document again: the count stays at 1.
    window()->pollNow();
    QVERIFY(polled.wait(20000));
    // An empty function removes the test opener for the cases that follow.
    DocumentOpener::setOpener({});
    QCOMPARE(int(opened), 1);
}

void TestReceiving::faxNoApplicationCanShowIsNamed()
{
    // No viewer, no launcher: the desktop can open nothing.
    QTemporaryDir emptyPath;
    // PATH points at an empty folder, so nothing can open the document. The fetch still happens,
    // and the box names the fetched PDF's path, which the pattern /…\.pdf picks out of its text.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    window()->findChild<QTabWidget *>()->setCurrentIndex(0);
    if (tab(0)->rowCount() == 0)
        refreshAndWait();
    select(0, {0});
    const QModelIndex row = tab(0)->selectedIndexes().value(0);
    QVERIFY(row.isValid());
    const int boxes = m_boxes;
    window()->docAction->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes, boxes + 1, 20000);
    // PATH is set back once the box has come, before the checks on the file.
    qputenv("PATH", path);
    const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("(/\\S+\\.pdf)")).match(m_lastBox);
    QVERIFY2(named.hasMatch(), qPrintable(m_lastBox));
    QFile document(named.captured(1));
    QVERIFY2(document.open(QIODevice::ReadOnly), qPrintable(m_lastBox));
    QVERIFY(document.read(5) == "%PDF-");
    // The fax was fetched, so it is read, on the server and in the window.
    QTRY_VERIFY(MyProxyModel::flagsOf(row) & ImapFlag::Seen);
}

int main(int argc, char **argv)
{
    // The application object must exist before the test object, since every case reaches the main
    // window through MyApplication.
    MyApplication app(programNameOnly(), argv, false);
    TestReceiving test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_receiving.moc"
