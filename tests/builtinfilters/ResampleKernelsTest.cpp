// The seven resampling kernels: their values, hand-worked passes, and the
// kernels ImageMagick shares with us against its -filter ... -resize.
#include "FilterKit.h"
#include "TestSupport.h"
#include "processing/filters/FilterFrame.h"
#include "processing/resample.h"

#include <QFile>
#include <QSize>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kit;

namespace {

// Checks the registry order, each entry's support, name lookup and the kernel values; Box gives 1
// at 0.5 and 0 at -0.5, so its interval is half-open, and Bell at 1.0 gives 0.5 × (1.5 − 1)² =
// 0.125.
TEST(ResampleKernels, TableAndValues)
{
    const char* names[] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
    const double supports[] = {0.5, 1, 1, 1.5, 2, 3, 2};
    ASSERT_EQ(ResampleFilterCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(ResampleFilterAt(i)->name, names[i]);
        // Supports are compared exactly, so a registry entry must store the same literal (for
        // example 1.5 for Bell) and not a computed value.
        EXPECT_EQ(ResampleFilterAt(i)->support, supports[i]);
        EXPECT_EQ(FindResampleFilter(names[i]), ResampleFilterAt(i));
        // Zero at and beyond the support.
        EXPECT_EQ(ResampleFilterAt(i)->kernel(supports[i] + 0.01), 0.0) << names[i];
        EXPECT_EQ(ResampleFilterAt(i)->kernel(-supports[i] - 0.01), 0.0) << names[i];
    }
    // Lookup ignores case, so "lanczos3" finds the Lanczos3 entry, and a name not in the table
    // gives nullptr rather than a fallback kernel.
    EXPECT_EQ(FindResampleFilter("lanczos3"), ResampleFilterAt(5));
    EXPECT_EQ(FindResampleFilter("Gauss"), nullptr);
    struct V {
        ResampleKernel k;
        double x, value;
    };
    for (const V& v : std::vector<V>{{BoxFilter, 0.5, 1},         {BoxFilter, -0.5, 0},
                                     {TriangleFilter, 0.25, 0.75}, {HermiteFilter, 0.5, 0.5},
                                     {BellFilter, 0.25, 0.6875},   {BellFilter, 1.0, 0.125},
                                     {BSplineFilter, 1.0, 1.0 / 6}, {Lanczos3Filter, 0, 1},
                                     {Lanczos3Filter, 1, 0},        {Lanczos3Filter, 0.5, 0.6079271018540267},
                                     {MitchellFilter, 0, 8.0 / 9},  {MitchellFilter, 1, 1.0 / 18}})
        EXPECT_NEAR(v.k(v.x), v.value, 1e-12) << v.x;
}

TEST(ResampleKernels, BoxReductionByHand)
{
    // 4 -> 2 columns: scale 1/3, each target the mean of three samples
    // (the mirrored edge sample counted again).
    auto src = Rgb(4, 1, {{30, 30, 30}, {60, 60, 60}, {90, 90, 90}, {120, 120, 120}});
    TBitmap dst(2, 1, pf24bit);
    StretchBitmap(src.get(), &dst, BoxFilter, nullptr, 0.5);
    // All three channels of the source are equal, so checking channel 0 alone covers the whole
    // result: 50 is (30 + 60 + 60) / 3 and 110 is (90 + 120 + 120) / 3.
    EXPECT_EQ(Values(dst, 0), (std::vector<int>{50, 110}));
}

// Runs every kernel once with one thread and once with six, and compares the two results pixel by
// pixel.
TEST(ResampleKernels, SplitAmongThreadsGivesTheSameResult)
{
    std::vector<RGB> v;
    for (int i = 0; i < 40 * 30; ++i)
        v.push_back({uint8_t(i * 7), uint8_t(i * 3), uint8_t(i)});
    for (int k = 0; k < ResampleFilterCount(); ++k) {
        const ResampleFilterEntry* f = ResampleFilterAt(k);
        SetFilterThreadCount(1);
        auto a = Rgb(40, 30, v);
        // A 40 × 30 source resized to 23 × 51 shrinks the width and enlarges the height, so both
        // directions are split among the threads.
        TBitmap ta(23, 51, pf24bit);
        StretchBitmap(a.get(), &ta, f->kernel, nullptr, f->support);
        SetFilterThreadCount(6);
        auto b = Rgb(40, 30, v);
        TBitmap tb(23, 51, pf24bit);
        StretchBitmap(b.get(), &tb, f->kernel, nullptr, f->support);
        // The thread count is set back to 0 so later tests don't run with six threads.
        SetFilterThreadCount(0);
        EXPECT_TRUE(SamePicture(ta, tb)) << f->name;
    }
}

// Raw 8-bit RGB through ImageMagick and back.
std::vector<uint8_t> MagickResize(const std::vector<uint8_t>& rgb, int w, int h, const char* filter)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("resample"));
    QFile in(dir + QStringLiteral("/in.rgb"));
    if (!in.open(QIODevice::WriteOnly))
        return {};
    in.write(reinterpret_cast<const char*>(rgb.data()), qint64(rgb.size()));
    in.close();
    const QString size = QStringLiteral("%1x%2").arg(w).arg(h);
    const QString out = dir + QStringLiteral("/out.rgb");
    if (!testsupport::Run(QStringLiteral("convert"),
                          {QStringLiteral("-size"), size, QStringLiteral("-depth"), QStringLiteral("8"),
                           QStringLiteral("rgb:") + in.fileName(), QStringLiteral("-filter"), QString::fromLatin1(filter),
                           QStringLiteral("-resize"), size + QStringLiteral("!"), QStringLiteral("-depth"),
                           QStringLiteral("8"), QStringLiteral("rgb:") + out}))
        return {};
    QFile o(out);
    if (!o.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = o.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(ResampleKernels, MatchImageMagickWhereTheKernelsAgree)
{
    // The test fails, not skips, when convert is missing.
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed (package imagemagick)";
    // Through the kernel at the same size: each sample is the weighted sum
    // of its neighbours at whole distances. These kernels' weights there sum
    // to 1, so ImageMagick's normalising changes nothing; the border (where
    // we mirror and it clips) is left out.
    struct Case {
        const char* ours;
        const char* magick;
    };
    const int w = 12, h = 10;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(uint8_t((x * 37 + y * 91 + c * 53 + x * y * 5) % 256));
    // Pairs each of our kernel names with the ImageMagick filter of the same shape; Box and
    // Hermite are not compared here.
    for (const Case& c : {Case{"Bell", "Quadratic"}, Case{"B-Spline", "Cubic"}, Case{"Mitchell", "Mitchell"},
                          Case{"Triangle", "Triangle"}, Case{"Lanczos3", "Lanczos"}}) {
        SCOPED_TRACE(c.ours);
        const std::vector<uint8_t> ref = MagickResize(rgb, w, h, c.magick);
        ASSERT_EQ(ref.size(), rgb.size());
        std::vector<RGB> px;
        for (size_t i = 0; i < rgb.size(); i += 3)
            px.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
        auto src = Rgb(w, h, px);
        TBitmap dst(w, h, pf24bit);
        const ResampleFilterEntry* f = FindResampleFilter(c.ours);
        StretchBitmap(src.get(), &dst, f->kernel, nullptr, f->support);
        const auto got = Pixels(dst);
        // Two pixels are skipped on every side, which keeps each compared sample out of reach of
        // the border for the kernels with support up to 2, and a difference of 1 is allowed for
        // rounding.
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(got[size_t(y * w + x)][size_t(ch)], ref[size_t((y * w + x) * 3 + ch)], 1)
                        << x << "," << y << " channel " << ch;
    }
}

} // namespace

