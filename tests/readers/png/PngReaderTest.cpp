// The PNG reader on files written by ImageMagick (every colour type and
// depth, plain and interlaced; pixels compared with ImageMagick's decoding),
// on files built here chunk by chunk, and on broken files.
#include "TestSupport.h"
#include "ReaderTestTools.h"
#include "readers/png/PNGReader.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

using readertest::FirstDifference;
using readertest::Rgba;
using readertest::Tool;



void PutBe32(std::vector<uint8_t>& f, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        f.push_back(uint8_t(v >> s));
}

// A PNG file assembled chunk by chunk.
struct PngFile {
    // Starts with the 8-byte PNG signature. Each Chunk call appends after what is already there,
    // so the order of calls is the order of chunks in the file.
    std::vector<uint8_t> bytes{137, 80, 78, 71, 13, 10, 26, 10};
    // Writes the length, the four type letters, the data, then a CRC taken over type and data
    // only; `at` is therefore marked after the length. With badCrc the lowest CRC bit is flipped,
    // so only the checksum is wrong and the chunk is otherwise well formed.
    void Chunk(const char* type, const std::vector<uint8_t>& data, bool badCrc = false)
    {
        PutBe32(bytes, uint32_t(data.size()));
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        uint32_t crc = uint32_t(crc32(0L, bytes.data() + at, uInt(4 + data.size())));
        PutBe32(bytes, badCrc ? crc ^ 1 : crc);
    }
    // Builds the 13 IHDR bytes: width, height, bit depth, colour type, compression method, filter
    // method 0, interlace method. The compression argument lets a test write a method other than
    // 0.
    void Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace = 0, uint8_t compression = 0)
    {
        std::vector<uint8_t> d;
        PutBe32(d, w);
        PutBe32(d, h);
        d.insert(d.end(), {depth, type, compression, 0, interlace});
        Chunk("IHDR", d);
    }
};

// compressBound gives room for the worst case, and the vector is then cut to the n bytes compress
// reports, so only the zlib stream itself is returned.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw)
{
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, raw.data(), uLong(raw.size()));
    out.resize(n);
    return out;
}

// Reads from memory; whatever the reader throws reaches the caller, which the broken-file cases
// rely on.
void Load(TPNGGraphic& r, const std::vector<uint8_t>& f)
{
    TExtMemoryStream s(f.data(), f.size());
    r.LoadFromStream(s);
}

// A 3 x 2 grey image of 8 bits, filter type 0 on every row.
PngFile GreyFile(const std::vector<uint8_t>& rows)
{
    // The rows must carry the filter byte in front of each row: 2 rows of 1 + 3 bytes make 8
    // bytes.
    PngFile p;
    p.Ihdr(3, 2, 8, 0);
    p.Chunk("IDAT", Deflate(rows));
    p.Chunk("IEND", {});
    return p;
}

// Two rows, each filter byte 0 then three grey samples: row 0 is 10, 20, 30 and row 1 is 40, 50,
// 60, so ScanLine(1)[2] is expected to be 60.
const std::vector<uint8_t> kGreyRows = {0, 10, 20, 30, 0, 40, 50, 60};

} // namespace

