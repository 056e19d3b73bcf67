// The recording test codec (see RecordingCodec.h for its controls).
#define QEL_RECORDING_CODEC_BUILD
#include "RecordingCodec.h"

#include "qel_contract.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Splits on every separator and always returns at least one part: "" gives {""}, "a,,b" gives
// {"a", "", "b"}, and a trailing separator adds a final empty part.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

// Only an empty string yields def; text that strtol cannot parse, such as "x", yields 0.
int ToInt(const std::string& s, int def = 0)
{
    if (s.empty())
        return def;
    return int(std::strtol(s.c_str(), nullptr, 10));
}

// One metadata item that readMetadata returns, parsed from "group:tag:type:count".
struct MetaSpec {
    uint32_t group, tag, type, count;
};

// The codec's behaviour as set through recordingSetOption; a default-constructed value is what
// recordingReset restores.
struct Options {
    std::string name = "TAVIX RECORDING CODEC";
    std::string version = "1.0.0";
    std::string description = "Recording Test Codec";
    std::string formats = "REC,Recording Images,rec|rcd,rwm";
    std::vector<uint8_t> signature = {'R', 'E', 'C', '1'};
    int signatureIndex = 0;
    // FillTable resolves -1 to signature.size(); any other value goes into the header unchanged,
    // while SlotTest always compares the full signature.
    int signatureSize = -1; // -1: the signature's length
    int width = 3, height = 2, pageStep = 0, bits = 24, pages = 1;
    double xRes = 0, yRes = 0;
    int resUnit = 0;
    bool hasComment = true;
    std::string comment = "Recording comment";
    std::vector<MetaSpec> metadata = {{0, 305, 2, 10}, {0, 274, 3, 1}, {3, 1, 7, 208}};
    std::set<std::string> nullSlots;
    std::set<std::string> failures;
    std::vector<int32_t> sessionOptions;
    std::map<int, int32_t> applyOptions;
    bool progress = false;
    std::string readWarning;
};

// All process-wide state, reached only through S() and guarded by stateMutex.
struct State {
    Options options;
    std::vector<std::string> log, writes, opens;
    std::map<std::string, int> counts;
    std::string logText, writesText, opensText;
    // Headers handed out stay valid until the process ends: a host keeps
    // using the descriptor table and texts of the header it copied.
    struct Table {
        FormatHeader header;
        std::vector<FormatDescriptor> rows;
        // A deque, so pushing a new text leaves the c_str pointers of the earlier ones valid.
        std::deque<std::string> texts;
    };
    // Tables are appended and never removed, not even by recordingReset, so every header handed
    // out keeps its pointers.
    std::vector<std::unique_ptr<Table>> tables;
};

std::mutex stateMutex;
State& S()
{
    static State state;
    return state;
}

void Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    S().log.push_back(line);
}

// Returns a copy, so a slot works on a snapshot of the options without holding the lock while it
// calls back into the host.
Options Opt()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return S().options;
}

// Close paths pass -1, so "openFiles" counts files that are open now rather than files ever
// opened.
void Count(const char* name, int delta = 1)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    S().counts[name] += delta;
}

bool Fails(const Options& o, const char* what) { return o.failures.count(what) != 0; }

struct CodecState {
    FILE* file = nullptr;
    int mode = 0;
    std::string comment;
};

void ReportMessage(FormatSession* s, const char* text)
{
    if (s->message)
        s->message(0, text);
}

// Maps bits per pixel to channels and bits per sample: 15 and 16 give 3x5, 32 gives 4x8, and 24 or
// any unlisted value gives 3x8.
void Channels(int bits, int& channels, int& bitsPerSample)
{
    switch (bits) {
    case 1: channels = 1; bitsPerSample = 1; break;
    case 4: channels = 1; bitsPerSample = 4; break;
    case 8: channels = 1; bitsPerSample = 8; break;
    case 15: case 16: channels = 3; bitsPerSample = 5; break;
    case 32: channels = 4; bitsPerSample = 8; break;
    default: channels = 3; bitsPerSample = 8; break;
    }
}

