#pragma once

#include <QString>
#include <QStringList>

// Starts a program that runs on by itself, in a session of its own, with the signal mask and
// the dispositions of the common signals at their defaults. Unlike QProcess::startDetached,
// it copies nothing of this process first: a fork of the client, with its cache and views,
// held its GUI thread for some 25 ms at every start (the update check), where a spawn takes
// well under one. Its end is collected on a thread of its own, so it leaves no zombie.
namespace DetachedProcess {

// program: a path, or a name looked up in PATH. False when it could not be run.
bool start(const QString &program, const QStringList &arguments);

}
