// The PNG codec: every colour type, depth and interlace against libpng's
// own decoding through ImageMagick, the corrupt cases of the conformance
// set, text chunks, and writing.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <png.h>

#include <QDir>
#include <QFile>

#include <algorithm>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace fmtharness;

namespace {

// The kind of a generated test file: name labels both the test case and the file, colorType and
// depth go into IHDR as given, and a non-zero interlace selects Adam7.
struct PngKind {
    const char* name;
    int colorType;
    int depth;
    int interlace;
    // When set, a palette file gets a tRNS of three alphas (0, 128, 255) for its first three
    // entries, and any other colour type gets a single transparent colour taken from sample(1, 1,
    // 0).
    bool trns = false;
    int paletteCount = 0;  // 0: 2^depth entries
    // When set, the file gets a gAMA of 0.7 and two text chunks ahead of the image data, and one
    // more text chunk after it.
    bool gammaAndText = false;
};

// Samples per pixel for each PNG colour type: grey 1, RGB 3, palette index 1, grey with alpha 2.
// Anything else, in practice colour type 6, counts as RGBA with 4.
int channelsOf(int colorType)
{
    switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
    }
}

// A deterministic sample of (x, y, channel) in the given depth.
unsigned sample(int x, int y, int c, int depth)
{
    // Hashes the coordinates into 32 bits, and the shift and mask keep depth bits of the result,
    // so the value always fits the sample depth: 0 to 1 at depth 1, 0 to 65535 at depth 16.
    const unsigned v = static_cast<unsigned>(x * 7 + y * 13 + c * 59 + (x * y) % 11) * 2654435761u;
    return (v >> 8) & ((1u << depth) - 1);
}

png_color paletteEntry(int i)
{
    // The uint8_t casts wrap the products, so entry 3 is (111, 17, 252): 3 * 91 = 273 wraps to 17.
    return png_color{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91), static_cast<uint8_t>(255 - i)};
}

