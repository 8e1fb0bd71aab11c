#pragma once

#include <QElapsedTimer>

// Long loops of the GUI thread (the page analysis, building the upload's body) hand the
// event loop a turn every few milliseconds rather than after every line: often enough that
// the window repaints and its cancel button answers within a frame, while a turn after each
// line of a large PDF costs many times the work itself.
class EventTurn
{
public:
    static constexpr int IntervalMs = 5;

    // Whether the loop processes pending events now; always so the first time, so that a
    // close asked before the loop began is seen at once.
    bool due()
    {
        if (m_since.isValid() && m_since.elapsed() < IntervalMs)
            return false;
        m_since.start();
        return true;
    }

private:
    QElapsedTimer m_since;
};
