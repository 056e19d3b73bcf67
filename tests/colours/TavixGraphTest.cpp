/*
 * These tests exercise the graphics helpers from formats/TavixGraph.h: depth codes and byte
 * clamping, mask arrays, grey conversion, depth reduction, pixel lookups and rectangle copies,
 * page suffixes in file names, palette tables and sorting, histograms, 4-bit packing, and palette
 * files. Most tests build small bitmaps in memory with Paletted and check pixels or palette
 * entries. The file tests use the PaletteFiles fixture, which derives from WarningsTest. That
 * fixture installs a FakeHostServices before each test so warnings from the loaders and savers
 * land in host.warnings, and it saves into a fresh temporary folder. Saved bytes are compared
 * against a hand-built RIFF palette.
 */
#include "formats/TavixGraph.h"

#include "HostServices.h"
#include "ConvertError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>


namespace {

// Installs a recording host for the warnings of one test.
class WarningsTest : public testing::Test {
protected:
    // Installed before each test body, so every warning raised during the test is recorded in this
    // fixture's own host.
    void SetUp() override { SetHostServices(&host); }
    // Cleared after the test because host is a member destroyed with the fixture; a pointer left
    // installed would outlive it.
    void TearDown() override { SetHostServices(nullptr); }
    FakeHostServices host;
};

// An unopenable file yields an empty array, so a comparison against expected bytes fails instead
// of throwing.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the open succeeds and every byte is written; a short write counts as failure.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The palette file of red (255, 0, 0) and a blue-grey (1, 2, 250), byte by byte.
QByteArray TwoColourFixture()
{
    // The file is 36 bytes in total, hence 28 in the RIFF size field. The data chunk's 16 counts
    // the 4-byte version/count word, two 4-byte entries and the four trailing zero bytes.
    const unsigned char bytes[] = {
        'R', 'I', 'F', 'F', 28, 0, 0, 0,     // file size less 8
        'P', 'A', 'L', ' ', 'd', 'a', 't', 'a',
        16, 0, 0, 0,                          // rest of the file
        0x00, 0x03, 2, 0,                     // version 0x0300, two colours
        255, 0, 0, 0, 1, 2, 250, 0,           // red, green, blue, flags 0
        0, 0, 0, 0};
    // sizeof covers all 36 bytes, since the array is brace-initialised and has no string
    // terminator.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The format is set before the size, and each TColor becomes a quad ordered blue, green, red, 0.
// The Histogram8 test relies on fresh pixels reading as index 0.
TBitmap* Paletted(TBitmap& bmp, int w, int h, TPixelFormat pf, const std::vector<TColor>& colours)
{
    bmp.SetPixelFormat(pf);
    bmp.SetSize(w, h);
    std::vector<QelRGBQuad> q;
    for (TColor c : colours)
        q.push_back(QelRGBQuad{ColorBlue(c), ColorGreen(c), ColorRed(c), 0});
    bmp.SetColors(q.data(), int(q.size()));
    return &bmp;
}

} // namespace

TEST(TavixGraph, DepthsAndClamps)
{
    // The device and custom formats have no fixed depth and map to 0.
    const std::pair<TPixelFormat, int> depths[] = {{pfDevice, 0}, {pf1bit, 1}, {pf4bit, 4}, {pf8bit, 8}, {pf15bit, 15},
                                                   {pf16bit, 16}, {pf24bit, 24}, {pf32bit, 32}, {pfCustom, 0}};
    for (auto [pf, bits] : depths)
        EXPECT_EQ(DepthCodeToBits(pf), bits) << pf;

    EXPECT_EQ(ClampToByte(300), 255);
    EXPECT_EQ(ClampToByte(-4), 0);
    EXPECT_EQ(ClampToByte(17), 17);
    // Halves round to even (2.5 gives 2, 3.5 gives 4, 254.5 gives 254), then the result is clamped
    // to 0..255, so 1e9 gives 255.
    const std::pair<double, int> rounds[] = {{2.5, 2}, {3.5, 4}, {0.5, 0}, {254.5, 254}, {-0.2, 0}, {255.4, 255},
                                             {1e9, 255}, {12.49, 12}};
    for (auto [v, want] : rounds)
        EXPECT_EQ(RoundClampByte(v), want) << v;
    EXPECT_EQ(ClampValue(5, 0, 3), 3);
    EXPECT_EQ(ClampValue(-5, 0, 3), 0);
    EXPECT_DOUBLE_EQ(ClampValue(0.5, 0.0, 1.0), 0.5);
    uint8_t a = 1, b = 2;
    SwapBytes(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
}

TEST(TavixGraph, MaskArrayFillsRowByRow)
{
    TMaskArray mask;
    // The outer index is x (3 columns) and the inner is y. Value k lands at [k % 3][k / 3], so 4,
    // the fourth value, sits at [0][1].
    MakeMaskArray(mask, 3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(mask.size(), 3u);
    ASSERT_EQ(mask[0].size(), 2u);
    EXPECT_EQ(mask[0][0], 1);
    EXPECT_EQ(mask[2][0], 3);
    EXPECT_EQ(mask[0][1], 4);
    EXPECT_EQ(mask[2][1], 6);
    // A 3×3 mask needs 9 values; with only 8 the previous 3×2 shape is kept.
    MakeMaskArray(mask, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8}); // too few values
    EXPECT_EQ(mask.size(), 3u);
    EXPECT_EQ(mask[0].size(), 2u);
}

TEST(TavixGraph, GreyConversion)
{
    TBitmap src(5, 1, pf24bit);
    // The expected values follow weights of 0.3, 0.59 and 0.11: red 255 gives 76.5, green 255
    // gives 150.45, blue 255 gives 28.05, each rounded half to even.
    src.SetPixel(0, 0, MakeColor(255, 0, 0));   // 76.5 -> 76 (even)
    src.SetPixel(1, 0, MakeColor(5, 0, 0));     // 1.5 -> 2
    src.SetPixel(2, 0, MakeColor(0, 0, 255));   // 28.05 -> 28
    src.SetPixel(3, 0, MakeColor(255, 255, 255));
    src.SetPixel(4, 0, MakeColor(0, 255, 0));   // 150.45 -> 150
    TBitmap grey;
    // 0 means success. An 8-bit source returns 2 and an empty one returns 1, as checked below.
    ASSERT_EQ(BitmapToGrey8(src, grey), 0);
    ASSERT_EQ(grey.BitsPerPixel(), 8);
    const uint8_t want[] = {76, 2, 28, 255, 150};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(grey.ScanLine(0)[x], want[x]) << x;
    // The result carries a full 256-entry grey ramp, which does not count as a colour palette.
    EXPECT_FALSE(IsColorPalette(&grey));
    ASSERT_NE(grey.Palette(), nullptr);
    EXPECT_EQ(grey.Palette()->count, 256);

    TBitmap eight(2, 2, pf8bit), empty;
    EXPECT_EQ(BitmapToGrey8(eight, grey), 2);
    EXPECT_EQ(BitmapToGrey8(empty, grey), 1);
    EXPECT_EQ(Luminance(MakeColor(255, 0, 0)), 76);
    EXPECT_EQ(Luminance(MakeColor(5, 0, 0)), 2);
}

TEST(TavixGraph, ReduceToDepthCode)
{
    TBitmap src(9, 5, pf24bit);
    const TColor colours[] = {MakeColor(200, 30, 30), MakeColor(20, 200, 40), MakeColor(10, 10, 240),
                              MakeColor(250, 250, 250)};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            src.SetPixel(x, y, colours[(x + 2 * y) % 4]);

    struct Case {
        int code;
        int bits;
        bool exact; // colours kept
    } cases[] = {{888, 8, false}, {111, 1, false}, {1, 1, false}, {4, 4, true}, {444, 4, true}, {8, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto out = ReduceToDepthCode(src, c.code);
        ASSERT_EQ(out->BitsPerPixel(), c.bits);
        ASSERT_EQ(out->Width(), 9);
        if (c.exact) {
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(out->Pixel(x, y), src.Pixel(x, y));
        }
        if (c.code == 888) {
            EXPECT_FALSE(IsColorPalette(out.get()));
        }
        if (c.code == 111) {
            // Pixel (2, 0) is colours[2], (10, 10, 240), whose luminance is near 35 and so falls
            // to black; (3, 0) is the near-white (250, 250, 250).
            EXPECT_EQ(out->Pixel(2, 0), clBlack); // the dark blue
            EXPECT_EQ(out->Pixel(3, 0), clWhite);
        }
    }
    // The source keeps its 24-bit format, so the reduction builds a new bitmap.
    EXPECT_EQ(src.BitsPerPixel(), 24);
    TBitmap empty;
    // An empty input still returns a bitmap object, just an empty one.
    EXPECT_TRUE(ReduceToDepthCode(empty, 8)->Empty());
}

TEST(TavixGraph, PixelIndexAndRectangleCopy)
{
    TBitmap bmp;
    Paletted(bmp, 4, 3, pf8bit, {clBlack, MakeColor(10, 20, 30), clWhite});
    bmp.ScanLine(1)[2] = 2;
    EXPECT_EQ(GetPixelIndex8(bmp, 2, 1), 2);
    // Coordinates outside the bitmap, and any bitmap that is not 8-bit, read as index 0.
    EXPECT_EQ(GetPixelIndex8(bmp, 4, 1), 0);
    EXPECT_EQ(GetPixelIndex8(bmp, -1, 0), 0);
    TBitmap deep(2, 2, pf24bit);
    EXPECT_EQ(GetPixelIndex8(deep, 0, 0), 0);

    TBitmap part;
    // The rectangle is clipped to the 4×3 source: x -3..6 becomes 0..3 and y 1..10 becomes 1..2,
    // giving 4×2. The copy is 24-bit, and part (2, 0) is source (2, 1), set to white.
    CopyBitmapRect(bmp, part, -3, 1, 10, 10);
    ASSERT_EQ(part.BitsPerPixel(), 24);
    EXPECT_EQ(part.Width(), 4);
    EXPECT_EQ(part.Height(), 2);
    EXPECT_EQ(part.Pixel(2, 0), clWhite);
    // A rectangle starting past the right edge leaves the target empty.
    CopyBitmapRect(bmp, part, 5, 0, 2, 2);
    EXPECT_TRUE(part.Empty());
    // Source and target may be the same bitmap. Here (1, 1)..(2, 1) is copied, so the white pixel
    // ends up at (1, 0).
    CopyBitmapRect(bmp, bmp, 1, 1, 2, 1); // into itself
    EXPECT_EQ(bmp.BitsPerPixel(), 24);
    EXPECT_EQ(bmp.Width(), 2);
    EXPECT_EQ(bmp.Pixel(1, 0), clWhite);
}

TEST(TavixGraph, PageSuffixes)
{
    const QString dir = testsupport::MakeTempDir("pages");
    const QString existing = dir + "/scan?3.tif";
    ASSERT_TRUE(WriteAll(existing, "x"));

    struct Case {
        QString name;
        bool has;
        QString base;
        int page;
    } cases[] = {
        {"x.tif?3", true, "x.tif", 3},
        {"ab?2", true, "ab", 2},
        {"a?2", true, "a?2", 2},          // too short a name to cut
        {"/tmp/f.tif?0001", true, "/tmp/f.tif", 1},
        {"plain.tif", false, "plain.tif", 0},
        {existing, false, existing, 0},   // a "?" that is part of a real file's name
        {existing + "?2", true, existing, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(HasPageSuffix(c.name), c.has);
        EXPECT_EQ(FileNameWithoutPage(c.name), c.base);
        EXPECT_EQ(PageFromFileName(c.name), c.page);
    }
    // A suffix that is not a number throws instead of returning 0.
    EXPECT_THROW(PageFromFileName("x.tif?two"), EConvertError);
}

TEST(TavixGraph, PaletteTripletsAndColours)
{
    TBitmap bmp;
    Paletted(bmp, 2, 2, pf8bit, {clBlack});
    TTavColorTable t = {{255, 0, 0}, {0, 128, 0}, {1, 2, 3}};
    // The last argument acts as the highest index set: 2 yields three entries here, and 4 below
    // yields five.
    SetBitmapPaletteRGB(bmp, t, 2);
    TTavColorTable back;
    EXPECT_EQ(GetPaletteTriplets(bmp, back), 3);
    EXPECT_EQ(back, t);
    ASSERT_NE(bmp.Palette(), nullptr);
    EXPECT_EQ(bmp.Palette()->count, 3);
    EXPECT_EQ(bmp.ColorCount(), 3);
    EXPECT_EQ(PaletteColor(bmp, 1), MakeColor(0, 128, 0));
    // Indexes past the palette fall back to entry 0.
    EXPECT_EQ(PaletteColor(bmp, 3), MakeColor(255, 0, 0)); // past the end: entry 0

    SetPaletteTriplets(bmp, t, 4); // entries past the table are black
    EXPECT_EQ(GetPaletteTriplets(bmp, back), 5);
    EXPECT_EQ(back[4], (TTavRGB{0, 0, 0}));

    // A 4-bit bitmap's colour table holds no more than 16 of 256 entries.
    TBitmap nib(3, 1, pf4bit);
    // The palette object keeps 256 entries, but a 4-bit bitmap reports only 16 as its colour
    // count.
    SetGreyPalette(nib);
    EXPECT_EQ(nib.ColorCount(), 16);
    EXPECT_EQ(nib.Palette()->count, 256);
}

TEST(TavixGraph, IsColorPalette)
{
    TBitmap ramp(2, 2, pf8bit);
    SetGreyPalette(ramp);
    EXPECT_FALSE(IsColorPalette(&ramp));
    // Changing entry 255 to (254, 254, 254) breaks the exact ramp, so the palette counts as
    // colour.
    ramp.SetColor(255, QelRGBQuad{254, 254, 254, 0});
    EXPECT_TRUE(IsColorPalette(&ramp));
    TBitmap sixteen;
    std::vector<TColor> greys;
    for (int i = 0; i < 16; ++i)
        greys.push_back(MakeColor(uint8_t(i), uint8_t(i), uint8_t(i)));
    Paletted(sixteen, 2, 2, pf8bit, greys);
    // Sixteen greys in an 8-bit bitmap are not the full 256-step ramp, so they count as colour.
    EXPECT_TRUE(IsColorPalette(&sixteen));
    TBitmap deep(2, 2, pf24bit), empty;
    EXPECT_TRUE(IsColorPalette(&deep));
    EXPECT_TRUE(IsColorPalette(&empty));
    // Deep, empty and null bitmaps all count as colour.
    EXPECT_TRUE(IsColorPalette(nullptr));
}

TEST(TavixGraph, SortByLuminanceKeepsThePicture)
{
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit}) {
        SCOPED_TRACE(PixelFormatBits(pf));
        TBitmap bmp;
        std::vector<TColor> colours = {clWhite, clBlack};
        if (pf != pf1bit)
            colours = {clWhite, MakeColor(0, 0, 255), clBlack, MakeColor(255, 0, 0), MakeColor(0, 0, 254)};
        Paletted(bmp, 7, 3, pf, colours);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                bmp.SetPixel(x, y, colours[size_t(x + y) % colours.size()]);
        TBitmap before;
        before.Assign(bmp);

        // The sort returns false for paletted bitmaps and true for deep or empty ones. It orders
        // entries by rising luminance and renumbers pixel indices so every pixel keeps its colour.
        EXPECT_FALSE(SortPaletteByLuminance(bmp));
        TTavColorTable t;
        GetPaletteTriplets(bmp, t);
        for (size_t i = 1; i < t.size(); ++i)
            EXPECT_LE(Luminance(MakeColor(t[i - 1].red, t[i - 1].green, t[i - 1].blue)),
                      Luminance(MakeColor(t[i].red, t[i].green, t[i].blue)));
        EXPECT_EQ(MakeColor(t[0].red, t[0].green, t[0].blue), clBlack);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(bmp.Pixel(x, y), before.Pixel(x, y)) << x << "," << y;
    }
    // Equal luminance keeps the order: blue (0,0,255) and (0,0,254) give
    // 28 and 27.94 -> 28; the first stays first.
    TBitmap eq;
    Paletted(eq, 1, 1, pf8bit, {MakeColor(0, 0, 255), MakeColor(0, 0, 254)});
    SortPaletteByLuminance(eq);
    EXPECT_EQ(PaletteColor(eq, 0), MakeColor(0, 0, 255));

    TBitmap deep(2, 2, pf24bit), empty;
    EXPECT_TRUE(SortPaletteByLuminance(deep));
    EXPECT_TRUE(SortPaletteByLuminance(empty));
}

TEST(TavixGraph, Histogram8)
{
    TBitmap bmp;
    Paletted(bmp, 3, 2, pf8bit, {clBlack, clWhite});
    bmp.ScanLine(0)[1] = 1;
    bmp.ScanLine(1)[2] = 1;
    int32_t table[256];
    // Prefilled with 99 so the checks show every entry is overwritten, including unused ones set
    // to 0.
    std::fill(std::begin(table), std::end(table), 99);
    Histogram8(bmp, table);
    // Six pixels, two set to index 1, leave four at index 0.
    EXPECT_EQ(table[0], 4);
    EXPECT_EQ(table[1], 2);
    EXPECT_EQ(table[2], 0);
    TBitmap deep(2, 2, pf24bit);
    table[0] = 7;
    // A bitmap that is not 8-bit leaves the table as it was.
    Histogram8(deep, table);
    EXPECT_EQ(table[0], 7);
}

TEST(TavixGraph, ConvertTo4Bit)
{
    TBitmap bmp;
    std::vector<TColor> colours;
    for (int i = 0; i < 20; ++i)
        colours.push_back(MakeColor(uint8_t(i * 10), 0, 0));
    Paletted(bmp, 3, 1, pf8bit, colours);
    bmp.ScanLine(0)[0] = 1;
    bmp.ScanLine(0)[1] = 2;
    bmp.ScanLine(0)[2] = 3;
    ConvertTo4Bit(bmp);
    ASSERT_EQ(bmp.BitsPerPixel(), 4);
    // Two pixels are packed per byte with the first in the high nibble: indices 1 and 2 give 0x12,
    // and the third fills the high nibble of the next byte.
    EXPECT_EQ(bmp.ScanLine(0)[0], 0x12);
    EXPECT_EQ(bmp.ScanLine(0)[1] >> 4, 3);
    EXPECT_EQ(bmp.ColorCount(), 16);
    EXPECT_EQ(bmp.Pixel(2, 0), MakeColor(30, 0, 0));

    TBitmap high;
    Paletted(high, 2, 1, pf8bit, colours);
    // Any index above 15 keeps the whole bitmap at 8 bits.
    high.ScanLine(0)[1] = 17; // does not fit 4 bits: left alone
    ConvertTo4Bit(high);
    EXPECT_EQ(high.BitsPerPixel(), 8);
}

class PaletteFiles : public WarningsTest {
protected:
    // Each test gets its own folder, created when the fixture is constructed.
    QString dir = testsupport::MakeTempDir("palettes");
};

TEST_F(PaletteFiles, SavedFileMatchesTheFixtureByteForByte)
{
    const TTavColorTable t = {{255, 0, 0}, {1, 2, 250}};
    // The ".bmp" extension is replaced with ".pal", so no file under the given name is written.
    ASSERT_EQ(SavePaletteTriplets(dir + "/two.bmp", t), 0);
    EXPECT_FALSE(QFile::exists(dir + "/two.bmp"));
    EXPECT_EQ(ReadAll(dir + "/two.pal"), TwoColourFixture());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"two.pal"}); // no temporary left