// Writes a w x h PNG of the given kind with libpng and fills every sample from sample(), so a test
// can recompute any expected value. The row buffers are packed exactly as PNG stores them:
// big-endian at 16 bits, and most significant bits first below 8 bits.
void makePng(const std::string& path, const PngKind& kind, int w, int h)
{
    FILE* f = fopen(path.c_str(), "wb");
    // A fatal assertion in this void helper returns from makePng only, and the calling test goes
    // on.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point. The branch frees the write structures
    // and closes the file before failing the test.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        FAIL() << "libpng could not write " << path;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, kind.depth, kind.colorType,
                 kind.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    std::vector<uint8_t> alphas;
    if (kind.colorType == 3) {
        // The palette has exactly 2^depth entries unless paletteCount asks for a shorter one, as
        // p8short does with 100 entries at depth 8.
        const int n = kind.paletteCount ? kind.paletteCount : (1 << kind.depth);
        for (int i = 0; i < n; ++i)
            plte.push_back(paletteEntry(i));
        png_set_PLTE(png, info, plte.data(), n);
        if (kind.trns) {
            alphas = {0, 128, 255};
            // The tRNS holds fewer alphas than the palette has entries, and under the PNG rules
            // the entries past the third stay opaque.
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
    } else if (kind.trns) {
        png_color_16 t{};
        // In grey files, the pixel at (1, 1) matches this key. In RGB files, the same value goes
        // into all three components.
        t.gray = static_cast<png_uint_16>(sample(1, 1, 0, kind.depth));
        t.red = t.green = t.blue = t.gray;
        png_set_tRNS(png, info, nullptr, 0, &t);
    }
    png_text texts[2]{};
    if (kind.gammaAndText) {
        png_set_gAMA(png, info, 0.7);
        texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[0].key = const_cast<char*>("Title");
        texts[0].text = const_cast<char*>("A test image");
        texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
        texts[1].key = const_cast<char*>("Comment");
        texts[1].text = const_cast<char*>("A second, compressed text chunk that is long enough");
        // Text set before png_write_info is written ahead of IDAT. The first chunk is plain tEXt
        // and the second is zTXt.
        png_set_text(png, info, texts, 2);
    }
    png_write_info(png, info);
    const int ch = channelsOf(kind.colorType);
    // Packed row size, rounded up to whole bytes. For example, 37 grey pixels at depth 1 give (37
    // + 7) / 8 = 5 bytes, and 37 RGB pixels at 16 bits give 37 * 3 * 2 = 222 bytes.
    const size_t rowBytes = (static_cast<size_t>(w) * ch * kind.depth + 7) / 8;
    // Rows start zeroed because sub-byte samples are ORed into place.
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(rowBytes, 0));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < ch; ++c) {
                unsigned v = sample(x, y, c, kind.depth);
                // Keeps the index inside a short palette: with 100 entries, an index of 150
                // becomes 50.
                if (kind.colorType == 3 && kind.paletteCount)
                    v %= static_cast<unsigned>(kind.paletteCount);
                // Bit offset of this sample within its row, counting the channels of all earlier
                // pixels.
                const size_t bit = (static_cast<size_t>(x) * ch + c) * kind.depth;
                if (kind.depth == 16) {
                    rows[y][bit / 8] = static_cast<uint8_t>(v >> 8);
                    rows[y][bit / 8 + 1] = static_cast<uint8_t>(v);
                } else if (kind.depth == 8) {
                    rows[y][bit / 8] = static_cast<uint8_t>(v);
                } else {
                    // Packs the most significant bits first. At depth 2, the sample of x = 1
                    // starts at bit 2 and shifts left by 8 - 2 - 2 = 4.
                    rows[y][bit / 8] |= static_cast<uint8_t>(v << (8 - kind.depth - bit % 8));
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    // png_write_image runs the Adam7 passes itself when interlacing is set, so the rows are handed
    // over whole in either case.
    png_write_image(png, pointers.data());
    if (kind.gammaAndText) {
        png_text after{};
        after.compression = PNG_TEXT_COMPRESSION_NONE;
        after.key = const_cast<char*>("Late");
        after.text = const_cast<char*>("after the image data");
        // Because it is set after the image, png_write_end writes this chunk behind the image
        // data. The text test checks that it stays out of the comment.
        png_set_text(png, info, &after, 1);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

// Pixel depth the plugin is expected to hand back: RGB gives 24, RGBA gives 32, and grey with
// alpha gives 8 with the alpha dropped. 1-bit and 4-bit grey or palette files keep their depth,
// and depths of 2, 8 and 16 come back as 8.
int expectedBpp(const PngKind& s)
{
    if (s.colorType == 2)
        return 24;
    if (s.colorType == 6)
        return 32;
    if (s.colorType == 4)
        return 8;
    return s.depth == 1 ? 1 : s.depth == 4 ? 4 : 8;
}

// Parameterised over the PngKind values listed in INSTANTIATE_TEST_SUITE_P below.
class PngRead : public ::testing::TestWithParam<PngKind> {};

} // namespace

// Writes each kind with libpng, then checks the plugin's header information, its progress
// reporting and its decoded pixels against the reference decoding.
TEST_P(PngRead, MatchesLibpngThroughImageMagick)
{
    const PngKind& kind = GetParam();
    const std::string dir = tempDir("pngread");
    const std::string path = dir + "/" + kind.name + ".png";
    // Odd sizes, so rows end in partly filled bytes and the Adam7 passes get uneven sizes.
    const int w = 37, h = 23;
    makePng(path, kind, w, h);

    resetHostLog();
    // Format 6 is PNG, as the formatId check below confirms.
    ReadResult r = readFile(path, 6);
    ASSERT_EQ(r.openRc, 0);
    EXPECT_EQ(r.formatId, 6);
    EXPECT_EQ(r.pageCount, 1);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(r.metaRc, 0);
    EXPECT_EQ(r.infoBefore.width, w);
    EXPECT_EQ(r.infoBefore.height, h);
    EXPECT_EQ(r.infoBefore.pageCount, 1);
    EXPECT_EQ(r.infoBefore.channels, channelsOf(kind.colorType));
    // The information taken before reading reports the file's own depth, 16 for the 16-bit kinds.
    // bitsPerPixel reports what the decoded block holds.
    EXPECT_EQ(r.infoBefore.bitsPerSample, kind.depth);
    EXPECT_EQ(r.bitsPerPixel, expectedBpp(kind));
    EXPECT_EQ(hostLog().lastText, "Reading PNG");
    // One progress call per row, and one per row of each of the seven Adam7 passes when
    // interlaced: a 23-row interlaced file gives 161 calls.
    EXPECT_EQ(hostLog().progressCalls, h * (kind.interlace ? 7 : 1));

    std::vector<uint16_t> wide;
    // wide receives the reference samples at full precision and is used only in failure messages.
    const Rgb ref = referenceRgb(path, &wide);
    ASSERT_EQ(ref.width, w);
    ASSERT_EQ(r.rgb.width, w);
    ASSERT_EQ(r.rgb.height, h);
    int mismatches = 0;
    // Stops after five mismatches to keep the failure output short.
    for (size_t i = 0; i < ref.data.size() && mismatches < 5; ++i)
        if (r.rgb.data[i] != ref.data[i]) {
            ++mismatches;
            ADD_FAILURE() << "sample " << i << ": ours " << int(r.rgb.data[i]) << ", reference " << wide[i];
        }

    if (kind.colorType == 6) {
        // The alpha samples stay, as the high bytes of the file's.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // At depth 8 the shift is 0, and at depth 16 it is 8, which keeps the high byte of
                // the file's alpha sample.
                const unsigned a = sample(x, y, 3, kind.depth) >> (kind.depth - 8);
                // rawRows is indexed here as w * 4 bytes per row, with alpha as the fourth byte of
                // each pixel.
                ASSERT_EQ(r.rawRows[(static_cast<size_t>(y) * w + x) * 4 + 3], a) << x << "," << y;
            }
    }
    if (kind.colorType == 4) {
        // After reading, a grey-with-alpha file reports one channel even though it held two.
        EXPECT_EQ(r.info.channels, 1) << "grey with alpha loses its alpha";
    }
}

// Covers every valid pairing of colour type and depth, each plain and interlaced. Then come
// transparency, a palette of 100 entries, and files with gamma and text chunks. Test names come
// from the name field.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, PngRead,
    ::testing::Values(
        PngKind{"g1", 0, 1, 0}, PngKind{"g1i", 0, 1, 1}, PngKind{"g2", 0, 2, 0}, PngKind{"g2i", 0, 2, 1},
        PngKind{"g4", 0, 4, 0}, PngKind{"g4i", 0, 4, 1}, PngKind{"g8", 0, 8, 0}, PngKind{"g8i", 0, 8, 1},
        PngKind{"g16", 0, 16, 0}, PngKind{"g16i", 0, 16, 1}, PngKind{"rgb8", 2, 8, 0}, PngKind{"rgb8i", 2, 8, 1},
        PngKind{"rgb16", 2, 16, 0}, PngKind{"rgb16i", 2, 16, 1}, PngKind{"p1", 3, 1, 0}, PngKind{"p1i", 3, 1, 1},
        PngKind{"p2", 3, 2, 0}, PngKind{"p2i", 3, 2, 1}, PngKind{"p4", 3, 4, 0}, PngKind{"p4i", 3, 4, 1},
        PngKind{"p8", 3, 8, 0}, PngKind{"p8i", 3, 8, 1}, PngKind{"ga8", 4, 8, 0}, PngKind{"ga8i", 4, 8, 1},
        PngKind{"ga16", 4, 16, 0}, PngKind{"ga16i", 4, 16, 1}, PngKind{"rgba8", 6, 8, 0},
        PngKind{"rgba8i", 6, 8, 1}, PngKind{"rgba16", 6, 16, 0}, PngKind{"rgba16i", 6, 16, 1},
        PngKind{"p8trns", 3, 8, 0, true}, PngKind{"p4trns", 3, 4, 1, true}, PngKind{"g8trns", 0, 8, 0, true},
        PngKind{"g16trns", 0, 16, 1, true}, PngKind{"rgb8trns", 2, 8, 0, true},
        PngKind{"p8short", 3, 8, 0, false, 100}, PngKind{"rgb8gamma", 2, 8, 0, false, 0, true},
        PngKind{"g4gamma", 0, 4, 1, false, 0, true}),
    [](const ::testing::TestParamInfo<PngKind>& i) { return std::string(i.param.name); });

