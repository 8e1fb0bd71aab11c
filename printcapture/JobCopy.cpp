/*
 * Copies a job between descriptors in fixed blocks, while a LineFeeder splits the same bytes into
 * lines for a JobCommentScan. Each block is written out before it is scanned. A line split across
 * blocks is gathered in a bounded buffer, and a line over the limit is dropped whole. copyJob
 * calls finish at end of input, so a last line without a line feed is still scanned.
 */
#include "JobCopy.h"

#include "JobCancel.h"
#include "JobCommentScan.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr size_t blockSize = 256 * 1024;
// Comment lines are at most 255 bytes by the conventions; anything far longer is data.
constexpr size_t longestScannedLine = 4096;

bool writeAll(int fd, const char *data, size_t size)
{
    // Loops over partial writes; EINTR retries and any other error fails the copy.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Collects the pieces of one line across block boundaries for the scan.
class LineFeeder
{
public:
    explicit LineFeeder(JobCommentScan &scan) : m_scan(scan) { m_line.reserve(longestScannedLine); }

    void feed(const char *data, size_t size)
    {
        const char *end = data + size;
        while (data < end) {
            const char *lf = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
            const char *pieceEnd = lf ? lf : end;
            const size_t size = size_t(pieceEnd - data);
            // A whole line inside the block is scanned where it lies, without a copy.
            if (lf && m_line.empty() && !m_overlong) {
                // The same limit as append: a 5000-byte line that lies wholly inside one block is
                // skipped.
                if (size <= longestScannedLine)
                    m_scan.scanLine(std::string_view(data, size));
                data = lf + 1;
                continue;
            }
            append(data, size);
            if (!lf)
                return;
            finishLine();
            data = lf + 1;
        }
    }

    void finish()
    {
        if (m_overlong || !m_line.empty())
            finishLine();
    }

private:
    void append(const char *data, size_t size)
    {
        if (m_overlong)
            return;
        // Once the gathered total passes 4096, the partial line is dropped and the rest of it is
        // ignored up to its line feed. For example, 4000 bytes at the end of one block plus 200 in
        // the next make 4200, and that line is never scanned.
        if (m_line.size() + size > longestScannedLine) {
            m_overlong = true;
            m_line.clear();
            return;
        }
        m_line.append(data, size);
    }

    void finishLine()
    {
        if (!m_overlong)
            m_scan.scanLine(m_line);
        m_line.clear();
        // Resetting here lets the line after an overlong one be scanned normally.
        m_overlong = false;
    }

    JobCommentScan &m_scan;
    std::string m_line;
    bool m_overlong = false;
};

}

namespace JobCopy {

std::string jobFilePath(const std::string &home, const std::string &jobId)
{
    return home + "/Fax" + jobId + ".ps";
}

Result copyJob(int in, int out, JobCommentScan &scan)
{
    // A static thread_local block keeps the 256 KiB buffer off the stack.
    static thread_local char block[blockSize];
    LineFeeder lines(scan);
    for (;;) {
        // Checked before every read, so a cancellation ends the copy even when no more bytes come.
        if (!JobCancel::waitToRead(in))
            return Result::Cancelled;
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Result::ReadFailed;
        }
        if (n == 0)
            break;
        if (!writeAll(out, block, size_t(n)))
            return Result::WriteFailed;
        lines.feed(block, size_t(n));
    }
    lines.finish();
    return Result::Copied;
}

}