TEST(PngReader, EveryTypeAndDepthAgainstImageMagick)
{
    const QString dir = testsupport::MakeTempDir("pngfiles");
    // A fixed seed gives the same plasma picture on every run, so the files and ImageMagick's
    // reference bytes stay reproducible.
    Tool("convert", {"-seed", "7", "-size", "37x23", "plasma:fractal", "-depth", "8", dir + "/src.ppm"});
    struct Case {
        const char* label;
        QStringList args;
        // The expected BitsPerPixel; 0 marks the palette cases, whose depth ImageMagick picks and
        // which is read back from the file below. Grey at 2 bits is expected as a 4-bit bitmap,
        // and grey with alpha as 8 bits with alpha compared off.
        int bits;
        bool alpha;
        int tolerance = 0; // ImageMagick rounds 16-bit alpha, the reader scales down
    };
    const QStringList grey = {"-colorspace", "gray"};
    const QStringList alpha = {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"};
    auto type = [](int t, int d) {
        QStringList a = {"-define", QString("png:color-type=%1").arg(t)};
        if (d)
            a << "-define" << QString("png:bit-depth=%1").arg(d);
        return a;
    };
    const std::vector<Case> cases = {
        {"grey 1", grey + type(0, 1), 1, false},     {"grey 2", grey + type(0, 2), 4, false},
        {"grey 4", grey + type(0, 4), 4, false},     {"grey 8", grey + type(0, 8), 8, false},
        {"grey 16", grey + type(0, 16), 8, false},   {"rgb 8", type(2, 8), 24, false},
        {"rgb 16", type(2, 16), 24, false},          {"palette 2 bits", QStringList{"-colors", "4"} + type(3, 0), 0, false},
        {"palette 4 bits", QStringList{"-colors", "9"} + type(3, 0), 0, false},
        {"palette 8 bits", QStringList{"-colors", "200"} + type(3, 0), 0, false},
        {"grey alpha 8", grey + alpha + type(4, 8), 8, false},
        {"grey alpha 16", grey + alpha + type(4, 16), 8, false},
        {"rgba 8", alpha + type(6, 8), 32, true},    {"rgba 16", alpha + type(6, 16), 32, true, 1},
    };
    int n = 0;
    for (const Case& c : cases)
        for (const char* interlace : {"None", "PNG"}) {
            SCOPED_TRACE(std::string(c.label) + " interlace " + interlace);
            // n numbers the files so each of the 14 × 2 cases writes its own.
            const QString file = dir + QString("/f%1.png").arg(n++);
            Tool("convert", QStringList{dir + "/src.ppm"} + c.args +
                                QStringList{"-interlace", interlace, "-define",
                                            "png:exclude-chunks=gAMA,cHRM,date,tIME", file});
            // The reader is chosen the way callers choose it, through the global format list, and
            // must come out as TPNGGraphic.
            const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(file.toStdString());
            ASSERT_TRUE(cls);
            EXPECT_STREQ(cls->Name, "TPNGGraphic");
            auto r = cls->Create();
            r->LoadFromFile(file.toStdString());
            {
                // The palette depth is ImageMagick's choice.
                QFile q(file);
                ASSERT_TRUE(q.open(QIODevice::ReadOnly));
                // Byte 24 is the IHDR bit depth: 8 signature bytes, 4 length, 4 type, 4 width and
                // 4 height come before it.
                const int depth = uint8_t(q.read(25).at(24));
                // For palettes a depth of 1 expects 1 bit per pixel, 2 or 4 expects 4, and 8
                // expects 8.
                EXPECT_EQ(r->BitsPerPixel(), c.bits ? c.bits : depth == 1 ? 1 : depth <= 4 ? 4 : 8);
            }
            EXPECT_EQ(r->Width(), 37);
            EXPECT_EQ(r->Height(), 23);
            const QByteArray ref = Tool("convert", {file, "-alpha", c.alpha ? "on" : "off", "-depth", "8",
                                                    c.alpha ? "rgba:-" : "rgb:-"});
            const QByteArray ours = Rgba(*r, c.alpha);
            ASSERT_EQ(ours.size(), ref.size());
            // Index of the first byte that differs by more than the tolerance; it stays -1 when
            // none does, and the loop stops at the first.
            int first = -1;
            for (int i = 0; i < ours.size() && first < 0; ++i)
                if (std::abs(int(uint8_t(ours[i])) - int(uint8_t(ref[i]))) > c.tolerance)
                    first = i;
            EXPECT_EQ(first, -1) << "differs from ImageMagick at byte " << first;
        }
}

TEST(PngReader, FiltersSplitDataAndChunkNames)
{
    // The five filters on one 16-bit RGB row pair against ImageMagick's
    // decoding of the same bytes; then the image data split one byte per
    // chunk, with a lower-case idat and an ancillary chunk among them.
    const QString dir = testsupport::MakeTempDir("pngfilters");
    std::vector<uint8_t> raw;
    const uint32_t w = 5, h = 6;
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        // Row y uses filter y % 5, so rows 0 to 4 use None, Sub, Up, Average and Paeth and row 5
        // uses None again. The samples that follow are random filtered bytes, which is why the
        // expected pixels come from ImageMagick and not from this test.
        raw.push_back(uint8_t(y % 5));
        // 5 pixels of 16-bit RGB make 30 sample bytes a row.
        for (uint32_t i = 0; i < w * 6; ++i) {
            seed = seed * 1103515245u + 12345u;
            raw.push_back(uint8_t(seed >> 16));
        }
    }
    PngFile p;
    p.Ihdr(w, h, 16, 2);
    p.Chunk("IDAT", Deflate(raw));
    p.Chunk("IEND", {});
    const QString file = dir + "/filters.png";
    {
        QFile q(file);
        ASSERT_TRUE(q.open(QIODevice::WriteOnly));
        q.write(reinterpret_cast<const char*>(p.bytes.data()), qint64(p.bytes.size()));
    }
    TPNGGraphic a;
    Load(a, p.bytes);
    // 16-bit RGB is kept as 24 bits per pixel, 8 per channel.
    EXPECT_EQ(a.BitsPerPixel(), 24);
    EXPECT_EQ(Rgba(a, false), Tool("convert", {file, "-depth", "8", "rgb:-"}));

    PngFile split;
    split.Ihdr(w, h, 16, 2);
    const std::vector<uint8_t> z = Deflate(raw);
    for (size_t i = 0; i < z.size(); ++i) {
        // One deflate byte per chunk; the fourth goes in a chunk named iDAT. Matching image a
        // requires that byte to reach the inflater like the others.
        split.Chunk(i == 3 ? "iDAT" : "IDAT", {z[i]});
        if (i == 0)
            split.Chunk("IDAT", {}); // an empty chunk between
    }
    split.Chunk("teXt", {'a', 0, 'b'});
    split.Chunk("IEND", {});
    TPNGGraphic b;
    Load(b, split.bytes);
    EXPECT_EQ(Rgba(b, false), Rgba(a, false));

    // A PLTE chunk in an RGB image is read and ignored; an unknown
    // ancillary chunk is skipped; an unknown critical one is refused.
    PngFile q;
    q.Ihdr(w, h, 16, 2);
    // A one-entry palette in an RGB image, which must leave the pixels unchanged.
    q.Chunk("PLTE", {1, 2, 3});
    // A lower-case first letter marks an ancillary chunk, which is skipped; XYZW below starts with
    // an upper-case letter, so it is critical and the load must fail with the message checked.
    q.Chunk("prVt", {9, 9});
    q.Chunk("IDAT", z);
    q.Chunk("IEND", {});
    TPNGGraphic c;
    Load(c, q.bytes);
    EXPECT_EQ(Rgba(c, false), Rgba(a, false));
    PngFile crit;
    crit.Ihdr(w, h, 16, 2);
    crit.Chunk("IDAT", z);
    crit.Chunk("XYZW", {1});
    crit.Chunk("IEND", {});
    TPNGGraphic d;
    try {
        Load(d, crit.bytes);
        ADD_FAILURE() << "critical chunk accepted";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Cannot load PNG image. Unexpected but critical chunk detected.");
    }
}

