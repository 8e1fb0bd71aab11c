// Feeds arbitrary bytes as a print job through the back end's copy and comment scan, in blocks
// as they come from the print system, and checks that the copy is the job unchanged.
#include "JobCommentScan.h"
#include "JobCopy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int in = ::memfd_create("job", 0);
    static const int out = ::memfd_create("copy", 0);
    if (::ftruncate(in, 0) != 0 || ::ftruncate(out, 0) != 0 || ::pwrite(in, data, size, 0) != ssize_t(size)
        || ::lseek(in, 0, SEEK_SET) != 0 || ::lseek(out, 0, SEEK_SET) != 0)
        std::abort();
    JobCommentScan scan;
    if (JobCopy::copyJob(in, out, scan) != JobCopy::Result::Copied)
        std::abort();
    std::string copy(size, '\0');
    if (::pread(out, copy.data(), size, 0) != ssize_t(size) || (size && std::memcmp(copy.data(), data, size) != 0))
        std::abort();
    if (scan.pageText().size() > size)
        std::abort();
    return 0;
}
