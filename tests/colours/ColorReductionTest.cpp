/*
 * Exercises ReduceBitmapColors, which turns a bitmap of any depth into an 8-bit indexed image. It
 * takes a reduction method (rm…) and a dither mode (dm…). The file also tests the parts the
 * function uses: fixed palettes, nearest-colour lookups, the octree quantizer TColorQuantizer and
 * the TDIBWriter that builds results. Test pictures come from helpers driven by a seeded
 * generator, so every run sees the same pixels. Two reference implementations, a whole-image error
 * diffuser and a one-pixel-at-a-time octree, are compared with the library entry by entry.
 */
#include "readers/ColorReduction.h"
#include "readers/ColorReductionKit.h"
#include "readers/ColorReductionSupport.h"

#include "HostServices.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>

namespace {

uint32_t Next(uint32_t& seed)
{
    // A 32-bit linear congruential step. The seed is passed by reference, so each call advances
    // the caller's sequence. Only the upper 24 bits are returned, because the low bits of such a
    // generator repeat with short periods.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

TBitmap* Make24(TBitmap& bmp, int w, int h, const std::function<TColor(int, int)>& colour)
{
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bmp.SetPixel(x, y, colour(x, y));
    return &bmp;
}

// A noisy colour picture: gradients plus noise, every pixel different.
void MakeNoisy(TBitmap& bmp, int w, int h, uint32_t seed = 7)
{
    // seed is a by-value parameter captured by reference, so each pixel draws a new number. The
    // low five bits of the red and green gradients are flipped by noise, and blue wraps in
    // uint8_t.
    Make24(bmp, w, h, [&](int x, int y) {
        uint32_t n = Next(seed);
        return MakeColor(uint8_t(x * 255 / w ^ (n & 31)), uint8_t(y * 255 / h ^ ((n >> 5) & 31)),
                         uint8_t((x + y) * 3 + (n >> 10)));
    });
}

std::set<TColor> ColoursOf(const TBitmap& bmp)
{
    std::set<TColor> s;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            s.insert(bmp.Pixel(x, y));
    return s;
}

std::set<int> IndicesOf(const TBitmap& bmp)
{
    std::set<int> s;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            s.insert(bmp.ScanLine(y)[x]);
    return s;
}

bool IsGrey(TColor c)
{
    return ColorRed(c) == ColorGreen(c) && ColorGreen(c) == ColorBlue(c);
}

// Every dither mode; the loops below run each method against all of them.
const int kModes[] = {dmNearest, dmFloydSteinberg, dmStucki, dmSierra, dmJaJuNi, dmSteveArche, dmBurkes};

} // namespace

TEST(ColorReduction, FixedLookupsMapKnownColours)
{
    struct Case {
        int method;
        TColor in;
        int index;
        TColor out;
    } cases[] = {
        {rmCube, MakeColor(255, 128, 0), 192, MakeColor(255, 102, 0)},
        {rmCube, MakeColor(47, 47, 47), 0, MakeColor(0, 0, 0)},
        {rmCube, MakeColor(255, 255, 255), 215, MakeColor(255, 255, 255)},
        {rmMonochrome, MakeColor(128, 128, 128), 1, MakeColor(255, 255, 255)},
        {rmMonochrome, MakeColor(127, 127, 127), 0, MakeColor(0, 0, 0)},
        {rmGreyScale, MakeColor(255, 0, 0), 76, MakeColor(76, 76, 76)},
        {rmFourGrey, MakeColor(170, 170, 170), 2, MakeColor(192, 192, 192)},
        {rmSystemColors, MakeColor(250, 10, 5), 13, MakeColor(255, 0, 0)},
    };
    // Each source is a single pixel with dmNearest, so no error is spread. The cube index splits
    // as 36·r + 6·g + b with steps of 51: 192 = 36·5 + 6·2 + 0 gives 255, 102, 0. For monochrome,
    // 128 is expected to be white and 127 black.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " colour " << std::hex << c.in);
        TBitmap src(1, 1, pf24bit);
        src.SetPixel(0, 0, c.in);
        auto out = ReduceBitmapColors(src, c.method, dmNearest, 8, nullptr);
        ASSERT_EQ(out->BitsPerPixel(), 8);
        EXPECT_EQ(out->ScanLine(0)[0], c.index);
        EXPECT_EQ(out->Pixel(0, 0), c.out);
    }
}