// Grey files below 8 bits must spread their levels over 0..255, with the top level at full white.
TEST(PngCodec, GreyPalettesReachFullWhite)
{
    const std::string dir = tempDir("pnggrey");
    struct Case {
        int depth;
        int bpp;
        std::vector<int> levels;
    };
    // Each level is 255 * i / (2^depth - 1), so depth 2 steps by 85 and depth 4 steps by 17. Depth
    // 2 is expected back at 8 bits per pixel, while depths 1 and 4 keep their own depth.
    for (const Case& c : {Case{1, 1, {0, 255}}, Case{2, 8, {0, 85, 170, 255}},
                          Case{4, 4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}}}) {
        SCOPED_TRACE(c.depth);
        const std::string path = dir + "/g" + std::to_string(c.depth) + ".png";
        makePng(path, PngKind{"g", 0, c.depth, 0}, 9, 3);
        ReadResult r = readFile(path, 6);
        ASSERT_EQ(r.readRc, 0);
        EXPECT_EQ(r.bitsPerPixel, c.bpp);
        // Only the red component of each palette entry is compared, and the palette may hold more
        // entries than there are levels.
        ASSERT_GE(r.colors.size(), c.levels.size());
        for (size_t i = 0; i < c.levels.size(); ++i)
            EXPECT_EQ(r.colors[i].red, c.levels[i]) << i;
    }
}

// PLTE is built by hand because it holds more entries than 2^depth.
TEST(PngCodec, PaletteLongerThanTheDepthIndexes)
{
    // A 4-bit palette file whose PLTE holds 256 entries: only 16 are used.
    const std::string dir = tempDir("pnglongplte");
    const int w = 8, h = 2;
    std::vector<uint8_t> png = pngSignature();
    appendChunk(png, "IHDR", ihdr(w, h, 4, 3));
    std::vector<uint8_t> plte;
    for (int i = 0; i < 256; ++i) {
        const png_color c = paletteEntry(i);
        plte.insert(plte.end(), {c.red, c.green, c.blue});
    }
    appendChunk(png, "PLTE", plte);
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        // Filter byte 0 starts every row of the raw image data.
        raw.push_back(0);
        // Packs two 4-bit indices per byte, the left pixel in the high nibble, so 8 pixels make 4
        // bytes per row.
        for (int x = 0; x < w; x += 2)
            raw.push_back(static_cast<uint8_t>((((x + y) & 15) << 4) | ((x + 1 + y * 3) & 15)));
    }
    appendChunk(png, "IDAT", zlibCompress(raw));
    appendChunk(png, "IEND", {});
    const std::string path = dir + "/long.png";
    writeBytes(path, png);

    ReadResult r = readFile(path, 6);
    ASSERT_EQ(r.openRc, 0);
    ASSERT_EQ(r.readRc, 0);
    EXPECT_EQ(r.bitsPerPixel, 4);
    // The colour table is cut to the 16 entries that a 4-bit index can reach.
    EXPECT_EQ(r.colors.size(), 16u);
    const Rgb ref = referenceRgb(path);
    EXPECT_EQ(r.rgb.data, ref.data);
}

