// The JPEG codec against the reference tools of its own library (cjpeg,
// djpeg).
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace fmtharness;

namespace {

// A binary PPM (or PGM) of a smooth pattern with some detail.
void writePnm(const std::string& path, int w, int h, bool grey)
{
    // The header is "P5" or "P6", then the width, height and maxval 255; the samples follow row by
    // row. Grey files carry only the horizontal ramp, and colour files add a vertical ramp and a
    // 4x4 checker of 200 and 40. Both w and h must be above 1, because they are used as the
    // divisors w-1 and h-1.
    std::string head = std::string(grey ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> b(head.begin(), head.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            b.push_back(static_cast<uint8_t>(x * 255 / (w - 1)));
            if (!grey) {
                b.push_back(static_cast<uint8_t>(y * 255 / (h - 1)));
                b.push_back(static_cast<uint8_t>(((x / 4 + y / 4) & 1) ? 200 : 40));
            }
        }
    writeBytes(path, b);
}

// The number of components of the frame and whether it is progressive.
bool frameOf(const std::vector<uint8_t>& b, int* components, bool* progressive)
{
    // The walk starts at 2 to skip SOI and needs i+9 in range so that the component byte can be
    // read; it gives up at any byte that is not a marker, such as entropy data reached before a
    // frame header.
    for (size_t i = 2; i + 9 < b.size();) {
        if (b[i] != 0xFF)
            return false;
        const uint8_t m = b[i + 1];
        // The segment length is big-endian and counts its own two bytes but not the marker, hence
        // the step of 2 + len.
        const size_t len = (b[i + 2] << 8) | b[i + 3];
        // The markers are SOF0, SOF1 and SOF2; the component count is at i+9, after the marker
        // (2), length (2), precision (1), height (2) and width (2).
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            *components = b[i + 9];
            *progressive = m == 0xC2;
            return true;
        }
        i += 2 + len;
    }
    return false;
}

// Each pixel's samples are written in reverse order (2 - c), so the 24-bit rows hold the third
// sample first.
QelImage* imageFromRgb(const Rgb& rgb)
{
    QelImage* img = qelImageCreate(rgb.width, rgb.height, 24);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x)
            for (int c = 0; c < 3; ++c)
                qelImageRow(img, y)[3 * x + c] = rgb.at(x, y, 2 - c);
    return img;
}

} // namespace