TEST(ColorReduction, CopyMethodGivesA24BitCopyWhateverTheMode)
{
    TBitmap src(5, 4, pf8bit);
    src.SetPixel(1, 1, MakeColor(255, 0, 0));
    // Mode 9 is not a dither mode, yet rmCopy still returns a 24-bit copy, and the 8-bit source
    // keeps its depth.
    for (int mode : {0, 3, 9}) {
        SCOPED_TRACE(mode);
        auto out = ReduceBitmapColors(src, rmCopy, mode, 8, nullptr);
        EXPECT_EQ(out->BitsPerPixel(), 24);
        EXPECT_EQ(out->Width(), 5);
        EXPECT_EQ(out->Pixel(1, 1), MakeColor(255, 0, 0));
    }
    EXPECT_EQ(src.BitsPerPixel(), 8);
}

TEST(ColorReduction, UnknownMethodModeOrEmptyPaletteGiveEmptyResult)
{
    TBitmap src;
    MakeNoisy(src, 6, 5);
    // Bad input gives an empty bitmap rather than an exception. This covers methods 10 and -1,
    // mode 7, and rmGivenPalette with a null or zero-entry palette.
    EXPECT_TRUE(ReduceBitmapColors(src, 10, dmNearest, 8, nullptr)->Empty());
    EXPECT_TRUE(ReduceBitmapColors(src, -1, dmNearest, 8, nullptr)->Empty());
    EXPECT_TRUE(ReduceBitmapColors(src, rmCube, 7, 8, nullptr)->Empty());
    EXPECT_TRUE(ReduceBitmapColors(src, rmQuantize, 7, 8, nullptr)->Empty());
    EXPECT_TRUE(ReduceBitmapColors(src, rmGivenPalette, dmNearest, 8, nullptr)->Empty());
    TPaletteHandle none(qelPaletteCreate(0));
    EXPECT_TRUE(ReduceBitmapColors(src, rmGivenPalette, dmNearest, 8, none.get())->Empty());
}

TEST(ColorReduction, EmptySourceFailsWithInvalidDimensions)
{
    TBitmap empty;
    try {
        ReduceBitmapColors(empty, rmGreyScale, dmNearest, 8, nullptr);
        FAIL() << "no exception";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid image dimensions");
    }
    // For an empty source, a reducing method throws but rmCopy returns an empty bitmap.
    EXPECT_TRUE(ReduceBitmapColors(empty, rmCopy, dmNearest, 8, nullptr)->Empty());
}

TEST(ColorReduction, QuantizeFewColoursGivesPaletteOfTwoToTheBits)
{
    // Octree order is depth first by the top bits (red 4, green 2, blue 1).
    const TColor a = MakeColor(10, 10, 10), b = MakeColor(0, 0, 200), c = MakeColor(200, 0, 0);
    TBitmap src;
    // Three colours in equal shares. Their top bits put a (all 0) in child 0, b (blue 200) in
    // child 1 and c (red 200) in child 4, so they come out in the order a, b, c. With 4 bits, the
    // other 13 of the 16 entries are black.
    Make24(src, 9, 4, [&](int x, int y) { return (x + y) % 3 == 0 ? c : ((x + y) % 3 == 1 ? a : b); });
    auto out = ReduceBitmapColors(src, rmQuantize, dmNearest, 4, nullptr);
    ASSERT_EQ(out->BitsPerPixel(), 8);
    ASSERT_EQ(out->ColorCount(), 16);
    ASSERT_NE(out->Palette(), nullptr);
    EXPECT_EQ(out->Palette()->count, 16);
    const QelRGBQuad* t = out->Colors();
    EXPECT_EQ(MakeColor(t[0].red, t[0].green, t[0].blue), a);
    EXPECT_EQ(MakeColor(t[1].red, t[1].green, t[1].blue), b);
    EXPECT_EQ(MakeColor(t[2].red, t[2].green, t[2].blue), c);
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(MakeColor(t[i].red, t[i].green, t[i].blue), clBlack) << i;
}

