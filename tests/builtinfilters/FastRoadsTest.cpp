// The point filters, the channel swaps, grey and the colour conversions
// keep every pixel of their plain per-pixel formulas: every byte triple
// through each conversion, and noisy pictures of odd widths at every depth
// the filters take, on one thread and on several, whole and inside a
// selection, compared with plain reference loops.
#include "FilterKit.h"
#include "TavixSysUtils.h"
#include "formats/TavixGraph.h"
#include "processing/filters/ChannelFilters.h"
#include "processing/filters/ColorSpaceFilters.h"
#include "processing/filters/FilterFrame.h"
#include "processing/filters/PointFilters.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <functional>
#include <string>

using namespace kit;

namespace {

// Sets the filter thread count for as long as the object lives and puts it back to 0 when the
// scope ends, so a count chosen in one loop pass never carries into the next.
struct Threads {
    explicit Threads(int n) { SetFilterThreadCount(n); }
    ~Threads() { SetFilterThreadCount(0); }
};

// The plain loops, or the byte shuffles where the processor has them.
struct Road {
    // Writes "1" or "0" into ORVEK5_PLAIN_PIXEL_LOOPS and removes the variable on destruction, so
    // the setting covers exactly one test body.
    explicit Road(bool plain) { qputenv("ORVEK5_PLAIN_PIXEL_LOOPS", plain ? "1" : "0"); }
    ~Road() { qunsetenv("ORVEK5_PLAIN_PIXEL_LOOPS"); }
};

// Each test runs once per bool of the instantiation at the end; the Road member is built before
// the test body and destroyed after it, so the whole body sees one setting.
class FastRoads : public ::testing::TestWithParam<bool> {
protected:
    Road road{GetParam()};
};

// Fills every byte of each row up to Stride, padding included, from a 32-bit linear congruential
// generator, keeping the top byte, whose period is far longer than the low bits'. The same seed
// always yields the same bytes, which is how the tests get identical fast and reference copies.
std::unique_ptr<TBitmap> Noisy(int w, int h, uint32_t seed, TPixelFormat format = pf24bit)
{
    auto b = std::make_unique<TBitmap>(w, h, format);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int i = 0; i < b->Stride(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = uint8_t(seed >> 24);
        }
    }
    return b;
}

// A band of `rows` rows of the 4096 x 4096 square that holds every byte
// triple once: pixel y * 4096 + x holds red, green, blue of that number's
// three bytes (the fourth byte of a 32-bit pixel something else).
void FillTriples(TBitmap& b, int firstRow)
{
    // step is 3 for 24-bit and 4 for 32-bit pixels. Example: firstRow 512, y 3, x 10 gives i = 515
    // * 4096 + 10 = 0x20300A, so red 32, green 48, blue 10; eight bands of 512 rows cover all 2^24
    // values.
    const int step = b.BitsPerPixel() / 8;
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < 4096; ++x, p += step) {
            const uint32_t i = uint32_t(firstRow + y) * 4096 + uint32_t(x);
            p[2] = uint8_t(i >> 16);
            p[1] = uint8_t(i >> 8);
            p[0] = uint8_t(i);
            // Only 32-bit pixels have a fourth byte; filling it from i * 7 gives the K input of
            // CMYK->RGB varying values instead of one constant.
            if (step == 4)
                p[3] = uint8_t(i * 7);
        }
    }
}

// Some rows selected over a stretch of columns, some not at all.
TPointList SomeRows(int w, int h)
{
    TPointList sel;
    // On every third row the two points mark columns (7y mod w) and (13y + 5 mod w), smaller
    // first. Example: w 17, y 3 gives 21 mod 17 = 4 and 44 mod 17 = 10, so columns 4 to 10; at w 1
    // both are column 0.
    for (int y = 0; y < h; y += 3) {
        const int a = (y * 7) % w, b = (y * 13 + 5) % w;
        sel.AddPoint(std::min(a, b), y);
        sel.AddPoint(std::max(a, b), y);
    }
    sel.SortPoints();
    return sel;
}

// The columns of row y the filters work on.
std::pair<int, int> Span(const TPointList* sel, int w, int y)
{
    // Without a selection, or with an empty one, the span is the whole row; otherwise RowSpan
    // writes into int32_t copies. The result is clamped to 0..w-1, and a span whose first column
    // lies past its last makes ReferenceWalk touch no pixel of that row.
    int first = 0, last = w - 1;
    if (sel && !sel->Empty()) {
        int32_t f = first, l = last;
        sel->RowSpan(y, f, l);
        first = f;
        last = l;
    }
    return {std::max(first, 0), std::min(last, w - 1)};
}

