// Histogram filters on small grey and colour images; the expected tables
// are worked out by hand from the stretch and equalisation rules.
#include "FilterKit.h"
#include "processing/filters/HistogramFilters.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

std::vector<int> Repeat(std::initializer_list<std::pair<int, int>> runs) // value, count
{
    std::vector<int> v;
    for (auto [value, count] : runs)
        v.insert(v.end(), size_t(count), value);
    return v;
}

struct GreyCase {
    const char* name;
    FilterProc fn;
    std::vector<int32_t> params;
    int w, h;
    std::vector<int> in, out;
};

TEST(HistogramFilters, GreyTables)
{
    // 200 x 100, 1 x 10, 1 x 250, 200 x 150: the highest counter is 200.
    const std::vector<int> cut = Repeat({{100, 200}, {10, 1}, {250, 1}, {150, 200}});
    const std::vector<GreyCase> cases = {
        // 256 / 150 per level: 85.33 and 170.67; high lands on 256, clamped.
        {"stretch", HistogramStretchProc, {}, 4, 1, {50, 100, 150, 200}, {0, 85, 171, 255}},
        // A single value: table[low] = 0 is overwritten by table[high] = 255.
        {"stretch single value", HistogramStretchProc, {}, 2, 2, {7, 7, 7, 7}, {255, 255, 255, 255}},
        {"stretch full range", HistogramStretchProc, {}, 3, 1, {0, 128, 255}, {0, 128, 255}},
        {"adjust 100..150", HistogramAdjustProc, {100, 150}, 5, 1, {90, 100, 125, 150, 160}, {0, 0, 128, 255, 255}},
        {"adjust 0..255", HistogramAdjustProc, {0, 255}, 3, 1, {3, 77, 254}, {3, 77, 254}},
        // Out-of-range parameters are limited to 0..255.
        {"adjust limited", HistogramAdjustProc, {-40, 999}, 3, 1, {3, 77, 254}, {3, 77, 254}},
        // Highest counter 1: the threshold 0.005 rounds to 0, nothing changes.
        {"half percent small", HistogramStretchHalfPercentProc, {}, 4, 1, {50, 100, 150, 200}, {50, 100, 150, 200}},
        {"custom cut 0", HistogramStretchCustomProc, {0}, 4, 1, {50, 100, 150, 200}, {50, 100, 150, 200}},
        // Threshold 200 x 5% = 10: 10 and 250 count as absent, 100..150 stretched.
        {"custom cut 50", HistogramStretchCustomProc, {50}, 402, 1, cut,
         Repeat({{0, 200}, {0, 1}, {255, 1}, {255, 200}})},
        // Threshold round(200 x 0.005) = 1: the whole 10..250 range, 256/240 a level.
        {"half percent", HistogramStretchHalfPercentProc, {}, 402, 1, cut,
         Repeat({{96, 200}, {0, 1}, {255, 1}, {149, 200}})},
        // Counts 1, 2, 3, 4 at 10..40 of 4: 63.75, 127.5 (to the even 128), 191.25.
        {"equalize", HistogramEqualizeProc, {}, 4, 1, {10, 20, 30, 40}, {64, 128, 191, 255}},
        {"equalize two values", HistogramEqualizeProc, {}, 2, 2, {0, 0, 255, 255}, {0, 0, 255, 255}},
        {"equalize three values", HistogramEqualizeProc, {}, 3, 1, {5, 90, 200}, {5, 90, 200}},
    };
    for (const GreyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Grey(c.w, c.h, c.in);
        Params p(c.params);
        EXPECT_EQ(Runner{p.get()}(c.fn, *b), 0);
        ASSERT_EQ(b->BitsPerPixel(), 8);
        EXPECT_EQ(Values(*b), c.out);
    }
}

TEST(HistogramFilters, StretchWorksPerChannel)
{
    // Red spans 50..200, blue and green the full range.
    auto b = Rgb(3, 1, {{50, 0, 255}, {125, 128, 0}, {200, 255, 128}});
    EXPECT_EQ(Runner{}(HistogramStretchProc, *b), 0);
    EXPECT_EQ(Values(*b, 2), (std::vector<int>{0, 128, 255})); // 75 x 256 / 150 = 128
    EXPECT_EQ(Values(*b, 1), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(Values(*b, 0), (std::vector<int>{255, 0, 128}));

    // Adjust: params blue low/high, green, red.
    auto a = Rgb(2, 1, {{100, 100, 100}, {150, 150, 150}});
    Params p({0, 255, 100, 150, 0, 255});
    EXPECT_EQ(Runner{p.get()}(HistogramAdjustProc, *a), 0);
    EXPECT_EQ(Pixels(*a), (std::vector<RGB>{{100, 0, 100}, {150, 255, 150}}));
}

TEST(HistogramFilters, StretchCountsAndChangesOnlyTheSelection)
{
    // Row 0 is selected: its 50..100 becomes 0..255; row 1 (with 0 and 255,
    // which would make the range full) is neither counted nor changed.
    auto b = Grey(2, 2, {50, 100, 0, 255});
    TPointList sel;
    sel.AddPoint(0, 0);
    sel.AddPoint(1, 0);
    EXPECT_EQ((Runner{nullptr, &sel})(HistogramStretchProc, *b), 0);
    EXPECT_EQ(Values(*b), (std::vector<int>{0, 255, 0, 255}));

    // Equalisation ignores the selection.
    auto e = Grey(4, 2, {10, 20, 30, 40, 10, 20, 30, 40});
    EXPECT_EQ((Runner{nullptr, &sel})(HistogramEqualizeProc, *e), 0);
    EXPECT_EQ(Values(*e), (std::vector<int>{64, 128, 191, 255, 64, 128, 191, 255}));
}

TEST(HistogramFilters, ColourPaletteImagesAreEqualisedInColour)
{
    // Indices of a colour palette have no brightness order: the picture is
    // equalised as 24-bit colour.
    TBitmap b(4, 1, pf8bit);
    const QelRGBQuad colours[4] = {{10, 10, 10, 0}, {0, 20, 20, 0}, {30, 0, 30, 0}, {40, 40, 0, 0}};
    b.SetColors(colours, 4);
    for (int x = 0; x < 4; ++x)
        b.ScanLine(0)[x] = uint8_t(x);
    EXPECT_EQ(Runner{}(HistogramEqualizeProc, b), 0);
    EXPECT_EQ(b.BitsPerPixel(), 24);
}

TEST(HistogramRoutines, RangeMeanDeviationAndCut)
{
    THistogram h{};
    int count = -1, low = -1, high = -1;
    HistogramRange(h, count, low, high);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
    EXPECT_EQ(HistogramMean(h), 0.0);
    EXPECT_EQ(HistogramStdDev(h, 0), 0.0);
    h[7] = 1; // one pixel: no spread, and no division by zero
    EXPECT_EQ(HistogramStdDev(h, 7.0), 0.0);
    h[7] = 2;
    h[9] = 2;
    HistogramRange(h, count, low, high);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(low, 7);
    EXPECT_EQ(high, 9);
    EXPECT_DOUBLE_EQ(HistogramMean(h), 8.0);
    EXPECT_DOUBLE_EQ(HistogramStdDev(h, 8.0), std::sqrt(4.0 / 3.0));
    EXPECT_EQ(HistogramMax(h), 2u);
    FindCutRange(h, 3, low, high); // no counter reaches 3: the start values stay
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
}

} // namespace
