#pragma once

#include "FaxServiceReply.h"

// The values of each job of a status answer, by the provider's job id; each job's hash
// has the keys of FaxServiceReply::fields().
using StatusJobs = QHash<QString, QHash<QString, QVariant>>;

// Reads the provider's answer to a status check: a FaxServiceReply whose "job" elements
// are taken, a later job with the same id replacing the earlier one.
class StatusReply : public FaxServiceReply
{
public:
    StatusReply();

    StatusJobs jobs() const;
};