using Pixel = std::function<void(uint8_t* p)>;

// The reference: the per-pixel routine on every pixel of the spans.
void ReferenceWalk(TBitmap& b, const TPointList* sel, int bytesPerPixel, const Pixel& pixel)
{
    for (int y = 0; y < b.Height(); ++y) {
        const auto [first, last] = Span(sel, b.Width(), y);
        for (int x = first; x <= last; ++x)
            pixel(b.ScanLine(y) + std::ptrdiff_t(x) * bytesPerPixel);
    }
}

// Compares only the bytes pixels occupy, (Width * bits + 7) / 8 per row, because Noisy filled the
// row padding with noise a filter need not keep; 3 pixels at 4 bits give 2 bytes. On the first
// difference, where names the row, the byte and both values.
bool SameBytes(const TBitmap& a, const TBitmap& b, std::string& where)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel()) {
        where = "size or depth";
        return false;
    }
    const size_t bytes = size_t((a.Width() * a.BitsPerPixel() + 7) / 8);
    for (int y = 0; y < a.Height(); ++y)
        for (size_t i = 0; i < bytes; ++i)
            if (a.ScanLine(y)[i] != b.ScanLine(y)[i]) {
                where = "row " + std::to_string(y) + " byte " + std::to_string(i) + ": " +
                        std::to_string(a.ScanLine(y)[i]) + " against " + std::to_string(b.ScanLine(y)[i]);
                return false;
            }
    return true;
}

// pixel works in place in memory order: byte 2 is the first component (red, H, Y or C), byte 1 the
// second, byte 0 the third and, at 32 bits, byte 3 the K; format is the depth the reference
// picture must have.
struct Conversion {
    const char* name;
    FilterProc fn;
    TPixelFormat format;
    Pixel pixel;
};

const std::vector<Conversion>& Conversions()
{
    static const std::vector<Conversion> list = {
        {"RGB->HSL", RgbToHslProc, pf24bit,
         [](uint8_t* p) { HSLUtils::RgbToHslBytes(p[2], p[1], p[0], p[2], p[1], p[0]); }},
        {"HSL->RGB", HslToRgbProc, pf24bit,
         [](uint8_t* p) {
             uint8_t r, g, b;
             HSLUtils::HslToRgbBytes(p[2], p[1], p[0], r, g, b);
             p[2] = r, p[1] = g, p[0] = b;
         }},
        {"RGB->YUV", RgbToYuvProc, pf24bit,
         [](uint8_t* p) {
             uint8_t y, u, v;
             RgbToYuv(p[2], p[1], p[0], y, u, v);
             p[2] = y, p[1] = u, p[0] = v;
         }},
        {"YUV->RGB", YuvToRgbProc, pf24bit,
         [](uint8_t* p) {
             uint8_t r, g, b;
             YuvToRgb(p[2], p[1], p[0], r, g, b);
             p[2] = r, p[1] = g, p[0] = b;
         }},
        {"RGB->CMYK", RgbToCmykProc, pf32bit,
         [](uint8_t* p) { RgbToCmyk(p[2], p[1], p[0], p[2], p[1], p[0], p[3]); }},
        {"CMYK->RGB", CmykToRgbProc, pf32bit,
         [](uint8_t* p) {
             uint8_t r, g, b;
             CmykToRgb(p[2], p[1], p[0], p[3], r, g, b);
             p[2] = r, p[1] = g, p[0] = b;
         }},
    };
    return list;
}

// All 2^24 triples go through each conversion in eight bands of 512 rows by 4096 columns; the
// filter runs through Runner on four filter threads, and the reference applies the pixel routine
// to each row range [y0, y1) that ParallelRows hands out.
TEST_P(FastRoads, EveryByteTripleThroughEveryConversion)
{
    Threads t(4);
    constexpr int kRows = 512;
    for (const Conversion& c : Conversions()) {
        SCOPED_TRACE(c.name);
        TBitmap fast(4096, kRows, c.format), ref(4096, kRows, c.format);
        const int bpp = c.format == pf32bit ? 4 : 3;
        for (int band = 0; band < 4096; band += kRows) {
            // Both pictures are refilled for each band; FillTriples writes every pixel of the
            // 4096-wide rows, so no output of the previous band survives into the next comparison.
            FillTriples(fast, band);
            FillTriples(ref, band);
            ASSERT_EQ(Runner{}(c.fn, fast), 0);
            ParallelRows(0, kRows, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    uint8_t* p = ref.ScanLine(y);
                    for (int x = 0; x < 4096; ++x, p += bpp)
                        c.pixel(p);
                }
            });
            std::string where;
            ASSERT_TRUE(SameBytes(fast, ref, where)) << "band " << band << ", " << where;
        }
    }
}