TEST(ColorReduction, EveryMethodAndModeGivesAnEightBitImageWithinItsPalette)
{
    TBitmap src;
    MakeNoisy(src, 37, 23);
    TPaletteHandle given = CubePalette();
    for (int method = 1; method <= 9; ++method) {
        for (int mode : kModes) {
            SCOPED_TRACE(testing::Message() << "method " << method << " mode " << mode);
            // The cube palette is passed as the given palette, and methods that don't need one
            // don't use it. At 3 bits, quantizing yields exactly 8 entries. Every index used must
            // lie below ColorCount.
            auto out = ReduceBitmapColors(src, method, mode, 3, given.get());
            ASSERT_EQ(out->BitsPerPixel(), 8);
            ASSERT_EQ(out->Width(), 37);
            ASSERT_EQ(out->Height(), 23);
            ASSERT_GT(out->ColorCount(), 0);
            std::set<int> used = IndicesOf(*out);
            EXPECT_LT(*used.rbegin(), out->ColorCount());
            if (method == rmQuantize) {
                EXPECT_EQ(out->ColorCount(), 8);
                EXPECT_LE(ColoursOf(*out).size(), 8u);
            }
        }
    }
    EXPECT_EQ(src.BitsPerPixel(), 24);
}

TEST(ColorReduction, QuantizedColoursNeverExceedTwoToTheBits)
{
    TBitmap src;
    MakeNoisy(src, 64, 48, 99);
    for (int bits = 1; bits <= 8; ++bits) {
        for (int mode : {dmNearest, dmFloydSteinberg, dmSteveArche}) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " mode " << mode);
            auto out = ReduceBitmapColors(src, rmQuantize, mode, bits, nullptr);
            // For each bit count, the palette has exactly 2^bits entries, and the picture uses no
            // more distinct colours than that.
            EXPECT_EQ(out->ColorCount(), 1 << bits);
            EXPECT_LE(ColoursOf(*out).size(), size_t(1) << bits);
        }
    }
}

TEST(ColorReduction, GreyStaysGrey)
{
    TBitmap src;
    uint32_t seed = 5;
    Make24(src, 41, 29, [&](int x, int y) {
        // The grey level wraps in uint8_t, which spreads it over the whole range. Every grey
        // method, and the quantizers on a grey picture, must leave only greys even while
        // dithering.
        uint8_t v = uint8_t(x * 6 + (Next(seed) & 15) + y);
        return MakeColor(v, v, v);
    });
    for (int method : {rmFourGrey, rmMonochrome, rmGreyScale, rmQuantize, rmQuantizeReserved}) {
        for (int mode : kModes) {
            SCOPED_TRACE(testing::Message() << "method " << method << " mode " << mode);
            auto out = ReduceBitmapColors(src, method, mode, 4, nullptr);
            for (TColor c : ColoursOf(*out)) {
                // The reserved system colours hold greys and colours; only
                // the greys may appear.
                EXPECT_TRUE(IsGrey(c)) << std::hex << c;
            }
        }
    }
}