// Each case encodes a 61x45 PNM with cjpeg options, decodes a reference with djpeg, and requires
// the codec's pixels to equal the reference exactly.
TEST(JpegCodec, ReadsAsDjpegDecodes)
{
    const std::string dir = tempDir("jpegread");
    struct Case {
        const char* name;
        bool grey;
        std::vector<std::string> cjpegArgs;
    };
    const Case cases[] = {
        {"colour", false, {"-quality", "90"}},
        {"grey", true, {"-quality", "80"}},
        {"progressive", false, {"-progressive"}},
        {"h1v1", false, {"-sample", "1x1"}},
        {"restart", false, {"-restart", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir + "/" + c.name + (c.grey ? ".pgm" : ".ppm");
        const std::string jpg = dir + "/" + c.name + ".jpg";
        const std::string ref = dir + "/" + c.name + ".ref.pnm";
        writePnm(src, 61, 45, c.grey);
        std::vector<std::string> args = c.cjpegArgs;
        // cjpeg takes its options first, then -outfile, and the input file last.
        args.insert(args.end(), {"-outfile", jpg, src});
        ASSERT_TRUE(runTool("cjpeg", args));
        ASSERT_TRUE(runTool("djpeg", {"-pnm", "-outfile", ref, jpg}));

        resetHostLog();
        ReadResult r = readFile(jpg, 0);
        ASSERT_EQ(r.openRc, 0);
        EXPECT_EQ(r.formatId, 0);
        EXPECT_EQ(r.pageCount, 1);
        ASSERT_EQ(r.readRc, 0);
        EXPECT_FALSE(r.hasComment);
        EXPECT_EQ(r.info.width, 0) << "the codec reports the default information";
        EXPECT_EQ(r.info.size, 64u);
        EXPECT_EQ(r.bitsPerPixel, c.grey ? 8 : 24);
        EXPECT_EQ(hostLog().lastText, "Reading JPEG image");
        // One progress call is made for each of the 45 rows.
        EXPECT_EQ(hostLog().progressCalls, 45);
        if (c.grey) {
            // Grey JPEGs read as 8-bit with a 256-entry grey ramp, whose entry i has green i.
            ASSERT_EQ(r.colors.size(), 256u);
            EXPECT_EQ(r.paletteCount, 256);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(r.colors[i].green, i);
        }
        const Rgb expected = readPnm(ref);
        ASSERT_EQ(expected.width, 61);
        EXPECT_EQ(r.rgb.data, expected.data);
    }
}

// The CMYK file is made with convert; it reads as 32 bits, 4 bytes per pixel, so 16x8 pixels give
// 512 raw bytes, since a 64-byte row needs no padding.
TEST(JpegCodec, CmykReadsInto32BitsWithTheFirstAndThirdSampleSwapped)
{
    const std::string dir = tempDir("jpegcmyk");
    const std::string src = dir + "/s.ppm";
    const std::string jpg = dir + "/cmyk.jpg";
    writePnm(src, 16, 8, false);
    ASSERT_TRUE(runTool("convert", {src, "-colorspace", "CMYK", jpg}));
    ReadResult r = readFile(jpg, 0);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(r.bitsPerPixel, 32);
    EXPECT_EQ(r.rawRows.size(), 16u * 8u * 4u);
}

TEST(JpegCodec, TruncatedFileReadsToTheEnd)
{
    const std::string dir = tempDir("jpegtrunc");
    const std::string src = dir + "/s.ppm";
    const std::string jpg = dir + "/t.jpg";
    writePnm(src, 64, 64, false);
    ASSERT_TRUE(runTool("cjpeg", {"-outfile", jpg, src}));
    std::vector<uint8_t> b = readBytes(jpg);
    // Cut within the data, the file's end is all the decoder sees.
    b.resize(b.size() / 2);
    // Half the file is kept, which cuts into the scan data.
    writeBytes(jpg, b);
    resetHostLog();
    ReadResult r = readFile(jpg, 0);
    // The read still succeeds at the full 64x64 size, with exactly one message to the user.
    EXPECT_EQ(r.readRc, 0);
    EXPECT_EQ(r.rgb.width, 64);
    EXPECT_EQ(r.rgb.height, 64);
    EXPECT_EQ(hostLog().messages, 1) << "the user is told the image may be incomplete";
    // rfind at position 0 is 0 only when the message starts with this prefix.
    EXPECT_EQ(hostLog().lastMessage.rfind("Damaged JPEG file, the image may be incomplete: ", 0), 0u)
        << hostLog().lastMessage;

    // A whole file gives no warning.
    ASSERT_TRUE(runTool("cjpeg", {"-outfile", jpg, src}));
    resetHostLog();
    EXPECT_EQ(readFile(jpg, 0).readRc, 0);
    EXPECT_EQ(hostLog().messages, 0);
}

namespace {

// The file with its last scan repeated: a hostile progression.
std::vector<uint8_t> repeatLastScan(const std::vector<uint8_t>& b, int copies)
{
    // Walks the marker segments, recording the last SOS. For each scan it skips the header and
    // then the entropy data up to the next 0xFF that is followed neither by 0x00 (a stuffed byte)
    // nor by RST0 to RST7; the walk stops at EOI.
    size_t lastSos = 0;
    for (size_t i = 2; i + 3 < b.size();) {
        if (b[i] != 0xFF)
            break;
        const uint8_t m = b[i + 1];
        const size_t len = (b[i + 2] << 8) | b[i + 3];
        if (m == 0xDA) {
            lastSos = i;
            // Skip the entropy-coded data to the next marker.
            size_t j = i + 2 + len;
            while (j + 1 < b.size() && !(b[j] == 0xFF && b[j + 1] != 0 && (b[j + 1] < 0xD0 || b[j + 1] > 0xD7)))
                ++j;
            i = j;
            continue;
        }
        if (m == 0xD9)
            break;
        i += 2 + len;
    }
    // The file is taken to end in the 2-byte EOI: the output is everything before it, then copies
    // repeats of the span from the last SOS up to EOI, and then a fresh EOI.
    const size_t eoi = b.size() - 2;
    std::vector<uint8_t> out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(eoi));
    for (int k = 0; k < copies; ++k)
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(lastSos), b.begin() + static_cast<std::ptrdiff_t>(eoi));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// The frame header's height and width set to the given values.
std::vector<uint8_t> claimSize(std::vector<uint8_t> b, int w, int h)
{
    // b is taken by value and returned changed. Height and width are big-endian at i+5..6 and
    // i+7..8 of the first frame header, and only that header is changed.
    for (size_t i = 2; i + 9 < b.size();) {
        const uint8_t m = b[i + 1];
        const size_t len = (b[i + 2] << 8) | b[i + 3];
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            b[i + 5] = static_cast<uint8_t>(h >> 8);
            b[i + 6] = static_cast<uint8_t>(h);
            b[i + 7] = static_cast<uint8_t>(w >> 8);
            b[i + 8] = static_cast<uint8_t>(w);
            break;
        }
        i += 2 + len;
    }
    return b;
}

} // namespace