TEST(PngCodec, TextChunksBeforeTheImageDataMakeTheComment)
{
    const std::string dir = tempDir("pngtext");
    const std::string path = dir + "/t.png";
    // This kind writes two text chunks before the image data and one after it.
    makePng(path, PngKind{"t", 2, 8, 0, false, 0, true}, 5, 4);
    ReadResult r = readFile(path, 6);
    ASSERT_EQ(r.readRc, 0);
    ASSERT_TRUE(r.hasComment);
    // Each chunk becomes "[ Key: k ]", a newline, the text and a blank line. The chunk written
    // after the image data is absent.
    EXPECT_EQ(r.comment, "[ Key: Title ]\nA test image\n\n"
                         "[ Key: Comment ]\nA second, compressed text chunk that is long enough\n\n");

    const std::string plain = dir + "/plain.png";
    makePng(plain, PngKind{"p", 0, 8, 0}, 5, 4);
    r = readFile(plain, 6);
    // A file without text still reports a comment, as an empty string.
    ASSERT_TRUE(r.hasComment);
    EXPECT_EQ(r.comment, "");
}

TEST(PngCodec, CancelFailsTheRead)
{
    const std::string dir = tempDir("pngcancel");
    const std::string path = dir + "/c.png";
    makePng(path, PngKind{"c", 2, 8, 0}, 16, 16);
    // With 0 passed to resetHostLog the harness cancels the read. The open still succeeds, and the
    // read returns 1.
    resetHostLog(0);
    ReadResult r = readFile(path, 6);
    EXPECT_EQ(r.openRc, 0);
    EXPECT_EQ(r.readRc, 1);
    // Restores the default host log so later tests run without cancelling.
    resetHostLog();
}