// A pattern image of the given page; the palette for paletted depths.
// With the "progress" option it reports each row and stops when cancelled.
bool MakeImage(FormatSession* s, int page, int width, int height, int bits, const Options& o)
{
    QelImage* img = qelImageCreate(width, height, bits);
    if (!img)
        return false;
    // Bytes of each row that are filled; depth 15 is counted as 16. For width 3 at 24 bits this is
    // (72+7)/8 = 9; at 1 bit it is (3+7)/8 = 1. Any row padding beyond this is left untouched.
    int64_t used = (int64_t(width) * (bits == 15 ? 16 : bits) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        // The progress report and the cancel poll come before each row is filled, so a cancel at
        // row y leaves rows y and later unfilled, and the partial image is freed.
        if (o.progress) {
            if (s->progress)
                s->progress(y, height, "Reading");
            if (s->cancel && s->cancel() != 0) {
                Log("cancelled");
                qelImageFree(img);
                return false;
            }
        }
        uint8_t* row = qelImageRow(img, y);
        for (int64_t i = 0; i < used; ++i)
            row[i] = RecordingPixelByte(page, y, int(i));
    }
    QelPalette* pal = nullptr;
    // Depths of 8 or below get a grey ramp of 1<<bits entries, v = i*255/(n-1): depth 1 gives 0
    // and 255, depth 4 steps by 17. The same colours go into the image and into the separate
    // palette.
    if (bits <= 8) {
        int n = 1 << bits;
        pal = qelPaletteCreate(n);
        if (!pal) {
            qelImageFree(img);
            return false;
        }
        img->colorCount = n;
        for (int i = 0; i < n; ++i) {
            uint8_t v = uint8_t(i * 255 / (n - 1));
            img->colors[i] = QelRGBQuad{v, v, v, 0};
            pal->entries[i] = img->colors[i];
        }
    }
    // Ownership passes to the session; palette stays null for deeper depths.
    s->bitmap = img;
    s->palette = pal;
    Count("blocksMade");
    return true;
}

// Frees each item's data block, then the item array, through the host's freeMem and counts every
// block. The reset at the end makes a second call a no-op.
void FreeMetaList(FormatSession* s)
{
    MetaTagList& list = s->metaTags;
    if (list.items) {
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list.items[i].data) {
                s->freeMem(list.items[i].data);
                Count("metaFrees");
            }
        }
        s->freeMem(list.items);
        Count("metaFrees");
    }
    list.count = 0;
    list.items = nullptr;
}

// ---------------------------------------------------------------- slots

int32_t SlotTest(const uint8_t* head, int32_t count)
{
    Log("test " + std::to_string(count));
    Options o = Opt();
    // A header shorter than the signature, a null header or an empty signature answers -1 without
    // comparing anything.
    if (o.signature.empty() || !head || count < int32_t(o.signature.size()))
        return -1;
    return std::memcmp(head, o.signature.data(), o.signature.size()) == 0 ? o.signatureIndex : -1;
}

FormatSession* SlotInitSession(FormatSession* result)
{
    Log("initSession");
    Options o = Opt();
    qelDefaultSession(result);
    // Words beyond FMT_OPT_COUNT are ignored, and words not given keep the defaults from
    // qelDefaultSession.
    for (size_t i = 0; i < o.sessionOptions.size() && i < FMT_OPT_COUNT; ++i)
        result->options[i] = o.sessionOptions[i];
    return result;
}

void SlotReleaseSession(FormatSession* s)
{
    Log("releaseSession");
    // Closes any file that close left open, so "openFiles" falls back even when the host skips
    // close.
    if (s && s->codecState) {
        auto* st = static_cast<CodecState*>(s->codecState);
        if (st->file) {
            std::fclose(st->file);
            Count("openFiles", -1);
        }
        delete st;
        s->codecState = nullptr;
    }
}

void SlotAbout(FormatSession*, QelWindow)
{
    Log("about");
}

// Builds the recordingOpens line from the session as it was passed in, before the open changes
// anything.
std::string SessionLine(const FormatSession* s, int32_t mode)
{
    std::string line = "mode " + std::to_string(mode) + " format " + std::to_string(s->formatIndex) + " page " +
                       std::to_string(s->page) + " head " + std::to_string(s->headSize) + " progress " +
                       (s->progress ? "1" : "0") + " message " + (s->message ? "1" : "0") + " cancel " +
                       (s->cancel ? "1" : "0") + " codecData " + (s->codecData ? "1" : "0") + " options";
    for (int32_t v : s->options)
        line += " " + std::to_string(v);
    line += " file ";
    line += s->fileName ? s->fileName : "(null)";
    return line;
}

