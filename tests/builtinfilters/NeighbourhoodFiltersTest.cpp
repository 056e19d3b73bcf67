// Neighbourhood filters on small grey images: every expected value worked
// out by hand from the kernels, the border rule and half-to-even rounding.
#include "FilterKit.h"
#include "processing/filters/FilterFrame.h"
#include "processing/filters/NeighbourhoodFilters.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

std::vector<int> Dot(int w, int h, int x, int y, int value, int background = 0)
{
    std::vector<int> v(size_t(w * h), background);
    v[size_t(y * w + x)] = value;
    return v;
}

struct Case {
    const char* name;
    FilterProc fn;
    std::vector<int32_t> params;
    int w, h;
    std::vector<int> in, out;
};

TEST(NeighbourhoodFilters, GreyTables)
{
    // The Gaussian of a 159 dot far from the border is the kernel itself.
    std::vector<int> gauss(81, 0);
    const int k[5][5] = {{2, 4, 5, 4, 2}, {4, 9, 12, 9, 4}, {5, 12, 15, 12, 5}, {4, 9, 12, 9, 4}, {2, 4, 5, 4, 2}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            gauss[size_t((2 + i) * 9 + 2 + j)] = k[i][j];
    std::vector<int> flat90(25, 90);
    std::vector<int> sharpMore = flat90, sharp = flat90;
    flat90[12] = 100;
    sharpMore[12] = 140; // 100 + (400 - 360) / 1
    sharp[12] = 113;     // 100 + 40 / 3 = 113.3
    const std::vector<Case> cases = {
        // A white dot: 255 / 9 = 28.3 around it.
        {"smooth dot", BlurSmoothProc, {1}, 5, 5, Dot(5, 5, 2, 2, 255),
         {0, 0, 0, 0, 0, 0, 28, 28, 28, 0, 0, 28, 28, 28, 0, 0, 28, 28, 28, 0, 0, 0, 0, 0, 0}},
        // In a corner the divisor is the pixels inside: 255/4 = 63.75,
        // 255/6 = 42.5 (to the even 42), 255/9 = 28.3.
        {"smooth corner", BlurSmoothProc, {1}, 3, 3, Dot(3, 3, 0, 0, 255), {64, 42, 0, 42, 28, 0, 0, 0, 0}},
        {"smooth uniform", BlurSmoothProc, {2}, 3, 2, std::vector<int>(6, 77), std::vector<int>(6, 77)},
        {"gaussian dot", BlurGaussianProc, {1}, 9, 9, Dot(9, 9, 4, 4, 159), gauss},
        {"gaussian uniform", BlurGaussianProc, {1}, 6, 6, std::vector<int>(36, 201), std::vector<int>(36, 201)},
        {"sharpen more", SharpenMoreProc, {1}, 5, 5, flat90, sharpMore},
        {"sharpen", SharpenProc, {1}, 5, 5, flat90, sharp},
        // A darker centre: its negative response is clamped to 0; its four
        // neighbours get 4 x 90 - (3 x 90 + 50) = 40 more.
        {"sharpen more dark dot", SharpenMoreProc, {1}, 5, 5, Dot(5, 5, 2, 2, 50, 90),
         {90, 90, 90, 90, 90, 90, 90, 130, 90, 90, 90, 130, 50, 130, 90, 90, 90, 130, 90, 90, 90, 90, 90, 90, 90}},
        // In place from the top (see the rows already blurred in this pass).
        {"fast blur", FastBlurProc, {1}, 3, 3, Dot(3, 3, 1, 1, 90), {22, 5, 23, 6, 11, 7, 4, 4, 5}},
        // (|p - right| + |p - below|) / 2; the last column keeps its value,
        // the last row becomes 0 but for that column.
        {"find edges", FindEdgesProc, {}, 3, 2, {10, 50, 20, 30, 30, 30}, {30, 25, 20, 0, 0, 30}},
        {"find edges one row", FindEdgesProc, {}, 3, 1, {10, 50, 20}, {10, 50, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Grey(c.w, c.h, c.in);
        Params p(c.params);
        EXPECT_EQ(Runner{p.get()}(c.fn, *b), 0);
        ASSERT_EQ(b->BitsPerPixel(), 8);
        EXPECT_EQ(Values(*b), c.out);
    }
}

TEST(NeighbourhoodFilters, AmountBelowOneRunsNoPass)
{
    auto b = Grey(3, 3, Dot(3, 3, 1, 1, 90));
    Params zero({0});
    for (FilterProc fn : {SharpenProc, SharpenMoreProc, BlurSmoothProc, BlurGaussianProc}) {
        EXPECT_EQ(Runner{zero.get()}(fn, *b), 1);
        EXPECT_EQ(Values(*b), Dot(3, 3, 1, 1, 90));
    }
    EXPECT_EQ(Runner{zero.get()}(FastBlurProc, *b), 0);
    EXPECT_EQ(Values(*b), Dot(3, 3, 1, 1, 90));
}

TEST(NeighbourhoodFilters, ColourChannelsAndSelection)
{
    // Each channel on its own: a red dot smooths in red only.
    std::vector<RGB> px(9, RGB{0, 40, 0});
    px[4] = {255, 40, 0};
    auto b = Rgb(3, 3, px);
    TPointList sel; // the middle row only
    for (int x = 0; x < 3; ++x)
        sel.AddPoint(x, 1);
    Params one({1});
    EXPECT_EQ((Runner{one.get(), &sel})(BlurSmoothProc, *b), 0);
    EXPECT_EQ(Values(*b, 2), (std::vector<int>{0, 0, 0, 42, 28, 42, 0, 0, 0}));
    EXPECT_EQ(Values(*b, 1), std::vector<int>(9, 40));
    EXPECT_EQ(Values(*b, 0), std::vector<int>(9, 0));
}

TEST(NeighbourhoodFilters, ThreadsGiveTheSameResult)
{
    // A larger picture split among one or many threads.
    std::vector<int> v(size_t(97 * 61));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int((i * 7919u) % 251u);
    Params one({1});
    for (FilterProc fn : {BlurGaussianProc, BlurSmoothProc, SharpenProc, FindEdgesProc}) {
        SetFilterThreadCount(1);
        auto a = Grey(97, 61, v);
        Runner{one.get()}(fn, *a);
        SetFilterThreadCount(7);
        auto b = Grey(97, 61, v);
        Runner{one.get()}(fn, *b);
        SetFilterThreadCount(0);
        EXPECT_TRUE(SamePicture(*a, *b));
    }
}

TEST(NeighbourhoodFilters, ConvolveRefusesAnEmptyBitmap)
{
    TBitmap empty;
    TMaskArray k;
    MakeMaskArray(k, 3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(ConvolveBitmap(&empty, k, 0, nullptr, QStringLiteral("x")), 1);
    EXPECT_EQ(ConvolveBitmap(nullptr, k, 0, nullptr, QStringLiteral("x")), 1);
    TBitmap none;
    EXPECT_EQ(Runner{}(FindEdgesProc, none), 1);
}

} // namespace

namespace {

TEST(NeighbourhoodFilters, ColourPaletteImagesAreWorkedOnInColour)
{
    // Averaging palette indices would give colours of unrelated entries.
    for (FilterProc fn : {BlurSmoothProc, BlurGaussianProc, SharpenProc, FastBlurProc}) {
        TBitmap b(3, 3, pf8bit);
        const QelRGBQuad colours[3] = {{0, 0, 255, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}};
        b.SetColors(colours, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                b.ScanLine(y)[x] = uint8_t((x + y) % 3);
        Params one({1});
        EXPECT_EQ(Runner{one.get()}(fn, b), 0);
        EXPECT_EQ(b.BitsPerPixel(), 24);
    }
}

} // namespace