TEST(ColorReduction, ImageThatFitsKeepsItsColoursExactly)
{
    // Thirteen colours fit 4 bits; a dithered copy still changes nothing,
    // as every pixel finds its own colour and leaves no error.
    uint32_t seed = 11;
    std::vector<TColor> palette;
    // The colours and the picture share one seed sequence, so both are fixed for every run.
    for (int i = 0; i < 13; ++i)
        palette.push_back(MakeColor(uint8_t(Next(seed)), uint8_t(Next(seed)), uint8_t(Next(seed))));
    TBitmap src;
    Make24(src, 31, 17, [&](int, int) { return palette[Next(seed) % palette.size()]; });

    TPaletteHandle given(qelPaletteCreate(13));
    for (int i = 0; i < 13; ++i)
        given->entries[i] = QelRGBQuad{ColorBlue(palette[i]), ColorGreen(palette[i]), ColorRed(palette[i]), 0};

    // Thirteen colours fit within 16 leaves and within the given palette, so every pixel must come
    // back exactly.
    for (int method : {rmQuantize, rmQuantizeReserved, rmGivenPalette}) {
        for (int mode : kModes) {
            SCOPED_TRACE(testing::Message() << "method " << method << " mode " << mode);
            auto out = ReduceBitmapColors(src, method, mode, 4, given.get());
            for (int y = 0; y < src.Height(); ++y)
                for (int x = 0; x < src.Width(); ++x)
                    ASSERT_EQ(out->Pixel(x, y), src.Pixel(x, y)) << x << "," << y;
        }
    }

    // Fixed palettes keep pictures made of their own colours.
    struct Fixed {
        int method;
        std::function<TColor(int, int)> colour;
    } fixed[] = {
        {rmCube, [](int x, int y) { return MakeColor(uint8_t(51 * (x % 6)), uint8_t(51 * (y % 6)), uint8_t(51 * ((x + y) % 6))); }},
        {rmGreyScale, [](int x, int y) { uint8_t v = uint8_t(x * 8 + y); return MakeColor(v, v, v); }},
        {rmMonochrome, [](int x, int y) { return (x ^ y) & 1 ? clWhite : clBlack; }},
    };
    for (const Fixed& f : fixed) {
        TBitmap pic;
        Make24(pic, 30, 30, f.colour);
        for (int mode : kModes) {
            SCOPED_TRACE(testing::Message() << "method " << f.method << " mode " << mode);
            auto out = ReduceBitmapColors(pic, f.method, mode, 8, nullptr);
            for (int y = 0; y < pic.Height(); ++y)
                for (int x = 0; x < pic.Width(); ++x)
                    ASSERT_EQ(out->Pixel(x, y), pic.Pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(ColorReduction, ErrorDiffusionKeepsTheMeanLevel)
{
    // A flat grey between black and white: each ditherer must pass on its
    // error so that the share of white pixels matches the grey level.
    for (int level : {64, 100, 191}) {
        TBitmap src;
        Make24(src, 64, 64, [&](int, int) { return MakeColor(uint8_t(level), uint8_t(level), uint8_t(level)); });
        for (int mode : kModes) {
            if (mode == dmNearest)
                continue;
            SCOPED_TRACE(testing::Message() << "level " << level << " mode " << mode);
            // For monochrome, index 1 is white, so the sum of the indices counts white pixels. At
            // level 100, 100 / 255 ≈ 0.392 of 4096 pixels is about 1606 white pixels, within ±82.
            auto out = ReduceBitmapColors(src, rmMonochrome, mode, 1, nullptr);
            int white = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    white += out->ScanLine(y)[x];
            EXPECT_NEAR(white / 4096.0, level / 255.0, 0.02);
        }
    }
}

TEST(ColorReduction, SinglePixelColumnIsWalkedOnEveryRow)
{
    TBitmap src;
    // With a width of 1, every sideways tap falls outside the image, and only the taps below carry
    // error. Grey 120 alone rounds to black, so a dithered column must also hold white.
    Make24(src, 1, 200, [](int, int) { return MakeColor(120, 120, 120); });
    for (int mode : kModes) {
        SCOPED_TRACE(mode);
        auto out = ReduceBitmapColors(src, rmMonochrome, mode, 1, nullptr);
        ASSERT_EQ(out->Width(), 1);
        ASSERT_EQ(out->Height(), 200);
        if (mode != dmNearest) {
            EXPECT_EQ(IndicesOf(*out), (std::set<int>{0, 1})); // error reaches the rows below
        }
    }
}

TEST(ColorReduction, ProgressPerRowAndCancelKeepsRowsDone)
{
    TBitmap src;
    MakeNoisy(src, 20, 12);
    auto full = ReduceBitmapColors(src, rmCube, dmFloydSteinberg, 8, nullptr);

    std::vector<int> rows;
    QStringList texts;
    int asked = 0;
    auto progress = [&](int row, int total, const QString& text) {
        rows.push_back(row);
        texts.push_back(text);
        EXPECT_EQ(total, 12);
    };
    // cancel first answers true on its sixth call. The expectations show progress reported for
    // rows 0 to 5, with only rows 0 to 4 worked: progress comes before each row and cancel is
    // asked before the row is done. Rows not worked stay 0, but the image keeps its full size.
    auto cancel = [&] { return ++asked > 5; };
    auto part = ReduceBitmapColors(src, rmCube, dmFloydSteinberg, 8, nullptr, progress, cancel);
    ASSERT_EQ(part->BitsPerPixel(), 8);
    ASSERT_EQ(part->Height(), 12);
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(texts.count(QStringLiteral("Dither")), 6);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            if (y < 5) {
                ASSERT_EQ(part->ScanLine(y)[x], full->ScanLine(y)[x]) << x << "," << y;
            } else {
                ASSERT_EQ(part->ScanLine(y)[x], 0) << x << "," << y;
            }
        }

    // Cancelled before the first row: still an image of the source's size.
    auto none = ReduceBitmapColors(src, rmCube, dmNearest, 8, nullptr, {}, [] { return true; });
    EXPECT_EQ(none->BitsPerPixel(), 8);
    EXPECT_EQ(none->Width(), 20);
}

TEST(ColorReduction, HostCallbacksReachTheHost)
{
    FakeHostServices host;
    SetHostServices(&host);
    TBitmap src;
    MakeNoisy(src, 8, 6);
    // While busy, the host's cancel lets all 6 rows run, and each row reports once.
    host.busy = true;
    auto out = ReduceBitmapColors(src, rmGreyScale, dmNearest, 8, nullptr, HostReduceProgress(), HostReduceCancel());
    EXPECT_EQ(host.progressCalls, 6);
    EXPECT_EQ(host.progressTexts, QStringList{"Dither"});
    auto full = ReduceBitmapColors(src, rmGreyScale, dmNearest, 8, nullptr);
    EXPECT_EQ(out->ScanLine(5)[7], full->ScanLine(5)[7]);

    // Outside a busy bracket the host answers "cancel": only callers that
    // pass the host's cancel get stopped.
    host.busy = false;
    host.progressCalls = 0;
    ReduceBitmapColors(src, rmGreyScale, dmNearest, 8, nullptr, HostReduceProgress(), HostReduceCancel());
    EXPECT_EQ(host.progressCalls, 1);
    // host is local to this test, so the global pointer is cleared before the test ends and later
    // tests don't reach a destroyed object.
    SetHostServices(nullptr);
}

TEST(ColorReduction, SourceOfAnyDepthIsReadButNotChanged)
{
    // Every pixel in row 1 gets alpha 77 in its fourth byte. The checks below show that the source
    // is read in place and never converted or rewritten.
    TBitmap src(7, 3, pf32bit);
    for (int x = 0; x < 7; ++x)
        src.ScanLine(1)[4 * x + 3] = 77; // alpha that a conversion would lose
    src.SetPixel(2, 1, MakeColor(255, 0, 0));
    src.ScanLine(1)[4 * 2 + 3] = 77;
    auto out = ReduceBitmapColors(src, rmCube, dmNearest, 8, nullptr);
    EXPECT_EQ(out->Pixel(2, 1), MakeColor(255, 0, 0));
    EXPECT_EQ(src.BitsPerPixel(), 32);
    EXPECT_EQ(src.ScanLine(1)[4 * 5 + 3], 77);

    TBitmap pal(5, 2, pf4bit);
    pal.SetPixel(3, 1, MakeColor(0, 0, 255));
    auto out4 = ReduceBitmapColors(pal, rmSystemColors, dmNearest, 8, nullptr);
    EXPECT_EQ(out4->Pixel(3, 1), MakeColor(0, 0, 255));
    EXPECT_EQ(pal.BitsPerPixel(), 4);
}

TEST(ColorReduction, SlowLookupFindsTheFirstNearestEntry)
{
    // The cell-pruned search must agree with a full scan, ties included.
    uint32_t seed = 3;
    for (int count : {1, 2, 7, 64, 256}) {
        SCOPED_TRACE(count);
        TPaletteHandle pal(qelPaletteCreate(count));
        for (int i = 0; i < count; ++i)
            pal->entries[i] = QelRGBQuad{uint8_t(Next(seed) & 0xF8), uint8_t(Next(seed) & 0xF8), uint8_t(Next(seed) & 0xF8), 0};
        if (count > 4)
            pal->entries[count - 1] = pal->entries[1]; // a duplicate: the first wins
        TSlowColorLookup lookup(pal.get());
        ASSERT_EQ(lookup.FEntryCount, count);
        for (int n = 0; n < 20000; ++n) {
            uint32_t v = Next(seed);
            uint8_t r = uint8_t(v), g = uint8_t(v >> 8), b = uint8_t(v >> 16);
            int best = 0, bestD = INT_MAX;
            for (int i = 0; i < count; ++i) {
                int dr = pal->entries[i].red - r, dg = pal->entries[i].green - g, db = pal->entries[i].blue - b;
                int d = dr * dr + dg * dg + db * db;
                if (d < bestD) {
                    bestD = d;
                    best = i;
                }
            }
            uint8_t ro, go, bo;
            ASSERT_EQ(lookup.NearestIndex(r, g, b, ro, go, bo), best) << int(r) << "," << int(g) << "," << int(b);
            ASSERT_EQ(ro, pal->entries[best].red);
            ASSERT_EQ(bo, pal->entries[best].blue);
            // Asked again, the cached answer is the same.
            ASSERT_EQ(lookup.NearestIndex(r, g, b, ro, go, bo), best);
        }
    }
}

TEST(ColorReduction, OctreeMergesIntoAverages)
{
    // Limit 1 merges both colours into one leaf weighted by their counts: (0·1 + 255·3) / 4 =
    // 191.25, stored as 191.
    TColorQuantizer one(1, 8);
    one.InsertColour(0, 0, 0, 1);
    one.InsertColour(255, 255, 255, 3);
    EXPECT_EQ(one.LeafCount(), 1);
    auto t = one.ColourTable();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].red, 191); // 765 / 4
    EXPECT_EQ(t[0].blue, 191);

    // Totals past 32 bits (a leaf of many millions of pixels) stay right.
    TColorQuantizer big(2, 8);
    // The large leaf holds 40,000,000 hits; 40,000,000 × 250 = 10^10 needs more than 32 bits. The
    // dark colour has its top bits 0, so it comes first in the table.
    big.InsertColour(250, 250, 250, 20000000);
    big.InsertColour(250, 250, 250, 20000000);
    big.InsertColour(10, 10, 10, 5);
    t = big.ColourTable();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].green, 10);
    EXPECT_EQ(t[1].green, 250);

    TColorQuantizer limit(16, 8);
    uint32_t seed = 1;
    for (int i = 0; i < 5000; ++i)
        limit.InsertColour(uint8_t(Next(seed)), uint8_t(Next(seed)), uint8_t(Next(seed)));
    // After each insert, leaves are merged back to the limit, and the table has one entry per
    // leaf.
    EXPECT_LE(limit.LeafCount(), 16);
    EXPECT_EQ(int(limit.ColourTable().size()), limit.LeafCount());
}