int32_t SlotOpen(FormatSession* s, int32_t mode)
{
    // Logged before any check, so failed opens also appear in the log; a null session adds no line
    // to recordingOpens.
    Log("open " + std::to_string(mode));
    Options o = Opt();
    if (!s)
        return 1;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        S().opens.push_back(SessionLine(s, mode));
    }
    // With a null fileName the opens line is still recorded, but the open answers 1.
    if (!s->fileName)
        return 1;
    // Any mode other than FMT_MODE_READ takes the write path.
    if (mode == FMT_MODE_READ) {
        if (Fails(o, "open"))
            return 1;
        FILE* f = std::fopen(s->fileName, "rb");
        if (!f) {
            ReportMessage(s, "Recording codec: cannot open the file");
            return 1;
        }
        auto* st = new CodecState;
        st->file = f;
        st->mode = 0;
        s->codecState = st;
        s->fileHandle = f;
        Count("openFiles");
        return 0;
    }
    if (Fails(o, "openWrite"))
        return 1;
    FILE* f = std::fopen(s->fileName, "wb");
    if (!f) {
        ReportMessage(s, "Recording codec: cannot create the file");
        return 1;
    }
    // The signature bytes and a newline start every written file, ahead of the page lines that
    // writePage appends.
    std::fwrite(o.signature.data(), 1, o.signature.size(), f);
    std::fputc('\n', f);
    auto* st = new CodecState;
    st->file = f;
    st->mode = 1;
    s->codecState = st;
    s->fileHandle = f;
    Count("openFiles");
    return 0;
}

void SlotClose(FormatSession* s)
{
    Log("close");
    if (!s)
        return;
    auto* st = static_cast<CodecState*>(s->codecState);
    // The mode stored at open decides; without codec state the session's own mode is used.
    bool reading = st ? st->mode == 0 : s->mode == FMT_MODE_READ;
    // After a read the list is the codec's; when writing it is the host's.
    if (reading)
        FreeMetaList(s);
    if (st) {
        if (st->file) {
            std::fclose(st->file);
            Count("openFiles", -1);
        }
        delete st;
        s->codecState = nullptr;
    }
    s->fileHandle = nullptr;
}

int32_t SlotPageCount(FormatSession*)
{
    Log("pageCount");
    return Opt().pages;
}

FormatImageInfo* SlotImageInfo(FormatImageInfo* result, FormatSession*, int32_t page)
{
    Log("imageInfo " + std::to_string(page));
    Options o = Opt();
    qelDefaultImageInfo(result);
    // Page widths grow linearly: width 3, pageStep 2 gives page 2 a width of 3 + 2*2 = 7. The page
    // is not range-checked here.
    result->width = o.width + page * o.pageStep;
    result->height = o.height;
    result->pageCount = o.pages;
    Channels(o.bits, result->channels, result->bitsPerSample);
    result->resolutionUnit = o.resUnit;
    result->xResolution = o.xRes;
    result->yResolution = o.yRes;
    return result;
}

int32_t SlotReadPage(FormatSession* s, int32_t page)
{
    Log("readPage " + std::to_string(page));
    Options o = Opt();
    if (Fails(o, "readPage") || page < 0 || page >= o.pages) {
        ReportMessage(s, "Recording codec: cannot read the page");
        return 1;
    }
    // The warning is reported before the image is made, so it is sent even when MakeImage then
    // fails or is cancelled.
    if (!o.readWarning.empty())
        ReportMessage(s, o.readWarning.c_str());
    return MakeImage(s, page, o.width + page * o.pageStep, o.height, o.bits, o) ? 0 : 1;
}

int32_t SlotReadPreview(FormatSession* s, int32_t largestWidth, int32_t largestHeight)
{
    Log("readPreview " + std::to_string(largestWidth) + " " + std::to_string(largestHeight));
    Options o = Opt();
    if (Fails(o, "readPreview"))
        return 1;
    // The preview page comes from the session, not from a parameter, and is not range-checked. The
    // size is clamped: width 3 with largestWidth 2 gives 2.
    int page = s->page;
    int w = std::min(o.width + page * o.pageStep, largestWidth);
    int h = std::min(o.height, largestHeight);
    return MakeImage(s, page, w, h, o.bits, o) ? 0 : 1;
}

