// The program's own TIFF writer, read back by libtiff.
#include "Bitmap.h"
#include "formats/Bmp2Tiff.h"
#include "TestSupport.h"
#include "WinCodecTestSupport.h"
#include "formats/CodecSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <tiffio.h>

using namespace wctest;

namespace {

// Both readers decode little-endian values, which matches the "II" byte order the writer uses.
uint32_t U32(const QByteArray& b, int at)
{
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) | (uint32_t(uint8_t(b[at + 2])) << 16) |
           (uint32_t(uint8_t(b[at + 3])) << 24);
}
uint16_t U16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }

// Entry (tag, type, count, value) of the first directory.
struct Entry {
    // These are the entry's tag number and its TIFF field type.
    uint16_t tag, type;
    // value is either the value itself or, when the data does not fit, a file offset. The
    // resolution and software checks use it as an offset.
    uint32_t count, value;
};
// Reads the first directory offset from byte 4 and the entry count stored there. Entries are 12
// bytes each and start right after the 2-byte count, so a directory at 58 has its entries at 60,
// 72 and so on.
std::vector<Entry> Directory(const QByteArray& b)
{
    std::vector<Entry> out;
    uint32_t at = U32(b, 4);
    uint16_t n = U16(b, int(at));
    for (int i = 0; i < n; ++i) {
        int e = int(at) + 2 + 12 * i;
        out.push_back({U16(b, e), U16(b, e + 2), U32(b, e + 4), U32(b, e + 8)});
    }
    return out;
}
// A missing tag returns an all-zero entry, so value checks on it see 0.
Entry Find(const std::vector<Entry>& d, uint16_t tag)
{
    for (const Entry& e : d)
        if (e.tag == tag)
            return e;
    return {0, 0, 0, 0};
}

// Opens the file with libtiff and checks its size, the 87.7 dots-per-inch resolution and the
// software tag. It then decodes the pixels as RGBA, and every channel of every pixel must match
// the bitmap exactly.
void ExpectLibtiffPixels(const QString& file, const TBitmap& bmp)
{
    // A null handler stops libtiff's warnings from printing during the tests.
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(file.toUtf8().constData(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    EXPECT_EQ(int(w), bmp.Width());
    EXPECT_EQ(int(h), bmp.Height());
    float xres = 0, yres = 0;
    uint16_t unit = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_NEAR(xres, 87.7, 1e-4);
    EXPECT_NEAR(yres, 87.7, 1e-4);
    EXPECT_EQ(unit, RESUNIT_INCH);
    char* software = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_SOFTWARE, &software));
    EXPECT_STREQ(software, "TAVIX SOFT");
    std::vector<uint32_t> rgba(size_t(w) * h);
    // The top-left orientation makes rgba row y line up with bitmap row y.
    ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0));
    TIFFClose(tif);
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            TColor c = bmp.Pixel(int(x), int(y));
            uint32_t p = rgba[size_t(y) * w + x];
            worst = std::max({worst, std::abs(int(TIFFGetR(p)) - ColorRed(c)), std::abs(int(TIFFGetG(p)) - ColorGreen(c)),
                              std::abs(int(TIFFGetB(p)) - ColorBlue(c))});
        }
    EXPECT_EQ(worst, 0);
}

// Wraps a seeded RandomImage in a heap TBitmap, which the caller owns.
TBitmap* Random(int w, int h, int bits, uint32_t seed)
{
    auto* bmp = new TBitmap();
    bmp->AttachHandles(RandomImage(w, h, bits, seed), nullptr);
    return bmp;
}

TEST(TiffWriter, LayoutOfA24BitImage)
{
    const QString dir = testsupport::MakeTempDir("tiff24");
    std::unique_ptr<TBitmap> bmp(Random(3, 2, 24, 1));
    ASSERT_TRUE(SaveBitmapAsTiff(dir + "/a.tif", *bmp, nullptr));
    QByteArray b = ReadFile(dir + "/a.tif");
    // For 3 x 2 pixels the size adds up from pixel data at 40, 18 bytes of pixels (3 x 2 x 3), a
    // 2-byte entry count, 15 entries of 12 bytes, and a 4-byte next-directory offset. That puts
    // the directory at 40 + 18 = 58.
    EXPECT_EQ(b.size(), 40 + 18 + 2 + 180 + 4);
    EXPECT_EQ(b.left(4), QByteArray("II\x2A\x00", 4));
    EXPECT_EQ(U32(b, 4), 58u);
    auto d = Directory(b);
    ASSERT_EQ(d.size(), 15u);
    // The entries must appear in ascending tag order.
    const uint16_t order[] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 284, 296, 305};
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(d[i].tag, order[i]);
    EXPECT_EQ(Find(d, 273).value, 40u);
    EXPECT_EQ(Find(d, 279).value, 18u);
    // A photometric value of 2 means RGB.
    EXPECT_EQ(Find(d, 262).value, 2u);
    Entry sw = Find(d, 305);
    EXPECT_EQ(sw.count, 10u);
    EXPECT_EQ(b.mid(int(sw.value), 10), QByteArray("TAVIX SOFT"));
    // The resolution is stored as the fraction 877 / 10, which is 87.7.
    EXPECT_EQ(U32(b, int(Find(d, 282).value)), 877u);
    EXPECT_EQ(U32(b, int(Find(d, 282).value) + 4), 10u);
    // Pixels are red, green, blue.
    const uint8_t* src = qelImageRow(bmp->Handle(), 0);
    // The bitmap holds blue, green, red, so the file's first byte, red, equals src[2], and its
    // third byte equals src[0].
    EXPECT_EQ(uint8_t(b[40]), src[2]);
    EXPECT_EQ(uint8_t(b[42]), src[0]);
}

