#pragma once

#include <string>

class JobCommentScan;

namespace JobCopy {
enum class Result { Copied, ReadFailed, WriteFailed, Cancelled };

// "<home>/Fax<id>.ps": the file the client converts and deletes.
std::string jobFilePath(const std::string &home, const std::string &jobId);
// Streams everything from `in` to `out` unchanged (binary sections and CR bytes included) in
// blocks, and hands each line to the scan on the way. Memory stays constant in the job's size:
// a line longer than any comment of interest is skipped by the scan, never held. Stops with
// Cancelled once the job is cancelled (JobCancel), also while it waits for the job's bytes.
Result copyJob(int in, int out, JobCommentScan &scan);
}