TEST(PngReader, KeyColourBackgroundAndSmallImages)
{
    // 8-bit grey with tRNS 255: white is the transparent colour. 1-bit grey
    // with tRNS 1: also white.
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        // For grey the tRNS chunk holds one 2-byte sample; 255 at 8 bits is white.
        p.Chunk("tRNS", {0, 255});
        p.Chunk("IDAT", Deflate(kGreyRows));
        p.Chunk("IEND", {});
        TPNGGraphic r;
        Load(r, p.bytes);
        EXPECT_TRUE(r.Transparent());
        EXPECT_EQ(r.TransparentColor(), clWhite);
        // The key colour leaves the stored samples alone: row 1's last grey byte is still 60.
        EXPECT_EQ(r.ScanLine(1)[2], 60);
    }
    {
        PngFile p;
        p.Ihdr(9, 1, 1, 0);
        p.Chunk("tRNS", {0, 1});
        // 9 pixels at 1 bit take 2 bytes. 0xA5 is 10100101, so pixel 0 is 1 (white) and pixel 1 is
        // 0 (black); 0x80 sets pixel 8 to 1.
        p.Chunk("IDAT", Deflate({0, 0xA5, 0x80}));
        p.Chunk("IEND", {});
        TPNGGraphic r;
        Load(r, p.bytes);
        EXPECT_EQ(r.BitsPerPixel(), 1);
        EXPECT_EQ(r.TransparentColor(), clWhite);
        EXPECT_EQ(r.Pixel(0, 0), clWhite);
        EXPECT_EQ(r.Pixel(1, 0), clBlack);
        EXPECT_EQ(r.Pixel(8, 0), clWhite);
    }
    // An RGB key colour of 16-bit samples is scaled to 8 bits.
    {
        PngFile p;
        p.Ihdr(1, 1, 16, 2);
        // Keys 0xFFFF, 0x0000 and 0x8080 scale to 255, 0 and 128, since 0x8080 is 128 × 257.
        p.Chunk("tRNS", {0xFF, 0xFF, 0, 0, 0x80, 0x80});
        p.Chunk("IDAT", Deflate({0, 1, 2, 3, 4, 5, 6}));
        p.Chunk("IEND", {});
        TPNGGraphic r;
        Load(r, p.bytes);
        EXPECT_EQ(r.TransparentColor(), MakeColor(255, 0, 128));
    }
    // 2-bit grey: a 4-bit bitmap with a 16-level ramp, levels spread.
    {
        PngFile p;
        p.Ihdr(4, 1, 2, 0);
        // 0x1B is 00 01 10 11, levels 0 to 3; spread over 16 levels they become 0, 5, 10 and 15,
        // so level 1 is 85 and level 3 is white.
        p.Chunk("IDAT", Deflate({0, 0x1B}));
        p.Chunk("IEND", {});
        TPNGGraphic r;
        Load(r, p.bytes);
        EXPECT_EQ(r.BitsPerPixel(), 4);
        EXPECT_EQ(r.ColorCount(), 16);
        EXPECT_EQ(r.Pixel(0, 0), clBlack);
        EXPECT_EQ(r.Pixel(1, 0), MakeColor(85, 85, 85));
        EXPECT_EQ(r.Pixel(3, 0), clWhite);
    }
    // An interlaced 1 x 1 image has one pixel, in the first pass.
    {
        PngFile p;
        // Interlace method 1 is Adam7. For a 1 × 1 image only the first pass holds a pixel, and
        // the empty passes carry no filter byte, so the data are one filter byte and three
        // samples.
        p.Ihdr(1, 1, 8, 2, 1);
        p.Chunk("IDAT", Deflate({0, 10, 20, 30}));
        p.Chunk("IEND", {});
        TPNGGraphic r;
        Load(r, p.bytes);
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(10, 20, 30));
    }
    // A file gamma of 1.0 brightens against the display's 2.2.
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        // gAMA stores gamma × 100000; 0x000186A0 is 100000, so the gamma is 1.0.
        p.Chunk("gAMA", {0, 1, 0x86, 0xA0});
        p.Chunk("IDAT", Deflate(kGreyRows));
        p.Chunk("IEND", {});
        TPNGGraphic r;
        Load(r, p.bytes);
        EXPECT_NEAR(r.ImageHeader.SourceGamma, 1.0, 1e-6);
        // A stored 10 must come out above 50, and the next line requires that all three channels
        // stay equal, keeping grey grey.
        EXPECT_GT(ColorRed(r.Pixel(0, 0)), 10 + 40);
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(ColorRed(r.Pixel(0, 0)), ColorRed(r.Pixel(0, 0)), ColorRed(r.Pixel(0, 0))));
    }
}

