#pragma once

#include "SingleApplication.h"

#include <QBasicTimer>
#include <QPointer>

class MainWindow;
class PhonebookModel;
class QSessionManager;
class QSqlDatabase;
class QTranslator;

// The client's application object: edition identity, the cache connection "faxDb", the
// translations, the single-instance handover and the periodic start of the update program.
class MyApplication : public SingleApplication
{
    Q_OBJECT

public:
    MyApplication(int &argc, char **argv, bool reseller);
    ~MyApplication() override;

    static MyApplication *instance();
    // The main window of the first instance; none in a later one.
    static MainWindow *mainWindow();
    static QString currentLanguage();

    bool isReseller() const { return m_reseller; }
    static QString applicationDisplayName();
    static QString editionOrganizationName(bool reseller);
    static QString editionOrganizationDomain(bool reseller);
    static QString editionDisplayName(bool reseller);
    static QString singleInstanceId(bool reseller);
    // The program name the update program is given, and the update description it reads.
    QString updaterName() const;
    QString updateDescriptionUrl() const;

    // The phone-book model of the process; none when the cache database did not open.
    PhonebookModel *phonebookModel() const { return m_phonebookModel; }
    // The desktop's address-book service when it answers on the session bus, else the
    // folder of contact files.
    static PhonebookModel *createPhonebookModel();

    void loadTranslations(const QString &lang);
    // Installs Qt's and the product's French catalogues under the language's own, so the
    // chosen language still wins and French only fills what it lacks.
    void installFrenchFallback();
    void retranslatePhoneBookHeaders();
    // Opens "faxDb"; a cache that SQLite cannot open or check is moved aside first and a
    // new one made, which cacheRebuilt() then tells.
    bool openDatabase();
    bool cacheRebuilt() const { return m_cacheRebuilt; }
    // Replaces the updater by a waiting new one when the old one can be deleted.
    static void installStagedUpdater(const QString &updaterPath, const QString &stagedPath);
    // The arguments the update program is started with.
    QStringList updaterArguments(bool noUpdateNotif) const;

    // A start with a print job: exactly program, job id and document name. The id must be
    // digits; anything else is a plain start.
    static bool isJobCommandLine(const QStringList &arguments);
    static QString jobHandover(const QStringList &arguments);
    // Any other start with arguments names files to fax, as the desktop's "Open with" does:
    // each argument a path, relative ones taken from this process's folder.
    static QStringList startFiles(const QStringList &arguments);
    // What a start hands to the running client (and the first one to its own main window):
    // the job handover, the file handover of its files, or the empty text.
    static QString startHandover(const QStringList &arguments);
    // The file handover: one file URL a line (text/uri-list). A job handover begins with
    // its digits and a plain start is empty, so none of them reads as another; paths keep
    // every character, bars and line breaks included.
    static QString fileHandover(const QStringList &absolutePaths);
    // The files of a file handover; none for any other message.
    static QStringList handedOverFiles(const QString &message);

public slots:
    void update(bool noUpdateNotif);
    void update();
    void commitData(QSessionManager &manager);

protected:
    // A file handed to the program by the desktop opens a send window.
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void quitMainWindow();
    static void makePrivate(const QString &file);
    static bool isSound(QSqlDatabase &db);

    QTranslator *m_appTranslator = nullptr;
    QBasicTimer m_updateTimer;
    bool m_reseller;
    PhonebookModel *m_phonebookModel = nullptr;
    QTranslator *m_qtTranslator = nullptr;
    QList<QTranslator *> m_frenchTranslators;
    bool m_cacheRebuilt = false;
};
