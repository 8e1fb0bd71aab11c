#include "Backend.h"

#include "ClientProcess.h"
#include "FreshFile.h"
#include "JobCancel.h"
#include "JobCommentScan.h"
#include "JobCopy.h"
#include "JobNotice.h"
#include "LoginSession.h"
#include "NoticeDelivery.h"
#include "RuntimeFolders.h"
#include "UserEnvironment.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// How long a cancelled job still waits for a cold client to listen, so that its window hears
// that the job failed: well inside the 30 s the print system gives a back end to end after
// the cancel before it kills it.
constexpr std::chrono::seconds cancelledPatience{10};

void report(const char *level, const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", level, text.c_str());
    std::fflush(stderr);
}

std::string errorText(int error)
{
    return std::strerror(error);
}

bool isJobId(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    const std::string own(path, size_t(n));
    return own.substr(0, own.rfind('/'));
}

struct Account
{
    std::string name;
    uid_t uid;
    gid_t gid;
    std::string home;
    std::string shell;
};

// For good: a job of one user must never be able to act as root or as anybody else.
bool becomeUser(const Account &account)
{
    if (::geteuid() == 0) {
        if (::setgid(account.gid) != 0 || ::initgroups(account.name.c_str(), account.gid) != 0
            || ::setuid(account.uid) != 0)
            return false;
        if (::setuid(0) == 0 || ::getgid() != account.gid || ::getegid() != account.gid)
            return false;
    }
    return ::getuid() == account.uid && ::geteuid() == account.uid
        && (::geteuid() != 0 || account.uid == 0);
}

void replaceEnvironment(const std::vector<std::string> &env)
{
    ::clearenv();
    for (const std::string &entry : env) {
        const size_t eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

// Stores the job and returns the page text for the notice: "-1" when the file was not made.
std::string storeJob(int input, const std::string &path, bool &oversize)
{
    FreshFile file(path);
    if (!file.create()) {
        report("ERROR", "cannot create the job file " + path + ": " + errorText(errno));
        return std::string(JobNotice::jobFileFailed);
    }
    JobCommentScan scan;
    const JobCopy::Result result = JobCopy::copyJob(input, file.fd(), scan);
    if (result == JobCopy::Result::Cancelled) {
        report("INFO", "the job was cancelled; its partial file is removed");
        return std::string(JobNotice::jobFileFailed);
    }
    if (result != JobCopy::Result::Copied || !file.commit()) {
        report("ERROR", std::string(result == JobCopy::Result::ReadFailed ? "cannot read the job: "
                                                                          : "cannot write the job file " + path + ": ")
                   + errorText(errno));
        return std::string(JobNotice::jobFileFailed);
    }
    oversize = scan.isOversize();
    return scan.pageText();
}

// Reads what is left of the job, so that the filters before us end normally and the print
// system counts the job as done whatever became of it here.
void discardRest(int input)
{
    static char block[64 * 1024];
    ssize_t n;
    while ((n = ::read(input, block, sizeof block)) > 0 || (n < 0 && errno == EINTR)) {
    }
}

void serveJob(const std::string &jobId, const std::string &user, const std::string &title, int input,
              SessionSource &sessions, UserEnvironment &userEnvironment)
{
    const std::optional<LoginSession> session = findUserSession(sessions.sessions(), user);
    if (!session) {
        report("ERROR", "user " + user + " has no active graphical session; the fax client was not started");
        return;
    }
    const passwd *pw = ::getpwnam(user.c_str());
    if (!pw || pw->pw_uid != session->uid) {
        report("ERROR", "user " + user + " is not the user of session " + session->id);
        return;
    }
    const Account account{pw->pw_name, pw->pw_uid, pw->pw_gid, pw->pw_dir, pw->pw_shell};
    if (account.uid == 0) {
        report("ERROR", "the fax client is never started as root; print as a user");
        return;
    }
    if (!becomeUser(account)) {
        report("ERROR", "cannot act as user " + user + ": " + errorText(errno));
        return;
    }
    // Asked as the user: the user's bus takes nobody else.
    const std::vector<std::string> env = sessionEnvironment(*session, account.home, account.shell, std::getenv("LANG"),
                                                            userEnvironment.variables(session->runtimeDir));
    // The socket path depends on the environment, which must be the client's.
    replaceEnvironment(env);

    const std::string client = ownFolder() + "/Fax";
    if (JobCancel::requested()) {
        report("INFO", "job " + jobId + " was cancelled before the fax client was started");
        return;
    }
    ClientProcess process;
    if (!process.start(client, {jobId, title}, env)) {
        report("ERROR", "cannot start the fax client " + client + ": " + errorText(errno));
        return;
    }
    const std::optional<std::string> home = process.readHomeLine();
    if (JobCancel::requested() && !home) {
        report("INFO", "job " + jobId + " was cancelled before the fax client gave its home folder");
        return;
    }
    if (!home || home->empty()) {
        report("ERROR", "the fax client gave no home folder; the job was not stored");
        return;
    }

    const std::string path = JobCopy::jobFilePath(*home, jobId);
    bool oversize = false;
    const std::string pageText = storeJob(input, path, oversize);
    const bool stored = pageText != JobNotice::jobFileFailed;
    const std::string notice = JobNotice::build(jobId, pageText, oversize);
    NoticeDelivery::Patience patience;
    // A cancel during the copy still tells a waiting window that the job failed; once the job
    // is stored, a cancel ends the delivery at once.
    if (!stored && JobCancel::requested()) {
        patience.whileClientRuns = cancelledPatience;
        patience.endOnCancel = false;
    }
    const NoticeDelivery::Result delivery = NoticeDelivery::deliver(
        RuntimeFolders::jobNoticeSocketPath(), account.uid, notice, [&process] { return process.isRunning(); }, patience);
    const std::string stays = stored ? "; it stays in " + path : std::string();
    switch (delivery.outcome) {
    case NoticeDelivery::Outcome::Delivered:
        report("INFO", "job " + jobId + " handed to the fax client");
        break;
    case NoticeDelivery::Outcome::Refused:
        report("ERROR", "the notice of job " + jobId + " was not sent: " + delivery.reason + stays);
        break;
    case NoticeDelivery::Outcome::Cancelled:
        if (stored)
            ::unlink(path.c_str());
        report("INFO", "job " + jobId + " was cancelled while the fax client was being told"
                           + (stored ? "; its file " + path + " is removed" : std::string()));
        break;
    case NoticeDelivery::Outcome::GivenUp:
        report("ERROR", "the fax client did not take job " + jobId + stays);
        break;
    }
}

}

int runBackend(int argc, char **argv, SessionSource &sessions, UserEnvironment &userEnvironment)
{
    if (argc == 1) {
        std::printf("direct plimsa:/ \"Plimsa Fax\" \"Plimsa fax printer\"\n");
        return 0;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return 0;
    }
    int input = STDIN_FILENO;
    if (argc == 7 && (input = ::open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
        report("ERROR", std::string("cannot open the job ") + argv[6] + ": " + errorText(errno));
        return 0;
    }
    JobCancel::watch();
    if (isJobId(argv[1]))
        serveJob(argv[1], argv[2], argv[3], input, sessions, userEnvironment);
    else
        report("ERROR", std::string("job id \"") + argv[1] + "\" is not a number");
    // A cancelled job's filters are ended by the print system: nothing left to drain.
    if (!JobCancel::requested())
        discardRest(input);
    return 0;
}
