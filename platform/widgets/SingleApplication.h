#pragma once

#include <QApplication>
#include <QPointer>

class QLocalServer;
class QLockFile;

// One running instance per user and id. The first process to take a per-user lock file is
// the primary and listens on a local socket beside it (0700 folder, peers of our own user
// only); a later process is secondary and can hand its start over with sendMessage. Each
// message is acknowledged once the primary has emitted messageReceived for it.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(const QString &id, int &argc, char **argv);
    ~SingleApplication() override;

    // True in a secondary instance: another process holds the id.
    bool isRunning() const;
    // Secondary only: delivers message to the primary; false when it did not acknowledge it
    // within timeout milliseconds.
    bool sendMessage(const QString &message, int timeout = 5000);

    // After each message the window is un-minimised, raised and activated when
    // activateOnMessage is set; a hidden window stays hidden.
    void setActivationWindow(QWidget *window, bool activateOnMessage = true);
    QWidget *activationWindow() const;

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString &message);

private:
    void acceptConnections();

    QString m_socketPath;
    QLockFile *m_lock = nullptr;
    QLocalServer *m_server = nullptr;
    bool m_primary = false;
    QPointer<QWidget> m_window;
    bool m_activateOnMessage = false;
};
