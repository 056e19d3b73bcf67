// The resize routines the codec host and the image window call, and the
// B-spline resampling behind the resize method of that name.
#include "Bitmap.h"
#include "processing/ResizeOperations.h"
#include "processing/resample.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A 24-bit bitmap whose pixel (x, y) is (blue x, green y, red 7).
std::unique_ptr<TBitmap> Ramp(int w, int h, int step = 1)
{
    // Byte 0 of each pixel is blue and byte 1 is green. Values wrap at 256 through the uint8_t
    // cast, so step times width should stay below 256 where exact values are checked.
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[x * 3] = uint8_t(x * step);
            row[x * 3 + 1] = uint8_t(y * step);
            row[x * 3 + 2] = 7;
        }
    }
    return b;
}

// Width and height are taken as given, useRatio and ratio are cleared whatever they held before,
// and the method becomes 3, the bilinear one in the built-in list below.
TEST(ResizeTest, InitResizeParams)
{
    ResizeParams p;
    p.useRatio = 1;
    p.ratio = 3;
    InitResizeParams(640, 480, p);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.useRatio, 0);
    EXPECT_EQ(p.ratio, 0.0f);
    EXPECT_EQ(p.method, 3);
}

// Blue equals the source column times 10, so each target byte shows which source column was taken.
TEST(ResizeTest, NearestTakesRoundedSourcePositions)
{
    struct Case {
        int from, to;
        std::vector<int> columns;
    } cases[] = {
        {4, 2, {0, 2}},
        {2, 4, {0, 0, 1, 1}}, // 0.5 rounds to 0, 1.5 to 2, limited to 1
        {3, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto b = Ramp(c.from, 1, 10);
        ResizeParams p;
        InitResizeParams(c.to, 1, p);
        // 0 means the picture was resized; 1 means the sizes already matched and nothing was done.
        EXPECT_EQ(ResizeNearest(b.get(), &p), c.from == c.to ? 1 : 0);
        ASSERT_EQ(b->Width(), c.to);
        for (int x = 0; x < c.to; ++x)
            EXPECT_EQ(b->ScanLine(0)[x * 3], c.columns[size_t(x)] * 10) << x;
    }
    // Another depth is left alone with 0; nothing to do answers 1.
    TBitmap eight(4, 1, pf8bit);
    ResizeParams p;
    InitResizeParams(2, 1, p);
    // An 8-bit bitmap and a null bitmap both give 0 with nothing changed, while null params and a
    // width of 0 give 1 with the size kept.
    EXPECT_EQ(ResizeNearest(&eight, &p), 0);
    EXPECT_EQ(eight.Width(), 4);
    EXPECT_EQ(ResizeNearest(nullptr, &p), 0);
    auto b = Ramp(4, 4);
    EXPECT_EQ(ResizeNearest(b.get(), nullptr), 1);
    InitResizeParams(0, 2, p);
    EXPECT_EQ(ResizeNearest(b.get(), &p), 1);
    EXPECT_EQ(b->Width(), 4);
}

// Going from 3 to 2, target positions land exactly on source columns 0 and 1, so blue reads 0 and
// 40 with no blending.
TEST(ResizeTest, BilinearFromThreeByThreeToTwoByTwoTakesExactPixels)
{
    auto b = Ramp(3, 3, 40);
    ResizeBilinear(b.get(), 2, 2, nullptr);
    ASSERT_EQ(b->Width(), 2);
    ASSERT_EQ(b->Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(b->ScanLine(y)[x * 3], x * 40);
            EXPECT_EQ(b->ScanLine(y)[x * 3 + 1], y * 40);
            EXPECT_EQ(b->ScanLine(y)[x * 3 + 2], 7);
        }
}

// The callback is a lambda without captures, so it converts to a plain function pointer; that is
// why its counters have to be static.
TEST(ResizeTest, BilinearInterpolatesAndReportsEveryRow)
{
    static int progress;
    static int lastTotal;
    progress = 0;
    FilterRecord rec{};
    rec.size = sizeof(rec);
    rec.progress = [](int32_t, int32_t total, const char* text) {
        ++progress;
        lastTotal = total;
        EXPECT_STREQ(text, "Resize");
    };
    auto b = Ramp(2, 1, 100); // blue 0 and 100
    ResizeBilinear(b.get(), 4, 1, &rec);
    ASSERT_EQ(b->Width(), 4);
    // xs = 32768 / 4: positions 0, 0.25, 0.5, 0.75 of the way.
    const uint8_t expected[4] = {0, 25, 50, 75};
    // A one-row target reports progress once, with a total of 1.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(b->ScanLine(0)[x * 3], expected[x]);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(lastTotal, 1);
}

// A cancel callback that answers 1 stops the resize, and the handle pointer being unchanged shows
// the original image object is kept, not just a copy of its size.
TEST(ResizeTest, BilinearStoppedKeepsTheOldPicture)
{
    FilterRecord rec{};
    rec.size = sizeof(rec);
    rec.cancel = [] { return int32_t(1); };
    auto b = Ramp(8, 8);
    QelImage* before = b->Handle();
    ResizeBilinear(b.get(), 4, 4, &rec);
    EXPECT_EQ(b->Handle(), before);
    EXPECT_EQ(b->Width(), 8);
}

// Depths other than 24 come out as 24 bits. For grey, 0 and 200 stretched from 2 to 4 columns give
// column 1 a quarter of the way: 200 × 0.25 = 50 in every channel.
TEST(ResizeTest, BilinearTurnsOtherDepthsIntoTwentyFourBits)
{
    // 8-bit grey: the grey value in all three channels.
    TBitmap grey(2, 1, pf8bit);
    QelRGBQuad ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    grey.SetColors(ramp, 256);
    grey.ScanLine(0)[0] = 0;
    grey.ScanLine(0)[1] = 200;
    ResizeBilinear(&grey, 4, 2, nullptr);
    ASSERT_EQ(grey.BitsPerPixel(), 24);
    EXPECT_EQ(grey.ScanLine(1)[3], 50);
    EXPECT_EQ(grey.ScanLine(1)[4], 50);
    EXPECT_EQ(grey.ScanLine(1)[5], 50);

    // 8-bit with a colour palette: through its colours.
    TBitmap pal(1, 1, pf8bit);
    QelRGBQuad red{0, 0, 255, 0};
    pal.SetColors(&red, 1);
    pal.ScanLine(0)[0] = 0;
    ResizeBilinear(&pal, 2, 2, nullptr);
    ASSERT_EQ(pal.BitsPerPixel(), 24);
    EXPECT_EQ(pal.Pixel(1, 1), MakeColor(255, 0, 0));

    // 32-bit.
    TBitmap wide(2, 2, pf32bit);
    // Down to one pixel the sample position is 0, so pixel (0, 0) is copied unblended.
    wide.SetPixel(0, 0, MakeColor(10, 20, 30));
    ResizeBilinear(&wide, 1, 1, nullptr);
    ASSERT_EQ(wide.BitsPerPixel(), 24);
    EXPECT_EQ(wide.Pixel(0, 0), MakeColor(10, 20, 30));
}

// Byte 3 of row 1 is the blue of target pixel (1, 1), taken from source column 1, where it is 40.
// A null destination must simply return.
TEST(ResizeTest, BilinearIntoFillsTheDestination)
{
    auto src = Ramp(3, 3, 40);
    TBitmap dst;
    ResizeBilinearInto(src.get(), &dst, 2, 2, nullptr);
    ASSERT_EQ(dst.Width(), 2);
    ASSERT_EQ(dst.BitsPerPixel(), 24);
    EXPECT_EQ(dst.ScanLine(1)[3], 40);
    EXPECT_EQ(src->Width(), 3); // the source keeps its size
    ResizeBilinearInto(src.get(), nullptr, 2, 2, nullptr);
}

// 400×100 in 200×200 fits to 200×50, but 1000×500 in 600×800 scales to the box height, 800, giving
// 1600×800. Halves round to even: 12×3/8 = 4.5 becomes 4, and 12×5/8 = 7.5 becomes 8.
TEST(ResizeTest, FitSizeKeepAspect)
{
    struct Case {
        int W, H, boxW, boxH, w, h;
    } cases[] = {
        {400, 100, 200, 200, 200, 50},
        {100, 400, 200, 200, 50, 200},
        {800, 600, 100, 100, 100, 75},
        {1000, 500, 600, 800, 1600, 800}, // a box higher than wide is covered
        {3, 2, 100, 100, 100, 67},
        {5, 2, 10, 10, 10, 4},            // 4.0
        {2, 5, 9, 9, 4, 9},               // 3.6 rounds to 4
        {8, 3, 12, 12, 12, 4},            // 4.5 rounds to the even 4
        {8, 5, 12, 12, 12, 8},            // 7.5 rounds to the even 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        TBitmap b(c.W, c.H, pf24bit);
        int32_t w = c.boxW, h = c.boxH;
        FitSizeKeepAspect(&b, w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    // An empty bitmap or a null one leaves w and h as they were.
    TBitmap empty;
    int32_t w = 10, h = 20;
    FitSizeKeepAspect(&empty, w, h);
    FitSizeKeepAspect(nullptr, w, h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 20);
}

TEST(ResampleTest, BSplineWeights)
{
    EXPECT_NEAR(BSplineFilter(0), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(BSplineFilter(1), 1.0 / 6.0, 1e-12);
    EXPECT_NEAR(BSplineFilter(-1), 1.0 / 6.0, 1e-12);
    EXPECT_EQ(BSplineFilter(2), 0.0);
    // At t = 0.5 the inner piece t³/2 − t² + 2/3 gives 0.0625 − 0.25 + 0.6667 ≈ 0.479.
    EXPECT_NEAR(BSplineFilter(0.5), 0.5 * 0.125 - 0.25 + 2.0 / 3.0, 1e-12);
}

// Every target pixel equals the input colour only if the weights are normalised to sum to 1.
TEST(ResampleTest, MagnifyingAConstantImageKeepsItConstant)
{
    TBitmap src(4, 4, pf24bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.SetPixel(x, y, MakeColor(90, 150, 210));
    TBitmap dst(7, 7, pf24bit);
    StretchBitmap(&src, &dst, BSplineFilter, nullptr, BSplineSupport);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(dst.Pixel(x, y), MakeColor(90, 150, 210)) << x << "," << y;
}

TEST(ResampleTest, TargetColumnTwoIsCentredOnSourceColumnOne)
{
    // 4 -> 7: scale 2, column 2 takes 1/6, 2/3, 1/6 of columns 0, 1, 2.
    TBitmap src(4, 1, pf24bit);
    const uint8_t blues[4] = {0, 60, 120, 180};
    for (int x = 0; x < 4; ++x)
        src.ScanLine(0)[x * 3] = blues[x];
    TBitmap dst(7, 1, pf24bit);
    StretchBitmap(&src, &dst, BSplineFilter, nullptr, BSplineSupport);
    // Column 2 is 1/6 × 0 + 2/3 × 60 + 1/6 × 120 = 0 + 40 + 20 = 60.
    EXPECT_EQ(dst.ScanLine(0)[2 * 3], 60);
    EXPECT_EQ(dst.ScanLine(0)[0], 20); // 2/3 * 0 + 1/6 * 60 twice: column -1 mirrors to column 1
}

TEST(ResampleTest, ReportsBothPassesAndRefusesAnEmptySource)
{
    static QStringList texts;
    texts.clear();
    FilterRecord rec{};
    rec.size = sizeof(rec);
    // Repeats of the same text are dropped, so each pass appears once however many rows it
    // reports.
    rec.progress = [](int32_t, int32_t, const char* text) {
        if (texts.isEmpty() || texts.back() != QLatin1String(text))
            texts << QString::fromUtf8(text);
    };
    TBitmap src(8, 8, pf8bit);
    TBitmap dst(3, 2, pf24bit);
    StretchBitmap(&src, &dst, BSplineFilter, &rec, BSplineSupport);
    // The source itself is converted to 24 bits; StretchBitmap changes its input in place.
    EXPECT_EQ(src.BitsPerPixel(), 24);
    EXPECT_EQ(texts, QStringList({"Resample Horizontal", "Resample Vertical"}));

    TBitmap empty;
    TBitmap target(2, 2, pf24bit);
    EXPECT_THROW(StretchBitmap(&empty, &target, BSplineFilter, nullptr, BSplineSupport), std::runtime_error);
    // A one-pixel target from a larger source stays inside the image.
    TBitmap one(1, 1, pf24bit);
    auto big = std::make_unique<TBitmap>(5, 5, pf24bit);
    StretchBitmap(big.get(), &one, BSplineFilter, nullptr, BSplineSupport);
    EXPECT_EQ(one.Width(), 1);
}

} // namespace

namespace {

// A filter record over a bitmap's handles with a pointer parameter.
struct ResizeCall {
    // A single parameter carries a pointer to params, so the proc can read the request and write
    // the settled size back into it.
    explicit ResizeCall(TBitmap& b) : bitmap(b)
    {
        param.id = 1000;
        param.type = META_TYPE_WORD;
        param.count = 1;
        param.label = "Struct";
        param.value.p = &params;
        list.count = 1;
        list.entries = &param;
        record.size = sizeof(record);
        record.params = &list;
    }
    // The handles are released into the record, so the proc owns them during the call; afterwards
    // the bitmap takes whatever the record holds, the new image if the proc replaced it.
    int32_t Run(FilterProc proc)
    {
        record.bitmap = bitmap.ReleaseHandle();
        record.palette = bitmap.ReleasePalette();
        const int32_t r = proc(&record);
        bitmap.AttachHandles(record.bitmap, record.palette);
        return r;
    }
    TBitmap& bitmap;
    ResizeParams params;
    FilterParam param{};
    FilterParamList list{};
    FilterRecord record{};
};

// With useRatio 1 and ratio 0, 1000×500 fits 600×800 as 600×300; with ratio 1 it covers the box
// instead. With useRatio 0, a side of −1 follows the other: height 300 makes 400×200 into 600×300.
TEST(ResizeFilterTest, FitVariantSettlesTheSize)
{
    struct Case {
        int W, H, boxW, boxH;
        int useRatio;
        float ratio;
        int w, h;
    } cases[] = {
        {400, 100, 200, 200, 1, 1.0f, 200, 50},
        {100, 400, 200, 200, 1, 1.0f, 50, 200},
        {1000, 500, 600, 800, 1, 0.0f, 600, 300},
        {1000, 500, 600, 800, 1, 1.0f, 1600, 800},
        {400, 200, -1, 300, 0, 0.0f, 600, 300},
        {400, 200, 100, -1, 0, 0.0f, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " in " + std::to_string(c.boxW) + "x" +
                     std::to_string(c.boxH));
        TBitmap b(c.W, c.H, pf24bit);
        ResizeCall call(b);
        InitResizeParams(c.boxW, c.boxH, call.params);
        call.params.useRatio = c.useRatio;
        call.params.ratio = c.ratio;
        call.params.method = rmNearest;
        EXPECT_EQ(call.Run(ResizeImageFitProc), 0);
        EXPECT_EQ(call.params.width, c.w);
        EXPECT_EQ(call.params.height, c.h);
        EXPECT_EQ(b.Width(), c.w);
        EXPECT_EQ(b.Height(), c.h);
    }
}

// Nearest and smoothed nearest keep 8 bits, but 32 and 4 bits become 24. B-spline always gives 24,
// and method 7, which none of the named ones uses, still resizes.
TEST(ResizeFilterTest, MethodsAndTheirDepths)
{
    struct Case {
        int method;
        TPixelFormat from;
        int bits;
    } cases[] = {
        {rmNearest, pf8bit, 8},         {rmNearest, pf32bit, 24},   {rmSmoothNearest, pf8bit, 8},
        {rmSmoothNearest, pf4bit, 24},  {rmBSpline, pf8bit, 24},    {7, pf24bit, 24},
        {rmBilinear, pf32bit, 24},      {rmBilinear, pf8bit, 24}, // a colour palette
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        TBitmap b(6, 4, c.from);
        ResizeCall call(b);
        InitResizeParams(3, 2, call.params);
        call.params.method = c.method;
        EXPECT_EQ(call.Run(ResizeImageProc), 0);
        EXPECT_EQ(b.Width(), 3);
        EXPECT_EQ(b.Height(), 2);
        EXPECT_EQ(b.BitsPerPixel(), c.bits);
    }
}

// Through the filter proc, bilinear keeps an 8-bit grey picture at 8 bits, unlike a direct
// ResizeBilinear call. Going from 3 to 2, it takes source pixels (0,0), (1,0), (0,1) and (1,1),
// with values 0, 1, 30 and 31.
TEST(ResizeFilterTest, BilinearMethodKeepsGreyAndTakesExactPixels)
{
    TBitmap grey(3, 3, pf8bit);
    QelRGBQuad ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    grey.SetColors(ramp, 256);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            grey.ScanLine(y)[x] = uint8_t(y * 30 + x);
    ResizeCall call(grey);
    InitResizeParams(2, 2, call.params);
    call.Run(ResizeImageProc);
    ASSERT_EQ(grey.BitsPerPixel(), 8);
    EXPECT_EQ(grey.ScanLine(0)[0], 0);
    EXPECT_EQ(grey.ScanLine(0)[1], 1);
    EXPECT_EQ(grey.ScanLine(1)[0], 30);
    EXPECT_EQ(grey.ScanLine(1)[1], 31);
}

TEST(ResizeFilterTest, SmoothedNearestAveragesTheNeighbours)
{
    auto b = Ramp(3, 3, 30); // blue is 0, 30, 60 across
    ResizeCall call(*b);
    InitResizeParams(1, 1, call.params);
    call.params.method = rmSmoothNearest;
    call.Run(ResizeImageProc);
    ASSERT_EQ(b->Width(), 1);
    // The blues of columns 0 and 1 in rows 0 and 1 are 0, 30, 0 and 30, which average to 15.
    EXPECT_EQ(b->ScanLine(0)[0], 15); // pixel (0, 0) and its neighbours inside: columns 0 and 1, rows 0 and 1
}

// A null record, or one with no parameter list, gives 0 with nothing done. For methods 0 to 3, a
// request for the picture's own size keeps the very same image object.
TEST(ResizeFilterTest, NothingHappensWithoutPointerOrForTheSameSize)
{
    FilterRecord empty{};
    EXPECT_EQ(ResizeImageProc(nullptr), 0);
    EXPECT_EQ(ResizeImageProc(&empty), 0);
    EXPECT_EQ(ResizeImageFitProc(&empty), 0);
    for (int method = 0; method < 4; ++method) {
        SCOPED_TRACE(method);
        auto b = Ramp(5, 4);
        ResizeCall call(*b);
        QelImage* before = b->Handle();
        InitResizeParams(5, 4, call.params);
        call.params.method = method;
        call.Run(ResizeImageProc);
        EXPECT_EQ(b->Handle(), before);
    }
}

} // namespace

namespace {

// Address space in use now, from /proc/self/statm (pages).
long AddressSpaceBytes()
{
    // The first field of statm is the total program size in pages, which is turned into bytes; if
    // it cannot be read the result is 0.
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0;
    if (f) {
        if (fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

} // namespace

// gcc names AddressSanitizer by a macro, clang by a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_RESIZE_TEST_UNDER_ASAN 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(QEL_RESIZE_TEST_UNDER_ASAN)
// The limit is set only in the death test's child. It leaves 8 MB above what is mapped now, less
// than a second copy of the 3000 × 2000 × 3 = 18,000,000 byte picture. Exit code 0 needs the
// record to still hold the 3000-wide original, which the child then frees itself.
TEST(ResizeFilterDeathTest, ShortMemoryHandsTheBlockBackToTheCaller)
{
    // In a child process with little address space left: the copy the
    // bilinear method makes cannot be allocated. The caller then frees the
    // block it handed over, exactly once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto b = Ramp(3000, 2000); // 18 MB
            ResizeCall call(*b);
            InitResizeParams(1500, 1000, call.params);
            call.params.method = rmBilinear;
            struct rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(AddressSpaceBytes() + (8L << 20));
            setrlimit(RLIMIT_AS, &limit);
            call.record.bitmap = call.bitmap.ReleaseHandle();
            call.record.palette = call.bitmap.ReleasePalette();
            ResizeImageProc(&call.record);
            const bool kept = call.record.bitmap && call.record.bitmap->width == 3000;
            qelImageFree(call.record.bitmap);
            qelPaletteFree(call.record.palette);
            _exit(kept ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// The built-in filter road: the five-entry list of "QEL_IMAGE_RESIZE" as the
// resize dialog fills it.
namespace {

// The entries hold width, height, method, ratio as a float, and use ratio, in that order; the
// constructor only fills in their values.
struct ResizeListCall {
    FilterParam entries[5]{
        {1000, 4, 1, "Width:", {}, 1, -1},
        {1001, 4, 1, "Height:", {}, 1, -1},
        {1002, 4, 1, "Method:", {}, 0, 3},
        {1003, 11, 1, "Ratio:", {}, 0, 1000},
        {1004, 4, 1, "Use ratio (0-no, 1-yes):", {}, 0, 1},
    };
    FilterParamList list{0, 5, entries, nullptr, nullptr};
    FilterRecord record{};

    ResizeListCall(int w, int h, int method, float ratio, int useRatio)
    {
        entries[0].value.i = w;
        entries[1].value.i = h;
        entries[2].value.i = method;
        entries[3].value.f = ratio;
        entries[4].value.i = useRatio;
        record.size = sizeof(FilterRecord);
        record.params = &list;
    }
    int32_t Run(TBitmap& b)
    {
        record.palette = b.ReleasePalette();
        record.bitmap = b.ReleaseHandle();
        const int32_t r = ResizeFilterProc(&record);
        b.AttachHandles(record.bitmap, record.palette);
        return r;
    }
};

} // namespace

// A side of 0 returns 1 and keeps the size, while the picture's own size returns 0 untouched.
// After the call the record still points at the caller's list, and the entries keep their values.
TEST(ResizeFilterTest, BuiltinFilterResizesWithItsList)
{
    struct Case {
        int W, H, w, h, method;
        float ratio;
        int useRatio;
        int32_t result;
        int wantW, wantH;
    } cases[] = {
        {400, 200, 200, 100, 0, 0.0f, 0, 0, 200, 100},  // plain, nearest
        {400, 200, 100, 50, 3, 0.0f, 0, 0, 100, 50},    // plain, bilinear
        {400, 100, 200, 200, 1, 1.0f, 1, 0, 200, 50},   // fitted into the box
        {1000, 500, 600, 800, 0, 1.0f, 1, 0, 1600, 800}, // covering the box
        {400, 200, 0, 100, 0, 0.0f, 0, 1, 400, 200},    // a side of 0 is refused
        {400, 200, 120, 0, 0, 0.0f, 0, 1, 400, 200},
        {400, 200, 400, 200, 0, 0.0f, 0, 0, 400, 200},  // own size: untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " -> " + std::to_string(c.w) + "x" +
                     std::to_string(c.h) + " method " + std::to_string(c.method));
        auto b = Ramp(c.W, c.H);
        ResizeListCall call(c.w, c.h, c.method, c.ratio, c.useRatio);
        FilterParamList* const callersList = call.record.params;
        EXPECT_EQ(call.Run(*b), c.result);
        EXPECT_EQ(call.record.params, callersList); // the caller's list comes back
        EXPECT_EQ(call.entries[0].value.i, c.w);     // and is not rewritten
        EXPECT_EQ(b->Width(), c.wantW);
        EXPECT_EQ(b->Height(), c.wantH);
    }
    // A null record gives 1 here, whereas ResizeImageProc answers 0 for it.
    EXPECT_EQ(ResizeFilterProc(nullptr), 1);
}

TEST(ResizeFilterTest, BuiltinFilterKeepsEightBitGrey)
{
    TBitmap grey(8, 4, pf8bit);
    QelRGBQuad ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    grey.SetColors(ramp, 256);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            grey.ScanLine(y)[x] = uint8_t(x * 30);
    ResizeListCall call(4, 2, 0, 0.0f, 0);
    EXPECT_EQ(call.Run(grey), 0);
    ASSERT_EQ(grey.Width(), 4);
    EXPECT_EQ(grey.BitsPerPixel(), 8);
    // Nearest from 8 to 4 columns takes source column 2 for column 1, so the value is 2 × 30 = 60,
    // and the picture stays 8-bit.
    EXPECT_EQ(grey.ScanLine(0)[1], 60); // source column 2
}