int32_t SlotWritePage(FormatSession* s)
{
    Log("writePage " + std::to_string(s ? s->page : -1));
    Options o = Opt();
    std::string image = "none";
    if (s->bitmap)
        image = std::to_string(s->bitmap->width) + "x" + std::to_string(s->bitmap->height) + "x" +
                std::to_string(s->bitmap->bitsPerPixel);
    // The recordingWrites line is stored before the open file is checked, so writes that fail are
    // recorded too.
    std::string line = "page " + std::to_string(s->page) + " format " + std::to_string(s->formatIndex) +
                       " image " + image + " colours " +
                       std::to_string(s->bitmap ? s->bitmap->colorCount : 0) + " palette " +
                       std::to_string(s->palette ? s->palette->count : -1) + " meta " +
                       std::to_string(s->metaTags.count) + " pageCount " +
                       std::to_string(s->pageInfo ? s->pageInfo->pageCount : -1);
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        S().writes.push_back(line);
    }
    auto* st = static_cast<CodecState*>(s->codecState);
    if (!st || !st->file) {
        ReportMessage(s, "Recording codec: file not open");
        return 1;
    }
    std::string data = "page " + std::to_string(s->page) + " " + image + "\n";
    // A simulated failure writes only the first half of the line: "page 0 3x2x24\n" has 14 bytes,
    // so 7 are written.
    if (Fails(o, "writePage")) {
        std::fwrite(data.data(), 1, data.size() / 2, st->file);
        ReportMessage(s, "Recording codec: write failed");
        return 1;
    }
    std::fwrite(data.data(), 1, data.size(), st->file);
    return 0;
}

int32_t SlotReadMetadata(FormatSession* s, int32_t page, int32_t group, int32_t tag, int32_t selector)
{
    Log("readMetadata " + std::to_string(page) + " " + std::to_string(group) + " " + std::to_string(tag) + " " +
        std::to_string(selector));
    Options o = Opt();
    // The page, group, tag and selector arguments only appear in the log; every call returns the
    // full configured list.
    if (Fails(o, "readMetadata") || o.metadata.empty())
        return 1;
    // Any list from an earlier call is freed first. If the item array then cannot be allocated,
    // the session is left with an empty list and the call answers 1.
    FreeMetaList(s);
    auto* items = static_cast<MetaTag*>(s->allocMem(int32_t(sizeof(MetaTag) * o.metadata.size())));
    if (!items)
        return 1;
    Count("metaAllocs");
    // Zeroing leaves data null for items whose size is 0 or whose data block could not be
    // allocated; such items still count.
    std::memset(items, 0, sizeof(MetaTag) * o.metadata.size());
    for (size_t i = 0; i < o.metadata.size(); ++i) {
        const MetaSpec& m = o.metadata[i];
        MetaTag& t = items[i];
        t.group = m.group;
        t.tag = m.tag;
        t.type = m.type;
        t.count = m.count;
        // The size is count times the per-type size from qelMetaTypeSize; for ASCII items the last
        // byte is forced to 0 so the text ends there.
        uint32_t bytes = m.count * qelMetaTypeSize(m.type);
        if (bytes == 0)
            continue;
        // Even values of four bytes or fewer live in host memory.
        auto* data = static_cast<uint8_t*>(s->allocMem(int32_t(bytes)));
        if (!data)
            continue;
        Count("metaAllocs");
        for (uint32_t k = 0; k < bytes; ++k)
            data[k] = RecordingMetaByte(m.tag, k);
        if (m.type == META_TYPE_ASCII)
            data[bytes - 1] = 0;
        t.data = data;
    }
    s->metaTags.count = uint32_t(o.metadata.size());
    s->metaTags.items = items;
    return 0;
}

const char* SlotCommentText(FormatSession* s)
{
    Log("commentText");
    Options o = Opt();
    if (!o.hasComment)
        return nullptr;
    // Without codec state, i.e. before a successful open, there is no comment. The text is kept in
    // the codec state, so the pointer stays valid until the next call or close.
    auto* st = static_cast<CodecState*>(s->codecState);
    if (!st)
        return nullptr;
    st->comment = o.comment;
    return st->comment.c_str();
}

void SlotCreateOptions(FormatSession*, QelWindow)
{
    Log("createOptions");
}

