#pragma once

#include <QElapsedTimer>

// Paces what long work would otherwise do far more often than anyone can see. Long loops of
// the GUI thread (the page analysis, building the upload's body, inserting fetched mails)
// hand the event loop a turn every few milliseconds rather than after every line or row:
// often enough that windows repaint and cancel buttons answer within a frame, while a turn
// after each line of a large PDF costs many times the work itself. A long fetch reports its
// progress at the rate a label can show it, not at every piece of the answer.
class Pace
{
public:
    // An event turn at least this often keeps a window responsive.
    static constexpr int EventTurnMs = 5;

    explicit Pace(int intervalMs = EventTurnMs)
        : m_intervalMs(intervalMs)
    {
    }

    // Whether the interval has passed since this last said so; always so the first time and
    // after expire(), so that, say, a close asked before the loop began is seen at once.
    bool due()
    {
        if (m_since.isValid() && m_since.elapsed() < m_intervalMs)
            return false;
        m_since.start();
        return true;
    }
    // The next due() says so, whatever the time.
    void expire() { m_since.invalidate(); }

private:
    int m_intervalMs;
    QElapsedTimer m_since;
};