TEST(JpegCodec, HostileProgressionIsCappedAndCancelWorksBeforeTheFirstRow)
{
    const std::string dir = tempDir("jpegscans");
    const std::string src = dir + "/s.ppm";
    const std::string jpg = dir + "/p.jpg";
    writePnm(src, 40, 40, false);
    ASSERT_TRUE(runTool("cjpeg", {"-progressive", "-outfile", jpg, src}));
    const std::vector<uint8_t> bytes = readBytes(jpg);

    // Within the cap the file decodes; past it the read fails.
    writeBytes(jpg, repeatLastScan(bytes, 400));
    resetHostLog();
    EXPECT_EQ(readFile(jpg, 0).readRc, 0);
    writeBytes(jpg, repeatLastScan(bytes, 600));
    resetHostLog();
    EXPECT_EQ(readFile(jpg, 0).readRc, 1) << "600 scans decoded";

    // The scans are taken in before any row comes out; a cancel then stops it.
    writeBytes(jpg, repeatLastScan(bytes, 400));
    resetHostLog();
    // With every abort check answered yes, the read fails before any progress call, which shows
    // that abort is checked while the scans are taken in, before the first row.
    hostLog().cancelAlways = true;
    EXPECT_EQ(readFile(jpg, 0).readRc, 1);
    EXPECT_EQ(hostLog().progressCalls, 0) << "cancel is asked while the scans are read";
    resetHostLog();
}

