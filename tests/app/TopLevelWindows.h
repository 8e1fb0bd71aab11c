#pragma once

#include <QApplication>
#include <QList>
#include <QWidget>

// The open top-level windows of one class, for tests that follow what a window opened.
template <typename Window>
QList<Window *> topLevelWindows()
{
    QList<Window *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<Window *>(widget))
            windows << window;
    return windows;
}
