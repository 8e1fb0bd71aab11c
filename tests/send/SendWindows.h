#pragma once

#include "SendFaxWindow.h"
#include "../app/TopLevelWindows.h"

#include <QList>
#include <QPointer>

// The send windows open right now: they are top-level windows that nobody else keeps a list of.
inline QList<SendFaxWindow *> sendWindows()
{
    return topLevelWindows<SendFaxWindow>();
}

// Closes them as the user would; each goes once the event loop runs.
inline void closeSendWindows()
{
    QList<QPointer<SendFaxWindow>> windows;
    for (SendFaxWindow *window : sendWindows())
        windows << window;
    for (const QPointer<SendFaxWindow> &window : windows)
        if (window)
            window->close();
}
