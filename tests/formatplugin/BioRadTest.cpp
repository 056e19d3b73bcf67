// The BioRad PIC reader on small generated files.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace fmtharness;

namespace {

// One note record: the type goes into byte 10 and the text into bytes 16 onward of a 96-byte
// record.
struct PicNote {
    int type;
    std::string text;
};

// A PIC file: 76-byte header, the images, then 96-byte notes.
std::vector<uint8_t> picFile(int w, int h, bool eightBit, const std::vector<std::vector<uint16_t>>& images,
                             const std::vector<PicNote>& notes = {}, int claimedImages = -1)
{
    // The 76-byte header starts all zero, and only the fields below are set.
    std::vector<uint8_t> b(76, 0);
    // Writes a 16-bit value little-endian, low byte first.
    auto put16 = [&](size_t at, unsigned v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, static_cast<unsigned>(w));
    put16(2, static_cast<unsigned>(h));
    // A claimedImages below 0 writes the real image count; otherwise the header can claim more or
    // fewer images than the file holds.
    put16(4, static_cast<unsigned>(claimedImages >= 0 ? claimedImages : static_cast<int>(images.size())));
    // Byte 10 is non-zero only when note records follow the images.
    b[10] = notes.empty() ? 0 : 1;
    // 1 marks 8-bit samples and 0 marks 16-bit ones.
    put16(14, eightBit ? 1 : 0);
    // 12345 written little-endian puts 0x39 and 0x30 at bytes 54 and 55, the same pair the
    // short-header case below writes by hand.
    put16(54, 12345);
    // Images follow one another with no padding; each sample is one byte, or two little-endian
    // bytes when eightBit is false.
    for (const auto& img : images)
        for (uint16_t v : img) {
            b.push_back(static_cast<uint8_t>(v));
            if (!eightBit)
                b.push_back(static_cast<uint8_t>(v >> 8));
        }
    for (const PicNote& n : notes) {
        std::vector<uint8_t> rec(96, 0);
        rec[10] = static_cast<uint8_t>(n.type);
        // Text longer than 80 bytes is cut to 80, and at exactly 80 the field holds no zero
        // terminator.
        memcpy(&rec[16], n.text.data(), std::min<size_t>(n.text.size(), 80));
        b.insert(b.end(), rec.begin(), rec.end());
    }
    return b;
}

// Gives count values start, start + step, and so on; ramp(8, 10, 1) gives 10 to 17.
std::vector<uint16_t> ramp(int count, int start, int step)
{
    std::vector<uint16_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<uint16_t>(start + i * step));
    return v;
}

// Format index 7 is the BioRad row of the descriptor table, and page picks the page readFile
// reads.
ReadResult readPic(const std::vector<uint8_t>& bytes, int page = 0)
{
    const std::string path = tempDir("biorad") + "/f.pic";
    writeBytes(path, bytes);
    return readFile(path, 7, page);
}

} // namespace

TEST(BioRadReader, TwoOrThreeImagesMakeOneColourPage)
{
    const int w = 4, h = 2;
    // The largest sample is 200 + 7 * 5 = 235, so every value fits in 8 bits.
    const auto r0 = ramp(8, 10, 1), g0 = ramp(8, 100, 3), b0 = ramp(8, 200, 5);
    for (int images : {2, 3}) {
        SCOPED_TRACE(images);
        std::vector<std::vector<uint16_t>> data = {r0, g0};
        if (images == 3)
            data.push_back(b0);
        resetHostLog();
        // Two or three images make a single 24-bit page, with image 0 as red, image 1 as green and
        // image 2 as blue.
        ReadResult r = readPic(picFile(w, h, true, data));
        ASSERT_EQ(r.openRc, 0);
        EXPECT_EQ(r.formatId, 7);
        EXPECT_EQ(r.pageCount, 1);
        ASSERT_EQ(r.readRc, 0);
        EXPECT_EQ(r.bitsPerPixel, 24);
        // A colour page carries no palette, which is reported as -1.
        EXPECT_EQ(r.paletteCount, -1);
        EXPECT_EQ(r.info.channels, 3);
        EXPECT_EQ(r.info.bitsPerSample, 8);
        EXPECT_EQ(r.info.width, w);
        EXPECT_EQ(r.info.height, h);
        EXPECT_EQ(hostLog().lastText, "Reading BioRad-Pic");
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;  // the first file row is the top row
                EXPECT_EQ(r.rgb.at(x, y, 0), r0[i]);
                EXPECT_EQ(r.rgb.at(x, y, 1), g0[i]);
                // With two images the blue channel reads 0.
                EXPECT_EQ(r.rgb.at(x, y, 2), images == 3 ? b0[i] : 0);
            }
    }
}

