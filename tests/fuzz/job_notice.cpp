// Splits arbitrary bytes as a received job notice and checks that the fields put back
// together give the notice again, and that a built notice splits into its three fields.
#include "JobNotice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view notice(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> fields = JobNotice::split(notice);
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i)
        joined.append(i ? "|" : "").append(fields[i]);
    if (joined != notice)
        std::abort();
    if (fields.size() >= 2 && fields[0].find('|') == std::string::npos) {
        const std::vector<std::string> built = JobNotice::split(JobNotice::build(fields[0], "", true));
        if (built.size() != 3 || built[0] != fields[0] || built[2] != std::string("1", 2))
            std::abort();
    }
    return 0;
}