TEST(ColorReduction, FixedPalettes)
{
    TPaletteHandle cube = CubePalette();
    ASSERT_EQ(cube->count, 216);
    // Index 36·5 + 6·2 + 1 holds levels 5, 2 and 1 at a step of 51, which gives 255, 102 and 51.
    EXPECT_EQ(cube->entries[36 * 5 + 6 * 2 + 1].red, 255);
    EXPECT_EQ(cube->entries[36 * 5 + 6 * 2 + 1].green, 102);
    EXPECT_EQ(cube->entries[36 * 5 + 6 * 2 + 1].blue, 51);
    EXPECT_EQ(GreyRampPalette()->count, 256);
    EXPECT_EQ(BlackWhitePalette()->entries[1].green, 255);
    TPaletteHandle four = FourGreyPalette();
    ASSERT_EQ(four->count, 4);
    EXPECT_EQ(four->entries[1].red, 128);
    EXPECT_EQ(four->entries[2].red, 192);
    TPaletteHandle half = HalftonePalette();
    ASSERT_EQ(half->count, 256);
    EXPECT_EQ(half->entries[255].red, 255);
    EXPECT_EQ(half->entries[249].red, 255); // system red
    EXPECT_EQ(half->entries[249].green, 0);
    EXPECT_EQ(SystemColorPalette()->count, 20);
}

