// Colour depth, channel extraction and removal, and the two combination
// procedures on small images.
#include "FilterKit.h"
#include "formats/TavixGraph.h"
#include "processing/filters/ChannelFilters.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

// Four pixels given as red, green, blue; within each pixel the tests read the bytes as blue 0,
// green 1, red 2.
const std::vector<RGB> kFour = {{200, 100, 50}, {1, 2, 3}, {255, 0, 128}, {9, 99, 199}};

TEST(ChannelFilters, ExtractGivesAGreyImageOfTheChannel)
{
    struct Case {
        FilterProc fn;
        int channel; // byte of the pixel
    };
    for (const Case& c : {Case{ExtractRedProc, 2}, Case{ExtractGreenProc, 1}, Case{ExtractBlueProc, 0}}) {
        auto b = Rgb(2, 2, kFour);
        // The expected grey values are read from the 24-bit image before the run.
        const std::vector<int> want = Values(*b, c.channel);
        EXPECT_EQ(Runner{}(c.fn, *b), 0);
        ASSERT_EQ(b->BitsPerPixel(), 8);
        EXPECT_FALSE(IsColorPalette(b.get()));
        EXPECT_EQ(Values(*b), want);
    }
    // Not 24-bit (the record road converts nothing): refused, unchanged.
    auto grey = Grey(2, 1, {5, 6});
    // An 8-bit image is refused with 1 and left as it was.
    EXPECT_EQ(Runner{}(ExtractGreenProc, *grey), 1);
    EXPECT_EQ(Values(*grey), (std::vector<int>{5, 6}));
    // The procedure form takes 0 red, 1 green, 2 blue.
    auto b = Rgb(2, 2, kFour);
    Params two({2});
    // Parameter 2 selects blue, so the result is each pixel's third value: 50, 3, 128, 199.
    EXPECT_EQ(Runner{two.get()}(ExtractChannelProc, *b), 0);
    EXPECT_EQ(Values(*b), (std::vector<int>{50, 3, 128, 199}));
}

TEST(ChannelFilters, KeepChannelsInsideTheSelection)
{
    TPointList sel; // pixel (1, 0) only
    sel.AddPoint(1, 0);
    auto b = Rgb(2, 2, kFour);
    // Only pixel (1, 0) is in the selection, so only its blue byte is cleared: {1, 2, 3} becomes
    // {1, 2, 0}.
    EXPECT_EQ((Runner{nullptr, &sel})(KeepRedGreenProc, *b), 0);
    EXPECT_EQ(Pixels(*b), (std::vector<RGB>{{200, 100, 50}, {1, 2, 0}, {255, 0, 128}, {9, 99, 199}}));
    auto all = Rgb(2, 2, kFour);
    // Without a selection, KeepGreenBlue clears red in all four pixels and keeps green.
    EXPECT_EQ(Runner{}(KeepGreenBlueProc, *all), 0);
    EXPECT_EQ(Values(*all, 2), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Values(*all, 1), (std::vector<int>{100, 2, 0, 99}));
}

TEST(ChannelFilters, DepthConversions)
{
    struct Case {
        int32_t depth;
        int32_t result;
        int bits;
    };
    // Each case gives the parameter, the expected return and the bits per pixel afterwards; 888
    // gives 8 and 111 gives 1 bit, while 0 and 999 are refused and stay at 24.
    for (const Case& c : {Case{24, 0, 24}, Case{888, 0, 8}, Case{8, 0, 8}, Case{4, 0, 4}, Case{1, 0, 1},
                          Case{111, 0, 1}, Case{32, 0, 32}, Case{0, 1, 24}, Case{999, 1, 24}}) {
        SCOPED_TRACE(c.depth);
        auto b = Rgb(2, 2, kFour);
        Params p({c.depth});
        EXPECT_EQ(Runner{p.get()}(ColorDepthFilter, *b), c.result);
        EXPECT_EQ(b->BitsPerPixel(), c.bits);
    }
    // Grey: 0.3 R + 0.59 G + 0.11 B rounded.
    auto b = Rgb(2, 2, kFour);
    Params grey({888});
    Runner{grey.get()}(ColorDepthFilter, *b);
    const std::vector<int> v = Values(*b);
    // Pixel 0 weighs to 124.5 and is left out; the others are 0.3+1.18+0.33=1.81 to 2,
    // 76.5+14.08=90.58 to 91, and 2.7+58.41+21.89=83.
    EXPECT_EQ(std::vector<int>(v.begin() + 1, v.end()), (std::vector<int>{2, 91, 83}));
    // 24 bits of an 8-bit grey image keep the picture.
    auto g = Grey(2, 1, {17, 230});
    Params rgb({24});
    Runner{rgb.get()}(ColorDepthFilter, *g);
    EXPECT_EQ(Pixels(*g), (std::vector<RGB>{{17, 17, 17}, {230, 230, 230}}));
}

