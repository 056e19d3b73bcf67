/*
 * Reads the height data of a NanoScope file as an 8-bit grey image. Opening parses the text header
 * line by line and splits it into file-wide text and per-image sections that carry a data offset,
 * a size and a scan size. Sections that lack a size or an offset are folded back into the
 * file-wide text. The state record sits in the session's codecData: each open replaces it and
 * close frees it. Reading a page checks that the claimed samples fit in the file, stretches their
 * range onto 256 greys and stores the rows bottom-up.
 */
#include "nanoscope/nanoscope_reader.h"

#include "common/qel_format_common.h"

#include <cstring>
#include <string>
#include <vector>

namespace qelfmt {

namespace {

// One image section of the header. text holds a bracketed title plus each line without its first
// character; the scan sizes stay 0 until a Scan size line is seen, and a number that line lacks
// becomes -1.
struct NanoScopePage {
    int32_t samplesPerLine = 0;
    int32_t lines = 0;
    int32_t dataOffset = 0;
    std::string text;
    double scanSizeX = 0;
    double scanSizeY = 0;
    double unused = 0;
};

// The per-session record, created by nanoScopeOpen and deleted by nanoScopeClose.
struct NanoScopeFileState {
    FormatImageInfo info;  // first, as the frame expects of a reader record
    std::string headerText;
    std::vector<NanoScopePage> pages;
};

NanoScopeFileState* stateOf(FormatSession* session)
{
    return session ? static_cast<NanoScopeFileState*>(session->codecData) : nullptr;
}

// Reads the header's lines in blocks of 2048 bytes; the header ends at the
// first Ctrl-Z or at the end of the file.
class LineReader {
public:
    // The seek makes every header parse start at offset 0, whatever the session position was.
    explicit LineReader(FormatSession* session) : session_(session) { sessionSeek(session, 0, SEEK_SET); }

    // The next line; false at the end of the header.
    bool next(std::string& line)
    {
        if (done_)
            return false;
        line.clear();
        int c;
        // A line ends at CR, LF, Ctrl-Z or the end of the data, and its terminator is not kept.
        while ((c = get()) >= 0 && c != '\n' && c != '\r' && c != 0x1A)
            line.push_back(static_cast<char>(c));
        if (c == '\r')
            get();  // the character after a carriage return goes with it
        else if (c == 0x1A)
            unget();
        // A Ctrl-Z put back, or no data left, marks this line as the last; it is still returned.
        const int following = peek();
        if (following < 0 || following == 0x1A)
            done_ = true;
        return true;
    }

private:
    int get()
    {
        if (pos_ >= len_ && !fill())
            return -1;
        return buf_[pos_++];
    }
    int peek()
    {
        if (pos_ >= len_ && !fill())
            return -1;
        return buf_[pos_];
    }
    void unget()
    {
        if (pos_ > 0)
            --pos_;
    }
    bool fill()
    {
        // Refills up to 2048 bytes; a return of 0 means the end of the file.
        len_ = static_cast<size_t>(sessionRead(session_, buf_, 1, sizeof buf_));
        pos_ = 0;
        return len_ > 0;
    }