TEST(ColorReduction, WriterRefusesBadFormatsAndRows)
{
    TBitmap target;
    // A 4-bit target and a zero width are both refused when the writer is built.
    EXPECT_THROW(TDIBWriter(target, pf4bit, 2, 2, nullptr), GIFException);
    EXPECT_THROW(TDIBWriter(target, pf8bit, 0, 2, nullptr), GIFException);
    TDIBWriter w(target, pf24bit, 3, 2, nullptr);
    // Rows run from 0 to height − 1, so row 2 of 2 throws. After Finish, the target holds the
    // written bytes.
    EXPECT_THROW(w.RowAddress(2), EInvalidGraphicOperation);
    w.RowAddress(1)[0] = 9;
    w.Finish();
    EXPECT_EQ(target.BitsPerPixel(), 24);
    EXPECT_EQ(target.ScanLine(1)[0], 9);
}

namespace {

// One kernel weight: how many rows below, the sideways offset in the walking direction, and the
// weight.
struct RefTap {
    int row, dx, weight;
};

// Textbook error diffusion over whole-image error planes, serpentine,
// weights in walking direction, errors leaving the image dropped.
std::vector<uint8_t> ReferenceDither(const TBitmap& src, const std::vector<RefTap>& taps, int divisor)
{
    const int w = src.Width(), h = src.Height();
    // The plane has 4 spare rows, so taps up to 3 rows below the last row stay in bounds. Only the
    // sideways bounds are checked.
    std::vector<int> err(size_t(w) * size_t(h + 4) * 3, 0);
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    TNetscapeColorLookup cube;
    for (int y = 0; y < h; ++y) {
        // Serpentine: even rows run left to right and odd rows right to left, with dx mirrored by
        // dir.
        const int dir = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < w; ++i) {
            const int x = dir > 0 ? i : w - 1 - i;
            const uint8_t* px = src.ScanLine(y) + 3 * x;
            // The 24-bit scanline is stored blue, green, red, so it is read backwards into red,
            // green, blue.
            const int chan[3] = {px[2], px[1], px[0]};
            uint8_t v[3], o[3];
            for (int k = 0; k < 3; ++k)
                v[k] = dither_detail::ClipChannel(chan[k] + (err[(size_t(y) * w + x) * 3 + k] + divisor / 2) / divisor);
            out[size_t(y) * w + x] = cube.NearestIndex(v[0], v[1], v[2], o[0], o[1], o[2]);
            for (int k = 0; k < 3; ++k) {
                // The error is the clipped value minus the chosen colour. The clipped value is
                // used, not the source value.
                const int e = v[k] - o[k];
                for (const RefTap& t : taps) {
                    const int xx = x + t.dx * dir, yy = y + t.row;
                    if (xx >= 0 && xx < w)
                        err[(size_t(yy) * w + xx) * 3 + k] += t.weight * e;
                }
            }
        }
    }
    return out;
}

} // namespace