TEST(ChannelFilters, CombineChannels)
{
    for (uint32_t rule : {0u, 1u}) {
        SCOPED_TRACE(rule);
        // Red is 100 by 50 and green and blue are 80 by 60: rule 0 takes the larger width and
        // height (100 by 60), rule 1 the smaller (80 by 50).
        auto red = Grey(100, 50, std::vector<int>(5000, 10));
        auto green = Grey(80, 60, std::vector<int>(4800, 20));
        auto blue = Grey(80, 60, std::vector<int>(4800, 30));
        CombineChannelsParams params;
        InitCombineChannelsParams(params);
        params.sizeRule = rule;
        params.red = red.get();
        params.green = green.get();
        params.blue = blue.get();
        TBitmap current(4, 4, pf24bit);
        ASSERT_EQ(RunFilterWithPointer(CombineChannelsProc, current, &params), 0);
        EXPECT_EQ(current.Width(), rule == 0 ? 100 : 80);
        EXPECT_EQ(current.Height(), rule == 0 ? 60 : 50);
        // Pixel 0 takes 10, 20 and 30 from the three grey images.
        EXPECT_EQ(Pixels(current)[0], (RGB{10, 20, 30}));
        if (rule == 0) // beyond the green image's width: its extension is black
            EXPECT_EQ(Pixels(current)[90], (RGB{10, 0, 0}));
    }
    // A channel image that is not 8-bit refuses before anything changes.
    auto red = Grey(2, 2, {1, 2, 3, 4});
    // A 24-bit green channel makes the combine return 1 and leaves the current image's pixels as
    // they were.
    TBitmap green(2, 2, pf24bit);
    CombineChannelsParams bad;
    bad.red = red.get();
    bad.green = &green;
    bad.blue = red.get();
    auto current = Rgb(2, 2, kFour);
    EXPECT_EQ(RunFilterWithPointer(CombineChannelsProc, *current, &bad), 1);
    EXPECT_EQ(Pixels(*current), kFour);
}

TEST(ChannelFilters, AddImage)
{
    auto second = Rgb(2, 2, {{0, 0, 0}, {100, 200, 50}, {0, 0, 0}, {255, 255, 255}});
    struct Case {
        uint8_t mode;
        bool fuse;
        std::vector<RGB> out;
    };
    // Fused at 50 % with pixel 1: (1+100)/2=50, (2+200)/2=101, (3+50)/2=26; pixels that are black
    // in the second image keep the first image's values.
    const std::vector<Case> cases = {
        // Mode 0, key black: every non-black pixel of the second image.
        {0, false, {{200, 100, 50}, {100, 200, 50}, {255, 0, 128}, {255, 255, 255}}},
        // Fused at 50 %: the average, rounded down.
        {0, true, {{200, 100, 50}, {50, 101, 26}, {255, 0, 128}, {132, 177, 227}}},
        {1, false, {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {9, 99, 199}}},
        {4, false, {{0, 0, 0}, {100, 200, 50}, {0, 0, 0}, {255, 255, 255}}},
    };
    // The expected pixels show mode 1 keeping the first image only where the second is not black,
    // with black elsewhere, and mode 4 taking the second image whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        AddImageParams params;
        InitAddImageParams(params);
        EXPECT_EQ(params.fusePercent, 100);
        params.writeMode = c.mode;
        params.fuseOn = c.fuse;
        params.fusePercent = 50;
        TBitmap s;
        // Each case gets its own copy of the second image, so no case sees another's changes.
        s.Assign(*second);
        params.second = &s;
        auto b = Rgb(2, 2, kFour);
        EXPECT_EQ(RunFilterWithPointer(AddImageProc, *b, &params), 0);
        EXPECT_EQ(Pixels(*b), c.out);
    }
    AddImageParams none;
    InitAddImageParams(none);
    auto b = Rgb(2, 2, kFour);
    // Params only initialised, with no second image assigned here, make the run return 1.
    EXPECT_EQ(RunFilterWithPointer(AddImageProc, *b, &none), 1);
}

} // namespace