TEST(TiffWriter, LayoutOfAnEightBitImage)
{
    const QString dir = testsupport::MakeTempDir("tiff8");
    std::unique_ptr<TBitmap> bmp(Random(5, 3, 8, 2));
    ASSERT_TRUE(SaveBitmapAsTiff(dir + "/a.tif", *bmp, nullptr));
    QByteArray b = ReadFile(dir + "/a.tif");
    auto d = Directory(b);
    ASSERT_EQ(d.size(), 15u);
    // The colour map is the last entry, with 768 values (3 x 256) stored at offset 8, just after
    // the header. The pixels begin at 1570.
    EXPECT_EQ(d.back().tag, 320);
    EXPECT_EQ(d.back().count, 768u);
    EXPECT_EQ(d.back().value, 8u);
    EXPECT_EQ(Find(d, 273).value, 1570u);
    // A photometric value of 3 means palette colour.
    EXPECT_EQ(Find(d, 262).value, 3u);
    // 16-bit map values: v x 257, so 255 is full 65535.
    EXPECT_EQ(U16(b, 8 + 2 * 7), bmp->Colors()[7].red * 257);
    EXPECT_EQ(U16(b, 8 + 512 + 2 * 7), bmp->Colors()[7].green * 257);
}

// Neighbouring values such as 128 and 127, or 1 and 0, check that scaling by 257 and back loses
// nothing. For example, 128 x 257 = 32896, and 32896 x 255 / 65535 = 128.
TEST(TiffWriter, ColourMapsReadBackExactlyByOtherReaders)
{
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed";
    const QString dir = testsupport::MakeTempDir("tiffmap");
    TBitmap bmp(4, 1, pf8bit);
    QelRGBQuad table[4] = {{255, 255, 255, 0}, {0, 0, 0, 0}, {255, 128, 1, 0}, {254, 127, 0, 0}};
    bmp.SetColors(table, 4);
    for (int x = 0; x < 4; ++x)
        bmp.ScanLine(0)[x] = uint8_t(x);
    const QString file = dir + "/map.tif";
    ASSERT_TRUE(SaveBitmapAsTiff(file, bmp, nullptr));
    // ImageMagick scales the 16-bit map to 8 bits by 255/65535.
    Tool(QStringLiteral("convert"), {file, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgba:") + file + ".rgba"});
    const QByteArray rgba = ReadFile(file + ".rgba");
    // Four pixels at 4 bytes each make 16 bytes.
    ASSERT_EQ(rgba.size(), 16);
    for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(uint8_t(rgba[x * 4]), table[x].red);
        EXPECT_EQ(uint8_t(rgba[x * 4 + 1]), table[x].green);
        EXPECT_EQ(uint8_t(rgba[x * 4 + 2]), table[x].blue);
    }
}

TEST(TiffWriter, EveryDepthReadBackByLibtiff)
{
    const QString dir = testsupport::MakeTempDir("tiffdepths");
    struct Case {
        const char* label;
        int bits;
        int width;
        int photometric;
        int samples;
        // A black-then-white table is written as photometric 1 and white-then-black as 0, each
        // with 14 entries and no colour map. Any other 1-bit table uses a palette and 15 entries.
        // The 15-, 16- and 32-bit cases are written as 3-sample RGB.
        int entries;
    } cases[] = {
        {"1 bit black and white", 1, 13, 1, 1, 14},
        {"1 bit white and black", 1, 13, 0, 1, 14},
        {"1 bit coloured", 1, 13, 3, 1, 15},
        {"4 bit, odd width keeps its last columns", 4, 10, 3, 1, 15},
        {"4 bit, width 7", 4, 7, 3, 1, 15},
        {"8 bit", 8, 11, 3, 1, 15},
        {"15 bit as RGB", 15, 9, 2, 3, 15},
        {"16 bit as RGB", 16, 9, 2, 3, 15},
        {"24 bit, odd size", 24, 7, 2, 3, 15},
        {"32 bit loses its fourth byte", 32, 6, 2, 3, 15},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a different seed. n is incremented only later, when the file name is
        // built.
        std::unique_ptr<TBitmap> bmp(Random(c.width, 5, c.bits, uint32_t(40 + n)));
        if (c.bits == 1) {
            QelRGBQuad table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
            if (c.photometric == 0)
                std::swap(table[0], table[1]);
            if (c.photometric == 3)
                table[1] = {0, 0, 200, 0};
            bmp->SetColors(table, 2);
        }
        const QString file = dir + QString("/t%1.tif").arg(++n);
        ASSERT_TRUE(SaveBitmapAsTiff(file, *bmp, nullptr));
        QByteArray b = ReadFile(file);
        auto d = Directory(b);
        EXPECT_EQ(d.size(), size_t(c.entries));
        EXPECT_EQ(Find(d, 256).value, uint32_t(c.width));
        EXPECT_EQ(Find(d, 262).value, uint32_t(c.photometric));
        EXPECT_EQ(Find(d, 277).value, uint32_t(c.samples));
        // The directory offset must be even.
        EXPECT_EQ(U32(b, 4) % 2, 0u) << "the directory starts on a word boundary";
        ExpectLibtiffPixels(file, *bmp);
        QByteArray info = Tool("tiffinfo", {file});
        EXPECT_TRUE(info.contains("Software: TAVIX SOFT")) << info.toStdString();
        EXPECT_TRUE(info.contains(QString("Image Width: %1 Image Length: 5").arg(c.width).toLatin1()));
        EXPECT_TRUE(info.contains("Resolution: 87.7, 87.7 pixels/inch")) << info.toStdString();
    }
}

// Returning nonzero on every poll asks the writer to stop at the first check.
int32_t CancelAlways() { return 1; }

// A cancelled save returns false. An empty bitmap and a missing folder throw CodecError. None of
// the three changes the target or leaves another file in the folder.
TEST(TiffWriter, CancelAndEmptyImageLeaveTheTargetAlone)
{
    const QString dir = testsupport::MakeTempDir("tiffcancel");
    const QString target = dir + "/keep.tif";
    WriteFile(target, QByteArray("original"));
    std::unique_ptr<TBitmap> bmp(Random(8, 8, 8, 3));
    FormatSession s;
    qelDefaultSession(&s);
    s.cancel = CancelAlways;
    EXPECT_FALSE(SaveBitmapAsTiff(target, *bmp, &s));
    EXPECT_EQ(ReadFile(target), QByteArray("original"));
    TBitmap empty;
    EXPECT_THROW(SaveBitmapAsTiff(target, empty, nullptr), codecsupport::CodecError);
    EXPECT_THROW(SaveBitmapAsTiff(dir + "/no/folder/x.tif", *bmp, nullptr), codecsupport::CodecError);
    EXPECT_EQ(ReadFile(target), QByteArray("original"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.tif"});
}

} // namespace

#include "formats/qel_tiff_config.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>

namespace {

TEST(TiffConfig, ListShowsAndStoresTheCompressionCode)
{
    struct Case {
        int32_t stored;
        const char* shown;
    } cases[] = {{1, "NO COMPRESSION"}, {32773, "PACKBITS"}, {4, "CCITT FAX4"}, {5, "LZW"}, {7, "NO COMPRESSION"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QScrollArea box;
        FormatSession s;
        qelDefaultSession(&s);
        s.options[FMT_OPT_PROGRESSIVE] = c.stored;
        TTiffConfig panel(&box, &s);
        EXPECT_EQ(panel.List()->currentText(), QString(c.shown));
        EXPECT_EQ(panel.Label()->text(), QString("Compression:"));
        // The list sits at x 20, 9 pixels below the label's bottom edge, and is 257 by 21 pixels.
        EXPECT_EQ(panel.List()->geometry(), QRect(20, panel.Label()->geometry().bottom() + 9, 257, 21));
        EXPECT_EQ(s.options[FMT_OPT_PROGRESSIVE], c.stored) << "showing changes nothing";
    }
    QScrollArea box;
    FormatSession s;
    qelDefaultSession(&s);
    {
        TTiffConfig panel(&box, &s);
        const int32_t expected[] = {1, 32773, 4, 5};
        // Activating list items in mixed order shows the mapping from index to code: 0 is 1, 1 is
        // 32773, 2 is 4 and 3 is 5.
        for (int i : {1, 3, 2, 0}) {
            panel.List()->activated(i);
            EXPECT_EQ(s.options[FMT_OPT_PROGRESSIVE], expected[i]);
        }
        EXPECT_EQ(box.findChildren<QComboBox*>().size(), 1);
    }
    // Destruction frees both controls.
    EXPECT_TRUE(box.findChildren<QComboBox*>().isEmpty());
    EXPECT_TRUE(box.findChildren<QLabel*>().isEmpty());
}

} // namespace
