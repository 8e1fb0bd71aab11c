/*
 * Builds a cache from a fixture script, opens faxDb on it, constructs a MailboxModel and checks
 * what the model loads. tree checks the folder and mail hierarchy and the unseen counts. values
 * checks the value and the type of single columns of chosen mails. scheduleTextsFollowLanguage
 * checks that the status of deferred faxes is rebuilt in another language and locale by
 * retranslateHeaders. initTestCase fixes the time zone and the French locale on which every
 * expected date depends.
 */
#include "cache_fixture.h"

#include "MailColumn.h"
#include "MailboxItem.h"
#include "MailboxModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <ctime>

namespace {

// Stands in for the English catalogue of the model's texts.
class EnglishTranslator : public QTranslator
{
public:
    // Returns the English text only for the one MailboxModel source string. For any other string
    // it returns an empty QString, and Qt then falls back to the source text.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "MailboxModel") == 0 && QString::fromUtf8(sourceText) == QStringLiteral("Envoi planifié le %1"))
            return QStringLiteral("Sending scheduled for %1");
        return QString();
    }
    // Reports false, because a QTranslator with no loaded catalogue counts as empty.
    bool isEmpty() const override { return false; }
};

} // namespace

// The tree, values and counters that the model reads from a cache at start.
class ModelLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tree_data();
    void tree();
    void values_data();
    void values();
    void scheduleTextsFollowLanguage();

private:
    static QStringList shape(const MailboxModel &model, const QModelIndex &parent = QModelIndex(), int depth = 0);

    QTemporaryDir dir;
    QString file;
};

void ModelLoadTest::initTestCase()
{
    // Schedules are stored in UTC and shown in local time: pick a zone with summer time.
    qputenv("TZ", "Europe/Paris");
    // tzset makes the C library's local time follow the new TZ value. In winter (UTC+1), 11:30
    // local is 10:30 UTC. In summer (UTC+2), 00:15 on 2 July local is still 1 July in UTC.
    tzset();
    // The French default locale gives the "15/01/2024 11:30" date form that values expects.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

void ModelLoadTest::init()
{
    // Named after the data tag, so each row gets its own file in the directory shared by the whole
    // run.
    file = dir.filePath(QStringLiteral("%1.db").arg(QTest::currentDataTag()));
}

void ModelLoadTest::cleanup()
{
    // Only faxDb is closed here; the files stay until the directory is destroyed at the end of the
    // run.
    CacheFixture::closeFaxDb();
}

// Walks the tree depth first, indenting two spaces per level. A folder prints its id and name from
// columns 0 and 1, a mail prints its UID, and each item's children are listed right after it.
QStringList ModelLoadTest::shape(const MailboxModel &model, const QModelIndex &parent, int depth)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const auto *item = static_cast<const MailboxItem *>(index.internalPointer());
        const QString indent(depth * 2, QLatin1Char(' '));
        if (item->isMailbox())
            lines << indent + QStringLiteral("folder %1 %2").arg(item->data(0).toUInt()).arg(item->data(1).toString());
        else
            lines << indent + QStringLiteral("mail %1").arg(item->data(MailColumn::Uid).toUInt());
        lines << shape(model, index, depth + 1);
    }
    return lines;
}

void ModelLoadTest::tree_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("shape");
    QTest::addColumn<QList<int>>("unread");

    const QStringList folders = {QStringLiteral("folder 1 INBOX"), QStringLiteral("  folder 2 INBOX.InQueue"),
                                 QStringLiteral("  folder 3 INBOX.Sent"), QStringLiteral("  folder 4 INBOX.Failed")};
    // With no cache file, the model still shows the four fixed folders, with no mails and no
    // unseen counts.
    QTest::newRow("empty cache") << QString() << folders << QList<int>{0, 0, 0, 0};
    // INBOX's own mails (2, 5 and 9) are listed after its subfolders. UID 4000000000 shows that
    // UIDs above 2^31 load intact.
    QTest::newRow("cached mails")
        << QStringLiteral("model.sql")
        << QStringList{QStringLiteral("folder 1 INBOX"),
                       QStringLiteral("  folder 2 INBOX.InQueue"),
                       QStringLiteral("    mail 4"),
                       QStringLiteral("    mail 6"),
                       QStringLiteral("    mail 8"),
                       QStringLiteral("    mail 10"),
                       QStringLiteral("  folder 3 INBOX.Sent"),
                       QStringLiteral("    mail 4000000000"),
                       QStringLiteral("  folder 4 INBOX.Failed"),
                       QStringLiteral("    mail 3"),
                       QStringLiteral("  mail 2"),
                       QStringLiteral("  mail 5"),
                       QStringLiteral("  mail 9")}
        << QList<int>{2, 1, 0, 1};
    // A cache with no folder rows gives a root with no children at all.
    QTest::newRow("no folder rows: only the root") << QStringLiteral("model-nomailbox.sql") << QStringList()
                                                    << QList<int>{0, 0, 0, 0};
}