    FormatSession* session_;
    unsigned char buf_[2048];
    size_t pos_ = 0;
    size_t len_ = 0;
    bool done_ = false;
};

bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}

bool contains(const std::string& s, const char* what)
{
    return s.find(what) != std::string::npos;
}

// The integer after a key such as "\Data offset:", 0 when none follows.
int32_t scanKeyInt(const std::string& line, const char* key)
{
    // Callers only pass lines that contain the key, so scanning starts at the key and the pattern
    // matches it again; for example "\Data offset: 40960" gives 40960.
    const std::string pattern = std::string(key) + " %d";
    int value = 0;
    if (scanC(line.c_str() + line.find(key), pattern.c_str(), &value) != 1)
        value = 0;
    return value;
}

// The session's page when it indexes a kept page, otherwise the first; -1 when no page was kept.
int chosenPage(FormatSession* session, const NanoScopeFileState* st)
{
    if (st->pages.empty())
        return -1;
    if (session->page >= 0 && static_cast<size_t>(session->page) < st->pages.size())
        return session->page;
    return 0;
}

void fillInfo(FormatSession* session, NanoScopeFileState* st)
{
    const int p = chosenPage(session, st);
    // The page count is set even when there is no page to describe.
    st->info.pageCount = static_cast<int32_t>(st->pages.size());
    if (p < 0)
        return;
    const NanoScopePage& page = st->pages[static_cast<size_t>(p)];
    st->info.width = page.samplesPerLine;
    st->info.height = page.lines;
    st->info.resolutionUnit = 5;
    // Scan size over sample count gives the size per pixel; for example 10 over 512 samples gives
    // about 0.0195. Kept pages have at least one sample and one line.
    st->info.xResolution = page.scanSizeX / page.samplesPerLine;
    st->info.yResolution = page.scanSizeY / page.lines;
}

bool parseHeader(FormatSession* session, NanoScopeFileState* st)
{
    // Every NanoScope page is described as a single 16-bit channel.
    st->info.size = sizeof(FormatImageInfo);
    st->info.channels = 1;
    st->info.bitsPerSample = 16;
    if (!session->fileHandle)
        return false;
    LineReader reader(session);
    std::string line;
    bool inImage = false;
    while (reader.next(line)) {
        // inImage is never cleared, so once a section opens, every later line, including later
        // "\*" lines, belongs to the newest page.
        if (startsWith(line, "\\*") && contains(line, "image list")) {
            NanoScopePage page;
            page.text = "[" + line.substr(2) + "]\n";
            st->pages.push_back(std::move(page));
            inImage = true;
            continue;
        }
        if (inImage) {
            NanoScopePage& page = st->pages.back();
            // Only one of these keys is stored per line; any other line goes into the page text.
            if (contains(line, "\\Data offset:"))
                page.dataOffset = scanKeyInt(line, "\\Data offset:");
            else if (contains(line, "\\Samps/line:"))
                page.samplesPerLine = scanKeyInt(line, "\\Samps/line:");
            else if (contains(line, "\\Number of lines:"))
                page.lines = scanKeyInt(line, "\\Number of lines:");
            else
                page.text += (line.empty() ? std::string() : line.substr(1)) + "\n";
            // Scan size is checked on every page line apart from the chain above, so its line also
            // stays in the page text.
            const char* key = "\\Scan size:";
            const size_t at = line.find(key);
            if (at != std::string::npos) {
                float x = -1, y = -1;
                const std::string pattern = std::string(key) + " %f %f";
                const int n = scanC(line.c_str() + at, pattern.c_str(), &x, &y);
                page.scanSizeX = n >= 1 ? x : -1;
                page.scanSizeY = n >= 2 ? y : -1;
            }
            continue;
        }
        if (startsWith(line, "\\*"))
            st->headerText += "[" + line.substr(2) + "]\n";
        else
            st->headerText += (line.empty() ? std::string() : line.substr(1)) + "\n";
    }
    // Pages without a usable size or offset cannot be read; their text joins the header text so
    // the comment still shows it.
    std::vector<NanoScopePage> kept;
    for (NanoScopePage& p : st->pages) {
        if (p.samplesPerLine < 1 || p.lines < 1 || p.dataOffset < 1)
            st->headerText += p.text;
        else
            kept.push_back(std::move(p));
    }
    st->pages = std::move(kept);
    fillInfo(session, st);
    // Open succeeds only when at least one readable page remains.
    return !st->pages.empty();
}

} // namespace

int nanoScopeTest(const uint8_t* head, int count)
{
    if (!head || count < 11)
        return -1;
    // The first 11 bytes must match one of two header openings.
    return (memcmp(head, "\\*File list", 11) == 0 || memcmp(head, "\\*Force fil", 11) == 0) ? 0 : -1;
}

void nanoScopeClose(FormatSession* session)
{
    if (!session)
        return;
    sessionClose(session);
    delete stateOf(session);
    session->codecData = nullptr;
}

int nanoScopeOpen(FormatSession* session, int mode)
{
    if (!session)
        return 1;
    // Reopening frees the earlier record first.
    if (stateOf(session))
        nanoScopeClose(session);
    auto* st = new NanoScopeFileState;
    fillDefaultImageInfo(&st->info);
    session->codecData = st;
    // The record stays attached on these failures, so a later close frees it.
    if (mode != FMT_MODE_READ || !session->fileName)
        return 1;
    FILE* f = fopen(session->fileName, "rb");
    if (!f)
        return 1;
    session->fileHandle = f;
    if (!parseHeader(session, st)) {
        // Nothing to show: let go of the file and the record at once.
        nanoScopeClose(session);
        return 1;
    }
    return 0;
}

int nanoScopePageCount(FormatSession* session)
{
    NanoScopeFileState* st = stateOf(session);
    return st ? static_cast<int>(st->pages.size()) : 0;
}

FormatImageInfo* nanoScopeImageInfo(FormatImageInfo* result, FormatSession* session)
{
    NanoScopeFileState* st = stateOf(session);
    if (st)
        *result = st->info;
    else
        fillDefaultImageInfo(result);
    return result;
}

