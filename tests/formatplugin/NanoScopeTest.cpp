// The NanoScope reader on small generated files.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace fmtharness;

namespace {

// One image section of the generated header; scan is written as its own line, so a test can swap
// in an odd scan size.
struct Section {
    int offset;      // -1: no "Data offset" line
    int samples;
    int lines;
    std::string scan = "\\Scan size: 10 10 nm";
};

// A header of backslash lines (CR LF ends) closed by Ctrl-Z, then the
// sample data placed at each section's offset.
std::vector<uint8_t> nanoFile(const std::vector<Section>& sections, const std::vector<std::vector<int16_t>>& data,
                              const char* first = "\\*File list")
{
    std::string head = std::string(first) + "\r\n\\Version: 0x04220200\r\n\\Date: 02:15:16 PM Fri Mar 03 2000\r\n"
                       "\\*Ciao scan list\r\n\\@MicroscopeList: S [AFM] Tapping\r\n";
    for (const Section& s : sections) {
        head += "\\*Ciao image list\r\n";
        if (s.offset >= 0)
            head += "\\Data offset: " + std::to_string(s.offset) + "\r\n";
        head += "\\Samps/line: " + std::to_string(s.samples) + "\r\n";
        head += "\\Number of lines: " + std::to_string(s.lines) + "\r\n";
        head += s.scan + "\r\n\\Image data: S [Height] \"Height\"\r\n";
    }
    head += "\\*File list end\r\n";
    std::vector<uint8_t> b(head.begin(), head.end());
    b.push_back(0x1A);
    // Sections and data pair by index, and a section without data writes no samples. Offsets
    // should rise and lie past the header, because padding only grows the buffer up to an offset
    // and never moves back.
    for (size_t i = 0; i < sections.size() && i < data.size(); ++i) {
        if (sections[i].offset < 0)
            continue;
        const size_t at = static_cast<size_t>(sections[i].offset);
        if (b.size() < at)
            b.resize(at, 0);
        for (int16_t v : data[i]) {
            // Each sample goes out little-endian, low byte first: 258 becomes 02 01.
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    }
    return b;
}

// Writes the bytes as f.nan in a temporary directory and reads the chosen page through the harness
// as format 8.
ReadResult readNan(const std::vector<uint8_t>& bytes, int page = 0)
{
    const std::string path = tempDir("nano") + "/f.nan";
    writeBytes(path, bytes);
    return readFile(path, 8, page);
}

// Arithmetic run: values(12, -100, 10) gives -100, -90, ..., 10, each cast to int16_t.
std::vector<int16_t> values(int count, int start, int step)
{
    std::vector<int16_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<int16_t>(start + i * step));
    return v;
}

} // namespace

TEST(NanoScopeReader, EveryImageSectionIsAPage)
{
    const std::vector<int16_t> a = values(12, -100, 10), b = values(12, 0, 100);
    // Two 4 by 3 sections at offsets 1024 and 2048; each page index must pick up its own data
    // block.
    const std::vector<uint8_t> file = nanoFile({{1024, 4, 3}, {2048, 4, 3}}, {a, b});
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        resetHostLog();
        ReadResult r = readNan(file, page);
        ASSERT_EQ(r.openRc, 0);
        EXPECT_EQ(r.formatId, 8);
        EXPECT_EQ(r.pageCount, 2);
        ASSERT_EQ(r.readRc, 0);
        EXPECT_EQ(r.bitsPerPixel, 8);
        EXPECT_EQ(r.paletteCount, 256);
        EXPECT_EQ(r.info.width, 4);
        EXPECT_EQ(r.info.height, 3);
        EXPECT_EQ(r.info.bitsPerSample, 16);
        EXPECT_EQ(r.info.channels, 1);
        EXPECT_EQ(r.info.resolutionUnit, 5);
        // Scan size 10 over 4 samples gives 2.5 per pixel across, and 10 over 3 lines gives 10/3
        // down.
        EXPECT_DOUBLE_EQ(r.info.xResolution, 2.5);
        EXPECT_DOUBLE_EQ(r.info.yResolution, 10.0 / 3);
        EXPECT_EQ(hostLog().lastText, "Reading Nanoscope");
        // The first line in the file is the bottom row; values map through
        // the page's own range.
        const std::vector<int16_t>& s = page == 0 ? a : b;
        // lo and hi start at 0, so the range always takes in zero; for a it runs from -100 to 10,
        // a span of 110.
        int lo = 0, hi = 0;
        for (int16_t v : s) {
            lo = std::min<int>(lo, v);
            hi = std::max<int>(hi, v);
        }
        // With step = 110/256, a's first sample -100 maps to 0 and its last, 10, to 256, which is
        // clamped to 255.
        const double step = (hi - lo) / 256.0;
        for (int line = 0; line < 3; ++line)
            for (int x = 0; x < 4; ++x) {
                const double e = (s[line * 4 + x] - lo) / step;
                const int expected = e > 255 ? 255 : static_cast<int>(e);
                EXPECT_EQ(r.rawRows[(2 - line) * 4 + x], expected) << line << "," << x;
            }
    }
}