    TBitmap bmp;
    Paletted(bmp, 2, 2, pf8bit, {MakeColor(255, 0, 0), MakeColor(1, 2, 250)});
    // A name with no extension gets ".pal" appended.
    ASSERT_EQ(SavePaletteFile(dir + "/fromimage", bmp), 0);
    EXPECT_EQ(ReadAll(dir + "/fromimage.pal"), TwoColourFixture());
    EXPECT_TRUE(host.warnings.isEmpty());
}

TEST_F(PaletteFiles, FixtureLoadsAndFullPalettesRoundTrip)
{
    ASSERT_TRUE(WriteAll(dir + "/fixture.pal", TwoColourFixture()));
    TTavColorTable t;
    ASSERT_EQ(LoadPaletteTriplets(dir + "/fixture.pal", t), 0);
    EXPECT_EQ(t, (TTavColorTable{{255, 0, 0}, {1, 2, 250}}));

    TBitmap bmp(2, 2, pf8bit);
    ASSERT_EQ(LoadPaletteFile(dir + "/fixture.pal", bmp), 0);
    EXPECT_EQ(bmp.ColorCount(), 2);
    EXPECT_EQ(PaletteColor(bmp, 1), MakeColor(1, 2, 250));
    ASSERT_NE(bmp.Palette(), nullptr);
    EXPECT_EQ(bmp.Palette()->count, 2);

    TTavColorTable full(300);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = TTavRGB{uint8_t(i), uint8_t(255 - i % 256), uint8_t(i * 7)};
    ASSERT_EQ(SavePaletteTriplets(dir + "/full.pal", full), 0);
    // The 300 entries are cut to 256: a 24-byte header, 1024 entry bytes and 4 trailing bytes.
    EXPECT_EQ(ReadAll(dir + "/full.pal").size(), 28 + 4 * 256);
    ASSERT_EQ(LoadPaletteTriplets(dir + "/full.pal", t), 0);
    full.resize(256);
    EXPECT_EQ(t, full);
    EXPECT_TRUE(host.warnings.isEmpty());
}

