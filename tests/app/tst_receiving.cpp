// The receiving road end to end: the main window's poll against a real Dovecot fills the
// tabs and the cache; changes on the server reach model and cache; the user's marks reach
// the server.
#include "ClientSettings.h"
#include "DovecotServer.h"
#include "FaxMailSample.h"
#include "FolderTab.h"
#include "ImapFlag.h"
#include "MailColumn.h"
#include "MainWindow.h"
#include "MyApplication.h"
#include "Prompt.h"
#include "TestCertificates.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace {

// Tab order: received, sent, failed, in queue.
const char *const tabFolders[] = {"INBOX", "INBOX.Sent", "INBOX.Failed", "INBOX.InQueue"};
const uint tabIds[] = {1, 3, 4, 2};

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

class TestReceiving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstPollFillsTabsAndCache();
    void serverChangesReachModelAndCache();
    void changedUidValidityRefillsTheFolder();
    void userMarksReachTheServer();
    void purgeRemovesDeletedMails();
    void wrongPasswordShowsNothingAndPollingGoesOn();

private:
    MainWindow *window() const { return MyApplication::mainWindow(); }
    FolderTab *tab(int index) const
    {
        return qobject_cast<FolderTab *>(window()->findChild<QTabWidget *>()->widget(index));
    }
    // Mail UIDs of a tab, ascending, as the model holds them.
    QList<uint> modelUids(int tabIndex) const;
    bool converged();
    void refreshAndWait();

    DovecotServer m_server;
    int m_boxes = 0;
};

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

bool TestReceiving::converged()
{
    for (int i = 0; i < 4; ++i) {
        const QList<uint> server = m_server.flags(QString::fromLatin1(tabFolders[i])).keys();
        if (modelUids(i) != server || cachedUids(tabIds[i]) != server)
            return false;
    }
    return true;
}

void TestReceiving::refreshAndWait()
{
    window()->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(converged(), 30000);
}

void TestReceiving::initTestCase()
{
    TestCertificates::instance().trustTestCa();
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.pointClientHere();
    Prompt::setHandler([this](QWidget *, const Prompt::Box &) {
        ++m_boxes;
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
    refreshAndWait();
    QCOMPARE(tab(0)->rowCount(), 4);
    QCOMPARE(tab(1)->rowCount(), 2);
    QCOMPARE(tab(2)->rowCount(), 1);
    QCOMPARE(tab(3)->rowCount(), 2);
    QCOMPARE(tab(0)->unseenCount(), 3);
    QCOMPARE(window()->findChild<QTabWidget *>()->tabText(0).right(3), QStringLiteral("(3)"));
    QCOMPARE(m_boxes, 0);
}

void TestReceiving::serverChangesReachModelAndCache()
{
    const QList<uint> inbox = m_server.flags(QStringLiteral("INBOX")).keys();
    m_server.appendMail(QStringLiteral("INBOX"), FaxMailSample::make(FaxMailSample::Received, 7).toMail());
    QVERIFY(m_server.expunge(QStringLiteral("INBOX"), inbox.at(1)));
    QVERIFY(m_server.setFlags(QStringLiteral("INBOX"), inbox.at(0), ImapFlag::Seen));
    m_server.appendMail(QStringLiteral("INBOX.Failed"), FaxMailSample::make(FaxMailSample::Failed, 1).toMail());
    refreshAndWait();
    QCOMPARE(tab(0)->rowCount(), 4);
    QCOMPARE(tab(2)->rowCount(), 2);
    // Of the three unread ones, one was read elsewhere and one expunged; one new came in.
    QCOMPARE(tab(0)->unseenCount(), 2);
}

void TestReceiving::changedUidValidityRefillsTheFolder()
{
    QVERIFY(m_server.setUidValidity(QStringLiteral("INBOX.Sent"), m_server.uidValidity(QStringLiteral("INBOX.Sent")) + 7));
    refreshAndWait();
    QCOMPARE(tab(1)->rowCount(), 2);
}

void TestReceiving::userMarksReachTheServer()
{
    QTreeView *view = tab(0)->findChild<QTreeView *>();
    const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
    QVERIFY(first.isValid());

    // Select one row and delete it: the server flags it Deleted.
    view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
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
    emit tab(0)->itemClicked(row);
    QTRY_COMPARE(bool(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Seen), !seen);
    emit tab(0)->itemClicked(row);
    QTRY_COMPARE(bool(m_server.flags(QStringLiteral("INBOX")).value(uid) & ImapFlag::Seen), seen);
}

void TestReceiving::purgeRemovesDeletedMails()
{
    const QList<uint> failed = m_server.flags(QStringLiteral("INBOX.Failed")).keys();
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
    window()->refresh();
    QTest::qWait(1500);
    QCOMPARE(m_boxes, 0);
    MainWindow::setPassword(ClientSettings::encodePassword(m_server.password()));
    m_server.appendMail(QStringLiteral("INBOX.InQueue"), FaxMailSample::make(FaxMailSample::Queued, 5).toMail());
    refreshAndWait();
    QCOMPARE(tab(3)->rowCount(), 3);
}

int main(int argc, char **argv)
{
    MyApplication app(argc, argv, false);
    TestReceiving test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_receiving.moc"
