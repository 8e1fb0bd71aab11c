#pragma once

class QString;

// Removing a file of tens of megabytes that was just written costs the system tens of
// milliseconds, spent on giving back the pages that cache its data: too long for the GUI
// thread, which would stall a frame or two right when a conversion ends.
namespace FileRemoval {

// Removes the file's name at once, so that the path is free when this returns; its data is
// given back by a worker thread. False, with the file left as it was, when the name cannot
// be removed (no such file, a folder, no right to).
bool removeInBackground(const QString &path);

}
