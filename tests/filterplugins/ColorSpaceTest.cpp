// The colour-space filters of qel5_filters_plugin, pixel by pixel.
#include "PluginSupport.h"

#include <gtest/gtest.h>

using namespace fp;

namespace {

// Equality compares all three members. The stream operator below prints a failing triple in gtest
// messages.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// One pixel through a filter; the slots are named by the bytes at the red,
// green and blue places.
Rgb Convert(const char* name, Rgb in)
{
    // The bytes go in as b, g, r, so in.r lands at byte 2, the red place. The result is read back
    // from the same places.
    Record r(MakeImage(1, 1, 24, {in.b, in.g, in.r}));
    // A nonzero return only records a failure here; the pixel is still read and returned.
    EXPECT_EQ(Extended().Filter(name)(&r.rec), 0);
    const uint8_t* p = qelImageRow(r.Image(), 0);
    return Rgb{p[2], p[1], p[0]};
}

TEST(ExtendedColorSpaces, PixelTable)
{
    const struct {
        const char* name;
        Rgb in, out;
    } cases[] = {
        {"filterRGBtoHSL", {255, 0, 0}, {0, 255, 128}},
        {"filterRGBtoHSL", {0, 255, 0}, {85, 255, 128}},
        {"filterRGBtoHSL", {0, 0, 255}, {169, 255, 128}},
        {"filterRGBtoHSL", {90, 90, 90}, {0, 0, 90}},
        {"filterRGBtoHSL", {255, 255, 0}, {42, 255, 128}},     // red wins the tie
        {"filterRGBtoHSL", {255, 0, 64}, {243, 255, 128}},     // negative hue wraps
        {"filterRGBtoHSL", {200, 100, 50}, {14, 153, 125}},
        {"filterRGBtoHSL", {254, 100, 100}, {0, 252, 177}},    // light above one half
        {"filterHSLtoRGB", {0, 0, 128}, {128, 128, 128}},
        {"filterHSLtoRGB", {0, 255, 128}, {255, 1, 1}},
        {"filterHSLtoRGB", {85, 255, 128}, {1, 255, 3}},
        {"filterHSLtoRGB", {169, 255, 128}, {1, 3, 255}},
        {"filterRGBtoYUV", {0, 0, 0}, {16, 128, 128}},
        {"filterRGBtoYUV", {255, 255, 255}, {235, 128, 128}},
        {"filterRGBtoYUV", {255, 0, 0}, {82, 90, 240}},
        {"filterRGBtoYUV", {0, 0, 255}, {41, 240, 110}},
        {"filterYUVtoRGB", {16, 128, 128}, {0, 0, 0}},
        {"filterYUVtoRGB", {235, 128, 128}, {255, 255, 255}},
        {"filterYUVtoRGB", {0, 0, 255}, {184, 0, 0}},           // clamped
        {"filterRGBtoLAB", {0, 0, 0}, {51, 128, 128}},
        {"filterRGBtoLAB", {0, 0, 255}, {82, 255, 0}},
        {"filterRGBtoLAB", {255, 0, 0}, {136, 255, 255}},
        {"filterRGBtoLAB", {0, 255, 0}, {224, 0, 255}},
        {"filterRGBtoLAB", {255, 255, 255}, {255, 128, 128}},
        {"filterLABtoRGB", {255, 128, 128}, {255, 255, 255}},
        {"filterLABtoRGB", {128, 128, 128}, {47, 47, 47}},
        {"filterLABtoRGB", {51, 128, 128}, {8, 8, 8}},
        {"filterLABtoRGB", {0, 128, 128}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // The input triple is printed as well, since many rows share a filter name.
        EXPECT_EQ(Convert(c.name, c.in), c.out) << "from " << c.in;
    }
}

TEST(ExtendedColorSpaces, RoundTripsAreNotExact)
{
    // Red becomes (0, 255, 128). Lightness 128/255 is slightly above one half, so p = 1/255 and
    // the zero channels come back as 1 instead of 0.
    EXPECT_EQ(Convert("filterHSLtoRGB", Convert("filterRGBtoHSL", {255, 0, 0})), (Rgb{255, 1, 1}));
    EXPECT_EQ(Convert("filterHSLtoRGB", Convert("filterRGBtoHSL", {0, 255, 0})), (Rgb{1, 255, 3}));
}

TEST(ExtendedColorSpaces, OtherDepthsAreRefusedUnchanged)
{
    for (const char* name : {"filterRGBtoHSL", "filterHSLtoRGB", "filterRGBtoYUV", "filterYUVtoRGB", "filterRGBtoLAB",
                             "filterLABtoRGB"}) {
        // Depth 8 is refused like the others; every passing case in this file uses 24 bits.
        for (int bits : {1, 4, 8, 16, 32}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(bits));
            QelImage* img = RandomImage(6, 4, bits, 8);
            const std::vector<int> before = Bytes(img);
            Record r(img);
            // The filter must return 1 and also leave every byte as it was.
            EXPECT_EQ(Extended().Filter(name)(&r.rec), 1);
            EXPECT_EQ(Bytes(r.Image()), before);
        }
    }
}

} // namespace
