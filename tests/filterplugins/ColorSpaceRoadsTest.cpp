// The four colour-space filters of qel5_filters_plugin that the host lists
// keep every pixel of the library's per-pixel formulas (double precision,
// halves rounded up): every byte triple, and noisy pictures of odd widths
// on one thread and several, whole and inside a selection, on the plain
// loops and on the byte shuffles, against plain reference loops.
#include "PluginSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using namespace fp;

namespace {

// Rounds halves toward positive infinity, so 127.5 gives 128 and -0.5 gives 0. Every reference
// formula rounds this way.
int32_t roundHalfUp(double x)
{
    return int32_t(std::floor(x + 0.5));
}

// Clamps to 0..255 before the narrowing cast, so YUV results outside the byte range saturate
// instead of wrapping.
uint8_t clampToByte(int32_t n)
{
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}

// The pixel's bytes at the red, green and blue places in, the three slots
// out.
void RgbToHsl(uint8_t* p)
{
    // Slot 2 is the red place and slot 0 the blue, the byte order the filters read.
    const double r = p[2] / 255.0, g = p[1] / 255.0, b = p[0] / 255.0;
    const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    const double L = (mx + mn) / 2;
    double H = 0, S = 0;
    if (mx != mn) {
        const double D = mx - mn;
        // The saturation denominator depends on which side of one half the lightness falls.
        S = L < 0.5 ? D / (mx + mn) : D / (2 - mx - mn);
        // Red is tested first, so a tie for the maximum between red and green, as in (255, 255,
        // 0), takes this branch and gives hue 42.
        if (r == mx)
            H = (g - b) / D;
        else if (g == mx)
            H = (b - r) / D + 2;
        else
            H = (r - g) / D + 4;
        // Sixths of a turn become a fraction of a turn. A negative hue, which occurs when red is
        // largest and blue exceeds green, wraps into 0..1; (255, 0, 64) ends at 243.
        H = H / 6;
        if (H < 0)
            H = H + 1;
    }
    // Hue is scaled by 254 and lightness lands in slot 0. For (255, 0, 0), L is 0.5, so slot 0
    // gets roundHalfUp(127.5) = 128 and the slots read (0, 255, 128).
    p[2] = uint8_t(roundHalfUp(H * 254));
    p[1] = uint8_t(roundHalfUp(S * 255));
    p[0] = uint8_t(roundHalfUp(L * 255));
}

// Returns one channel for hue position t. It wraps t into 0..1 and picks the rising, flat, falling
// or low stretch by whether t lies below one sixth, one half or two thirds.
double HueToChannel(double p, double q, double t)
{
    if (t < 0)
        t = t + 1;
    if (t > 1)
        t = t - 1;
    if (6 * t < 1)
        return p + (q - p) * 6 * t;
    if (2 * t < 1)
        return q;
    if (3 * t < 2)
        return p + (q - p) * (2.0 / 3.0 - t) * 6;
    return p;
}

void HslToRgb(uint8_t* px)
{
    // Dividing the hue by 254 undoes the scale that RgbToHsl applies.
    const double h = px[2] / 254.0, s = px[1] / 255.0, l = px[0] / 255.0;
    // Zero saturation is grey, so all three slots take the lightness.
    if (s == 0) {
        px[2] = px[1] = px[0] = uint8_t(roundHalfUp(l * 255));
        return;
    }
    // For full saturation q is 1. At lightness 128/255, p = 2l - q = 1/255, so a channel that
    // falls on p comes out as 1 rather than 0, as in (255, 1, 1).
    const double q = l > 0.5 ? l + s - l * s : l * (1 + s);
    const double p = 2 * l - q;
    const uint8_t r = uint8_t(roundHalfUp(HueToChannel(p, q, h + 1.0 / 3.0) * 255));
    const uint8_t g = uint8_t(roundHalfUp(HueToChannel(p, q, h) * 255));
    const uint8_t b = uint8_t(roundHalfUp(HueToChannel(p, q, h - 1.0 / 3.0) * 255));
    px[2] = r, px[1] = g, px[0] = b;
}

void RgbToYuv(uint8_t* p)
{
    // Y goes to slot 2, U to slot 1 and V to slot 0. The sums are grouped left to right as
    // written; regrouping them can move the last bit and so change how a half rounds.
    const int R = p[2], G = p[1], B = p[0];
    const double Y = ((0.257 * R + 16) + 0.504 * G) + 0.098 * B;
    const double V = ((0.439 * R + 128) - 0.368 * G) - 0.071 * B;
    const double U = ((-0.148 * R + 128) - 0.291 * G) + 0.439 * B;
    // Black gives Y 16 and U, V 128. For red, Y 81.535, U 90.26 and V 239.945 round to (82, 90,
    // 240).
    p[2] = clampToByte(roundHalfUp(Y));
    p[1] = clampToByte(roundHalfUp(U));
    p[0] = clampToByte(roundHalfUp(V));
}

void YuvToRgb(uint8_t* p)
{
    // Reads back the slots that RgbToYuv writes. For (0, 0, 255), R is -18.624 + 202.692 =
    // 184.068, while G and B go negative and clamp to 0.
    const int Y = p[2], U = p[1], V = p[0];
    const double R = 1.164 * (Y - 16) + 1.596 * (V - 128);
    const double G = 1.164 * (Y - 16) - 0.391 * (U - 128) - 0.813 * (V - 128);
    const double B = 1.164 * (Y - 16) + 2.018 * (U - 128);
    p[2] = clampToByte(roundHalfUp(R));
    p[1] = clampToByte(roundHalfUp(G));
    p[0] = clampToByte(roundHalfUp(B));
}

// Pairs a filter's exported name with the one-pixel reference whose bytes it must match.
struct Conversion {
    const char* name;
    void (*pixel)(uint8_t*);
};

const Conversion kConversions[] = {
    {"filterRGBtoHSL", RgbToHsl},
    {"filterHSLtoRGB", HslToRgb},
    {"filterRGBtoYUV", RgbToYuv},
    {"filterYUVtoRGB", YuvToRgb},
};

// The plain loops, or the byte shuffles where the processor has them.
class ColourRoads : public ::testing::TestWithParam<bool> {
protected:
    // The variable is set before each test and removed after, so the choice lasts only for that
    // test. True forces the plain loops; false leaves the shuffles free to run.
    void SetUp() override { setenv("ORVEK5_PLAIN_PIXEL_LOOPS", GetParam() ? "1" : "0", 1); }
    void TearDown() override { unsetenv("ORVEK5_PLAIN_PIXEL_LOOPS"); }
};

// Only the width * 3 pixel bytes of each row are compared, so stride padding is ignored. It
// returns the first difference, or an empty string when every byte matches.
std::string Compare(const QelImage* a, const QelImage* b)
{
    for (int y = 0; y < a->height; ++y)
        for (int i = 0; i < a->width * 3; ++i)
            if (qelImageRow(a, y)[i] != qelImageRow(b, y)[i])
                return "row " + std::to_string(y) + " byte " + std::to_string(i) + ": " +
                       std::to_string(qelImageRow(a, y)[i]) + " against " + std::to_string(qelImageRow(b, y)[i]);
    return {};
}

// The reference on rows of a block, the rows shared among a few threads.
void ReferenceRows(QelImage* img, const std::function<void(int y)>& row)
{
    // Four threads take interleaved rows, thread t doing rows t, t + 4, t + 8 and so on, so no two
    // threads write the same row.
    const int n = 4;
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t)
        pool.emplace_back([&, t] {
            for (int y = t; y < img->height; y += n)
                row(y);
        });
    for (std::thread& t : pool)
        t.join();
}