// Every kernel is run on every source and target size, shrinking and enlarging, including the odd
// ratios such as 333 → 64.
TEST(ResampleKernels, AFlatPictureStaysFlatAtEveryScale)
{
    // Box and Triangle reducing by factors that are no whole numbers reach
    // more or fewer samples than the factor: each target sample is still
    // their mean, so a flat area keeps its level (ImageMagick's too).
    const QSize sources[] = {{640, 480}, {333, 250}, {101, 76}, {7, 5}};
    const QSize targets[] = {{100, 75}, {64, 47}, {250, 180}};
    for (int k = 0; k < ResampleFilterCount(); ++k) {
        const ResampleFilterEntry* f = ResampleFilterAt(k);
        for (const QSize s : sources)
            for (const QSize t : targets) {
                SCOPED_TRACE(QStringLiteral("%1 %2x%3 -> %4x%5")
                                 .arg(QLatin1String(f->name))
                                 .arg(s.width())
                                 .arg(s.height())
                                 .arg(t.width())
                                 .arg(t.height())
                                 .toStdString());
                // Every byte of the flat source is 128, so any weight error shows up as a value
                // other than 128.
                auto src = Rgb(s.width(), s.height(), std::vector<RGB>(size_t(s.width()) * s.height(), {128, 128, 128}));
                TBitmap dst(t.width(), t.height(), pf24bit);
                StretchBitmap(src.get(), &dst, f->kernel, nullptr, f->support);
                int lo = 255, hi = 0;
                for (int y = 0; y < dst.Height(); ++y)
                    for (int i = 0; i < dst.Width() * 3; ++i) {
                        lo = std::min<int>(lo, dst.ScanLine(y)[i]);
                        hi = std::max<int>(hi, dst.ScanLine(y)[i]);
                    }
                // Both the lowest and the highest byte must be exactly 128, so no rounding drift
                // of even one level is allowed.
                EXPECT_EQ(lo, 128);
                EXPECT_EQ(hi, 128);
            }
    }
}
