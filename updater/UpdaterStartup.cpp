/*
 * Starts the update program. It allows one instance per client name and checks that the client
 * passed its arguments. It then sets up settings names, extra certificates, translations and proxy
 * before a MainWindow runs one update check inside the event loop. Translations and proxy are read
 * from the client's own settings files.
 */
#include "UpdaterStartup.h"

#include "MainWindow.h"
#include "Prompt.h"
#include "ScrambledPassword.h"
#include "SettingsFiles.h"
#include "SingleApplication.h"
#include "TrustStore.h"

#include <QLocale>
#include <QNetworkProxy>
#include <QSettings>
#include <QTranslator>

// Kept outside every namespace because Q_INIT_RESOURCE cannot be used inside one; it must run
// before anything reads ":/translations".
static void initResources()
{
    Q_INIT_RESOURCE(updater_translations);
}

namespace UpdaterStartup {

namespace {

void applyProxy(const QSettings &settings)
{
    if (!settings.value(QStringLiteral("proxy/enabled"), false).toBool())
        return;
    QNetworkProxy proxy(QNetworkProxy::ProxyType(settings.value(QStringLiteral("proxy/type"), 3).toInt()),
                        settings.value(QStringLiteral("proxy/host")).toString(),
                        quint16(settings.value(QStringLiteral("proxy/port"), 0).toUInt()));
    const QString user = settings.value(QStringLiteral("proxy/user")).toString();
    // The stored password is applied only together with a user name.
    if (!user.isEmpty()) {
        proxy.setUser(user);
        proxy.setPassword(ScrambledPassword::decode(settings.value(QStringLiteral("proxy/password")).toString()));
    }
    // Set for the whole application, so every later request of the update check goes through this
    // proxy.
    QNetworkProxy::setApplicationProxy(proxy);
}

}

void loadTranslations(const QString &lang)
{
    initResources();
    const QString folder = QStringLiteral(":/translations");
    auto *qt = new QTranslator(qApp);
    if (qt->load(QStringLiteral("qt_") + lang, folder))
        QCoreApplication::installTranslator(qt);
    auto *own = new QTranslator(qApp);
    if (own->load(QStringLiteral("brenk-updater_") + lang, folder)
        || own->load(QStringLiteral("brenk-updater_en"), folder))
        QCoreApplication::installTranslator(own);
}

int run(int &argc, char **argv)
{
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    SingleApplication app(QStringLiteral("%1-%2").arg(QStringLiteral("brenk-updater:"), name), argc, argv);
    // A second start for the same client name ends at once with 0.
    if (app.isRunning())
        return 0;
    // The list counts the program itself, so the client must pass at least four arguments.
    if (QCoreApplication::arguments().size() < 5) {
        Prompt::Box box{QMessageBox::Warning, QObject::tr("Gestionnaire de mises à jour Brenk"),
                        QObject::tr("Ce programme n'est pas conçu pour être executé de manière autonome."),
                        QMessageBox::Ok, QMessageBox::NoButton};
        box.standalone = true;
        Prompt::show(nullptr, box);
        return 1;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Brenk"));
    // Otherwise, closing the last message box or progress dialog would end the event loop before
    // MainWindow ends the run.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(name);
    TrustStore::addExtraCaCertificates();

    // The client's own files, in both editions and whatever name it passed: a store named
    // after that name would be one that no client ever writes.
    const QSettings native(SettingsFiles::nativeFile(), QSettings::IniFormat);
    loadTranslations(native.value(QStringLiteral("lang"), QLocale::system().name()).toString());
    applyProxy(QSettings(SettingsFiles::preferredFile(), QSettings::IniFormat));

    MainWindow window;
    return app.exec();
}

}