int nanoScopeReadPage(FormatSession* session, int page)
{
    if (!session || !session->fileHandle)
        return 1;
    // The page is stored before chosenPage, so an out-of-range page falls back to page 0.
    session->page = page;
    NanoScopeFileState* st = stateOf(session);
    if (!st)
        return 1;
    const int p = chosenPage(session, st);
    if (p < 0)
        return 1;
    fillInfo(session, st);
    const NanoScopePage& pg = st->pages[static_cast<size_t>(p)];
    const int width = pg.samplesPerLine;
    const int lines = pg.lines;
    // The samples the header claims must be in the file before anything is
    // allocated for them.
    int64_t bytes = 0, end = 0;
    // Example: 512 x 512 samples at 2 bytes is 524288 bytes; with offset 40960 the data must end
    // by 565248. An overflow in either step refuses the page.
    if (!checkedMul(static_cast<int64_t>(width) * 2, lines, &bytes) || !checkedAdd(pg.dataOffset, bytes, &end))
        return 1;
    const int64_t fileSize = sessionFileSize(session);
    // A negative file size skips this check.
    if (fileSize >= 0 && end > fileSize)
        return 1;

    QelRGBQuad grey[256];
    fillGreyRamp(grey);
    uint8_t* bits = nullptr;
    // An 8-bit image whose 256-entry palette is the grey ramp.
    if (sessionCreateDib(session, width, lines, 8, 256, grey, &bits) != 0)
        return 1;
    QelImage* img = session->bitmap;
    if (sessionSeek(session, pg.dataOffset, SEEK_SET) != 0)
        return 1;
    std::vector<int16_t> samples(static_cast<size_t>(width) * lines);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "NanoScope samples are read in place");
    if (sessionRead(session, samples.data(), samples.size() * 2, 1) != 1)
        return 1;

    // hi starts at 0, so data that is all negative still stretches up to 0.
    int lo = 32767, hi = 0;
    for (int16_t s : samples) {
        if (s < lo) lo = s;
        if (s > hi) hi = s;
    }
    if (lo > hi)
        lo = hi;
    // One entry for every possible 16-bit sample, indexed by sample + 32768.
    uint8_t table[65536];
    // Example: lo -1000 and hi 1560 give step 10, so 0 maps to 100 and hi maps to 256, which is
    // clamped to 255. With step 0 the whole 16-bit range is spread evenly, so 0 maps to 127.
    const double step = (static_cast<double>(hi) - lo) / 256.0;
    for (int v = -32768; v <= 32767; ++v) {
        int e;
        if (step == 0) {
            e = (v + 32768) / 257;
        } else {
            const double d = (v - lo) / step;
            e = d < 0 ? 0 : d > 255 ? 255 : static_cast<int>(d);
        }
        table[v + 32768] = static_cast<uint8_t>(e);
    }

    for (int y = 0; y < lines; ++y) {
        // After an abort the remaining rows stay as created and the read still returns 0.
        sessionProgress(session, y, lines, "Reading Nanoscope");
        if (sessionAbortRequested(session) == 1)
            break;
        // The first line in the file is the bottom row of the image.
        uint8_t* row = qelImageRow(img, lines - 1 - y);
        const int16_t* s = samples.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            row[x] = table[s[x] + 32768];
    }
    return 0;
}

char* nanoScopeCommentText(FormatSession* session)
{
    NanoScopeFileState* st = stateOf(session);
    if (!st)
        return nullptr;
    const int p = chosenPage(session, st);
    if (p < 0)
        return nullptr;
    const NanoScopePage& pg = st->pages[static_cast<size_t>(p)];
    std::string out = "[Nanoscope page properties]\n";
    out += formatC("Width: %.2f um\n", pg.scanSizeX);
    out += formatC("Height: %.2f um\n", pg.scanSizeY);
    const char* scope = "@MicroscopeList: S [";
    size_t at = st->headerText.find(scope);
    if (at != std::string::npos) {
        char first[128] = "", second[128] = "";
        // The second word after the bracket is taken as the mode.
        if (scanC(st->headerText.c_str() + at, "@MicroscopeList: S [%127s %127s", first, second) == 2)
            out += std::string("Microscope mode: ") + second + "\n";
    }
    // The Date line is copied up to its line break.
    at = st->headerText.find("Date: ");
    if (at != std::string::npos) {
        const size_t end = st->headerText.find('\n', at);
        out += st->headerText.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
    }
    // The page text comes after the summary, followed by the whole file-wide header text.
    out += "\n" + pg.text + "\n" + st->headerText;
    return newText(out);
}

} // namespace qelfmt