TEST_P(ColourRoads, EveryByteTriple)
{
    Threads threads(4);
    constexpr int kRows = 512;
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.name);
        // Eight bands of 512 rows by 4096 columns give 2^24 pixels, one per byte triple, without
        // ever holding a 4096 x 4096 image.
        for (int band = 0; band < 4096; band += kRows) {
            auto fill = [&](QelImage* img) {
                for (int y = 0; y < kRows; ++y) {
                    uint8_t* p = qelImageRow(img, y);
                    for (uint32_t x = 0; x < 4096; ++x, p += 3) {
                        // The running index's top, middle and low bytes go to slots 2, 1 and 0.
                        // Band 512, row 0, column 5 gives index 2097157, the triple (32, 0, 5).
                        const uint32_t i = uint32_t(band + y) * 4096 + x;
                        p[2] = uint8_t(i >> 16);
                        p[1] = uint8_t(i >> 8);
                        p[0] = uint8_t(i);
                    }
                }
            };
            Record fast(qelImageCreate(4096, kRows, 24));
            QelImage* ref = qelImageCreate(4096, kRows, 24);
            fill(fast.Image());
            fill(ref);
            ASSERT_EQ(Extended().Filter(c.name)(&fast.rec), 0);
            ReferenceRows(ref, [&](int y) {
                uint8_t* p = qelImageRow(ref, y);
                for (int x = 0; x < 4096; ++x, p += 3)
                    c.pixel(p);
            });
            // The reference image is freed before the assertion, because a failing ASSERT_EQ
            // returns from the test at once.
            const std::string where = Compare(fast.Image(), ref);
            qelImageFree(ref);
            ASSERT_EQ(where, "") << "band " << band;
        }
    }
}