// From a 24-bit picture RGB to CMYK writes the 32-bit picture itself.
TEST_P(FastRoads, EveryByteTripleFrom24BitsToCmyk)
{
    Threads t(4);
    constexpr int kRows = 512;
    for (int band = 0; band < 4096; band += kRows) {
        // fast stays 24-bit and must come back 32-bit from the filter, while ref is widened
        // beforehand; SameBytes checks the depth first. The reference's RgbToCmyk also writes byte
        // 3, replacing whatever the widening left there.
        TBitmap fast(4096, kRows, pf24bit), ref(4096, kRows, pf24bit);
        FillTriples(fast, band);
        FillTriples(ref, band);
        ref.SetPixelFormat(pf32bit);
        ASSERT_EQ(Runner{}(RgbToCmykProc, fast), 0);
        ParallelRows(0, kRows, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                uint8_t* p = ref.ScanLine(y);
                for (int x = 0; x < 4096; ++x, p += 4)
                    RgbToCmyk(p[2], p[1], p[0], p[2], p[1], p[0], p[3]);
            }
        });
        std::string where;
        ASSERT_TRUE(SameBytes(fast, ref, where)) << "band " << band << ", " << where;
    }
}

TEST_P(FastRoads, ConversionsOfNoisyPicturesWholeAndInASelection)
{
    // At 24 bits none of the widths gives a row length that is a multiple of 4 bytes (3, 9, 51,
    // 774 and 3003).
    for (int threads : {1, 3}) {
        Threads t(threads);
        for (const Conversion& c : Conversions())
            for (int w : {1, 3, 17, 258, 1001}) {
                for (bool selected : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads) + " width " +
                                 std::to_string(w) + (selected ? " selection" : ""));
                    const int h = 301;
                    // From 24 bits the CMYK pair makes the 32-bit picture
                    // itself.
                    auto fast = Noisy(w, h, uint32_t(w * 31 + threads));
                    auto ref = Noisy(w, h, uint32_t(w * 31 + threads));
                    ref->SetPixelFormat(c.format);
                    const TPointList sel = SomeRows(w, h);
                    Runner run;
                    // With a selection the reference changes only each row's span; SameBytes
                    // compares whole rows, so any pixel the filter changed outside the span shows
                    // up as a difference.
                    run.selection = selected ? &sel : nullptr;
                    ASSERT_EQ(run(c.fn, *fast), 0);
                    ReferenceWalk(*ref, run.selection, c.format == pf32bit ? 4 : 3, c.pixel);
                    std::string where;
                    EXPECT_TRUE(SameBytes(*fast, *ref, where)) << where;
                }
            }
    }
}

// From 24 bits a picture of several megabytes gets its new 32-bit block on
// large pages, written only by the conversion: every byte of it, the
// selection's outside too, is the reference's; a stop leaves the 24-bit
// picture as it was.
TEST_P(FastRoads, CmykOfALargePictureFrom24Bits)
{
    // The 32-bit result holds 2111 * 1003 * 4 = 8,469,332 bytes, just over 8,388,608, in rows of
    // 8444 bytes.
    Threads t(3);
    const int w = 2111, h = 1003; // above 8 MB at 32 bits, rows of no whole number of blocks
    const TPointList sel = SomeRows(w, h);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selection" : "whole");
        auto fast = Noisy(w, h, 77);
        auto ref = Noisy(w, h, 77);
        ref->SetPixelFormat(pf32bit);
        Runner run;
        run.selection = selected ? &sel : nullptr;
        ASSERT_EQ(run(RgbToCmykProc, *fast), 0);
        ReferenceWalk(*ref, run.selection, 4,
                      [](uint8_t* p) { RgbToCmyk(p[2], p[1], p[0], p[2], p[1], p[0], p[3]); });
        std::string where;
        EXPECT_TRUE(SameBytes(*fast, *ref, where)) << where;
    }
    // stopped and before share a seed; with stopAfter 3 the stop query answers no three times and
    // yes from the fourth call, the filter must return non-zero, and SameBytes then demands the
    // original depth and bytes.
    auto stopped = Noisy(w, h, 78);
    const auto before = Noisy(w, h, 78);
    Runner run;
    run.stopAfter = 3;
    EXPECT_NE(run(RgbToCmykProc, *stopped), 0);
    std::string where;
    EXPECT_TRUE(SameBytes(*stopped, *before, where)) << where;
}

