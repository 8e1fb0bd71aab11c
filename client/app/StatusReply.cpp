/*
 * Passes JobElements::Read to FaxServiceReply and returns jobsRead() as the status jobs.
 */
#include "StatusReply.h"

StatusReply::StatusReply()
    : FaxServiceReply(JobElements::Read)
{
}

StatusJobs StatusReply::jobs() const
{
    return jobsRead();
}