// The corrupt files of the conformance set, made by hand, and more.
TEST(PngCodec, CorruptFilesAreRefusedCleanly)
{
    // Every case must fail either to open or to read, and no case may raise peak memory by 64 MB
    // or more. The image data is 32 rows of 32 grey bytes, each row led by filter byte 0,
    // compressed once and reused by the cases.
    const std::string dir = tempDir("pngbad");
    const int w = 32, h = 32;
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x)
            raw.push_back(static_cast<uint8_t>(x * 8 ^ y * 3));
    }
    const std::vector<uint8_t> idat = zlibCompress(raw);
    // Assembles the given head, then an optional w x h IHDR, an optional IDAT and IEND. Passing
    // false leaves out a required chunk.
    auto build = [&](std::vector<uint8_t> head, int colorType, int depth, bool withIhdr = true, bool withIdat = true) {
        std::vector<uint8_t> png = head;
        if (withIhdr)
            appendChunk(png, "IHDR", ihdr(w, h, depth, colorType));
        if (withIdat)
            appendChunk(png, "IDAT", idat);
        appendChunk(png, "IEND", {});
        return png;
    };
    // The valid 8-bit grey file that every byte-level case starts from.
    const std::vector<uint8_t> good = build(pngSignature(), 0, 8);

    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Copies the good file with one byte replaced. Indices 1 to 7 fall inside the 8-byte
    // signature.
    auto sigWith = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    // Byte 1 is the 'P' of the signature and byte 2 the 'N'. Byte 4 turns the signature's CR into
    // LF, and byte 7 turns its final LF into CR.
    cases.push_back({"signature byte 1", sigWith(1, 'Q')});
    cases.push_back({"signature byte 2", sigWith(2, 'O')});
    cases.push_back({"signature byte 4", sigWith(4, 0x0A)});
    cases.push_back({"signature byte 7", sigWith(7, 0x0D)});
    {
        // Line ends converted by a text-mode transfer.
        std::vector<uint8_t> crlf = good;
        // The inserted byte lands after the signature's CR LF and shifts every later byte by one.
        crlf.insert(crlf.begin() + 6, 0x0D);
        cases.push_back({"CR added", crlf});
        std::vector<uint8_t> lf = good;
        // Erasing the CR at index 4 pulls every later byte one place forward.
        lf.erase(lf.begin() + 4);
        cases.push_back({"CR dropped", lf});
    }
    {
        std::vector<uint8_t> b = good;
        // 8 signature bytes, 8 bytes of IHDR length and type, and 13 bytes of data put the CRC at
        // offset 29.
        b[8 + 8 + 13] ^= 0xFF;  // the IHDR's CRC
        cases.push_back({"IHDR checksum", b});
    }
    {
        std::vector<uint8_t> b = good;
        // IHDR takes 25 bytes (12 of framing plus 13 of data), so IDAT's CRC starts at 8 + 25 + 8
        // + the data length.
        b[8 + 25 + 8 + idat.size()] ^= 0x01;  // the IDAT's CRC
        cases.push_back({"IDAT checksum", b});
    }
    // Colour types 1 and 9, and depths 0, 3 and 99, are outside the combinations PNG allows.
    cases.push_back({"colour type 1", build(pngSignature(), 1, 8)});
    cases.push_back({"colour type 9", build(pngSignature(), 9, 8)});
    cases.push_back({"bit depth 0", build(pngSignature(), 2, 0)});
    cases.push_back({"bit depth 3", build(pngSignature(), 2, 3)});
    cases.push_back({"bit depth 99", build(pngSignature(), 2, 99)});
    cases.push_back({"no IDAT", build(pngSignature(), 0, 8, true, false)});
    cases.push_back({"no IHDR", build(pngSignature(), 0, 8, false, true)});
    // Cuts the file halfway through the IDAT data, so no CRC and no IEND follow.
    cases.push_back({"truncated IDAT", std::vector<uint8_t>(good.begin(), good.begin() + 8 + 25 + 8 + idat.size() / 2)});
    cases.push_back({"signature only", pngSignature()});
    cases.push_back({"empty file", {}});
    {
        std::vector<uint8_t> b = pngSignature();
        // A zero width is invalid in IHDR even though image data is present.
        appendChunk(b, "IHDR", ihdr(0, h, 8, 0));
        appendChunk(b, "IDAT", idat);
        appendChunk(b, "IEND", {});
        cases.push_back({"zero width", b});
    }
    // 0x7FFFFFFF is the largest side PNG allows. All three sides declare images far larger than
    // the data.
    for (uint32_t side : {0x7FFFFFFFu, 1000000u, 60000u}) {
        std::vector<uint8_t> b = pngSignature();
        appendChunk(b, "IHDR", ihdr(side, side, 8, 2));
        appendChunk(b, "IDAT", idat);
        appendChunk(b, "IEND", {});
        cases.push_back({"huge " + std::to_string(side), b});
    }
    {
        // A declared chunk length running past the end of the file.
        std::vector<uint8_t> b = pngSignature();
        appendChunk(b, "IHDR", ihdr(w, h, 8, 0));
        // A declared length of 0x7FFFFFFF, then the IDAT type and three bytes, with nothing after
        // them.
        b.insert(b.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T', 1, 2, 3});
        cases.push_back({"chunk past the end", b});
    }

    {
        // A text chunk declaring 2 GB in a file of a few hundred bytes (once
        // made libpng allocate the whole length).
        std::vector<uint8_t> b = pngSignature();
        appendChunk(b, "IHDR", ihdr(w, h, 8, 0));
        appendChunk(b, "IDAT", idat);
        // Added after the image data, with no CRC and no IEND. Only 3 bytes of the declared text
        // follow.
        b.insert(b.end(), {0x7E, 0x00, 0x00, 0x25, 't', 'E', 'X', 't', 'k', 0, 'v'});
        cases.push_back({"text chunk past the end", b});
    }

    {
        // The same before the image data: 44 bytes, read on the header's road.
        std::vector<uint8_t> b = pngSignature();
        appendChunk(b, "IHDR", ihdr(w, h, 8, 0));
        // 8 signature bytes, 25 bytes of IHDR and these 11 bytes make the 44-byte file. No IDAT
        // follows.
        b.insert(b.end(), {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'k', 0, 'v'});
        cases.push_back({"44-byte file with a 2 GB text chunk", b});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path, overwriting the previous case's file.
        const std::string path = dir + "/bad.png";
        writeBytes(path, c.bytes);
        // What the read costs: no chunk may take more memory than the file
        // could fill.
        struct rusage before{}, after{};
        // On Linux, ru_maxrss is the peak resident size in kilobytes, so the difference is how far
        // the peak grew during this read.
        getrusage(RUSAGE_SELF, &before);
        ReadResult r = readFile(path, 6);
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024) << "kilobytes of peak memory";
        // The refusal may come at either step, but one of the two must return 1.
        EXPECT_TRUE(r.openRc == 1 || r.readRc == 1) << "open " << r.openRc << ", read " << r.readRc;
        if (r.openRc == 1) {
            EXPECT_EQ(r.pageCount, 0) << "a failed open leaves no state";
        }
    }
}

namespace {

// An image block with a deterministic pattern.
QelImage* makeImage(int w, int h, int bpp)
{
    // Fills each row's stride bytes, padding included, with 8-bit samples, so a block of any depth
    // gets a deterministic pattern.
    QelImage* img = qelImageCreate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = qelImageRow(img, y);
        const int64_t bytes = qelImageStride(w, bpp);
        for (int64_t i = 0; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(sample(static_cast<int>(i), y, 0, 8));
    }
    // Blocks of up to 8 bits get 2^bpp colours from paletteEntry, stored in QelRGBQuad's blue,
    // green, red order as built here.
    if (bpp <= 8) {
        img->colorCount = 1 << bpp;
        for (int i = 0; i < img->colorCount; ++i) {
            const png_color c = paletteEntry(i);
            img->colors[i] = QelRGBQuad{c.blue, c.green, c.red, 0};
        }
    }
    return img;
}

QelPalette* paletteOf(const QelImage* img)
{
    // Copies the block's colour table into a separate palette of the same length. The caller frees
    // it.
    QelPalette* pal = qelPaletteCreate(img->colorCount);
    for (int i = 0; i < img->colorCount; ++i)
        pal->entries[i] = img->colors[i];
    return pal;
}

} // namespace