TEST(PngReader, AbortKeepsRowsAndBackground)
{
    // 20 rows of 8-bit RGB; the abort after row 10 leaves rows 0 to 10 and
    // the bKGD colour in the rest, and no exception.
    std::vector<uint8_t> raw;
    for (int y = 0; y < 20; ++y) {
        raw.push_back(0);
        // Each pixel is (y, 1, 2), so red shows which row a pixel came from.
        for (int x = 0; x < 4; ++x)
            raw.insert(raw.end(), {uint8_t(y), 1, 2});
    }
    PngFile p;
    p.Ihdr(4, 20, 8, 2);
    p.Chunk("bKGD", {0, 200, 0, 100, 0, 50});
    p.Chunk("IDAT", Deflate(raw));
    p.Chunk("IEND", {});
    TPNGGraphic r;
    int rows = 0;
    // The query answers false ten times and true from the eleventh call on; the pixels expected
    // below put the stop after row 10.
    r.OnAbortQuery = [&] { return ++rows > 10; };
    bool ended = false;
    r.OnProgress = [&](TProgressStage s, int, bool, const TExtRect&, const std::string&) { ended = s == psEnding; };
    Load(r, p.bytes);
    EXPECT_TRUE(ended);
    // Height stays 20; rows 11 to 19 are expected to hold the bKGD colour 200, 100, 50.
    EXPECT_EQ(r.Height(), 20);
    EXPECT_EQ(r.Pixel(3, 10), MakeColor(10, 1, 2));
    EXPECT_EQ(r.Pixel(0, 11), MakeColor(200, 100, 50));
    EXPECT_EQ(r.Pixel(0, 19), MakeColor(200, 100, 50));
}