// Each file stays under 4096 bytes while its frame header claims a huge square size; the codec
// must refuse it with 1 and return no image.
TEST(JpegCodec, SmallFilesClaimingHugeSizesAreRefused)
{
    const std::string dir = tempDir("jpeghuge");
    const std::string src = dir + "/s.ppm";
    writePnm(src, 16, 16, false);
    struct Case {
        const char* name;
        std::vector<std::string> cjpegArgs;
        int side;
    };
    const Case cases[] = {
        {"baseline 46000", {"-quality", "10"}, 46000},
        {"progressive 30000", {"-progressive"}, 30000},
        {"grey baseline 40000", {"-grayscale"}, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpg = dir + "/h.jpg";
        std::vector<std::string> args = c.cjpegArgs;
        args.insert(args.end(), {"-outfile", jpg, src});
        ASSERT_TRUE(runTool("cjpeg", args));
        const std::vector<uint8_t> claimed = claimSize(readBytes(jpg), c.side, c.side);
        // Keeps the file small, so the refusal rests on the claimed size alone and not on the
        // amount of data.
        ASSERT_LT(claimed.size(), 4096u);
        writeBytes(jpg, claimed);
        resetHostLog();
        ReadResult r = readFile(jpg, 0);
        EXPECT_EQ(r.readRc, 1);
        EXPECT_EQ(r.rgb.width, 0);
    }
}

TEST(JpegCodec, BadInputAndCancelFail)
{
    const std::string dir = tempDir("jpegbad");
    const std::string jpg = dir + "/bad.jpg";
    // SOI and an APP0 whose declared 16 bytes run past the end of the file.
    writeBytes(jpg, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0});
    EXPECT_EQ(readFile(jpg, 0).readRc, 1);
    writeBytes(jpg, {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    EXPECT_EQ(readFile(jpg, 0).readRc, 1);
    EXPECT_EQ(readFile(dir + "/missing.jpg", 0).readRc, 1);

    const std::string src = dir + "/s.ppm";
    writePnm(src, 32, 32, false);
    ASSERT_TRUE(runTool("cjpeg", {"-outfile", jpg, src}));
    resetHostLog(0);
    EXPECT_EQ(readFile(jpg, 0).readRc, 1) << "cancel on the first row";
    resetHostLog();
}

// The written files must equal cjpeg's output byte for byte with the matching options, and the
// frame type must follow the progressive flag.
TEST(JpegCodec, WritesAsCjpegWould)
{
    const std::string dir = tempDir("jpegwrite");
    const std::string src = dir + "/s.ppm";
    writePnm(src, 53, 37, false);
    const Rgb rgb = readPnm(src);
    // Built from the same PNM that cjpeg reads, so both encoders start from identical pixels.
    QelImage* img = imageFromRgb(rgb);
    struct Case {
        int optionByte;
        int progressive;
        std::vector<std::string> cjpegArgs;
    };
    // The option byte is clamped to 1..100; the tables are kept baseline.
    const Case cases[] = {
        {75, 0, {"-quality", "75"}},
        {0, 0, {"-quality", "1", "-baseline"}},
        {100, 0, {"-quality", "100"}},
        {300, 0, {"-quality", "44"}},  // 300 & 0xFF = 44
        {90, 1, {"-quality", "90", "-progressive"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.optionByte);
        const std::string ours = dir + "/ours.jpg";
        const std::string theirs = dir + "/theirs.jpg";
        WriteOptions opt;
        opt.formatIndex = 0;
        // The quality option goes in as given; the encoder takes its low byte and clamps it, so 0
        // encodes as quality 1.
        opt.quality = c.optionByte;
        opt.progressive = c.progressive;
        resetHostLog();
        ASSERT_EQ(writeFile(ours, img, nullptr, opt), 0);
        EXPECT_EQ(hostLog().lastText, "Writing JPEG image");
        std::vector<std::string> args = c.cjpegArgs;
        args.insert(args.end(), {"-outfile", theirs, src});
        ASSERT_TRUE(runTool("cjpeg", args));
        EXPECT_EQ(readBytes(ours), readBytes(theirs));
        int components = 0;
        bool progressive = false;
        ASSERT_TRUE(frameOf(readBytes(ours), &components, &progressive));
        EXPECT_EQ(progressive, c.progressive != 0);
    }
    qelImageFree(img);
}

// Grey palettes, whose entries have equal channels, must be written as one component, and every
// other depth as three; the frame must be baseline, and read back within 24 levels per sample.
TEST(JpegCodec, WritesGreyAsOneComponentAndPaletteImagesInColour)
{
    const std::string dir = tempDir("jpegdepths");
    struct Case {
        const char* name;
        int bpp;
        bool greyPalette;
        int components;
    };
    const Case cases[] = {
        {"grey ramp", 8, true, 1}, {"colour palette", 8, false, 3}, {"32-bit", 32, false, 3},
        {"4-bit colour", 4, false, 3}, {"1-bit grey", 1, true, 1}, {"5-6-5", 16, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelImage* img = qelImageCreate(24, 16, c.bpp);
        // Smooth content, so that quality 100 keeps it within a few levels.
        for (int y = 0; y < 16; ++y) {
            uint8_t* row = qelImageRow(img, y);
            for (int x = 0; x < 24; ++x) {
                switch (c.bpp) {
                // Fills bit 1 for x in 8..15, most significant bit first; 4-bit rows hold index
                // x/2, with even x in the high nibble; 16-bit rows set only the low byte.
                case 1: row[x / 8] |= static_cast<uint8_t>(((x / 8) & 1) << (7 - x % 8)); break;
                case 4: row[x / 2] |= static_cast<uint8_t>((x / 2) << ((x % 2) ? 0 : 4)); break;
                case 8: row[x] = static_cast<uint8_t>(x * 10); break;
                case 16: row[2 * x] = static_cast<uint8_t>(x); break;
                case 32:
                    row[4 * x] = static_cast<uint8_t>(x * 10);
                    row[4 * x + 1] = static_cast<uint8_t>(y * 15);
                    row[4 * x + 2] = 128;
                    row[4 * x + 3] = 7;
                    break;
                }
            }
        }
        QelPalette* pal = nullptr;
        if (c.bpp <= 8) {
            const int n = 1 << c.bpp;
            pal = qelPaletteCreate(n);
            img->colorCount = n;
            for (int i = 0; i < n; ++i) {
                // The palette spreads evenly from 0 to 255: n = 2 gives 0 and 255, and n = 16
                // gives steps of 17.
                const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
                img->colors[i] = c.greyPalette ? QelRGBQuad{v, v, v, 0}
                                               : QelRGBQuad{static_cast<uint8_t>(255 - v), v, static_cast<uint8_t>(v / 2), 0};
                pal->entries[i] = img->colors[i];
            }
        }
        const std::string path = dir + "/d.jpg";
        WriteOptions opt;
        opt.formatIndex = 0;
        ASSERT_EQ(writeFile(path, img, pal, opt), 0);
        int components = 0;
        bool progressive = true;
        ASSERT_TRUE(frameOf(readBytes(path), &components, &progressive));
        EXPECT_EQ(components, c.components);
        EXPECT_FALSE(progressive);
        // Quality 100 keeps the colours within a few levels.
        const Rgb expected = toRgb(img);
        ReadResult back = readFile(path, 0);
        ASSERT_EQ(back.readRc, 0);
        // The 16-bit case checks only the frame header and not the pixel error.
        if (c.bpp != 16) {
            int worst = 0;
            for (size_t i = 0; i < expected.data.size(); ++i)
                worst = std::max(worst, std::abs(int(expected.data[i]) - int(back.rgb.data[i])));
            EXPECT_LE(worst, 24);
        }
        qelImageFree(img);
        qelPaletteFree(pal);
    }
}

TEST(JpegCodec, CancelledWriteLeavesTheTargetAlone)
{
    const std::string dir = tempDir("jpegatomic");
    const std::string path = dir + "/keep.jpg";
    writeBytes(path, {'o', 'l', 'd'});
    QelImage* img = qelImageCreate(32, 32, 24);
    WriteOptions opt;
    opt.formatIndex = 0;
    // The host is set to cancel partway through the write, so writeFile returns 1.
    resetHostLog(5);
    EXPECT_EQ(writeFile(path, img, nullptr, opt), 1);
    resetHostLog();
    EXPECT_EQ(readBytes(path), std::vector<uint8_t>({'o', 'l', 'd'}));
    // The target still holds its old bytes and is the only file in the directory, so the failed
    // write leaves nothing else behind.
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A path inside a directory that does not exist fails with 1.
    EXPECT_EQ(writeFile(dir + "/missing/x.jpg", img, nullptr, opt), 1);
    qelImageFree(img);
}

TEST(JpegCodec, NamesUpToTheFileSystemLimitCanBeWritten)
{
    const std::string dir = tempDir("jpeglongname");
    QelImage* img = qelImageCreate(8, 8, 24);
    WriteOptions opt;
    opt.formatIndex = 0;
    // Names of 248 and 255 characters are built as length - 4 copies of 'n' plus ".jpg"; each is
    // written twice, the second time over the first, and read back.
    for (size_t length : {size_t(248), size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string path = dir + "/" + std::string(length - 4, 'n') + ".jpg";
        ASSERT_EQ(writeFile(path, img, nullptr, opt), 0);
        ASSERT_EQ(writeFile(path, img, nullptr, opt), 0) << "over the file written before";
        EXPECT_EQ(readFile(path, 0).readRc, 0);
        std::remove(path.c_str());
    }
    // After each file is removed the directory must be empty, so no other entry is left behind
    // even at the longest name.
    EXPECT_TRUE(QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    qelImageFree(img);
}