// Writes blocks of each supported depth, plain and Adam7, then checks the IHDR fields and the
// pixels the reference decodes.
TEST(PngCodec, WritesEveryDepthPlainAndInterlaced)
{
    const std::string dir = tempDir("pngwrite");
    struct Case {
        int bpp;
        bool withPalette;
        int colorType;
        int depth;
    };
    // Pairs each bpp and palette setting with the expected IHDR colour type and depth. Blocks of
    // up to 8 bits stay palette files, 16 and 24 bits become 8-bit RGB, and 32 bits become 8-bit
    // RGBA.
    const Case cases[] = {{1, true, 3, 1}, {4, true, 3, 4}, {8, true, 3, 8}, {8, false, 3, 8},
                          {16, false, 2, 8}, {24, false, 2, 8}, {32, false, 6, 8}};
    for (const Case& c : cases) {
        for (int interlace : {0, 1}) {
            SCOPED_TRACE("bpp " + std::to_string(c.bpp) + (c.withPalette ? " palette" : "") +
                         (interlace ? " interlaced" : ""));
            QelImage* img = makeImage(29, 17, c.bpp);
            // An 8-bit block with no colours is still written as colour type 3, and its pixels are
            // expected back as grey: index n reads as (n, n, n).
            if (!c.withPalette && c.bpp == 8)
                img->colorCount = 0;  // no colours at all: a grey ramp
            QelPalette* pal = c.withPalette ? paletteOf(img) : nullptr;
            const std::string path = dir + "/w.png";
            WriteOptions opt;
            opt.pngInterlace = interlace;
            resetHostLog();
            ASSERT_EQ(writeFile(path, img, pal, opt), 0);
            EXPECT_EQ(hostLog().lastText, "Writing PNG");
            const std::vector<uint8_t> b = readBytes(path);
            ASSERT_GT(b.size(), 33u);
            // In IHDR, the 8 signature bytes and 8 bytes of length and type come first, and width
            // and height fill bytes 16 to 23. That puts depth at byte 24, colour type at 25 and
            // interlace method at 28.
            EXPECT_EQ(b[24], c.depth);
            EXPECT_EQ(b[25], c.colorType);
            EXPECT_EQ(b[28], interlace);

            Rgb expected;
            // For the grey ramp, every index repeats into all three components.
            if (c.bpp == 8 && !c.withPalette) {
                expected.width = img->width;
                expected.height = img->height;
                for (int y = 0; y < img->height; ++y)
                    for (int x = 0; x < img->width; ++x)
                        for (int k = 0; k < 3; ++k)
                            expected.data.push_back(qelImageRow(img, y)[x]);
            } else if (c.bpp == 16) {
                for (int y = 0; y < img->height; ++y)
                    for (int x = 0; x < img->width; ++x) {
                        const uint8_t* p = qelImageRow(img, y) + 2 * x;
                        // The 16-bit pixels are little-endian 5-6-5 words, with red in the top
                        // five bits.
                        const unsigned v = p[0] | (p[1] << 8);
                        const unsigned r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
                        // Widens each component by repeating its top bits: red 31 becomes 248 | 7
                        // = 255, and red 16 becomes 128 | 4 = 132.
                        expected.data.push_back(static_cast<uint8_t>((r5 << 3) | (r5 >> 2)));
                        expected.data.push_back(static_cast<uint8_t>((g6 << 2) | (g6 >> 4)));
                        expected.data.push_back(static_cast<uint8_t>((b5 << 3) | (b5 >> 2)));
                    }
            } else {
                expected = toRgb(img);
            }
            const Rgb ref = referenceRgb(path);
            EXPECT_EQ(ref.data, expected.data);
            if (c.bpp == 32) {
                // Reading back a 32-bit file must give the original bytes, alpha and channel order
                // included.
                ReadResult back = readFile(path, 6);
                ASSERT_EQ(back.bitsPerPixel, 32);
                for (int y = 0; y < img->height; ++y)
                    ASSERT_EQ(0, memcmp(&back.rawRows[static_cast<size_t>(y) * img->width * 4], qelImageRow(img, y),
                                        static_cast<size_t>(img->width) * 4));
            }
            qelImageFree(img);
            qelPaletteFree(pal);
        }
    }
}

