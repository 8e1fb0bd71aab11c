/*
 * Joins the notice fields with bars and a closing zero byte, and cuts a received notice back apart
 * at each bar.
 */
#include "JobNotice.h"

namespace JobNotice {

std::string build(std::string_view jobId, std::string_view pageText, bool oversize)
{
    std::string notice;
    notice.reserve(jobId.size() + pageText.size() + 4);
    notice.append(jobId).append(1, '|').append(pageText).append(1, '|');
    notice.append(1, oversize ? '1' : '0').append(1, '\0');
    return notice;
}

std::vector<std::string> split(std::string_view notice)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = notice.find('|', start);
        // Taking npos as the length takes the rest, so "12|3|0" plus the zero byte gives "12", "3"
        // and "0" with the zero byte still on it.
        fields.emplace_back(notice.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos)
            return fields;
        start = bar + 1;
    }
}

}