void ModelLoadTest::tree()
{
    QFETCH(QString, script);
    QFETCH(QStringList, shape);
    QFETCH(QList<int>, unread);

    CacheFixture::build(file, script);
    CacheFixture::openFaxDb(file);
    MailboxModel model;
    QCOMPARE(ModelLoadTest::shape(model), shape);
    for (uint id = 1; id <= 4; ++id)
        QCOMPARE(model.unseenCount(model.mailboxIndex(id)), unread.at(int(id) - 1));
    // The invalid root index counts 0 unseen mails.
    QCOMPARE(model.unseenCount(QModelIndex()), 0);
    QCOMPARE(model.newMailCount(), 0);
}

void ModelLoadTest::values_data()
{
    QTest::addColumn<uint>("idMbox");
    QTest::addColumn<uint>("uid");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");

    const QVariant none;
    // values compares the value types as well, so here the UID must be an unsigned int, flags an
    // int and the date the stored text rather than a QDateTime.
    QTest::newRow("INBOX uid as unsigned") << 1u << 5u << int(MailColumn::Uid) << QVariant(5u);
    QTest::newRow("INBOX flags") << 1u << 5u << int(MailColumn::Flags) << QVariant(0);
    QTest::newRow("INBOX date as stored text")
        << 1u << 5u << int(MailColumn::Date) << QVariant(QStringLiteral("2024-01-15T10:30:05"));
    QTest::newRow("INBOX recipient NULL") << 1u << 5u << int(MailColumn::Recipient) << none;
    QTest::newRow("INBOX sender") << 1u << 5u << int(MailColumn::Sender) << QVariant(QStringLiteral("0140000005"));
    QTest::newRow("INBOX subject") << 1u << 5u << int(MailColumn::Subject) << QVariant(QStringLiteral("Martin"));
    QTest::newRow("INBOX row has no status column") << 1u << 5u << int(MailColumn::Status) << none;
    QTest::newRow("in queue recipient")
        << 2u << 4u << int(MailColumn::Recipient) << QVariant(QStringLiteral("0033150000004"));
    QTest::newRow("in queue pages as text") << 2u << 4u << int(MailColumn::Pages) << QVariant(QStringLiteral("3"));
    QTest::newRow("in queue quality") << 2u << 4u << int(MailColumn::Quality) << QVariant(QStringLiteral("fine"));
    QTest::newRow("in queue job id as text") << 2u << 4u << int(MailColumn::JobId) << QVariant(QStringLiteral("7001"));
    QTest::newRow("in queue deferred in winter")
        << 2u << 4u << int(MailColumn::Status) << QVariant(QStringLiteral("Envoi planifié le 15/01/2024 11:30"));
    QTest::newRow("in queue deferred across midnight in summer")
        << 2u << 8u << int(MailColumn::Status) << QVariant(QStringLiteral("Envoi planifié le 02/07/2024 00:15"));
    // A dateSchedule that cannot be read as a date is put into the status as it is stored.
    QTest::newRow("in queue deferred to an unreadable date: shown as received")
        << 2u << 10u << int(MailColumn::Status) << QVariant(QStringLiteral("Envoi planifié le demain matin"));
    QTest::newRow("in queue not deferred: no status, errMsg unused") << 2u << 6u << int(MailColumn::Status) << none;
    // UID 6 still gets its own pages value, even though the fax rows include one for a mail that
    // does not exist.
    QTest::newRow("in queue pages after a fax row of no mail") << 2u << 6u << int(MailColumn::Pages)
                                                                << QVariant(QStringLiteral("1"));
    QTest::newRow("in queue without fax row after one of no mail: no job id")
        << 2u << 10u << int(MailColumn::JobId) << none;
    QTest::newRow("INBOX never reads a fax row") << 1u << 5u << int(MailColumn::Pages) << none;
    QTest::newRow("sent uid above 2^31") << 3u << 4000000000u << int(MailColumn::Uid) << QVariant(4000000000u);
    QTest::newRow("sent without fax row: no pages") << 3u << 4000000000u << int(MailColumn::Pages) << none;
    QTest::newRow("sent without fax row: no quality") << 3u << 4000000000u << int(MailColumn::Quality) << none;
    QTest::newRow("sent without fax row: no job id") << 3u << 4000000000u << int(MailColumn::JobId) << none;
    QTest::newRow("failed status is the error text")
        << 4u << 3u << int(MailColumn::Status) << QVariant(QStringLiteral("Numéro occupé"));
    QTest::newRow("failed pages as text") << 4u << 3u << int(MailColumn::Pages) << QVariant(QStringLiteral("2"));
}