TEST_F(PaletteFiles, OtherFilesAreIgnoredAndBadOnesWarn)
{
    QByteArray notData = TwoColourFixture();
    // Bytes 12..15 hold the chunk id; altering it makes a well-formed RIFF file that is not
    // palette data.
    notData.replace(12, 4, "dat ");
    ASSERT_TRUE(WriteAll(dir + "/riff.pal", notData));
    TTavColorTable t = {{9, 9, 9}};
    // The table loader reports 1 but leaves the table untouched and warns nothing.
    EXPECT_EQ(LoadPaletteTriplets(dir + "/riff.pal", t), 1);
    EXPECT_EQ(t.size(), 1u);
    TBitmap bmp;
    Paletted(bmp, 1, 1, pf8bit, {MakeColor(9, 9, 9)});
    // The bitmap loader treats such a file as success and keeps the existing palette.
    EXPECT_EQ(LoadPaletteFile(dir + "/riff.pal", bmp), 0);
    EXPECT_EQ(PaletteColor(bmp, 0), MakeColor(9, 9, 9));
    EXPECT_TRUE(host.warnings.isEmpty());

    // Truncated entries, a short header, a missing file.
    ASSERT_TRUE(WriteAll(dir + "/cut.pal", TwoColourFixture().left(28)));
    ASSERT_TRUE(WriteAll(dir + "/short.pal", "RIFF\x10\0\0\0PAL"));
    for (const QString& name : {dir + "/cut.pal", dir + "/short.pal", dir + "/missing.pal"}) {
        SCOPED_TRACE(name.toStdString());
        host.warnings.clear();
        EXPECT_EQ(LoadPaletteTriplets(name, t), 1);
        EXPECT_EQ(LoadPaletteFile(name, bmp), 1);
        // Each failing call warns once, so the two calls give two identical warnings.
        EXPECT_EQ(host.warnings, QStringList({"Error reading palette", "Error reading palette"}));
    }
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(PaletteColor(bmp, 0), MakeColor(9, 9, 9));
}

TEST_F(PaletteFiles, SaveIntoMissingFolderFails)
{
    EXPECT_EQ(SavePaletteTriplets(dir + "/no/such/folder/x.pal", {{1, 2, 3}}), 1);
    EXPECT_EQ(host.warnings, QStringList{"Error saving palette"});
    // The dot inside a folder name is not taken as an extension.
    EXPECT_EQ(PaletteFileName("a/b.c/name"), "a/b.c/name.pal");
    // Only the last extension is replaced.
    EXPECT_EQ(PaletteFileName("x.tar.gz"), "x.tar.pal");
}