void SlotApplyOptions(FormatSession* s, QelWindow)
{
    Log("applyOptions");
    Options o = Opt();
    // Indices outside 0..FMT_OPT_COUNT-1 are skipped; the map applies the remaining pairs in
    // ascending index order.
    for (const auto& [index, value] : o.applyOptions)
        if (index >= 0 && index < FMT_OPT_COUNT)
            s->options[index] = value;
}

void FillTable(State::Table& t, const Options& o)
{
    // Stores a copy of s in the table and returns its c_str, which stays valid as long as the
    // table does.
    auto text = [&t](const std::string& s) {
        t.texts.push_back(s);
        return t.texts.back().c_str();
    };
    std::memset(&t.header, 0, sizeof(t.header));
    FormatHeader& h = t.header;
    h.size = uint32_t(sizeof(FormatHeader));
    h.version = text(o.version);
    h.name = text(o.name);
    h.description = text(o.description);
    h.signatureSize = uint32_t(o.signatureSize >= 0 ? o.signatureSize : int(o.signature.size()));
    h.reserved = 1;
    // Each ';' row is split on ',' and padded to 8 fields, so missing limits become empty and read
    // as 0. The default row sets canRead, canWrite and hasMetadata and leaves every channel and
    // bit limit at 0.
    if (!o.formats.empty()) {
        for (const std::string& rowText : Split(o.formats, ';')) {
            std::vector<std::string> f = Split(rowText, ',');
            f.resize(8);
            FormatDescriptor d;
            std::memset(&d, 0, sizeof(d));
            d.shortName = text(f[0]);
            d.longName = text(f[1]);
            d.extensions = text(f[2]);
            for (char c : f[3]) {
                switch (c) {
                case 'r': d.canRead = 1; break;
                case 'w': d.canWrite = 1; break;
                case 'm': d.hasMetadata = 1; break;
                case 'p': d.canWritePages = 1; break;
                case 'g': d.greyOrTrueColour = 1; break;
                default: break;
                }
            }
            d.minChannels = uint32_t(ToInt(f[4]));
            d.maxChannels = uint32_t(ToInt(f[5]));
            d.minBits = uint32_t(ToInt(f[6]));
            d.maxBits = uint32_t(ToInt(f[7]));
            t.rows.push_back(d);
        }
    }
    h.formatCount = uint32_t(t.rows.size());
    h.formats = t.rows.empty() ? nullptr : t.rows.data();
    // Names listed in the "null" option leave their slot null. The conditional gives nullptr the
    // function-pointer type of fn.
    auto slot = [&o](const char* name, auto fn) { return o.nullSlots.count(name) ? nullptr : fn; };
    h.test = slot("test", &SlotTest);
    h.initSession = slot("initSession", &SlotInitSession);
    h.releaseSession = slot("releaseSession", &SlotReleaseSession);
    h.about = slot("about", &SlotAbout);
    h.open = slot("open", &SlotOpen);
    h.close = slot("close", &SlotClose);
    h.pageCount = slot("pageCount", &SlotPageCount);
    h.imageInfo = slot("imageInfo", &SlotImageInfo);
    h.readPage = slot("readPage", &SlotReadPage);
    h.writePage = slot("writePage", &SlotWritePage);
    h.readPreview = slot("readPreview", &SlotReadPreview);
    h.readMetadata = slot("readMetadata", &SlotReadMetadata);
    h.commentText = slot("commentText", &SlotCommentText);
    h.createOptions = slot("createOptions", &SlotCreateOptions);
    h.applyOptions = slot("applyOptions", &SlotApplyOptions);
}