void ModelLoadTest::values()
{
    QFETCH(uint, idMbox);
    QFETCH(uint, uid);
    QFETCH(int, column);
    QFETCH(QVariant, value);

    CacheFixture::build(file, QStringLiteral("model.sql"));
    CacheFixture::openFaxDb(file);
    MailboxModel model;
    const QModelIndex folder = model.mailboxIndex(idMbox);
    const MailboxItem *mail = nullptr;
    for (int row = 0; row < model.rowCount(folder) && !mail; ++row) {
        const auto *item = static_cast<const MailboxItem *>(model.index(row, 0, folder).internalPointer());
        if (!item->isMailbox() && item->data(MailColumn::Uid).toUInt() == uid)
            mail = item;
    }
    QVERIFY(mail);
    QCOMPARE(mail->valueCount(), MailboxModel::columnCountFor(idMbox));
    // Only folder 2's mails are scheduled, and UID 6 is the one among them that has no schedule.
    QCOMPARE(mail->isScheduled(), idMbox == 2 && uid != 6);
    const QVariant actual = mail->data(column);
    // Checked apart from the value, so that a uint 5 and an int 5 are told apart.
    QCOMPARE(actual.userType(), value.userType());
    QCOMPARE(actual, value);
}

// A deferred fax's status is the model's own text: a change of language and locale while the
// window is open shows it in the new ones, as the status check does for the other rows.
void ModelLoadTest::scheduleTextsFollowLanguage()
{
    CacheFixture::build(file, QStringLiteral("model.sql"));
    CacheFixture::openFaxDb(file);
    MailboxModel model;
    const QModelIndex folder = model.mailboxIndex(2);
    // Finds the mail by the data of its Uid column through the model, and returns an empty string
    // when the UID is missing.
    const auto statusOf = [&](uint uid) {
        for (int row = 0; row < model.rowCount(folder); ++row) {
            const QModelIndex status = model.index(row, MailColumn::Status, folder);
            if (model.index(row, MailColumn::Uid, folder).data().toUInt() == uid)
                return status.data().toString();
        }
        return QString();
    };
    QCOMPARE(statusOf(4), QStringLiteral("Envoi planifié le 15/01/2024 11:30"));

    EnglishTranslator english;
    // The English translator and the US locale are in place only while retranslateHeaders runs,
    // and French is restored before any status is read. The English results therefore show that
    // the texts are built during retranslation and then kept.
    QCoreApplication::installTranslator(&english);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.retranslateHeaders();
    QCoreApplication::removeTranslator(&english);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));

    // The US short format is "M/d/yy h:mm AP", so 11:30 local on 15 January 2024 becomes "1/15/24
    // 11:30 AM".
    QCOMPARE(statusOf(4), QStringLiteral("Sending scheduled for 1/15/24 11:30 AM"));
    QCOMPARE(statusOf(8), QStringLiteral("Sending scheduled for 7/2/24 12:15 AM"));
    // The unreadable date is still put into the English text as it is stored.
    QCOMPARE(statusOf(10), QStringLiteral("Sending scheduled for demain matin"));
    // A mail with no schedule keeps an empty status.
    QCOMPARE(statusOf(6), QString());
    QVERIFY(!changed.isEmpty());
    // Each change reported must start in folder 2, at the Status column.
    for (const QList<QVariant> &signal : qAsConst(changed)) {
        const QModelIndex first = signal.at(0).toModelIndex();
        QCOMPARE(first.parent(), folder);
        QCOMPARE(first.column(), int(MailColumn::Status));
    }
}

QTEST_MAIN(ModelLoadTest)
#include "model_load.moc"