TEST(ColorReduction, DitherersMatchTheirKernels)
{
    struct Case {
        int mode;
        int divisor;
        std::vector<RefTap> taps;
    } cases[] = {
        {dmFloydSteinberg, 16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}},
        {dmStucki, 42, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
                        {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}},
        {dmSierra, 32, {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
                        {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}},
        {dmJaJuNi, 48, {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
                        {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}},
        {dmSteveArche, 200, {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12},
                             {2, 0, 26}, {2, 2, 12}, {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}},
        {dmBurkes, 32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}},
    };
    TBitmap src;
    MakeNoisy(src, 23, 17, 42);
    // In each kernel the weights add up to the divisor. For example, Floyd–Steinberg 7 + 3 + 5 + 1
    // = 16, Stucki 42 and Stève Arche 200. This keeps the whole error spread out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::vector<uint8_t> want = ReferenceDither(src, c.taps, c.divisor);
        auto out = ReduceBitmapColors(src, rmCube, c.mode, 8, nullptr);
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x)
                ASSERT_EQ(out->ScanLine(y)[x], want[size_t(y) * src.Width() + x]) << x << "," << y;
    }
}

namespace {

// The octree as plainly described, one pixel at a time, to check the
// shortcuts of TColorQuantizer against.
struct RefOctree {
    struct Node {
        bool leaf = false;
        uint64_t hits = 0, r = 0, g = 0, b = 0;
        Node* next = nullptr;
        std::unique_ptr<Node> kids[8];
    };
    int limit, depth, leaves = 0;
    std::unique_ptr<Node> root;
    // For each level, a list of non-leaf nodes that can still be merged, newest first, linked
    // through next.
    Node* reducible[9] = {};