// Pictures of every depth the table filters take, from one noisy picture.
std::vector<std::pair<std::string, std::unique_ptr<TBitmap>>> EveryDepth(int w, int h, uint32_t seed)
{
    // Seven converted depths plus an 8-bit grey made by BitmapToGrey8, eight pictures in all; each
    // label takes the depth BitsPerPixel reports after the conversion.
    std::vector<std::pair<std::string, std::unique_ptr<TBitmap>>> list;
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        auto b = Noisy(w, h, seed);
        b->SetPixelFormat(f);
        list.emplace_back("depth " + std::to_string(b->BitsPerPixel()), std::move(b));
    }
    auto grey = std::make_unique<TBitmap>();
    BitmapToGrey8(*Noisy(w, h, seed), *grey);
    list.emplace_back("grey", std::move(grey));
    return list;
}

// table maps a byte's position in the pixel (0 blue, 1 green, 2 red, or 0 for a one-byte pixel)
// and its value to the expected byte; params reach the filter as integer entries in order.
struct TableCase {
    const char* name;
    FilterProc fn;
    std::vector<int32_t> params;
    bool only24; // the adjust filter makes every picture 24-bit
    std::function<uint8_t(int channel, int v)> table;
};

uint8_t Clamp(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// Rounds with RoundHalfToEven and clamps in double before narrowing, so curve values below 0 or
// above 255 saturate instead of wrapping.
uint8_t CurveByte(double v)
{
    return uint8_t(std::clamp(RoundHalfToEven(v), 0.0, 255.0));
}

TEST_P(FastRoads, TableFiltersAtEveryDepth)
{
    // Adjust's params are read red, green, blue against byte positions 2, 1, 0: a pixel with blue
    // 100 and green 50 expects blue 107 and green Clamp(-40) = 0. Brightness/contrast applies the
    // curve for -45 first and adds 20 before rounding.
    const std::vector<TableCase> cases = {
        {"negative", ColorNegativeProc, {}, false, [](int, int v) { return uint8_t(255 - v); }},
        {"brightness", ColorBrightnessProc, {-37}, false, [](int, int v) { return Clamp(v - 37); }},
        {"contrast", ColorContrastProc, {63}, false, [](int, int v) { return CurveByte(ContrastCurve(63, v)); }},
        {"brightness/contrast", ColorBrightnessContrastProc, {20, -45}, false,
         [](int, int v) { return CurveByte(ContrastCurve(-45, v) + 20); }},
        {"threshold", ColorThresholdProc, {77}, false, [](int, int v) { return uint8_t(v < 77 ? 0 : 255); }},
        {"adjust", ColorAdjustRGBProc, {40, -90, 7}, true,
         [](int c, int v) { return Clamp(v + (c == 0 ? 7 : c == 1 ? -90 : 40)); }},
    };
    for (int threads : {1, 4})
        for (int w : {1, 5, 18, 333}) {
            const int h = 257;
            for (const TableCase& c : cases)
                for (auto& [depth, source] : EveryDepth(w, h, uint32_t(w + threads)))
                    for (bool selected : {false, true}) {
                        SCOPED_TRACE(std::string(c.name) + " " + depth + " width " + std::to_string(w) + " threads " +
                                     std::to_string(threads) + (selected ? " selection" : ""));
                        Threads t(threads);
                        TBitmap fast, ref;
                        fast.Assign(*source);
                        ref.Assign(*source);
                        // adjust is checked against a 24-bit reference; the others' reference goes
                        // through LookupNormalise, and rgb then picks 3 bytes per pixel for a
                        // 24-bit result and 1 otherwise, so the source depth must end at the
                        // reference's depth.
                        if (c.only24)
                            ref.SetPixelFormat(pf24bit);
                        else
                            LookupNormalise(ref);
                        const bool rgb = ref.BitsPerPixel() == 24;
                        const TPointList sel = SomeRows(w, h);
                        Params p(c.params);
                        // Runner's first member is the parameter list; negative has none, so
                        // p.get() gives null and the filter receives no list.
                        Runner run{p.get()};
                        run.selection = selected ? &sel : nullptr;
                        ASSERT_EQ(run(c.fn, fast), 0);
                        ReferenceWalk(ref, run.selection, rgb ? 3 : 1, [&](uint8_t* px) {
                            for (int k = 0; k < (rgb ? 3 : 1); ++k)
                                px[k] = c.table(k, px[k]);
                        });
                        std::string where;
                        EXPECT_TRUE(SameBytes(fast, ref, where)) << where;
                    }
        }
}

TEST_P(FastRoads, SwapsOfNoisyPictures)
{
    struct Swap {
        const char* name;
        FilterProc fn;
        int order[3]; // new byte i = old byte order[i]
    };
    // Byte order is memory order, 0 blue to 2 red: for RBG, order {1, 0, 2} puts old green into
    // byte 0 and old blue into byte 1, leaving red in place.
    const Swap swaps[] = {
        {"BGR", SwapRGBtoBGRProc, {2, 1, 0}}, {"RBG", SwapRGBtoRBGProc, {1, 0, 2}},
        {"GRB", SwapRGBtoGRBProc, {0, 2, 1}}, {"BRG", SwapRGBtoBRGProc, {2, 0, 1}},
        {"GBR", SwapRGBtoGBRProc, {1, 2, 0}},
    };
    for (int threads : {1, 3})
        for (int w : {1, 2, 21, 22, 700})
            for (const Swap& s : swaps)
                for (bool selected : {false, true}) {
                    SCOPED_TRACE(std::string(s.name) + " width " + std::to_string(w) + " threads " +
                                 std::to_string(threads) + (selected ? " selection" : ""));
                    Threads t(threads);
                    const int h = 129;
                    auto fast = Noisy(w, h, uint32_t(w * 3 + threads));
                    auto ref = Noisy(w, h, uint32_t(w * 3 + threads));
                    const TPointList sel = SomeRows(w, h);
                    Runner run;
                    run.selection = selected ? &sel : nullptr;
                    ASSERT_EQ(run(s.fn, *fast), 0);
                    ReferenceWalk(*ref, run.selection, 3, [&](uint8_t* p) {
                        // The old bytes are copied first so each new byte reads an unchanged value
                        // even when order names a byte already written.
                        const uint8_t v[3] = {p[0], p[1], p[2]};
                        for (int k = 0; k < 3; ++k)
                            p[k] = v[s.order[k]];
                    });
                    std::string where;
                    EXPECT_TRUE(SameBytes(*fast, *ref, where)) << where;
                }
}

TEST_P(FastRoads, GreyOfEveryDepthMatchesTheGreyBitmap)
{
    for (int threads : {1, 4})
        for (int w : {1, 2, 3, 4, 5, 19, 640, 1003}) {
            for (auto& [depth, source] : EveryDepth(w, 203, uint32_t(w * 5 + threads))) {
                SCOPED_TRACE(depth + " width " + std::to_string(w) + " threads " + std::to_string(threads));
                Threads t(threads);
                TBitmap fast, rgb, ref;
                fast.Assign(*source);
                rgb.Assign(*source);
                rgb.SetPixelFormat(pf24bit);
                // Each depth's expected grey is its 24-bit version through BitmapToGrey8; the
                // filter, run on the depth as it is, must match it byte for byte and leave a
                // 256-entry palette that IsColorPalette does not count as colour.
                ASSERT_EQ(BitmapToGrey8(rgb, ref), 0);
                Params p({888});
                ASSERT_EQ(Runner{p.get()}(ColorDepthFilter, fast), 0);
                std::string where;
                EXPECT_TRUE(SameBytes(fast, ref, where)) << where;
                ASSERT_EQ(fast.ColorCount(), 256);
                EXPECT_FALSE(IsColorPalette(&fast));
            }
        }
}

// The test name suffix is Shuffles for false and Plain for true, matching the "0" or "1" Road
// writes.
INSTANTIATE_TEST_SUITE_P(Roads, FastRoads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Plain" : "Shuffles"; });

} // namespace