TEST_P(ColourRoads, NoisyPicturesWholeAndInASelection)
{
    for (int n : {1, 3}) {
        Threads threads(n);
        for (const Conversion& c : kConversions)
            for (int w : {1, 2, 21, 22, 23, 1001})
                for (bool selected : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(w) + " threads " +
                                 std::to_string(n) + (selected ? " selection" : ""));
                    const int h = 257;
                    // One seed gives both copies the same noise; the seed varies with width and
                    // thread count.
                    Record fast(RandomImage(w, h, 24, uint32_t(w * 7 + n)));
                    QelImage* ref = RandomImage(w, h, 24, uint32_t(w * 7 + n));
                    std::vector<FilterPoint> points;
                    // With no selection each row's span is the whole row. With one, every row
                    // starts as the empty span (1, 0), whose loop runs zero times.
                    std::vector<std::pair<int, int>> span(size_t(h), {0, w - 1});
                    if (selected) {
                        for (int y = 0; y < h; ++y) {
                            span[size_t(y)] = {1, 0};
                            if (y % 3 == 0) {
                                // Every third row gets a span between two columns derived from the
                                // row number. Width 21, row 3 gives columns 0 and 2; at width 1
                                // both ends are column 0.
                                const int a = (y * 7) % w, b = (y * 13 + 5) % w;
                                // Each marked row contributes two points, its left and right ends,
                                // given as x then y.
                                points.push_back({std::min(a, b), y});
                                points.push_back({std::max(a, b), y});
                                span[size_t(y)] = {std::min(a, b), std::max(a, b)};
                            }
                        }
                        fast.SetPoints(points);
                    }
                    ASSERT_EQ(Extended().Filter(c.name)(&fast.rec), 0);
                    // The reference converts only the pixels inside each row's span, both ends
                    // included, and leaves the rest as they were.
                    for (int y = 0; y < h; ++y)
                        for (int x = span[size_t(y)].first; x <= span[size_t(y)].second; ++x)
                            c.pixel(qelImageRow(ref, y) + 3 * x);
                    EXPECT_EQ(Compare(fast.Image(), ref), "");
                    qelImageFree(ref);
                }
    }
}

// Instances are named by the path they force: true gives "Plain", false gives "Shuffles".
INSTANTIATE_TEST_SUITE_P(Roads, ColourRoads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Plain" : "Shuffles"; });

} // namespace
