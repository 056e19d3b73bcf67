// BMP reading and writing through the Windows-formats codec's slots,
// checked against ImageMagick.
#include "formats/BuiltinCodecs.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "WinCodecTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>

using namespace wctest;

namespace {

const FormatHeader& Codec() { return WinFormatsCodecHeader(); }

// Stores the low 16 bits of v little-endian at byte offset at, so at + 1 must lie inside b. For
// example, 0x1234 gives b[at] = 0x34 and b[at+1] = 0x12, and any bits above 16 are dropped.
void Put16(QByteArray& b, int at, uint32_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

void Put32(QByteArray& b, int at, uint32_t v)
{
    // The low half goes first and the high half two bytes later. So 0x80000000 becomes the bytes
    // 00 00 00 80.
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A BMP file with an info header; the caller gives the colour table (or
// masks) and the pixel bytes as they stand in the file.
QByteArray BmpFile(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t colorsUsed, const QByteArray& table,
                   const QByteArray& pixels)
{
    // The 54 zero bytes are the 14-byte file header followed by the 40-byte info header. Any field
    // not set below stays zero, including the resolution fields and the important-colour count.
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    // The file-size field holds the total length. For example, a 2x3 image at 24 bits has 24 pixel
    // bytes and no table, so it gets 54 + 0 + 24 = 78.
    Put32(b, 2, uint32_t(54 + table.size() + pixels.size()));
    // The pixel-data offset points just past the headers and colour table. The OS/2 array test
    // overwrites it because it prepends 14 more bytes.
    Put32(b, 10, uint32_t(54 + table.size()));
    // The info-header size is 40. The hostile-file test later replaces it with 5000.
    Put32(b, 14, 40);
    // The signed width and height are cast to unsigned so negatives keep their two's-complement
    // bits. For example, -3 is stored as 0xFFFFFFFD, which marks a top-down bitmap.
    Put32(b, 18, uint32_t(w));
    Put32(b, 22, uint32_t(h));
    // Planes is 1, and the bit count goes at offset 28, which is where FileBits reads it back.
    Put16(b, 26, 1);
    Put16(b, 28, uint32_t(bits));
    Put32(b, 30, compression);
    // The image-size field is the pixel byte count, and the colours-used count goes at offset 46.
    Put32(b, 34, uint32_t(pixels.size()));
    Put32(b, 46, colorsUsed);
    return b + table + pixels;
}

QByteArray GreyTable(int n)
{
    // Builds n four-byte entries, each with the same grey value in its first three bytes and a
    // zero fourth byte. The grey rises evenly from 0 to 255, so for n = 16 entry i is i * 17.
    QByteArray t;
    for (int i = 0; i < n; ++i) {
        // With n = 1 the single entry is 0, which also avoids dividing by zero.
        uint8_t v = uint8_t(n > 1 ? i * 255 / (n - 1) : 0);
        t.append(char(v)).append(char(v)).append(char(v)).append('\0');
    }
    return t;
}

int FileBits(const QString& file)
{
    // Reads back the little-endian bit-count field at bytes 28 and 29. Files of 30 bytes or fewer
    // give 0.
    QByteArray b = ReadFile(file);
    return b.size() > 30 ? uint8_t(b[28]) | (uint8_t(b[29]) << 8) : 0;
}

void ExpectSamePixels(const QelImage& a, const QelImage& b)
{
    // Size and depth must match before any row is compared, since the row lengths depend on them.
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.bitsPerPixel, b.bitsPerPixel);
    // Only the bytes a row actually uses are compared, so row padding never affects the result. A
    // 15-bit pixel takes 16 bits, so width 37 gives (37*16+7)/8 = 74 bytes, and at 1 bit it gives
    // (37+7)/8 = 5.
    int64_t used = (int64_t(a.width) * (a.bitsPerPixel == 15 ? 16 : a.bitsPerPixel) + 7) / 8;
    for (int y = 0; y < a.height; ++y)
        ASSERT_EQ(std::memcmp(qelImageRow(&a, y), qelImageRow(&b, y), size_t(used)), 0) << "row " << y;
    // For depths up to 8, all 2^bits palette entries are compared on red, green and blue. The
    // fourth byte is not compared.
    if (a.bitsPerPixel <= 8)
        for (int i = 0; i < (1 << a.bitsPerPixel); ++i) {
            EXPECT_EQ(a.colors[i].red, b.colors[i].red) << i;
            EXPECT_EQ(a.colors[i].green, b.colors[i].green) << i;
            EXPECT_EQ(a.colors[i].blue, b.colors[i].blue) << i;
        }
}

// Our pixels against ImageMagick's reading of the same file.
void ExpectMatchesMagick(const QelImage& img, const QString& file, int tolerance, bool alpha)
{
    // MagickRgba gives four bytes per pixel, row by row from the top. The size assertion below
    // keeps the indexing inside ref.
    int w = 0, h = 0;
    std::vector<uint8_t> ref = MagickRgba(file, &w, &h);
    ASSERT_EQ(w, img.width);
    ASSERT_EQ(h, img.height);
    ASSERT_EQ(ref.size(), size_t(w) * size_t(h) * 4);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t ours[4];
            PixelRgba(img, x, y, ours);
            // The reference pixel (x, y) starts at byte (y*w + x)*4.
            const uint8_t* theirs = &ref[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Alpha is compared only when the caller asks for it. Otherwise only the three colour
            // channels count toward the worst difference.
            for (int k = 0; k < (alpha ? 4 : 3); ++k)
                worst = std::max(worst, std::abs(int(ours[k]) - int(theirs[k])));
        }
    EXPECT_LE(worst, tolerance) << file.toStdString();
}

TEST(BmpCodec, EveryDepthWrittenInItsOwnDepthAndReadBack)
{
    const QString dir = testsupport::MakeTempDir("bmpdepth");
    // fileBits is the depth recorded in the written header, so 15-bit images are expected to be
    // stored as 16. channels is 0 for 32 bits, and the reader then also reports bitsPerSample 0.
    struct Case {
        int bits;
        int fileBits;
        int channels;
        int tolerance; // ImageMagick widens 5- and 6-bit channels with its own rounding
    } cases[] = {{1, 1, 1, 0}, {4, 4, 1, 0}, {8, 8, 1, 0}, {15, 16, 3, 1}, {16, 16, 3, 1}, {24, 24, 3, 0}, {32, 32, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // The odd 37x23 size makes every depth need row padding. At 24 bits, for example, a row
        // uses 111 bytes.
        QelImage* img = RandomImage(37, 23, c.bits, 1000 + c.bits);
        const QString file = dir + QString("/d%1.bmp").arg(c.bits);
        // A format index of 0 selects BMP, and a return of 0 means success.
        ASSERT_EQ(WriteWithCodec(Codec(), file, 0, img), 0);
        EXPECT_EQ(FileBits(file), c.fileBits);
        // An outside reader agrees on every pixel.
        ExpectMatchesMagick(*img, file, c.tolerance, false);
        // Our own reader gives back the same bytes in the same depth.
        ReadResult r = ReadWithCodec(Codec(), file);
        ASSERT_EQ(r.openResult, 0);
        ASSERT_EQ(r.readResult, 0);
        ASSERT_NE(r.image, nullptr);
        ExpectSamePixels(*img, *r.image);
        EXPECT_EQ(r.info.width, 37);
        EXPECT_EQ(r.info.height, 23);
        EXPECT_EQ(r.info.pageCount, 1);
        EXPECT_EQ(r.info.channels, c.channels);
        EXPECT_EQ(r.info.bitsPerSample, c.channels ? 8 : 0);
        // A palette is handed back only for paletted depths of 1, 4 and 8.
        EXPECT_EQ(r.palette != nullptr, c.bits <= 8);
        EXPECT_EQ(r.comment, "");
        // Each case frees its own image before the next depth.
        qelImageFree(img);
    }
}

TEST(BmpCodec, ReadsImageMagickFiles)
{
    const QString dir = testsupport::MakeTempDir("bmpmagick");
    const QString src = dir + "/src.png";
    // One fixed-seed, odd-sized picture is the source for every variant, so each converted file
    // can be recreated on every run.
    Tool("convert", {"-size", "41x29", "-seed", "3", "plasma:", "-swirl", "90", src});
    struct Case {
        const char* label;
        QStringList args;
        const char* target;
        int bits;
        int tolerance;
        // target is ImageMagick's output prefix and chooses the header flavour, such as BMP2: for
        // the OS/2 core header. bits is the depth our reader must report, which is 15 for 5-5-5
        // bit fields.
        bool alpha;
    } cases[] = {
        {"1 bit", {"-colors", "2", "-type", "palette", "-compress", "None"}, "BMP3:", 1, 0, false},
        {"4 bit", {"-colors", "16", "-type", "palette", "-compress", "None"}, "BMP3:", 4, 0, false},
        {"8 bit", {"-colors", "200", "-type", "palette", "-compress", "None"}, "BMP3:", 8, 0, false},
        {"8 bit RLE", {"-colors", "200", "-type", "palette", "-compress", "RLE"}, "BMP3:", 8, 0, false},
        {"16 bit 5-5-5 bit fields", {"-define", "bmp:subtype=RGB555"}, "BMP:", 15, 1, false},
        {"16 bit 5-6-5 bit fields", {"-define", "bmp:subtype=RGB565"}, "BMP:", 16, 1, false},
        {"24 bit", {}, "BMP3:", 24, 0, false},
        {"24 bit V5 header", {}, "BMP:", 24, 0, false},
        {"32 bit with alpha", {"-alpha", "set", "-channel", "A", "-fx", "(i+j)/70", "+channel"}, "BMP:", 32, 1, true},
        {"OS/2 core header", {"-colors", "200", "-type", "palette"}, "BMP2:", 8, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir + QString("/f%1.bmp").arg(++n);
        // The prefix is joined directly to the path, for example "BMP3:" followed by the output
        // path.
        Tool("convert", QStringList{src} + c.args + QStringList{c.target + file});
        ReadResult r = ReadWithCodec(Codec(), file);
        // When opening fails, the latest host message is printed to explain why.
        ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
        ASSERT_EQ(r.readResult, 0);
        EXPECT_EQ(r.image->bitsPerPixel, c.bits);
        ExpectMatchesMagick(*r.image, file, c.tolerance, c.alpha);
    }
}

// Rows are stored bottom-up unless the height is negative.
TEST(BmpCodec, TopDownAndBottomUpGiveTheSameImage)
{
    const QString dir = testsupport::MakeTempDir("bmptopdown");
    QByteArray bottomUp, topDown;
    // Each row holds two 3-byte pixels plus 2 padding bytes, making 8 bytes.
    const char rows[3][8] = {{1, 2, 3, 4, 5, 6, 0, 0}, {7, 8, 9, 10, 11, 12, 0, 0}, {13, 14, 15, 16, 17, 18, 0, 0}};
    // A bottom-up file stores the last image row first.
    for (int y = 2; y >= 0; --y)
        bottomUp.append(rows[y], 8);
    for (int y = 0; y < 3; ++y)
        topDown.append(rows[y], 8);
    WriteFile(dir + "/bu.bmp", BmpFile(2, 3, 24, 0, 0, {}, bottomUp));
    // The same rows in top-first order, with the height field set to -3.
    WriteFile(dir + "/td.bmp", BmpFile(2, -3, 24, 0, 0, {}, topDown));
    ReadResult a = ReadWithCodec(Codec(), dir + "/bu.bmp");
    ReadResult b = ReadWithCodec(Codec(), dir + "/td.bmp");
    ASSERT_EQ(a.readResult, 0);
    ASSERT_EQ(b.readResult, 0);
    // The reader reports a positive height for the top-down file.
    EXPECT_EQ(b.info.height, 3);
    ExpectSamePixels(*a.image, *b.image);
    // Row 0 is the top row for both files, and its bytes keep their file order. So the top row
    // starts with 1 and byte 5 of the bottom row is 18.
    EXPECT_EQ(qelImageRow(a.image, 0)[0], 1);
    EXPECT_EQ(qelImageRow(a.image, 2)[5], 18);
}

TEST(BmpCodec, OS2BitmapArrayGivesItsFirstBitmap)
{
    const QString dir = testsupport::MakeTempDir("bmparray");
    // The offset is rewritten because an array's pixel offset counts from the start of the whole
    // file. That means the 14 array bytes plus the 54 header bytes, giving 68.
    QByteArray bmp = BmpFile(2, 1, 24, 0, 0, {}, Bytes({1, 2, 3, 4, 5, 6, 0, 0}));
    // Offsets inside an array count from the start of the file.
    Put32(bmp, 10, 14 + 54);
    // A 14-byte array header beginning with "BA" is placed in front of an ordinary BMP.
    QByteArray array = Bytes({'B', 'A', 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + bmp;
    WriteFile(dir + "/a.bmp", array);
    ReadResult r = ReadWithCodec(Codec(), dir + "/a.bmp");
    ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
    EXPECT_EQ(r.image->width, 2);
    // Byte 5 being 6 shows the pixels were read from offset 68.
    EXPECT_EQ(qelImageRow(r.image, 0)[5], 6);
}

TEST(BmpCodec, RunLengthEncodedBitmaps)
{
    const QString dir = testsupport::MakeTempDir("bmprle");
    struct Case {
        const char* label;
        int bits;
        uint32_t compression;
        int width, height;
        QByteArray data;
        // The compression codes used here are 1 for RLE8 and 2 for RLE4. Rows that no code touches
        // read back as index 0.
        std::vector<std::vector<int>> expected; // indices, top row first
    } cases[] = {
        {"rle8 runs, literal and delta", 8, 1, 6, 3,
         Bytes({3, 7, 0, 3, 1, 2, 3, 0, 0, 0, // bottom row: 7 7 7 1 2 3 (literal padded)
                0, 2, 2, 1,                   // delta: right 2, up 1 (skips to the top row)
                2, 9, 0, 0, 0, 1}),
         {{0, 0, 9, 9, 0, 0}, {0, 0, 0, 0, 0, 0}, {7, 7, 7, 1, 2, 3}}},
        {"rle4 runs alternate nibbles", 4, 2, 5, 2,
         Bytes({5, 0x12, 0, 0,           // bottom: 1 2 1 2 1
                0, 3, 0x34, 0x50, 0, 1}), // top: literal 3 4 5, rest 0
         {{3, 4, 5, 0, 0}, {1, 2, 1, 2, 1}}},
        {"missing end of bitmap after the last row", 8, 1, 2, 1, Bytes({2, 5, 0, 0}), {{5, 5}}},
        // Runs may cover the row's padding; only the row's pixels are kept.
        {"rle8 run into the padding", 8, 1, 3, 2, Bytes({4, 6, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1}), {{1, 2, 3}, {6, 6, 6}}},
        {"rle4 run into the padding", 4, 2, 3, 1, Bytes({8, 0x12, 0, 1}), {{1, 2, 1}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir + QString("/r%1.bmp").arg(++n);
        // A grey table of 2^bits entries is supplied, so every index in the data has a colour.
        WriteFile(file, BmpFile(c.width, c.height, c.bits, c.compression, 0, GreyTable(1 << c.bits), c.data));
        ReadResult r = ReadWithCodec(Codec(), file);
        ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
        ASSERT_EQ(r.image->bitsPerPixel, c.bits);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* row = qelImageRow(r.image, y);
                // At 4 bits the even x takes the high nibble and the odd x the low nibble. For
                // example, the byte 0x12 gives 1 at x = 0 and 2 at x = 1.
                int v = c.bits == 8 ? row[x] : ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4);
                EXPECT_EQ(v, c.expected[size_t(y)][size_t(x)]) << x << "," << y;
            }
    }
}

TEST(BmpCodec, HostileFilesFailWithAWarning)
{
    const QString dir = testsupport::MakeTempDir("bmphostile");
    QByteArray masks = Bytes({0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
    // Declares 300 colours and actually stores 300 table entries, so the table is present but
    // exceeds 256.
    QByteArray longTable = BmpFile(2, 2, 8, 0, 300, GreyTable(256) + GreyTable(44), QByteArray(8, '\0'));
    // Cutting at 30 bytes keeps the file header and only 16 bytes of the info header.
    QByteArray headerPastEnd = BmpFile(4, 4, 24, 0, 0, {}, {}).left(30);
    QByteArray hugeHeader = BmpFile(4, 4, 24, 0, 0, {}, QByteArray(64, '\0'));
    // The header claims 5000 bytes in a file of 118.
    Put32(hugeHeader, 14, 5000);
    QByteArray intMin = BmpFile(4, 4, 24, 0, 0, {}, QByteArray(64, '\0'));
    // Sets a height of INT_MIN, which has no positive counterpart to turn a top-down height into.
    // The expected reason is "too large".
    Put32(intMin, 22, 0x80000000u);
    struct Case {
        // reason must appear somewhere in the single message. Examples include a 4-wide row given
        // a run of 5, and a 70000x70000 size whose pixel count is 4.9 billion.
        const char* label;
        QByteArray file;
        const char* reason;
    } cases[] = {
        {"pixels past the end", BmpFile(100, 100, 24, 0, 0, {}, QByteArray(10, '\0')), "truncated"},
        {"colour table longer than 256", longTable, "at most 256"},
        {"colour table past the end", BmpFile(2, 2, 8, 0, 0, GreyTable(16), {}), "colour table"},
        {"rle8 run past a row", BmpFile(4, 1, 8, 1, 0, GreyTable(256), Bytes({5, 1, 0, 1})), "past the end of a row"},
        {"rle8 literal past a row", BmpFile(2, 1, 8, 1, 0, GreyTable(256), Bytes({0, 5, 1, 2, 3, 4, 5, 0, 0, 1})),
         "past the end of a row"},
        {"rle4 run past a row", BmpFile(3, 1, 4, 2, 0, GreyTable(16), Bytes({9, 0x11, 0, 1})), "past the end of a row"},
        {"rle8 rows past the last", BmpFile(2, 1, 8, 1, 0, GreyTable(256), Bytes({2, 1, 0, 0, 2, 1, 0, 1})),
         "past the last row"},
        {"rle8 delta past the end", BmpFile(2, 2, 8, 1, 0, GreyTable(256), Bytes({0, 2, 9, 0, 0, 1})), "delta"},
        {"rle8 literal past the data", BmpFile(8, 1, 8, 1, 0, GreyTable(256), Bytes({0, 8, 1, 2})), "literal"},
        {"rle8 data end early", BmpFile(2, 4, 8, 1, 0, GreyTable(256), Bytes({2, 1, 0, 0})), "ends before"},
        {"width times height past memory", BmpFile(70000, 70000, 8, 1, 0, GreyTable(256), Bytes({0, 1})),
         "too large"},
        {"side past the limit", BmpFile(2000000, 1, 1, 0, 0, GreyTable(2), QByteArray(8, '\0')), "too large"},
        {"zero height", BmpFile(4, 0, 24, 0, 0, {}, {}), "invalid bitmap size"},
        {"negative width", BmpFile(-4, 4, 24, 0, 0, {}, QByteArray(64, '\0')), "invalid bitmap size"},
        {"height of INT_MIN", intMin, "too large"},
        {"bit count 7", BmpFile(4, 4, 7, 0, 0, {}, QByteArray(64, '\0')), "bit count"},
        {"unknown compression", BmpFile(4, 4, 24, 9, 0, {}, QByteArray(64, '\0')), "compression"},
        {"rle8 on 24 bits", BmpFile(4, 4, 24, 1, 0, {}, QByteArray(64, '\0')), "RLE8"},
        {"bit fields on 24 bits", BmpFile(4, 4, 24, 3, 0, masks, QByteArray(64, '\0')), "bit fields"},
        {"masks past the end", BmpFile(4, 4, 16, 3, 0, {}, {}).left(58), "truncated"},
        {"header past the end", headerPastEnd, "truncated"},
        {"header size 5000", hugeHeader, "header size"},
        {"short file", Bytes({'B', 'M', 0, 0, 0, 0}), "too short"},
        {"OS/2 bitmap array without a bitmap", QByteArray("BA") + QByteArray(60, '\0'), "holds no bitmap"},
        {"OS/2 colour icon", QByteArray("CI") + QByteArray(60, '\0'), "OS/2 icons"},
        {"OS/2 pointer", QByteArray("PI") + QByteArray(60, '\0'), "OS/2 icons"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir + QString("/h%1.bmp").arg(++n);
        WriteFile(file, c.file);
        // The messages are cleared so that only this file's output is counted.
        Messages().clear();
        ReadResult r = ReadWithCodec(Codec(), file);
        // A rejected file gives an open result of 1, no image, and exactly one message.
        EXPECT_EQ(r.openResult, 1);
        EXPECT_EQ(r.image, nullptr);
        ASSERT_EQ(Messages().size(), 1u);
        // rfind with a start position of 0 checks that the message begins with the general error
        // line.
        EXPECT_EQ(Messages()[0].rfind("Error opening BMP/ICO/CUR/WMF file\n", 0), 0u) << Messages()[0];
        EXPECT_NE(Messages()[0].find(c.reason), std::string::npos) << Messages()[0];
    }
}

TEST(BmpCodec, UnknownContentFailsWithoutMessage)
{
    const QString dir = testsupport::MakeTempDir("bmpunknown");
    WriteFile(dir + "/x.bmp", QByteArray("GIF89a...."));
    WriteFile(dir + "/empty.bmp", QByteArray());
    // Content that is not a known signature, and an empty file, both fail to open without leaving
    // any message.
    for (const char* name : {"/x.bmp", "/empty.bmp"}) {
        SCOPED_TRACE(name);
        Messages().clear();
        ReadResult r = ReadWithCodec(Codec(), dir + name);
        EXPECT_EQ(r.openResult, 1);
        EXPECT_TRUE(Messages().empty());
    }
    // A missing file is a failed open with its reason.
    Messages().clear();
    // A missing file is the opposite case: it fails with one message that says "cannot open".
    EXPECT_EQ(ReadWithCodec(Codec(), dir + "/missing.bmp").openResult, 1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("cannot open"), std::string::npos);
    // Without a picture the slots answer failure or the defaults.
    FormatSession s;
    // The session is initialised but never opened on a file, so each slot below runs with no
    // picture. readPage fails, imageInfo reports width 0, the comment is empty, and open with 7
    // also fails.
    Codec().initSession(&s);
    EXPECT_EQ(Codec().readPage(&s, 0), 1);
    FormatImageInfo info;
    Codec().imageInfo(&info, &s, 0);
    EXPECT_EQ(info.width, 0);
    EXPECT_STREQ(Codec().commentText(&s), "");
    EXPECT_EQ(Codec().open(&s, 7), 1);
}

// Returns nonzero on every call, which the write treats as a cancel request.
int32_t CancelAlways() { return 1; }
int progressCalls = 0;
// Counts the callbacks in the file-level progressCalls, which is reset before each counted write.
void CountProgress(int32_t, int32_t, const char*) { ++progressCalls; }

TEST(BmpCodec, FailedOrCancelledWritesLeaveTheTargetAlone)
{
    FakeHostServices host;
    // The fake host collects warnings in host.warnings, and the test removes it again at the end.
    SetHostServices(&host);
    const QString dir = testsupport::MakeTempDir("bmpwritefail");
    const QString target = dir + "/keep.bmp";
    WriteFile(target, QByteArray("original"));
    QelImage* img = RandomImage(16, 16, 24, 5);

    progressCalls = 0;
    // A cancelled write returns 1 after exactly one progress call. It leaves the old bytes in
    // place and no other file, hidden ones included, in the folder.
    EXPECT_EQ(WriteWithCodec(Codec(), target, 0, img, nullptr, CancelAlways, CountProgress), 1);
    EXPECT_EQ(ReadFile(target), QByteArray("original"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.bmp"});
    EXPECT_EQ(progressCalls, 1);

    // An unreachable folder fails with one warning that starts with the saving error.
    EXPECT_EQ(WriteWithCodec(Codec(), dir + "/missing/folder/x.bmp", 0, img), 1);
    ASSERT_EQ(host.warnings.size(), 1);
    EXPECT_TRUE(host.warnings[0].startsWith("Error saving BMP/ICO/CUR/WMF file")) << host.warnings[0].toStdString();

    // A paletted image without a colour table of its own takes the lent
    // palette's colours.
    QelImage* mono = RandomImage(9, 3, 1, 6);
    // Setting the colour count to 0 removes the image's own table, so the lent palette has to
    // supply the colours.
    mono->colorCount = 0;
    QelPalette* pal = qelPaletteCreate(2);
    // The checks below show the entry fields run blue, green, red. So entry 1 reads back with red
    // 50 and entry 0 with blue 10.
    pal->entries[0] = {10, 20, 30, 0};
    pal->entries[1] = {200, 100, 50, 0};
    ASSERT_EQ(WriteWithCodec(Codec(), dir + "/mono.bmp", 0, mono, pal), 0);
    ReadResult m = ReadWithCodec(Codec(), dir + "/mono.bmp");
    ASSERT_EQ(m.readResult, 0);
    EXPECT_EQ(m.image->colors[1].red, 50);
    EXPECT_EQ(m.image->colors[0].blue, 10);
    ASSERT_NE(m.palette, nullptr);
    EXPECT_EQ(m.palette->count, 2);
    EXPECT_EQ(m.palette->entries[1].green, 100);
    qelImageFree(mono);
    qelPaletteFree(pal);

    // Only BMP is written.
    EXPECT_EQ(WriteWithCodec(Codec(), dir + "/x.ico", 1, img), 1);
    EXPECT_FALSE(QFile::exists(dir + "/x.ico"));

    // A successful write replaces the target.
    progressCalls = 0;
    // Without a cancel callback the write completes with 16 progress calls, matching the image's
    // 16 rows, and the target now records 24 bits.
    EXPECT_EQ(WriteWithCodec(Codec(), target, 0, img, nullptr, nullptr, CountProgress), 0);
    EXPECT_EQ(progressCalls, 16);
    EXPECT_EQ(FileBits(target), 24);
    qelImageFree(img);
    // The host is removed so that later tests do not use this one's fake.
    SetHostServices(nullptr);
}

} // namespace
