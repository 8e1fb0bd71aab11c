#pragma once

#include <string>
#include <string_view>

// Reads the Document Structuring Conventions comments of a PostScript job, one line at a time,
// for what the client needs before converting it: the page count text and whether the job
// asks for paper larger than A4.
class JobCommentScan
{
public:
    // One line of the job without its line feed; a CR before the line feed is ignored.
    void scanLine(std::string_view line);

    // The text of the last usable "%%Pages: " comment, unchecked; empty without one.
    const std::string &pageText() const { return m_pageText; }
    bool isOversize() const { return m_oversize; }

private:
    std::string m_pageText;
    bool m_oversize = false;
    bool m_customPageSize = false;
};

// Whether a page-size name (exact, case-sensitive) is one of the sizes larger than A4.
bool isOversizePageSize(std::string_view name);
