#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM (the update program's request to close, or the end of the session) into a
// Qt signal on the GUI thread, so the program can leave through its normal Quit.
class TerminationSignal : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignal(QObject *parent = nullptr);
    ~TerminationSignal() override;

signals:
    void received();

private:
    QSocketNotifier *m_notifier = nullptr;
};
