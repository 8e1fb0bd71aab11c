#pragma once

#include <string>
#include <string_view>
#include <vector>

// The message that tells the client a print job is stored: job id, page text and oversize
// flag, separated by vertical bars and closed by one zero byte, which belongs to the message.
namespace JobNotice {
// The page text of a job whose file could not be made.
constexpr std::string_view jobFileFailed = "-1";

std::string build(std::string_view jobId, std::string_view pageText, bool oversize);
// The fields of a received notice, cut at every vertical bar; the closing zero byte stays at
// the end of the last field, as the receiving side has always seen it.
std::vector<std::string> split(std::string_view notice);
}