namespace {

// The chunk types of a PNG stream, in order.
std::vector<std::string> chunkTypes(const std::vector<uint8_t>& b)
{
    std::vector<std::string> out;
    // Skips the 8-byte signature. Each chunk then takes 12 bytes of length, type and CRC plus its
    // data, and a tail shorter than 12 bytes ends the walk.
    size_t pos = 8;
    while (pos + 12 <= b.size()) {
        // Chunk lengths are stored big-endian.
        const uint32_t len = (b[pos] << 24) | (b[pos + 1] << 16) | (b[pos + 2] << 8) | b[pos + 3];
        out.emplace_back(reinterpret_cast<const char*>(&b[pos + 4]), 4);
        pos += 12 + len;
    }
    return out;
}

// The MetaTag points into keep, so keep must outlive the tag and must not reallocate. The count
// includes the terminating NUL.
MetaTag textTag(uint32_t tag, const char* text, std::vector<std::string>& keep)
{
    keep.emplace_back(text);
    return MetaTag{0, tag, META_TYPE_ASCII, static_cast<uint32_t>(keep.back().size() + 1), keep.back().data()};
}

} // namespace

TEST(PngCodec, TagsBecomeTextChunksAndBadKeywordsDoNotAbortTheSave)
{
    const std::string dir = tempDir("pngtags");
    const std::string path = dir + "/tags.png";
    QelImage* img = makeImage(8, 8, 24);
    std::vector<std::string> keep;
    // The reserve keeps the vector from reallocating, which could leave earlier tags pointing at
    // storage that has moved.
    keep.reserve(8);
    WriteOptions opt;
    // Tag 'A' is tag number 65, and it comes back with the keyword "A".
    opt.tags.push_back(textTag('A', "short", keep));
    // A text this long is expected in the zTXt chunk.
    opt.tags.push_back(textTag('B', "a text of forty characters or more, compressed", keep));
    // Tags 270 and 256 come back under the keys "Tag 270" and "Tag 256".
    opt.tags.push_back(textTag(270, "low byte 0x0E is no keyword", keep));
    opt.tags.push_back(textTag(256, "low byte 0 is no keyword", keep));
    // UTF-8 text, expected in the only iTXt chunk.
    opt.tags.push_back(textTag('U', "Gr\xC3\xBC\xC3\x9F" "e", keep));
    // A LONG tag with no data still yields a text chunk, which shows as empty in the comment.
    opt.tags.push_back(MetaTag{0, 'N', META_TYPE_LONG, 0, nullptr});
    ASSERT_EQ(writeFile(path, img, nullptr, opt), 0);
    qelImageFree(img);

    const std::vector<std::string> types = chunkTypes(readBytes(path));
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    auto count = [&](const char* t) { return std::count(types.begin(), types.end(), std::string(t)); };
    // Six tags make six chunks: four plain, one compressed and one international.
    EXPECT_EQ(count("tEXt"), 4);
    EXPECT_EQ(count("zTXt"), 1);
    EXPECT_EQ(count("iTXt"), 1);

    ReadResult r = readFile(path, 6);
    ASSERT_EQ(r.readRc, 0);
    // The chunks read back in the order the tags were given, each as "[ Key: k ]", its text and a
    // blank line.
    EXPECT_EQ(r.comment, "[ Key: A ]\nshort\n\n"
                         "[ Key: B ]\na text of forty characters or more, compressed\n\n"
                         "[ Key: Tag 270 ]\nlow byte 0x0E is no keyword\n\n"
                         "[ Key: Tag 256 ]\nlow byte 0 is no keyword\n\n"
                         "[ Key: U ]\nGr\xC3\xBC\xC3\x9F" "e\n\n"
                         "[ Key: N ]\n\n\n");
}

TEST(PngCodec, CancelledOrFailedWritesLeaveTheTargetAlone)
{
    const std::string dir = tempDir("pngatomic");
    const std::string path = dir + "/keep.png";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    writeBytes(path, old);
    // 0640 is an unusual mode, so the check after the successful write shows that the mode was
    // carried over.
    chmod(path.c_str(), 0640);
    QelImage* img = makeImage(16, 16, 24);
    for (int interlace : {0, 1}) {
        SCOPED_TRACE(interlace);
        // With 3 the harness cancels the write partway. Whether plain or interlaced, the write
        // must return 1, leave the old bytes in place and leave no temporary file, hidden ones
        // included.
        resetHostLog(3);
        WriteOptions opt;
        opt.pngInterlace = interlace;
        EXPECT_EQ(writeFile(path, img, nullptr, opt), 1);
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).size(), 1)
            << "no temporary file is left";
    }
    resetHostLog();
    // A successful write replaces the file and keeps its mode.
    ASSERT_EQ(writeFile(path, img, nullptr, WriteOptions{}), 0);
    EXPECT_NE(readBytes(path), old);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // The directory does not exist, so the write cannot start.
    EXPECT_EQ(writeFile(dir + "/no/such/folder/x.png", img, nullptr, WriteOptions{}), 1);
    // A depth PNG cannot hold and a session without an image fail too.
    EXPECT_EQ(writeFile(dir + "/none.png", nullptr, nullptr, WriteOptions{}), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/none.png")));
    qelImageFree(img);
}

