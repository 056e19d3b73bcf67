// Icons and cursors through the Windows-formats codec.
#include "formats/BuiltinCodecs.h"
#include "TestSupport.h"
#include "WinCodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace wctest;

namespace {

const FormatHeader& Codec() { return WinFormatsCodecHeader(); }

// Little-endian store of the low 16 bits of v at offset at; both bytes must already exist in b.
void Put16(QByteArray& b, int at, uint32_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

// Little-endian 32-bit store as two halves, e.g. 5000 (0x1388) becomes 88 13 00 00.
void Put32(QByteArray& b, int at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A 1-bit DIB image of an icon: black and white table, colour rows and
// mask rows given top row first as 0/1 values.
QByteArray MonoEntry(const std::vector<std::vector<int>>& colour, const std::vector<std::vector<int>>& mask)
{
    // Height is the number of rows and width the length of the first row, so colour must hold at
    // least one row, and mask must be the same size.
    const int h = int(colour.size()), w = int(colour[0].size());
    QByteArray b(40, '\0');
    // A 40-byte info header: width, then height doubled because an icon image counts its colour
    // rows and mask rows together, one plane, 1 bit per pixel; the remaining fields stay zero.
    Put32(b, 0, 40);
    Put32(b, 4, uint32_t(w));
    Put32(b, 8, uint32_t(2 * h));
    Put16(b, 12, 1);
    Put16(b, 14, 1);
    // The colour table as blue, green, red, reserved quads: index 0 black, index 1 white.
    b += Bytes({0, 0, 0, 0, 255, 255, 255, 0});
    auto rows = [&](const std::vector<std::vector<int>>& bits) {
        QByteArray out;
        // Rows go out bottom row first, as a DIB stores them.
        for (int y = h - 1; y >= 0; --y) {
            // Each row is padded to a multiple of 4 bytes: 4 pixels need 1 byte but take 4.
            QByteArray row(((w + 31) / 32) * 4, '\0');
            for (int x = 0; x < w; ++x)
                if (bits[size_t(y)][size_t(x)])
                    row[x >> 3] = char(row[x >> 3] | (0x80 >> (x & 7)));
            out += row;
        }
        return out;
    };
    // For the 4 x 2 images this is 40 header bytes, 8 table bytes, 8 colour bytes and 8 mask
    // bytes: 64 in all.
    return b + rows(colour) + rows(mask);
}

// A 6-byte header and one 16-byte directory entry, 22 bytes, followed at once by the image, so the
// image offset is 22 and its size is the entry's length. A width or height of 256 wraps to 0 in
// its byte.
QByteArray IconFile(int type, const QByteArray& entry, int w, int h)
{
    QByteArray d(22, '\0');
    Put16(d, 2, uint32_t(type));
    Put16(d, 4, 1);
    d[6] = char(w);
    d[7] = char(h);
    // For an icon, offsets 10 and 12 hold planes and bit count (1 and 1); for a cursor they hold
    // the hot spot, left at (0, 0).
    Put16(d, 10, type == 1 ? 1 : 0);
    Put16(d, 12, type == 1 ? 1 : 0);
    Put32(d, 14, uint32_t(entry.size()));
    Put32(d, 18, 22);
    return d + entry;
}

const std::vector<std::vector<int>> kColour = {{0, 1, 0, 1}, {0, 0, 1, 1}};
const std::vector<std::vector<int>> kMask = {{1, 1, 0, 0}, {0, 1, 0, 1}};

// Reads one pixel of a 24-bit image, 3 bytes per pixel, and checks that all three channels are
// equal.
int Grey(const QelImage& img, int x, int y)
{
    const uint8_t* p = qelImageRow(&img, y) + 3 * x;
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
    return p[0];
}

TEST(IconCodec, MonochromeIconKeepsScreenWhereTheMaskSaysOnWhite)
{
    const QString dir = testsupport::MakeTempDir("ico1");
    WriteFile(dir + "/m.ico", IconFile(1, MonoEntry(kColour, kMask), 4, 2));
    ReadResult r = ReadWithCodec(Codec(), dir + "/m.ico");
    ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
    ASSERT_EQ(r.readResult, 0);
    ASSERT_EQ(r.image->bitsPerPixel, 24);
    ASSERT_EQ(r.image->width, 4);
    ASSERT_EQ(r.image->height, 2);
    // (white AND mask) XOR colour: transparent, inverted, black, white.
    const int expected[2][4] = {{255, 0, 0, 255}, {0, 255, 255, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Grey(*r.image, x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(r.info.channels, 3);
    EXPECT_EQ(r.info.bitsPerSample, 8);
    EXPECT_EQ(r.info.width, 4);
    // The result is 24-bit, so no palette comes back.
    EXPECT_EQ(r.palette, nullptr);
}

TEST(IconCodec, CursorIsDrawnAt32PixelsOnGrey)
{
    const QString dir = testsupport::MakeTempDir("cur1");
    WriteFile(dir + "/m.cur", IconFile(2, MonoEntry(kColour, kMask), 4, 2));
    // The codec's test sees a cursor directory in the first 22 bytes and answers 2.
    EXPECT_EQ(Codec().test(reinterpret_cast<const uint8_t*>(ReadFile(dir + "/m.cur").constData()), 22), 2);
    ReadResult r = ReadWithCodec(Codec(), dir + "/m.cur");
    ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
    ASSERT_EQ(r.readResult, 0);
    ASSERT_EQ(r.image->bitsPerPixel, 24);
    ASSERT_EQ(r.image->width, 32);
    ASSERT_EQ(r.image->height, 32);
    // Each source pixel becomes an 8 x 16 block of the 32 x 32 image, over a background of 128: a
    // set mask keeps 128, and XOR with white gives 127, so the top row's pixels give 128, 127, 0
    // and 255.
    const int expected[2][4] = {{128, 127, 0, 255}, {0, 128, 255, 127}};
    // Every fifth row and third column is sampled; y / 16 and x / 8 pick the source pixel.
    for (int y = 0; y < 32; y += 5)
        for (int x = 0; x < 32; x += 3)
            EXPECT_EQ(Grey(*r.image, x, y), expected[y / 16][x / 8]) << x << "," << y;
    EXPECT_EQ(r.info.channels, 3);
}

// ImageMagick flattens entry index onto the background and writes raw 8-bit RGBA; only the three
// colour channels are compared, and the largest difference must stay within tolerance.
void CompareWithMagick(const QelImage& img, const QString& file, int index, const QString& background,
                       int tolerance = 1)
{
    const QString out = file + ".ref.rgba";
    Tool("convert", {QString("%1[%2]").arg(file).arg(index), "-background", background, "-alpha", "remove", "-alpha",
                     "off", "-depth", "8", "rgba:" + out});
    QByteArray ref = ReadFile(out);
    // The reference must have exactly the decoded image's size, four bytes per pixel.
    ASSERT_EQ(ref.size(), qsizetype(img.width) * img.height * 4);
    int worst = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint8_t ours[4];
            PixelRgba(img, x, y, ours);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(ours[k]) - int(uint8_t(ref[(y * img.width + x) * 4 + k]))));
        }
    EXPECT_LE(worst, tolerance);
}

// identify prints one width per entry in file order; indexOf gives -1 when no entry has that
// width, so callers assert on it.
int IndexOfWidth(const QString& file, int width)
{
    QStringList widths = QString::fromUtf8(Tool("identify", {"-format", "%w\n", file})).split('\n', Qt::SkipEmptyParts);
    return int(widths.indexOf(QString::number(width)));
}

TEST(IconCodec, ImageMagickIconsGiveTheLargestImageBlendedOnWhite)
{
    const QString dir = testsupport::MakeTempDir("icomagick");
    const QString src = dir + "/src.png";
    // Alpha grows with i*j, from 0 at the top left to about 0.97 at the bottom right (63*63/4096),
    // so blending onto white shows in the result.
    Tool("convert", {"-size", "64x64", "-seed", "5", "plasma:", "-alpha", "set", "-channel", "A", "-fx",
                     "(i*j)/4096", "+channel", src});
    struct Case {
        const char* label;
        const char* sizes;
        int largest;
        int tolerance; // PNG entries hold 16-bit samples that both sides round
    } cases[] = {{"bitmap entries", "16,48,32", 48, 1}, {"a PNG entry", "32,256", 256, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir + QString("/i%1.ico").arg(c.largest);
        Tool("convert", {src, "-define", QString("icon:auto-resize=") + c.sizes, file});
        ReadResult r = ReadWithCodec(Codec(), file);
        ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
        ASSERT_EQ(r.readResult, 0);
        EXPECT_EQ(r.image->width, c.largest);
        EXPECT_EQ(r.image->height, c.largest);
        EXPECT_EQ(r.image->bitsPerPixel, 24);
        // The reference entry is found by width, because the order of entries in the file need not
        // follow the order of the sizes.
        int index = IndexOfWidth(file, c.largest);
        ASSERT_GE(index, 0);
        CompareWithMagick(*r.image, file, index, "white", c.tolerance);
    }
}

TEST(IconCodec, AlphaCursorFromImageMagickIconOnGrey)
{
    const QString dir = testsupport::MakeTempDir("curmagick");
    const QString src = dir + "/src.png";
    const QString ico = dir + "/c.ico";
    Tool("convert", {"-size", "32x32", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i/32",
                     "+channel", src});
    Tool("convert", {src, "-define", "icon:auto-resize=32", ico});
    QByteArray bytes = ReadFile(ico);
    ASSERT_GT(bytes.size(), 22);
    // Offsets 10 to 13 held planes and bit count for the icon; for a cursor they become the hot
    // spot.
    bytes[2] = 2;     // a cursor
    Put32(bytes, 10, 0); // hot spot (0, 0)
    WriteFile(dir + "/c.cur", bytes);
    ReadResult r = ReadWithCodec(Codec(), dir + "/c.cur");
    ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
    ASSERT_EQ(r.image->width, 32);
    // The reference comes from the unchanged icon, flattened on the same grey of 128 the cursor is
    // drawn on; at 32 x 32 no scaling is needed.
    CompareWithMagick(*r.image, ico, 0, "rgb(128,128,128)");
}

TEST(IconCodec, HostileIconsFailWithAWarning)
{
    const QString dir = testsupport::MakeTempDir("icohostile");
    QByteArray good = IconFile(1, MonoEntry(kColour, kMask), 4, 2);
    // Only the 6-byte header is kept, with an image count of 0.
    QByteArray noImages = good.left(6);
    Put16(noImages, 4, 0);
    QByteArray dirPastEnd = good;
    // 200 entries would need 6 + 200 * 16 bytes of directory, well past the end of the 86-byte
    // file.
    Put16(dirPastEnd, 4, 200);
    QByteArray offsetPastEnd = good;
    Put32(offsetPastEnd, 18, 5000);
    QByteArray sizePastEnd = good;
    Put32(sizePastEnd, 14, 5000);
    QByteArray offsetInDirectory = good;
    // An offset of 4 points into the header and directory.
    Put32(offsetInDirectory, 18, 4);
    QByteArray hugeDib = good;
    // The DIB claims 3000 x 6000 pixels but only its 64 bytes follow.
    Put32(hugeDib, 22 + 4, 3000);
    Put32(hugeDib, 22 + 8, 6000);
    // The last 8 bytes are the two mask rows; the directory's size is cut to the remaining 56
    // bytes.
    QByteArray noMask = good.left(good.size() - 8);
    Put32(noMask, 14, uint32_t(noMask.size() - 22));
    // An IHDR of width and height 0x00010000 (65536), stored big-endian, with no CRC or data after
    // it.
    QByteArray hugePng = IconFile(1, Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 1,
                                            0, 0, 0, 1, 0, 0, 8, 6, 0, 0, 0}),
                                  0, 0);
    // A 16 x 16 IHDR whose chunk ends without CRC or image data.
    QByteArray badPng = IconFile(1, Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0,
                                           0, 16, 0, 0, 0, 16, 8, 6, 0, 0, 0}),
                                 16, 16);
    struct Case {
        const char* label;
        QByteArray file;
        const char* ext;
        const char* reason;
    } cases[] = {
        {"no images", noImages, "ico", "no image"},
        {"directory past the end", dirPastEnd, "ico", "directory"},
        {"data offset past the end", offsetPastEnd, "ico", "outside the file"},
        {"data size past the end", sizePastEnd, "ico", "outside the file"},
        {"data inside the directory", offsetInDirectory, "ico", "outside the file"},
        {"image larger than its data", hugeDib, "ico", "truncated"},
        {"mask missing", noMask, "ico", "mask"},
        {"PNG of 65536 x 65536", hugePng, "ico", "too large"},
        {"damaged PNG", badPng, "ico", "PNG"},
        {"cursor data past the end", [&] { QByteArray c = sizePastEnd; c[2] = 2; return c; }(), "cur", "outside"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // ++n gives each case a file name of its own.
        const QString file = dir + QString("/h%1.%2").arg(++n).arg(c.ext);
        WriteFile(file, c.file);
        // Cleared so that each case sees exactly its own single message.
        Messages().clear();
        ReadResult r = ReadWithCodec(Codec(), file);
        EXPECT_EQ(r.openResult, 1);
        ASSERT_EQ(Messages().size(), 1u);
        // rfind from position 0 only matches at the start, so this tests the prefix.
        EXPECT_EQ(Messages()[0].rfind("Error opening BMP/ICO/CUR/WMF file\n", 0), 0u) << Messages()[0];
        EXPECT_NE(Messages()[0].find(c.reason), std::string::npos) << Messages()[0];
    }
}

} // namespace
