// A stop keeps the picture: every filter that walks rows answers 1 and
// hands back the image exactly as it was, whether the stop comes at the
// first row or part-way.
#include "FilterKit.h"
#include "processing/filters/ChannelFilters.h"
#include "processing/filters/ColorSpaceFilters.h"
#include "processing/filters/FilterFrame.h"
#include "processing/filters/GeometryFilters.h"
#include "processing/filters/HistogramFilters.h"
#include "processing/filters/NeighbourhoodFilters.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

TEST(StopKeepsImage, EveryRowWalkingFilter)
{
    struct Case {
        const char* name;
        FilterProc fn;
        std::vector<int32_t> params;
    };
    const std::vector<Case> cases = {
        {"equalize", HistogramEqualizeProc, {}},      {"stretch", HistogramStretchProc, {}},
        {"adjust", HistogramAdjustProc, {10, 200}},   {"sharpen", SharpenProc, {2}},
        {"sharpen more", SharpenMoreProc, {1}},       {"blur", FastBlurProc, {2}},
        {"smooth", BlurSmoothProc, {3}},              {"gaussian", BlurGaussianProc, {1}},
        {"edges", FindEdgesProc, {}},                 {"rotate right", Rotate90RightProc, {}},
        {"rotate left", Rotate90LeftProc, {}},        {"flip", FlipProc, {}},
        {"mirror", MirrorProc, {}},                   {"rotate 30", RotateProc, {30, 0}},
        {"deinterlace", DeinterlaceProc, {}},         {"extract red", ExtractRedProc, {}},
        {"keep red green", KeepRedGreenProc, {}},     {"rgb->hsl", RgbToHslProc, {}},
        {"rgb->cmyk", RgbToCmykProc, {}},             {"saturation", SaturationEnhanceMedProc, {}},
        {"contrast", ContrastEnhanceProc, {}},
    };
    // One thread: bands of few rows, so a stop after three queries still
    // comes before the end.
    SetFilterThreadCount(1);
    const int W = 200, H = 200;
    std::vector<RGB> v;
    for (int i = 0; i < W * H; ++i)
        v.push_back({uint8_t(i * 13), uint8_t(i * 7), uint8_t(i * 3)});
    for (const Case& c : cases) {
        for (int after : {0, 1, 3}) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(after));
            auto b = Rgb(W, H, v);
            auto before = Rgb(W, H, v);
            Params p(c.params);
            Runner run{p.get()};
            run.stopAfter = after;
            EXPECT_EQ(run(c.fn, *b), 1);
            EXPECT_TRUE(SamePicture(*b, *before));
        }
    }
    SetFilterThreadCount(0);
}

} // namespace