TEST(PngReader, BrokenFilesFailCleanly)
{
    const std::vector<uint8_t> z = Deflate(kGreyRows);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        // With a null text the case must throw EReadError; otherwise it must throw EInvalidGraphic
        // with exactly this message.
        const char* text; // null: a read error (rows kept)
    };
    std::vector<Case> cases;
    auto add = [&](const char* label, const PngFile& p, const char* text) { cases.push_back({label, p.bytes, text}); };
    {
        PngFile p = GreyFile(kGreyRows);
        // Byte 1 is the signature's 'P'.
        p.bytes[1] = 'Q';
        add("bad signature", p, "Cannot load image. Invalid or unexpected PNG image format.");
    }
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        // Byte 20 comes after 8 signature, 4 length, 4 type and 4 width bytes, so it is the top
        // byte of the height. Changing it after Chunk has written the CRC makes that CRC wrong.
        p.bytes[20] ^= 1; // a bit of the width: the IHDR CRC fails
        p.Chunk("IDAT", z);
        p.Chunk("IEND", {});
        add("IHDR crc", p, "Cannot load image. CRC error found in PNG file.");
    }
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        p.Chunk("IDAT", z, true);
        p.Chunk("IEND", {});
        add("IDAT crc", p, "Cannot load image. CRC error found in PNG file.");
    }
    // Pairs of (colour type, depth) that PNG does not allow: types 1 and 9 do not exist, RGB at
    // depth 0 or 3, grey at 99, palette at 16 and RGBA at 4.
    for (auto [t, d] : std::vector<std::pair<uint8_t, uint8_t>>{{1, 8}, {9, 8}, {2, 0}, {2, 3}, {0, 99}, {3, 16}, {6, 4}}) {
        PngFile p;
        p.Ihdr(3, 2, d, t);
        p.Chunk("IDAT", z);
        p.Chunk("IEND", {});
        add("colour type or depth", p, "Invalid color format in PNG file.");
    }
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0, 0, 1);
        p.Chunk("IDAT", z);
        add("compression 1", p, "Cannot load image. The compression scheme is not supported for PNG files.");
    }
    {
        PngFile p;
        p.Ihdr(2, 1, 8, 3);
        // A palette length that is not a multiple of 3.
        p.Chunk("PLTE", {1, 2, 3, 4});
        add("palette length", p, "Cannot load image. Palette in PNG file is invalid.");
    }
    {
        PngFile p;
        p.Ihdr(0, 2, 8, 0);
        p.Chunk("IDAT", z);
        add("zero width", p, "Cannot load image. Invalid or unexpected PNG image format.");
    }
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        p.Chunk("IEND", {});
        add("no image data", p, "Cannot load image. Invalid or unexpected PNG image format.");
    }
    {
        std::vector<uint8_t> bad = z;
        // Byte 2 is the first byte after the 2-byte zlib header, the start of the first deflate
        // block.
        bad[2] ^= 0xFF; // the deflate block header
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        p.Chunk("IDAT", bad);
        p.Chunk("IEND", {});
        add("deflate error", p, "Cannot load image. Compression error found in PNG file.");
    }
    {
        PngFile p;
        // Three rows need 12 bytes and the data hold 8, so the inflater ends early: a read error,
        // with the decoded rows kept.
        p.Ihdr(3, 3, 8, 0); // one row more than the data hold
        p.Chunk("IDAT", z);
        p.Chunk("IEND", {});
        add("stream ends early", p, nullptr);
    }
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        std::vector<uint8_t> d = z;
        // One byte after the zlib stream's checksum.
        d.push_back(0);
        p.Chunk("IDAT", d);
        p.Chunk("IEND", {});
        add("data after the stream", p, "Cannot load image. Extra compressed data found in PNG file.");
    }
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        // The 2-byte zlib header plus 4 bytes of deflate data.
        std::vector<uint8_t> d(z.begin(), z.begin() + 6);
        p.Chunk("IDAT", d);
        p.Chunk("IEND", {});
        add("IDAT cut", p, nullptr);
    }
    {
        PngFile p = GreyFile(kGreyRows);
        // IEND takes the last 12 bytes and the IDAT CRC the 4 before them, so cutting 20 leaves
        // the file ending 4 bytes inside the IDAT data.
        p.bytes.resize(p.bytes.size() - 20); // inside the IDAT chunk
        add("file cut", p, nullptr);
    }
    {
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        // A length near 4 GiB, followed by only the type and four bytes.
        PutBe32(p.bytes, 0xFFFFFFF0u);
        p.bytes.insert(p.bytes.end(), {'I', 'D', 'A', 'T', 0, 0, 0, 0});
        add("huge chunk length", p, "Cannot load image. Invalid or unexpected PNG image format.");
    }
    {
        PngFile p;
        p.Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 0);
        p.Chunk("IDAT", z);
        p.Chunk("IEND", {});
        add("huge size", p, "Cannot load image. Invalid or unexpected PNG image format.");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TPNGGraphic r;
        bool ended = false;
        // Every case except the three excused below must report psEnding even though it throws.
        r.OnProgress = [&](TProgressStage s, int, bool, const TExtRect&, const std::string&) { ended = s == psEnding; };
        try {
            Load(r, c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const EReadError&) {
            EXPECT_EQ(c.text, nullptr);
        } catch (const EInvalidGraphic& e) {
            ASSERT_NE(c.text, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_TRUE(ended || std::string(c.label) == "bad signature" || std::string(c.label) == "zero width" ||
                    std::string(c.label) == "IHDR crc");
    }
    // An unknown filter type leaves the row as stored; a file without IEND
    // after complete image data still opens.
    {
        std::vector<uint8_t> rows = kGreyRows;
        // Filter type 7 is unknown; the row is expected as stored, so its first sample is 10.
        rows[0] = 7;
        TPNGGraphic r;
        Load(r, GreyFile(rows).bytes);
        EXPECT_EQ(r.ScanLine(0)[0], 10);
    }
    {
        // No IEND after complete image data; the load must still succeed.
        PngFile p;
        p.Ihdr(3, 2, 8, 0);
        p.Chunk("IDAT", z);
        TPNGGraphic r;
        Load(r, p.bytes);
        EXPECT_EQ(r.ScanLine(1)[2], 60);
    }
}
