#pragma once

class SessionSource;
class UserEnvironment;

// One run of the print system's back end for the fax printer: with no arguments it describes
// its device; with a job it starts the fax client as the printing user in that user's
// session (whose display variables the user's service manager tells), stores the job in the
// user's home folder and tells the client about it.
// Diagnostics go to standard error as the print system's ERROR:/INFO: lines; the result is
// always 0, so a failed fax never stops the queue.
int runBackend(int argc, char **argv, SessionSource &sessions, UserEnvironment &userEnvironment);
