#pragma once

class QAction;

// The commands a folder tab offers in its context menu. They belong to the window that
// shows the tabs, which may create them after the tabs; a tab asks for them each time a
// menu opens. A null action is left out of the menu.
class FolderActions
{
public:
    virtual QAction *documentAction() const = 0;
    virtual QAction *receiptAction() const = 0;
    virtual QAction *forwardAction() const = 0;
    virtual QAction *deleteAction() const = 0;

protected:
    ~FolderActions() = default;
};
