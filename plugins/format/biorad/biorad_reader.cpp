/*
 * Reads BioRad PIC images: a 76-byte little-endian header, then imageCount images of width x
 * height samples of one or two bytes, then 96-byte note records. bioRadOpen makes the per-session
 * state, opens the file and parses the header and the axis notes. bioRadReadPage then finds a
 * page, checks that it lies within the file and fills the block that sessionCreateDib puts on the
 * session. Two or three images are taken as the red, green and blue planes of one colour page, and
 * otherwise each image is a grey page. 16-bit samples are squeezed to bytes by each image's own
 * range, and bioRadCommentText gathers the notes as text.
 */
#include "biorad/biorad_reader.h"

#include "common/qel_format_common.h"

#include <cstring>
#include <string>
#include <vector>

namespace qelfmt {

namespace {

constexpr int kHeaderSize = 76;
constexpr int kNoteSize = 96;
constexpr int kNoteTextSize = 80;

struct BioRadFileState {
    FormatImageInfo info;  // first, as the frame expects of a reader record
    // Images after the header as the header counts them; 2 or 3 make one colour page instead of
    // that many grey pages.
    int imageCount = 0;
    // Bytes in one image: width x height x bytes per sample, for example 512 x 512 x 2 = 524288.
    int64_t imageSize = 0;
    int64_t firstImageOffset = kHeaderSize;
    // Where the 96-byte note records start, directly after the last image.
    int64_t notesOffset = 0;
    // Raw 32-bit value from header bytes 10 to 13, stored as read.
    int notesIndicator = 0;
};

// The state hangs off session->codecData; a null session gives null.
BioRadFileState* stateOf(FormatSession* session)
{
    return session ? static_cast<BioRadFileState*>(session->codecData) : nullptr;
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct Note {
    int type;
    std::string text;
};

// Every whole 96-byte record from the notes offset on.
std::vector<Note> readNotes(FormatSession* session, const BioRadFileState* st)
{
    // A failed seek gives no notes; a trailing partial record ends the loop and is dropped.
    std::vector<Note> notes;
    if (sessionSeek(session, st->notesOffset, SEEK_SET) != 0)
        return notes;
    uint8_t rec[kNoteSize];
    while (sessionRead(session, rec, kNoteSize, 1) == 1) {
        const char* text = reinterpret_cast<const char*>(rec + 16);
        // The type is the signed 16-bit value at offset 10; the text starts at offset 16 and ends
        // at the first zero byte or after 80 bytes.
        notes.push_back(Note{static_cast<int16_t>(le16(rec + 10)), std::string(text, strnlen(text, kNoteTextSize))});
    }
    return notes;
}

// The third number of an axis note: "AXIS_2 = 001 0.0e+00 2.075e-01 microns"
// or the same without the equals sign.
bool scanAxis(const std::string& work, const char* withEquals, const char* withBlank, const char* pattern,
              double* value)
{
    // Only the third number, b, is kept; n and a are read just to step past the first two.
    int n = 0;
    float a = 0, b = 0;
    size_t at = work.find(withEquals);
    // Finding the form with the equals sign decides the matter: if it does not scan, the blank
    // form is not tried.
    if (at != std::string::npos) {
        if (scanC(work.c_str() + at, pattern, &n, &a, &b) >= 3) {
            *value = b;
            return true;
        }
        return false;
    }
    at = work.find(withBlank);
    if (at != std::string::npos) {
        char word[64];
        // The blank form reads the axis name as a word first, so 4 fields are needed; word takes
        // up to 63 characters plus the terminator.
        if (scanC(work.c_str() + at, "%63s %d %e %e microns ", word, &n, &a, &b) >= 4) {
            *value = b;
            return true;
        }
    }
    return false;
}

void parseAxisNotes(FormatSession* session, BioRadFileState* st)
{
    // Only type-20 notes are searched, joined one per line so a pattern can match inside any of
    // them.
    std::string work;
    for (const Note& n : readNotes(session, st))
        if (n.type == 20 && !n.text.empty())
            work += n.text + "\n";
    if (work.empty())
        return;
    double value = 0;
    // If AXIS_2 is not found, value stays 0; if AXIS_3 is then not found, value still holds the
    // AXIS_2 number, so y resolution equals x.
    scanAxis(work, "AXIS_2 =", "AXIS_2 ", "AXIS_2 = %d %e %e microns ", &value);
    const double x = value;
    scanAxis(work, "AXIS_3 =", "AXIS_3 ", "AXIS_3 = %d %e %e microns ", &value);
    // These are set whenever any non-empty type-20 note exists, even when neither axis scanned.
    st->info.resolutionUnit = 5;
    st->info.xResolution = x;
    st->info.yResolution = value;
}

void parseHeader(FormatSession* session, BioRadFileState* st)
{
    // Size and channels are set before reading, so a header that cannot be read still leaves them.
    st->info.size = sizeof(FormatImageInfo);
    st->info.channels = 1;
    uint8_t h[kHeaderSize];
    if (sessionSeek(session, 0, SEEK_SET) != 0 || sessionRead(session, h, kHeaderSize, 1) != 1)
        return;
    st->info.width = le16(h + 0);
    st->info.height = le16(h + 2);
    st->imageCount = le16(h + 4);
    st->notesIndicator = static_cast<int32_t>(h[10] | (h[11] << 8) | (h[12] << 16) | (static_cast<uint32_t>(h[13]) << 24));
    // A 16-bit flag of 1 means byte samples; any other value means 16-bit samples.
    st->info.bitsPerSample = static_cast<int16_t>(le16(h + 14)) == 1 ? 8 : 16;
    st->info.pageCount = st->imageCount;
    // At most 65535 x 65535 x 2 x 65535 bytes: 64-bit arithmetic holds it.
    st->imageSize = static_cast<int64_t>(st->info.width) * st->info.height * (st->info.bitsPerSample / 8);
    // Example: 512 x 512 byte samples in 3 images put the notes at 76 + 3 x 262144 = 786508.
    st->notesOffset = kHeaderSize + st->imageCount * st->imageSize;
    // Two or three images form one colour page; with two, the third plane is filled with zeros
    // when read.
    if (st->imageCount == 2 || st->imageCount == 3) {
        st->info.channels = 3;
        st->info.pageCount = 1;
    }
    // A header may claim more pages than the file holds: only whole pages
    // that are there are offered.
    const int64_t fileSize = sessionFileSize(session);
    if (st->info.pageCount > 1 && st->imageSize > 0 && fileSize >= kHeaderSize) {
        // Example: 10 pages of 1000 bytes claimed in a 5076-byte file give held = 5; a file
        // without one whole page still offers a single page.
        const int64_t held = (fileSize - kHeaderSize) / st->imageSize;
        if (held < st->info.pageCount)
            st->info.pageCount = static_cast<int32_t>(held < 1 ? 1 : held);
    }
    parseAxisNotes(session, st);
    // Reading the notes moved the stream, so it is put back at the first image.
    sessionSeek(session, kHeaderSize, SEEK_SET);
}

// 16-bit samples to bytes by the image's own range.
void buildLookup(const uint16_t* samples, int64_t count, uint8_t* table)
{
    // lo and hi are the smallest and largest sample of this image; that range is cut into 256
    // equal steps.
    unsigned lo = 65535, hi = 0;
    for (int64_t i = 0; i < count; ++i) {
        const unsigned v = samples[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    // Example: lo 100 and hi 612 give step 2, so 356 maps to 128 and 612 to 256, which is clamped
    // to 255.
    const double step = count ? (static_cast<double>(hi) - lo) / 256.0 : 0.0;
    // A flat image, or no samples, has no range to stretch; the fixed map v / 257 sends 0 to 0 and
    // 65535 to 255.
    if (step == 0) {
        for (unsigned v = 0; v < 65536; ++v)
            table[v] = static_cast<uint8_t>(v / 257);
        return;
    }
    // Values below lo stay 0; values above hi, which this image lacks, clamp to 255.
    memset(table, 0, 65536);
    for (unsigned v = lo; v < 65536; ++v) {
        const double e = (v - lo) / step;
        table[v] = e > 255 ? 255 : static_cast<uint8_t>(e);
    }
}

// One image's samples; 16-bit ones little-endian on disk.
bool readImage(FormatSession* session, int64_t offset, int64_t bytes, std::vector<uint8_t>& buf)
{
    // buf is resized first, so a failed seek or read leaves it sized but not filled.
    buf.resize(static_cast<size_t>(bytes));
    return sessionSeek(session, offset, SEEK_SET) == 0 && sessionRead(session, buf.data(), buf.size(), 1) == 1;
}

const uint16_t* samples16(std::vector<uint8_t>& buf)
{
    // Samples are little-endian on disk, as in memory on this platform.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BioRad samples are read in place");
    return reinterpret_cast<const uint16_t*>(buf.data());
}

} // namespace

// Only two fixed bytes at offsets 54 and 55 are checked; a null head or fewer than 56 bytes gives
// -1.
int bioRadTest(const uint8_t* head, int count)
{
    return (head && count >= 56 && head[54] == 0x39 && head[55] == 0x30) ? 0 : -1;
}

void bioRadClose(FormatSession* session)
{
    if (!session)
        return;
    // The stream is closed before the state is deleted; codecData is cleared so a later close or
    // lookup finds no state.
    sessionClose(session);
    delete stateOf(session);
    session->codecData = nullptr;
}

int bioRadOpen(FormatSession* session, int mode)
{
    if (!session)
        return 1;
    // A session opened again without a close first drops its old stream and state.
    if (stateOf(session))
        bioRadClose(session);
    // The state is attached before the mode and name checks, so even a failed open leaves default
    // info for bioRadImageInfo and bioRadPageCount.
    auto* st = new BioRadFileState;
    fillDefaultImageInfo(&st->info);
    st->info.bitsPerSample = 8;
    session->codecData = st;
    if (mode != FMT_MODE_READ || !session->fileName)
        return 1;
    FILE* f = fopen(session->fileName, "rb");
    if (!f)
        return 1;
    session->fileHandle = f;
    // parseHeader reports no failure, so the open succeeds once the file is open.
    parseHeader(session, st);
    return 0;
}

int bioRadPageCount(FormatSession* session)
{
    BioRadFileState* st = stateOf(session);
    return st ? st->info.pageCount : 0;
}

FormatImageInfo* bioRadImageInfo(FormatImageInfo* result, FormatSession* session)
{
    BioRadFileState* st = stateOf(session);
    // The state's info is copied out, or defaults are filled in when there is no state; result is
    // returned for chaining.
    if (st)
        *result = st->info;
    else
        fillDefaultImageInfo(result);
    return result;
}

int bioRadReadPage(FormatSession* session, int page)
{
    if (!session || !session->fileHandle)
        return 1;
    session->page = page;
    BioRadFileState* st = stateOf(session);
    if (!st)
        return 1;
    const int width = st->info.width;
    const int height = st->info.height;
    const bool colour = st->info.channels == 3;
    const bool wide = st->info.bitsPerSample == 16;
    // Pages count from 0 to pageCount - 1.
    if (width <= 0 || height <= 0 || page < 0 || page >= st->info.pageCount)
        return 1;
    // The images the header claims must be in the file before anything is
    // allocated for them.
    const int channels = colour ? st->imageCount : 1;
    int64_t first = 0, end = 0;
    // Example: page 2 of 262144-byte grey images starts at 2 x 262144 + 76 = 524364 and ends
    // 262144 bytes later.
    if (!checkedMul(page, st->imageSize, &first) || !checkedAdd(first, kHeaderSize, &first) ||
        !checkedMul(channels, st->imageSize, &end) || !checkedAdd(first, end, &end))
        return 1;
    const int64_t fileSize = sessionFileSize(session);
    // A size of -1, as for a stream that is not a regular file, skips this check.
    if (fileSize >= 0 && end > fileSize)
        return 1;

    QelRGBQuad grey[256];
    fillGreyRamp(grey);
    uint8_t* bits = nullptr;
    // Grey pages get an 8-bit block with the grey ramp, and colour pages a 24-bit block without a
    // table; the block stays on session->bitmap.
    if (sessionCreateDib(session, width, height, colour ? 24 : 8, colour ? 0 : 256, colour ? nullptr : grey, &bits) != 0)
        return 1;
    QelImage* img = session->bitmap;

    if (!colour) {
        std::vector<uint8_t> buf;
        if (!readImage(session, first, st->imageSize, buf))
            return 1;
        std::vector<uint8_t> table;
        const uint16_t* s16 = nullptr;
        if (wide) {
            table.resize(65536);
            s16 = samples16(buf);
            // The table covers every 16-bit value, so each sample in the row loop is a single
            // lookup.
            buildLookup(s16, static_cast<int64_t>(width) * height, table.data());
        }
        for (int y = 0; y < height; ++y) {
            sessionProgress(session, y, height, "Reading BioRad-Pic");
            // A cancel ends the row loop early, and the call still returns 0.
            if (sessionAbortRequested(session) == 1)
                break;
            uint8_t* row = qelImageRow(img, y);
            if (wide) {
                const uint16_t* s = s16 + static_cast<size_t>(y) * width;
                for (int x = 0; x < width; ++x)
                    row[x] = table[s[x]];
            } else {
                memcpy(row, buf.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width));
            }
        }
        return 0;
    }

    std::vector<uint8_t> buf[3];
    std::vector<uint8_t> tables[3];
    for (int c = 0; c < 3; ++c) {
        // With only two images the third plane, blue, is zero; a zero 16-bit plane gets the flat
        // map, so it stays 0.
        if (c < st->imageCount) {
            if (!readImage(session, first + c * st->imageSize, st->imageSize, buf[c]))
                return 1;
        } else {
            buf[c].assign(static_cast<size_t>(st->imageSize), 0);
        }
        if (wide) {
            tables[c].resize(65536);
            buildLookup(samples16(buf[c]), static_cast<int64_t>(width) * height, tables[c].data());
        }
    }
    for (int y = 0; y < height; ++y) {
        sessionProgress(session, y, height, "Reading BioRad-Pic");
        if (sessionAbortRequested(session) == 1)
            break;
        uint8_t* row = qelImageRow(img, y);
        const size_t base = static_cast<size_t>(y) * width;
        for (int c = 0; c < 3; ++c) {
            // Image 0 is red, 1 green, 2 blue; the block is B, G, R.
            uint8_t* d = row + (2 - c);
            if (wide) {
                const uint16_t* s = samples16(buf[c]) + base;
                const uint8_t* t = tables[c].data();
                for (int x = 0; x < width; ++x)
                    d[3 * x] = t[s[x]];
            } else {
                const uint8_t* s = buf[c].data() + base;
                for (int x = 0; x < width; ++x)
                    d[3 * x] = s[x];
            }
        }
    }
    return 0;
}

char* bioRadCommentText(FormatSession* session)
{
    BioRadFileState* st = stateOf(session);
    if (!st)
        return nullptr;
    std::string out;
    bool seen[3] = {false, false, false};
    for (const Note& n : readNotes(session, st)) {
        // Notes of types 1, 20 and 21 are gathered in file order; other types and empty notes are
        // skipped.
        const int slot = n.type == 1 ? 0 : n.type == 20 ? 1 : n.type == 21 ? 2 : -1;
        if (slot < 0 || n.text.empty())
            continue;
        // A type's heading is added where a note of that type first appears, so notes of mixed
        // types can interleave under repeated text blocks.
        if (!seen[slot]) {
            seen[slot] = true;
            out += slot == 0 ? "\n[NOTE 01]\n" : slot == 1 ? "\n[NOTE 20]\n" : "\n[NOTE 21]\n";
        }
        out += n.text + "\n";
    }
    // newText allocates with malloc, so the caller releases the text with free; null when memory
    // runs out.
    return newText(out);
}

} // namespace qelfmt
