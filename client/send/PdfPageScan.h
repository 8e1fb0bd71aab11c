#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

class QIODevice;

// Counts the pages of a PDF file and finds pages larger than A4 without parsing the file. The
// file is read in blocks; what lies outside stream data is taken as text lines, every
// top-level dictionary (with whatever shares its lines) is collected until its brackets
// balance, and only then searched for page entries, media boxes and crop boxes
// (PdfPatterns). Stream data is passed over whole, never bracket-counted nor searched, so
// binary "<<" in images cannot unbalance the count: it ends at the first "endstream", or,
// when the stream's dictionary gives its /Length directly and "endstream" stands right
// behind that many bytes, there, without reading the data at all.
//
// A page is counted once per object number: a file saved with incremental updates holds a
// further copy of every page object it changed. The count is marked as not to be trusted
// (keepPdf) when no page was found, when two page entries share one dictionary's lines, when
// a page has no media box at 0 0, when a page entry stands outside any numbered object, when
// the file holds object streams (whose pages cannot be seen), and when the file ends inside a
// dictionary or a stream.
//
// The caller drives the reading so that it can process events and ask the user in between:
//
//     PdfPageScan scan;
//     for (PdfPageScan::Verdict verdict; (verdict = scan.step(file)) != PdfPageScan::Verdict::End;) {
//         if (verdict == PdfPageScan::Verdict::Oversize)
//             ...ask; Abort stops here, Ignore calls scan.ignoreSizes() and goes on
//     }
//     scan.finish();
//
// Memory: one block, and the lines since the brackets last balanced (normally one
// dictionary), never the whole file.
class PdfPageScan
{
public:
    enum class Verdict { Continue, Oversize, End };

    // The A4 limit, in points, applied to rounded sizes; it does not turn the page.
    static constexpr int a4Width = 595;
    static constexpr int a4Height = 842;
    // The largest single read. Reads begin at 4 kB and double while they go on unbroken, so
    // that the few bytes between two large streams cost little.
    static constexpr int defaultBlockSize = 1 << 18;

    explicit PdfPageScan(int blockSize = defaultBlockSize);

    // Reads at most one block of in and examines what it can. Oversize: a dictionary just
    // examined held a page larger than A4 (a crop box within A4 saves it) while size checks
    // are on; call again to go on. End: the end of the data, a read error, or a device not
    // open for reading. The device is read from its current position; the scan seeks in it,
    // unless it is sequential.
    Verdict step(QIODevice &in);
    // The user chose Ignore: no later page is tested.
    void ignoreSizes();
    // End of the analysis: settles pages() and keepPdf().
    void finish();

    // The page total, 0 when none was found.
    int pages() const;
    bool keepPdf() const;

    // The whole analysis of in, for tests, benchmarks and the fuzzer: every step, then
    // finish(). onOversize answers each Oversize verdict: true is Ignore, false stops reading
    // (Abort; finish() is not called then). Returns false when stopped.
    bool scan(QIODevice &in, const std::function<bool()> &onOversize);

private:
    enum class Progress { Advanced, NeedData, Oversize };

    // What the line scan noted in text held for examination, by index in that text.
    struct Held {
        bool dictionaries = false;     // "<<" stands in it
        std::vector<int> names;        // each "/" that may begin /Type, /Length, /MediaBox, /CropBox
        std::vector<int> objectEnds;   // the "j" of each "obj" it may hold
        // Nothing for the patterns, the object numbers or a stream's length.
        bool isEmpty() const { return !dictionaries && names.empty() && objectEnds.empty(); }
        void clear();
        void appendShifted(const Held &other, int by);
    };

    bool readMore(QIODevice &in);
    Progress passLines();
    // Lines are held from m_heldStart on: inside a dictionary, or at depth 0 once a name or a
    // bracket that matters stands on the line.
    bool isHolding() const { return m_depth != 0 || !m_held.isEmpty() || !m_carried.isEmpty(); }
    // A line ends at end (exclusive), the next begins at next. True when it made the
    // examined text hold a page larger than A4.
    bool endLine(int end, int next);
    bool examineHeld(int end);
    // Moves the lines held so far out of the block to m_carried: stream data comes between
    // them and the rest of their dictionary, or they join what was carried to be examined.
    void carryHeld(int end);
    Progress passStreamData(QIODevice &in);
    // Where "endstream" stands when the stream's data ends at index at, or -1.
    int endstreamBehind(int at) const;
    void leaveStream(int endstreamAt);
    bool examine(const char *text, int size, const Held &held);
    bool examinePages(const char *text, int size, const std::vector<int> &names);
    void findObjectMarkers(const char *text, int size, const std::vector<int> &objectEnds);
    // The object the text behind the "obj" whose "j" stands at end is in, when that is an
    // object's header or end; the line begins at lineStart, and the byte behind end is read.
    void followObject(const char *data, int lineStart, int end);
    qint64 objectAt(int at) const;

    const int m_blockSize;
    QByteArray m_block;
    qint64 m_blockOffset = -1;  // where m_block starts in the device; -1 before the first read
    int m_keep = 0;             // bytes before it are done with
    int m_pos = 0;              // where scanning goes on
    int m_end = 0;              // bytes held
    int m_readSize = 0;
    qint64 m_seekTo = -1;       // the next read starts there
    bool m_atEnd = false;

    // The lines since the brackets last balanced stand in the block from m_heldStart on;
    // those from before stream data that came between are in m_carried. While nothing is
    // held, the line being read begins there or behind it, behind line feeds not yet noted.
    int m_heldStart = 0;
    Held m_held;
    QByteArray m_carried;
    Held m_carriedHeld;
    qint64 m_depth = 0;

    bool m_inStream = false;
    qint64 m_streamStart = 0;
    qint64 m_streamLength = -1;  // the last dictionary's direct /Length, until a stream tries it
    bool m_verifyLength = false;  // the read behind a stream's /Length is to be checked
    bool m_checkSizes = true;
    int m_pages = 0;
    bool m_keepPdf = false;

    // The number of the object whose body the text is in; negative between objects and
    // behind a header whose number cannot be read.
    qint64 m_object = -1;
    // The object headers and ends of the text being examined, in order.
    struct Marker {
        int at;
        qint64 object;
    };
    std::vector<Marker> m_markers;
    std::vector<bool> m_pageObjects;  // by object number: a page of that number was counted
};