// Non-hex characters are dropped before pairing, so "52 45-43" and "524543" give the same bytes;
// an odd last digit is ignored.
std::vector<uint8_t> ParseHex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(uint8_t(std::strtol(digits.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// Empty names are dropped and duplicates collapse.
std::set<std::string> ParseNames(const std::string& text)
{
    std::set<std::string> names;
    for (const std::string& n : Split(text, ','))
        if (!n.empty())
            names.insert(n);
    return names;
}

// Returns false, leaving the options unchanged, for an unknown key; that is how a test catches a
// mistyped key.
bool SetOption(Options& o, const std::string& key, const std::string& v)
{
    if (key == "name") o.name = v;
    else if (key == "version") o.version = v;
    else if (key == "description") o.description = v;
    else if (key == "formats") o.formats = v;
    else if (key == "signature") o.signature = ParseHex(v);
    else if (key == "signatureIndex") o.signatureIndex = ToInt(v);
    else if (key == "signatureSize") o.signatureSize = ToInt(v, -1);
    else if (key == "width") o.width = ToInt(v);
    else if (key == "height") o.height = ToInt(v);
    else if (key == "pageStep") o.pageStep = ToInt(v);
    else if (key == "bits") o.bits = ToInt(v);
    else if (key == "pages") o.pages = ToInt(v);
    else if (key == "resolution") {
        std::vector<std::string> f = Split(v, ',');
        // Missing fields read as 0: "72" gives x 72, y 0, unit 0.
        f.resize(3);
        o.xRes = std::strtod(f[0].c_str(), nullptr);
        o.yRes = std::strtod(f[1].c_str(), nullptr);
        o.resUnit = ToInt(f[2]);
    } else if (key == "comment") {
        // An empty comment makes commentText answer null.
        o.hasComment = !v.empty();
        o.comment = v;
    } else if (key == "metadata") {
        // The list is replaced, not extended; items without exactly four fields are skipped, and
        // an empty result makes readMetadata answer 1.
        o.metadata.clear();
        for (const std::string& item : Split(v, ';')) {
            std::vector<std::string> f = Split(item, ':');
            if (f.size() != 4)
                continue;
            o.metadata.push_back({uint32_t(ToInt(f[0])), uint32_t(ToInt(f[1])), uint32_t(ToInt(f[2])),
                                  uint32_t(ToInt(f[3]))});
        }
    } else if (key == "null") o.nullSlots = ParseNames(v);
    else if (key == "fail") o.failures = ParseNames(v);
    else if (key == "options") {
        o.sessionOptions.clear();
        for (const std::string& n : Split(v, ','))
            if (!n.empty())
                o.sessionOptions.push_back(ToInt(n));
    } else if (key == "applyOptions") {
        o.applyOptions.clear();
        for (const std::string& pair : Split(v, ',')) {
            // Pairs without '=' are skipped; a later pair for the same index overrides an earlier
            // one.
            size_t eq = pair.find('=');
            if (eq != std::string::npos)
                o.applyOptions[ToInt(pair.substr(0, eq))] = ToInt(pair.substr(eq + 1));
        }
    } else if (key == "progress") o.progress = ToInt(v) != 0;
    else if (key == "readWarning") o.readWarning = v;
    else
        return false;
    return true;
}

// Every line gets a trailing newline; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

} // namespace

extern "C" {

// Builds a fresh header from the current options on every call, so options set later affect only
// later calls. Earlier headers stay in the state.
QEL_EXPORT const FormatHeader* qelGetFormatHeader(void)
{
    try {
        std::lock_guard<std::mutex> lock(stateMutex);
        auto table = std::make_unique<State::Table>();
        FillTable(*table, S().options);
        S().tables.push_back(std::move(table));
        return &S().tables.back()->header;
    } catch (...) {
        return nullptr;
    }
}

QEL_EXPORT void recordingReset(void)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // Clears options, logs and counters but keeps the tables, so headers already handed out stay
    // usable.
    S().options = Options();
    S().log.clear();
    S().writes.clear();
    S().opens.clear();
    S().counts.clear();
}

// Counters and options survive, so "openFiles" keeps tracking files that are still open.
QEL_EXPORT void recordingClearLog(void)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    S().log.clear();
    S().writes.clear();
    S().opens.clear();
}

QEL_EXPORT int recordingSetOption(const char* key, const char* value)
{
    if (!key)
        return 0;
    std::lock_guard<std::mutex> lock(stateMutex);
    // A null value counts as "", so for "comment" it switches the comment off.
    return SetOption(S().options, key, value ? value : "") ? 1 : 0;
}

QEL_EXPORT const char* recordingLog(void)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // The joined text is stored in the state, so the returned pointer stays valid until the next
    // recordingLog call rebuilds it.
    S().logText = Join(S().log);
    return S().logText.c_str();
}

QEL_EXPORT const char* recordingWrites(void)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    S().writesText = Join(S().writes);
    return S().writesText.c_str();
}

QEL_EXPORT const char* recordingOpens(void)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    S().opensText = Join(S().opens);
    return S().opensText.c_str();
}

QEL_EXPORT int recordingCount(const char* name)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // An unknown or null name answers 0 rather than adding a counter.
    auto it = S().counts.find(name ? name : "");
    return it == S().counts.end() ? 0 : it->second;
}

} // extern "C"
