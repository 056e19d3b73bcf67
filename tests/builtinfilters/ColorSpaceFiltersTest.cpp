// Colour-space conversions byte by byte, and the enhancement filters on
// pictures where their tables are known.
#include "FilterKit.h"
#include "processing/filters/ColorSpaceFilters.h"
#include "processing/filters/FilterFrame.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

struct ConversionCase {
    const char* name;
    RGB in;        // red, green, blue
    RGB coded;     // bytes in the red, green and blue places
    RGB back;      // after converting back
};

TEST(ColorSpaces, HslAndYuvBytes)
{
    const std::vector<ConversionCase> hsl = {
        // Lightness 127.5 rounds to the even 128, which comes back a little light.
        {"pure red", {255, 0, 0}, {0, 255, 128}, {255, 1, 1}},
        {"orange", {200, 100, 50}, {14, 153, 125}, {200, 100, 50}},
        {"grey", {77, 77, 77}, {0, 0, 77}, {77, 77, 77}},
        {"black", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    const std::vector<ConversionCase> yuv = {
        {"white", {255, 255, 255}, {235, 128, 128}, {255, 255, 255}},
        {"black", {0, 0, 0}, {16, 128, 128}, {0, 0, 0}},
        {"orange", {200, 100, 50}, {123, 91, 175}, {200, 101, 50}},
    };
    struct Road {
        const std::vector<ConversionCase>* cases;
        FilterProc there, back;
    };
    for (const Road& road : {Road{&hsl, RgbToHslProc, HslToRgbProc}, Road{&yuv, RgbToYuvProc, YuvToRgbProc}}) {
        const auto& cases = road.cases;
        const FilterProc there = road.there, back = road.back;
        for (const ConversionCase& c : *cases) {
            SCOPED_TRACE(c.name);
            auto b = Rgb(1, 1, {c.in});
            EXPECT_EQ(Runner{}(there, *b), 0);
            EXPECT_EQ(Pixels(*b)[0], c.coded);
            EXPECT_EQ(Runner{}(back, *b), 0);
            EXPECT_EQ(Pixels(*b)[0], c.back);
        }
    }
}

TEST(ColorSpaces, CmykInThirtyTwoBits)
{
    auto b = Rgb(2, 1, {{200, 100, 50}, {255, 255, 255}});
    EXPECT_EQ(Runner{}(RgbToCmykProc, *b), 0);
    ASSERT_EQ(b->BitsPerPixel(), 32);
    const uint8_t* p = b->ScanLine(0);
    EXPECT_EQ((std::vector<int>{p[2], p[1], p[0], p[3]}), (std::vector<int>{0, 100, 150, 55}));
    EXPECT_EQ((std::vector<int>{p[6], p[5], p[4], p[7]}), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Runner{}(CmykToRgbProc, *b), 0);
    const uint8_t* q = b->ScanLine(0);
    EXPECT_EQ((std::vector<int>{q[2], q[1], q[0]}), (std::vector<int>{200, 100, 50}));
    // C + K at or above 255 gives 0.
    uint8_t r, g, bl;
    CmykToRgb(200, 0, 0, 100, r, g, bl);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 155);
}

TEST(ColorSpaces, EveryByteTripleComesBackNearThroughHsl)
{
    // The hue byte has 254 steps: a round trip moves a channel by a few
    // levels at most, never wraps around.
    int worst = 0;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 7)
            for (int b = 0; b < 256; b += 11) {
                uint8_t h, s, l, r2, g2, b2;
                HSLUtils::RgbToHslBytes(uint8_t(r), uint8_t(g), uint8_t(b), h, s, l);
                HSLUtils::HslToRgbBytes(h, s, l, r2, g2, b2);
                worst = std::max({worst, std::abs(r - r2), std::abs(g - g2), std::abs(b - b2)});
            }
    EXPECT_LE(worst, 4);
}

TEST(ColorEnhancement, GreyPicturesStayGrey)
{
    // No saturation to spread: without the guard saturation 0 would map to
    // 255 and grey would turn red.
    auto b = Rgb(2, 2, {{10, 10, 10}, {90, 90, 90}, {160, 160, 160}, {250, 250, 250}});
    for (FilterProc fn : {SaturationEnhanceProc, SaturationEnhanceLowProc, SaturationEnhanceHighProc}) {
        auto g = Rgb(2, 2, Pixels(*b));
        EXPECT_EQ(Runner{}(fn, *g), 0);
        EXPECT_EQ(Pixels(*g), Pixels(*b));
    }
}

TEST(ColorEnhancement, SaturationSpreadsToFull)
{
    // x = 0: the highest saturation present goes to 255, 0 stays 0.
    auto b = Rgb(2, 1, {{150, 100, 100}, {100, 100, 100}});
    Params zero({0});
    EXPECT_EQ(Runner{zero.get()}(SaturationEnhanceProc, *b), 0);
    const auto px = Pixels(*b);
    EXPECT_EQ(px[1], (RGB{100, 100, 100}));
    uint8_t h, s, l;
    HSLUtils::RgbToHslBytes(px[0][0], px[0][1], px[0][2], h, s, l);
    EXPECT_GE(s, 253);
}

TEST(ColorEnhancement, ContrastOnDegeneratePicturesComesBackInRgb)
{
    for (FilterProc fn : {ContrastEnhanceProc, ContrastEnhanceLighterProc, ContrastEnhanceDarkerProc}) {
        // One pixel (no deviation), one luminance, and a spread picture.
        auto one = Rgb(1, 1, {{120, 60, 30}});
        EXPECT_EQ(Runner{}(fn, *one), 0);
        EXPECT_EQ(one->BitsPerPixel(), 24);
        auto flat = Rgb(2, 2, std::vector<RGB>(4, RGB{50, 50, 50}));
        EXPECT_EQ(Runner{}(fn, *flat), 0);
        for (const RGB& p : Pixels(*flat))
            EXPECT_EQ(p[0], p[1]); // still grey
        TBitmap empty;
        EXPECT_EQ(Runner{}(fn, empty), 1);
    }
    // A spread: the darkest stays darkest and the lightest lightest.
    std::vector<RGB> ramp;
    for (int i = 0; i < 16; ++i)
        ramp.push_back({uint8_t(40 + 10 * i), uint8_t(40 + 10 * i), uint8_t(40 + 10 * i)});
    auto b = Rgb(16, 1, ramp);
    EXPECT_EQ(Runner{}(ContrastEnhanceProc, *b), 0);
    const auto px = Pixels(*b);
    for (size_t i = 1; i < px.size(); ++i)
        EXPECT_GE(px[i][1], px[i - 1][1]);
}

TEST(ColorSpaces, ThreadsGiveTheSameResult)
{
    std::vector<RGB> v;
    for (int i = 0; i < 57 * 33; ++i)
        v.push_back({uint8_t(i * 13), uint8_t(i * 7), uint8_t(i * 3)});
    for (FilterProc fn : {RgbToHslProc, RgbToYuvProc, ContrastEnhanceProc}) {
        SetFilterThreadCount(1);
        auto a = Rgb(57, 33, v);
        Runner{}(fn, *a);
        SetFilterThreadCount(5);
        auto b = Rgb(57, 33, v);
        Runner{}(fn, *b);
        SetFilterThreadCount(0);
        EXPECT_TRUE(SamePicture(*a, *b));
    }
}

} // namespace