TEST(NanoScopeReader, SamplesMapByTheirRange)
{
    struct Case {
        const char* what;
        std::vector<int16_t> samples;
        std::vector<uint8_t> expected;  // in file order
    };
    // Expected bytes are (v - lo) * 256 / (hi - lo), truncated, with zero always inside the range.
    // For -100 to 300, 100 gives 200 / 1.5625 = 128. For -300 to -100 the top is 0, so -100 gives
    // 200 * 256 / 300 = 170 and nothing reaches 255. An all-zero block, which has no span, reads
    // as 127.
    const Case cases[] = {
        {"-100 to 300", {-100, 300, 100, 0}, {0, 255, 128, 64}},
        {"all zero", {0, 0, 0, 0}, {127, 127, 127, 127}},
        {"-300 to -100", {-300, -100, -200, -300}, {0, 170, 85, 0}},
        {"full range", {-32768, 32767, 0, 1}, {0, 255, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r = readNan(nanoFile({{512, 2, 2}}, {c.samples}));
        ASSERT_EQ(r.readRc, 0);
        // Rows are stored bottom-up in the file.
        const std::vector<uint8_t> got = {r.rawRows[2], r.rawRows[3], r.rawRows[0], r.rawRows[1]};
        EXPECT_EQ(got, c.expected);
    }
}

TEST(NanoScopeReader, HeaderAndCommentText)
{
    // The first section has no Data offset line and no data; the second is 512 by 512 at offset
    // 512, filled with 3.
    const std::vector<uint8_t> file =
        nanoFile({{-1, 2, 2}, {512, 512, 512}}, {{}, std::vector<int16_t>(512 * 512, 3)});
    ReadResult r = readNan(file);
    ASSERT_EQ(r.openRc, 0);
    EXPECT_EQ(r.pageCount, 1) << "the section without a data offset is dropped";
    ASSERT_EQ(r.readRc, 0);
    // Scan size 10 over 512 samples and 512 lines gives 10/512 = 0.01953125.
    EXPECT_DOUBLE_EQ(r.info.xResolution, 0.01953125);
    EXPECT_DOUBLE_EQ(r.info.yResolution, 0.01953125);
    ASSERT_TRUE(r.hasComment);
    const std::string header = "[File list]\nVersion: 0x04220200\nDate: 02:15:16 PM Fri Mar 03 2000\n"
                               "[Ciao scan list]\n@MicroscopeList: S [AFM] Tapping\n";
    const std::string dropped = "[Ciao image list]\nScan size: 10 10 nm\nImage data: S [Height] \"Height\"\n";
    const std::string page = "[Ciao image list]\nScan size: 10 10 nm\nImage data: S [Height] \"Height\"\n"
                             "*File list end\n";
    // Expected order: a properties block, then the chosen page's section with the end line, then
    // the common header, and last the dropped section. The Data offset, Samps/line and Number of
    // lines lines are absent, leading backslashes are gone, and star lines other than the end line
    // become bracketed names.
    EXPECT_EQ(r.comment, "[Nanoscope page properties]\nWidth: 10.00 um\nHeight: 10.00 um\n"
                         "Microscope mode: Tapping\nDate: 02:15:16 PM Fri Mar 03 2000\n\n" +
                             page + "\n" + header + dropped);
}

TEST(NanoScopeReader, ForceFileListAndScanSizeWithoutNumbers)
{
    // A scan line with only its unit; the expected resolutions equal -1 divided by the 2 samples
    // and by the 1 line.
    std::vector<Section> s = {{600, 2, 1, "\\Scan size: nm"}};
    ReadResult r = readNan(nanoFile(s, {{5, 6}}, "\\*Force file list"));
    ASSERT_EQ(r.openRc, 0);
    EXPECT_EQ(r.readRc, 0);
    EXPECT_DOUBLE_EQ(r.info.xResolution, -0.5);
    EXPECT_DOUBLE_EQ(r.info.yResolution, -1.0);
}

TEST(NanoScopeReader, BadFilesFailCleanly)
{
    // No usable image section: the open fails.
    ReadResult none = readNan(nanoFile({}, {}));
    EXPECT_EQ(none.openRc, 1);
    EXPECT_EQ(none.readRc, 1);
    EXPECT_FALSE(none.hasComment);
    // Samples the header claims but the file lacks: refused before allocating.
    ReadResult big = readNan(nanoFile({{512, 30000, 30000}}, {{1, 2, 3}}));
    EXPECT_EQ(big.openRc, 0);
    EXPECT_EQ(big.readRc, 1);
    // No data is written, so the file ends just after the header while the offset sits near the
    // 32-bit limit; the page read must return 1.
    ReadResult past = readNan(nanoFile({{0x7FFFFFF0, 4, 4}}, {}));
    EXPECT_EQ(past.readRc, 1);
    // A header without a Ctrl-Z runs to the end of the file.
    std::vector<uint8_t> noEnd = nanoFile({{700, 2, 1}}, {{1, 2}});
    // Every 0x1A byte becomes a newline; the samples 1 and 2 and the zero padding contain none, so
    // only the terminator changes.
    for (auto& c : noEnd)
        if (c == 0x1A)
            c = '\n';
    ReadResult open = readNan(noEnd);
    EXPECT_EQ(open.openRc, 0);
    // The family cannot write.
    QelImage* img = qelImageCreate(2, 2, 8);
    WriteOptions opt;
    opt.formatIndex = 8;
    // Format index 8, the one read above, returns 1 from the write; the test frees the image
    // afterwards.
    EXPECT_EQ(writeFile(tempDir("nanow") + "/w.nan", img, nullptr, opt), 1);
    qelImageFree(img);
}