TEST(BioRadReader, OneOrMoreThanThreeImagesAreGreyPages)
{
    const int w = 3, h = 2;
    std::vector<std::vector<uint16_t>> data;
    // Four images of 3 x 2 samples; the largest sample is 120 + 5 * 7 = 155.
    for (int i = 0; i < 4; ++i)
        data.push_back(ramp(6, 40 * i, 7));
    // Four images make four 8-bit grey pages with a 256-entry palette, and page n shows image n's
    // samples unchanged.
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        ReadResult r = readPic(picFile(w, h, true, data), page);
        EXPECT_EQ(r.pageCount, 4);
        ASSERT_EQ(r.readRc, 0);
        EXPECT_EQ(r.bitsPerPixel, 8);
        EXPECT_EQ(r.paletteCount, 256);
        EXPECT_EQ(r.info.channels, 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(r.rawRows[i], data[page][i]);
    }
    // Page 4 of a 4-page file fails the read.
    EXPECT_EQ(readPic(picFile(w, h, true, data), 4).readRc, 1) << "past the last page";
    ReadResult one = readPic(picFile(w, h, true, {data[0]}));
    EXPECT_EQ(one.pageCount, 1);
    EXPECT_EQ(one.readRc, 0);
}

TEST(BioRadReader, SixteenBitSamplesScaleByTheirRange)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> samples;
        std::vector<uint8_t> expected;
    };
    // The expected bytes fit a linear map of each image's smallest sample to 0 and its largest to
    // 255: 1500, half way, gives 128 and 1250 gives 64. A flat image still reads 20, not 0.
    const Case cases[] = {
        {"1000 to 2000", {1000, 1500, 2000, 1250}, {0, 128, 255, 64}},
        {"all 5140", {5140, 5140, 5140, 5140}, {20, 20, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r = readPic(picFile(2, 2, false, {c.samples}));
        ASSERT_EQ(r.readRc, 0);
        EXPECT_EQ(r.info.bitsPerSample, 16);
        EXPECT_EQ(r.rawRows, c.expected);
    }
    // A colour file scales each image by its own range.
    ReadResult r = readPic(picFile(2, 1, false, {{0, 60000}, {300, 400}, {7, 7}}));
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(r.rgb.data, std::vector<uint8_t>({0, 0, 0, 255, 255, 0}));
}

TEST(BioRadReader, AxisNotesGiveThePixelSize)
{
    struct Case {
        const char* what;
        std::vector<PicNote> notes;
        int unit;
        double x, y;
    };
    // Only type-20 notes count. AXIS_2 alone sets both sizes, AXIS_3 sets y, an equals sign after
    // the name is accepted, and any type-20 note sets unit 5 even without an axis. The f suffixes
    // make the expected sizes float-rounded, so the reader's values must match at float precision.
    const Case cases[] = {
        {"no notes", {}, 0, 0.0, 0.0},
        {"AXIS_2 only", {{20, "AXIS_2 001 0.000000e+00 2.075000e-01 microns"}}, 5, 0.2075f, 0.2075f},
        {"both with equals",
         {{20, "AXIS_2 = 001 0.000000e+00 1.500000e-01 microns"}, {20, "AXIS_3 = 001 0.0 2.500000e-01 microns"}},
         5, 0.15f, 0.25f},
        {"other types only", {{1, "AXIS_2 001 0.0 9.0 microns"}}, 0, 0.0, 0.0},
        {"no axis in the type-20 note", {{20, "LENS_MAGNIFICATION = 60"}}, 5, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r = readPic(picFile(2, 2, true, {{1, 2, 3, 4}}, c.notes));
        ASSERT_EQ(r.openRc, 0);
        EXPECT_EQ(r.info.resolutionUnit, c.unit);
        EXPECT_DOUBLE_EQ(r.info.xResolution, c.x);
        EXPECT_DOUBLE_EQ(r.info.yResolution, c.y);
    }
}

TEST(BioRadReader, NotesMakeTheComment)
{
    // Note type 5 and the empty type-21 note leave no text, and "third", of type 1, goes under the
    // [NOTE 20] heading with no heading of its own.
    ReadResult r = readPic(picFile(2, 2, true, {{1, 2, 3, 4}},
                                   {{1, "first"}, {20, "second"}, {1, "third"}, {5, "skipped"}, {21, ""},
                                    {21, "fourth"}}));
    ASSERT_TRUE(r.hasComment);
    EXPECT_EQ(r.comment, "\n[NOTE 01]\nfirst\n\n[NOTE 20]\nsecond\nthird\n\n[NOTE 21]\nfourth\n");
    ReadResult none = readPic(picFile(2, 2, true, {{1, 2, 3, 4}}));
    // Without notes the comment still exists, and it is empty.
    ASSERT_TRUE(none.hasComment);
    EXPECT_EQ(none.comment, "");
    // An 80-byte note text without its terminator stays within its field.
    ReadResult full = readPic(picFile(2, 2, true, {{1, 2, 3, 4}}, {{1, std::string(80, 'x')}}));
    EXPECT_EQ(full.comment, "\n[NOTE 01]\n" + std::string(80, 'x') + "\n");
}

TEST(BioRadReader, PageCountIsBoundByThePagesTheFileHolds)
{
    const std::vector<std::vector<uint16_t>> two = {ramp(6, 0, 1), ramp(6, 50, 2)};
    struct Case {
        const char* name;
        int claimed;
        int pages;
    } cases[] = {
        {"65535 claimed, 2 held", 65535, 2},
        {"9 claimed, 2 held", 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Page 1 is the second and last image held, whatever the header claims.
        ReadResult r = readPic(picFile(3, 2, true, two, {}, c.claimed), 1);
        EXPECT_EQ(r.pageCount, c.pages);
        EXPECT_EQ(r.info.pageCount, c.pages);
        EXPECT_EQ(r.readRc, 0) << "the last page the file holds reads";
        EXPECT_EQ(readPic(picFile(3, 2, true, two, {}, c.claimed), 2).readRc, 1);
    }
}

TEST(BioRadReader, BadFilesFailCleanly)
{
    // Images the header claims but the file lacks: refused before allocating.
    ReadResult big = readPic(picFile(65535, 65535, false, {{1, 2}}));
    EXPECT_EQ(big.openRc, 0);
    EXPECT_EQ(big.readRc, 1);
    ReadResult more = readPic(picFile(4, 4, true, {ramp(16, 0, 1)}, {}, 3));
    EXPECT_EQ(more.readRc, 1);
    // A header too short to read: opened, but nothing to show.
    std::vector<uint8_t> shortHead(60, 0);
    // 60 bytes, shorter than the 76-byte header, but with the id bytes at 54 and 55 set.
    shortHead[54] = 0x39;
    shortHead[55] = 0x30;
    ReadResult s = readPic(shortHead);
    EXPECT_EQ(s.openRc, 0);
    EXPECT_EQ(s.info.width, 0);
    EXPECT_EQ(s.readRc, 1);
    // A width of 0 fails the read.
    ReadResult zero = readPic(picFile(0, 5, true, {}));
    EXPECT_EQ(zero.readRc, 1);
    // The family cannot write.
    QelImage* img = qelImageCreate(2, 2, 8);
    WriteOptions opt;
    opt.formatIndex = 7;
    // BioRad's descriptor row says it cannot write, and writing answers 1.
    EXPECT_EQ(writeFile(tempDir("bioradw") + "/w.pic", img, nullptr, opt), 1);
    qelImageFree(img);
}