    RefOctree(int l, int d) : limit(l), depth(d) {}
    Node* Make(int level)
    {
        auto* n = new Node;
        if (level == depth) {
            n->leaf = true;
            ++leaves;
        } else {
            n->next = reducible[level];
            reducible[level] = n;
        }
        return n;
    }
    void Insert(std::unique_ptr<Node>& node, int r, int g, int b, int level)
    {
        if (!node)
            node.reset(Make(level));
        if (node->leaf) {
            ++node->hits;
            node->r += r;
            node->g += g;
            node->b += b;
            return;
        }
        const int s = 7 - level;
        // The child index takes one bit from each channel at the level's bit: 4·red + 2·green +
        // blue. At level 0, red 200 with green and blue 0 gives child 4.
        Insert(node->kids[((r >> s) & 1) * 4 + ((g >> s) & 1) * 2 + ((b >> s) & 1)], r, g, b, level + 1);
    }
    bool Merge()
    {
        // Merging starts from the deepest level that has a reducible node and takes its newest
        // node. Level 0 ends the search; if it has no node, there is nothing left to merge.
        int level = depth - 1;
        while (level > 0 && !reducible[level])
            --level;
        Node* n = reducible[level];
        if (!n)
            return false;
        reducible[level] = n->next;
        int c = 0;
        for (auto& k : n->kids)
            if (k) {
                n->hits += k->hits;
                n->r += k->r;
                n->g += k->g;
                n->b += k->b;
                k.reset();
                ++c;
            }
        n->leaf = true;
        // A node with 3 children becomes one leaf, so the leaf count drops by 2.
        leaves -= c - 1;
        return true;
    }
    void Add(int r, int g, int b)
    {
        Insert(root, r, g, b, 0);
        // The library's result is compared against this, with leaves cut back to the limit after
        // every single pixel.
        while (leaves > limit && Merge()) {
        }
    }
    void Walk(const Node* n, std::vector<TColor>& out) const
    {
        if (n->leaf) {
            out.push_back(n->hits ? MakeColor(uint8_t(n->r / n->hits), uint8_t(n->g / n->hits), uint8_t(n->b / n->hits))
                                  : clBlack);
            return;
        }
        for (const auto& k : n->kids)
            if (k)
                Walk(k.get(), out);
    }
};

} // namespace

TEST(ColorReduction, OctreeMatchesThePlainAlgorithm)
{
    // Noise with runs of one colour and a wide spread, so merges reach
    // high levels and the shortcuts go stale.
    TBitmap src;
    uint32_t seed = 77;
    TColor run = 0;
    Make24(src, 97, 61, [&](int x, int y) {
        // Every seventh column picks a new colour and the others repeat it. The upper rows draw
        // random colours and the lower rows follow the position.
        if (x % 7 != 0)
            return run;
        uint32_t n = Next(seed);
        run = (y < 30) ? MakeColor(uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16))
                       : MakeColor(uint8_t(x * 2 + (n & 15)), uint8_t(y * 4), uint8_t(n >> 20));
        return run;
    });
    // The cases include limits of 2 and 1 and the shallower depths 5 and 3, so merges reach the
    // top levels.
    const std::pair<int, int> cases[] = {{256, 8}, {16, 8}, {2, 8}, {1, 8}, {64, 5}, {8, 3}};
    for (auto [limit, depth] : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << " depth " << depth);
        RefOctree ref(limit, depth);
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x) {
                TColor c = src.Pixel(x, y);
                ref.Add(ColorRed(c), ColorGreen(c), ColorBlue(c));
            }
        std::vector<TColor> want;
        ref.Walk(ref.root.get(), want);

        TColorQuantizer q(limit, depth);
        q.AddImage(TDIBReader(src, pf24bit));
        std::vector<TColor> got;
        for (const QelRGBQuad& e : q.ColourTable())
            got.push_back(MakeColor(e.red, e.green, e.blue));
        // Both the table order and the final leaf count must match the reference.
        EXPECT_EQ(got, want);
        EXPECT_EQ(q.LeafCount(), ref.leaves);
    }
}