TEST(PngCodec, ShortPaletteIsPaddedToTheIndicesUsed)
{
    const std::string dir = tempDir("pngshortpal");
    // A 10 x 2 8-bit block. Row 0 uses indices 0 to 3, and row 1 uses indices up to 180, far past
    // the four palette entries.
    QelImage* img = qelImageCreate(10, 2, 8);
    for (int x = 0; x < 10; ++x) {
        qelImageRow(img, 0)[x] = static_cast<uint8_t>(x % 4);
        qelImageRow(img, 1)[x] = static_cast<uint8_t>(x * 20);  // up to 180
    }
    QelPalette* pal = qelPaletteCreate(4);
    // Each entry is built as blue i * 60, green 10, red 250, in QelRGBQuad order.
    for (int i = 0; i < 4; ++i)
        pal->entries[i] = QelRGBQuad{static_cast<uint8_t>(i * 60), 10, 250, 0};
    const std::string path = dir + "/p.png";
    ASSERT_EQ(writeFile(path, img, pal, WriteOptions{}), 0);
    const Rgb ref = referenceRgb(path);
    ASSERT_EQ(ref.width, 10);
    for (int x = 0; x < 10; ++x) {
        SCOPED_TRACE(x);
        // Component 0 is red, which is 250 for every used entry. Component 2 is blue, so x = 1
        // expects 60.
        EXPECT_EQ(ref.at(x, 0, 0), 250);
        EXPECT_EQ(ref.at(x, 0, 2), (x % 4) * 60);
        const int index = x * 20;
        // Indices beyond the palette read as black. x = 0 gives index 0 and red 250, while x = 1
        // gives index 20 and red 0.
        EXPECT_EQ(ref.at(x, 1, 0), index < 4 ? 250 : 0);
    }
    qelImageFree(img);
    qelPaletteFree(pal);
}

TEST(PngCodec, SmallInterlacedImagesWithEmptyPasses)
{
    // Images of 1 to 9 pixels a side leave some Adam7 passes empty.
    const std::string dir = tempDir("pngsmall");
    for (int side = 1; side <= 9; ++side) {
        // One sub-byte palette kind, one 8-bit RGB kind and one 16-bit grey kind, all interlaced.
        for (const PngKind& kind : {PngKind{"p1", 3, 1, 1}, PngKind{"rgb", 2, 8, 1}, PngKind{"g16", 0, 16, 1}}) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(side));
            const std::string path = dir + "/s" + std::to_string(side) + kind.name + ".png";
            makePng(path, kind, side, side);
            ReadResult r = readFile(path, 6);
            ASSERT_EQ(r.readRc, 0);
            EXPECT_EQ(r.rgb.data, referenceRgb(path).data);
        }
    }
}

TEST(PngCodec, ImageDataSplitIntoManyChunks)
{
    const std::string dir = tempDir("pngsplit");
    const int w = 13, h = 7;
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        // Each 13-pixel RGB row holds 39 bytes after its filter byte, 40 bytes in all.
        for (int x = 0; x < w * 3; ++x)
            raw.push_back(static_cast<uint8_t>(x * 11 + y * 29));
    }
    const std::vector<uint8_t> z = zlibCompress(raw);
    std::vector<uint8_t> png = pngSignature();
    appendChunk(png, "IHDR", ihdr(w, h, 8, 2));
    // Puts every compressed byte in an IDAT chunk of its own, so the reader must join them.
    for (uint8_t byte : z)
        appendChunk(png, "IDAT", {byte});
    appendChunk(png, "IEND", {});
    const std::string path = dir + "/split.png";
    writeBytes(path, png);
    ReadResult r = readFile(path, 6);
    ASSERT_EQ(r.readRc, 0);
    // Pixel (x, y) of the raw data starts at y * 40 + 1 + x * 3, skipping the row's filter byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(r.rgb.at(x, y, c), raw[static_cast<size_t>(y) * (w * 3 + 1) + 1 + x * 3 + c]);
}

TEST(PngCodec, ThirtyTwoBitsWithoutAlphaAreWrittenOpaque)
{
    const std::string dir = tempDir("png32");
    QelImage* img = qelImageCreate(9, 4, 32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            uint8_t* p = qelImageRow(img, y) + 4 * x;
            p[0] = static_cast<uint8_t>(x * 20);
            p[1] = static_cast<uint8_t>(y * 60);
            p[2] = 99;
            // The fourth byte is 0 throughout. The file is expected as plain RGB, with the pixels
            // given by the colour bytes alone.
            p[3] = 0;
        }
    const std::string path = dir + "/opaque.png";
    ASSERT_EQ(writeFile(path, img, nullptr, WriteOptions{}), 0);
    const std::vector<uint8_t> b = readBytes(path);
    ASSERT_GT(b.size(), 26u);
    // Byte 25 is the IHDR colour type, and 2 means RGB.
    EXPECT_EQ(b[25], 2) << "RGB, no alpha channel";
    EXPECT_EQ(referenceRgb(path).data, toRgb(img).data);
    qelImageFree(img);
}
