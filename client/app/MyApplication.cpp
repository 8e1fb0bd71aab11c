#include "MyApplication.h"

#include "ClientResources.h"
#include "DetachedProcess.h"
#include "MainWindow.h"
#include "PhonebookModel.h"
#include "Prompt.h"
#include "ProviderEndpoints.h"
#include "TerminationSignal.h"
#include "WabModel.h"
#include "WinContactsModel.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSessionManager>
#include <QSettings>
#include <QSqlDatabase>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimerEvent>
#include <QTranslator>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCache, "plimsa.cache")

namespace {

QPointer<MainWindow> theMainWindow;
QString theCurrentLanguage;

const char *const translationFolder = ":/translations";
// Lines of a text/uri-list.
const char *const uriListSeparator = "\r\n";

}

MyApplication::MyApplication(int &argc, char **argv, bool reseller)
    : SingleApplication(singleInstanceId(reseller), argc, argv)
    , m_reseller(reseller)
{
    connect(new TerminationSignal(this), &TerminationSignal::received, this,
            &MyApplication::quitMainWindow);
    ClientResources::init();
    setOrganizationName(editionOrganizationName(reseller));
    setOrganizationDomain(editionOrganizationDomain(reseller));
    // No application display name of Qt's own: on X11 and Wayland Qt appends it to every
    // window title, and the titles name the program where they should already.
    setApplicationName(editionDisplayName(reseller));
    setApplicationVersion(QStringLiteral("1.1.3"));
    // The installed desktop entry: Wayland desktops find the windows' icon and name through it.
    setDesktopFileName(QStringLiteral("plimsa"));
    setQuitOnLastWindowClosed(false);
    connect(this, &QGuiApplication::commitDataRequest, this, &MyApplication::commitData,
            Qt::DirectConnection);

    // "lang" lives under Brenk/Plimsa in both editions. Loaded before the cache is opened,
    // so that a box about the cache speaks the user's language.
    const QSettings native(QStringLiteral("Brenk"), QStringLiteral("Plimsa"));
    loadTranslations(native.value(QStringLiteral("lang"), QLocale::system().name()).toString());

    // A later start only hands its arguments over: the cache is the running client's, and
    // checking it here would read it whole, or take it for damaged while that client writes.
    if (isRunning())
        return;
    openDatabase();

    if (m_quitAtStart) {
        QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    theMainWindow = new MainWindow;
    setActivationWindow(theMainWindow, true);
    connect(this, &SingleApplication::messageReceived, theMainWindow.data(),
            &MainWindow::messageReceived);
    const QString handover = startHandover(arguments());
    if (handover.isEmpty())
        theMainWindow->show();
    else
        theMainWindow->messageReceived(handover);
    m_updateTimer.start(0, this);
}

MyApplication::~MyApplication()
{
    delete m_phonebookModel;
    m_updateTimer.stop();
    delete theMainWindow;
}

MyApplication *MyApplication::instance()
{
    return qobject_cast<MyApplication *>(QCoreApplication::instance());
}

MainWindow *MyApplication::mainWindow()
{
    return theMainWindow;
}

QString MyApplication::currentLanguage()
{
    return theCurrentLanguage;
}

QString MyApplication::applicationDisplayName()
{
    const MyApplication *app = instance();
    return editionDisplayName(app && app->isReseller());
}

QString MyApplication::editionOrganizationName(bool reseller)
{
    return reseller ? QString() : QStringLiteral("Brenk");
}

QString MyApplication::editionOrganizationDomain(bool reseller)
{
    return reseller ? QString() : QStringLiteral("plimsa.net");
}

QString MyApplication::editionDisplayName(bool reseller)
{
    return reseller ? QStringLiteral("Vintor") : QStringLiteral("Plimsa");
}

QString MyApplication::singleInstanceId(bool reseller)
{
    return reseller ? editionDisplayName(true) : QStringLiteral("Brenk-Plimsa");
}

QString MyApplication::updaterName() const
{
    QString name = editionDisplayName(m_reseller);
    if (m_reseller)
        name.remove(QLatin1Char(' '));
    return name;
}

QString MyApplication::updateDescriptionUrl() const
{
    return QStringLiteral("https://") + ProviderEndpoints::updateHost()
        + (m_reseller ? QStringLiteral("/update/vintor.xml") : QStringLiteral("/update/plimsa.xml"));
}

bool MyApplication::isJobCommandLine(const QStringList &arguments)
{
    if (arguments.size() != 3 || arguments.at(1).isEmpty())
        return false;
    for (const QChar c : arguments.at(1))
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString MyApplication::jobHandover(const QStringList &arguments)
{
    return isJobCommandLine(arguments) ? arguments.at(1) + QLatin1Char('|') + arguments.at(2) : QString();
}

QStringList MyApplication::startFiles(const QStringList &arguments)
{
    QStringList files;
    if (isJobCommandLine(arguments))
        return files;
    for (const QString &argument : arguments.mid(1))
        if (!argument.isEmpty())
            files << QFileInfo(argument).absoluteFilePath();
    return files;
}

QString MyApplication::startHandover(const QStringList &arguments)
{
    return isJobCommandLine(arguments) ? jobHandover(arguments) : fileHandover(startFiles(arguments));
}

QString MyApplication::fileHandover(const QStringList &absolutePaths)
{
    QStringList lines;
    for (const QString &path : absolutePaths)
        lines << QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    return lines.join(QLatin1String(uriListSeparator));
}

QStringList MyApplication::handedOverFiles(const QString &message)
{
    QStringList files;
    if (!message.startsWith(QLatin1String("file:")))
        return files;
    for (const QString &line : message.split(QLatin1String(uriListSeparator), Qt::SkipEmptyParts)) {
        const QUrl url = QUrl::fromEncoded(line.toLatin1(), QUrl::StrictMode);
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

void MyApplication::loadTranslations(const QString &lang)
{
    delete m_qtTranslator;
    delete m_appTranslator;
    m_qtTranslator = new QTranslator(this);
    m_appTranslator = new QTranslator(this);

    m_qtTranslator->load(QStringLiteral("qt_") + lang, QLatin1String(translationFolder));
    installTranslator(m_qtTranslator);

    if (m_appTranslator->load(QStringLiteral("Plimsa_") + lang, QLatin1String(translationFolder))) {
        installTranslator(m_appTranslator);
        theCurrentLanguage = lang.section(QLatin1Char('_'), 0, 0);
    } else {
        m_appTranslator->load(QStringLiteral("Plimsa_en"), QLatin1String(translationFolder));
        installTranslator(m_appTranslator);
        theCurrentLanguage = QStringLiteral("en");
    }
    // Dates, the calendar and numbers follow the language shown, not the system's: the
    // setting's own country where it names one of that language.
    QLocale locale(lang);
    if (locale.language() != QLocale(theCurrentLanguage).language())
        locale = QLocale(theCurrentLanguage);
    QLocale::setDefault(locale);
    // Windows already open take it up as well.
    QEvent change(QEvent::LocaleChange);
    sendEvent(this, &change);
    retranslatePhoneBookHeaders();
}

void MyApplication::installFrenchFallback()
{
    qDeleteAll(m_frenchTranslators);
    m_frenchTranslators.clear();
    // Our French sources fill what a catalogue lacks, but Qt's own texts are English at the
    // source: Qt's French catalogue (already loaded for French) would show through in English.
    auto *translator = new QTranslator(this);
    translator->load(QStringLiteral("Plimsa_fr"), QLatin1String(translationFolder));
    installTranslator(translator);
    m_frenchTranslators.append(translator);
    // The most recently installed catalogue is searched first: put the language's own on top.
    for (QTranslator *translator : {m_qtTranslator, m_appTranslator}) {
        removeTranslator(translator);
        installTranslator(translator);
    }
}

void MyApplication::retranslatePhoneBookHeaders()
{
    if (!m_phonebookModel)
        return;
    const QString titles[] = {
        tr("Nom à  afficher"), tr("Prénom"), tr("Nom"),
        tr("Téléphone personnel"), tr("Fax personnel"), tr("Téléphone mobile"),
        tr("Téléphone professionnel"), tr("Fax professionnel"), tr("Raccourci clavier"),
    };
    for (int section = 1; section <= 9; ++section)
        m_phonebookModel->setHeaderData(section, Qt::Horizontal, titles[section - 1], Qt::DisplayRole);
}

bool MyApplication::openDatabase()
{
    const QString file = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.plimsa.db");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("faxDb"));
    db.setDatabaseName(file);
    const QFileInfo info(file);
    if (info.isFile())
        makePrivate(file);
    // The server holds every fax: a cache that cannot be read, or anything but a file in its
    // place (a folder, a pipe, a dangling link), is only rebuilt. What was there is kept
    // aside for whoever wants to look at what went wrong.
    if ((info.exists() || info.isSymLink()) && !(info.isFile() && isSound(db))) {
        db.close();
        const QString damaged = file + QStringLiteral(".damaged");
        QString reason;
        if (!moveAside(file, damaged, &reason)) {
            qCWarning(lcCache).noquote() << "The cache" << file << "could not be moved aside:" << reason;
            reportUnusableCache(file, reason);
            return false;
        }
        m_damagedCache = damaged;
        qCWarning(lcCache).noquote() << "The cache" << file << "was damaged; it is kept as" << damaged
                                     << "and rebuilt from the server.";
    }
    makePrivate(file);
    if (!db.isOpen() && !db.open()) {
        reportUnusableCache(file, db.lastError().text());
        return false;
    }
    delete m_phonebookModel;
    m_phonebookModel = createPhonebookModel();
    retranslatePhoneBookHeaders();
    return true;
}

bool MyApplication::moveAside(const QString &file, const QString &damaged, QString *reason)
{
    for (const QString &suffix : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(damaged + suffix);
        QFile::rename(file + suffix, damaged + suffix);
    }
    QFile::remove(damaged);
    QFile moved(file);
    if (moved.rename(damaged))
        return true;
    *reason = moved.errorString();
    return false;
}

void MyApplication::reportUnusableCache(const QString &file, const QString &reason)
{
    Prompt::critical(nullptr, QObject::tr("Database Error"),
                     tr("Le cache local des FAX %1 ne peut pas être ouvert : %2\n\n"
                        "Déplacez-le ou supprimez-le, puis relancez %3.")
                         .arg(QDir::toNativeSeparators(file), reason, applicationDisplayName()));
}

PhonebookModel *MyApplication::createPhonebookModel()
{
    auto *service = new WabModel(QString());
    if (service->isOpen())
        return service;
    delete service;
    return new WinContactsModel;
}

// The cache lists who faxed the user: readable by the user alone, from its creation on.
void MyApplication::makePrivate(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

bool MyApplication::isSound(QSqlDatabase &db)
{
    if (!db.open())
        return false;
    QSqlQuery check(db);
    return check.exec(QStringLiteral("PRAGMA quick_check")) && check.next()
        && check.value(0).toString() == QLatin1String("ok");
}

void MyApplication::installStagedUpdater(const QString &updaterPath, const QString &stagedPath)
{
    if (!QFile::exists(stagedPath))
        return;
    if (QFile::exists(updaterPath) && !QFile::remove(updaterPath))
        return;
    QFile::rename(stagedPath, updaterPath);
}

QStringList MyApplication::updaterArguments(bool noUpdateNotif) const
{
    QStringList arguments = {updaterName(), applicationVersion(), updateDescriptionUrl(),
                             applicationFilePath()};
    if (noUpdateNotif)
        arguments << QStringLiteral("--no-update-notif");
    return arguments;
}

void MyApplication::update(bool noUpdateNotif)
{
    m_updateTimer.stop();
    const QString dir = applicationDirPath();
    installStagedUpdater(dir + QStringLiteral("/updater"), dir + QStringLiteral("/updater-new"));
    DetachedProcess::start(dir + QStringLiteral("/updater"), updaterArguments(noUpdateNotif));
    m_updateTimer.start(86400000, this);
}

void MyApplication::update()
{
    update(false);
}

void MyApplication::commitData(QSessionManager &)
{
    quitMainWindow();
}

void MyApplication::quitMainWindow()
{
    if (theMainWindow) {
        theMainWindow->quit();
        return;
    }
    // Still starting: a box of the start must not keep the desktop's end or the update
    // program waiting for an answer nobody gives.
    m_quitAtStart = true;
    if (QWidget *box = activeModalWidget())
        box->close();
}

bool MyApplication::event(QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return SingleApplication::event(event);
    if (theMainWindow)
        theMainWindow->openSendWindow(static_cast<QFileOpenEvent *>(event)->file(), QModelIndex());
    return true;
}

void MyApplication::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_updateTimer.timerId())
        update(false);
    else
        SingleApplication::timerEvent(event);
}
