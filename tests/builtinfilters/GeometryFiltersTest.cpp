// Geometry filters: rotations and flips as exact pixel permutations, the
// sizes of angle rotations, crop, canvas, deinterlace, drop shadow and the
// automatic rotation by orientation.
#include "FilterKit.h"
#include "processing/filters/GeometryFilters.h"
#include "formats/metadata/ExifMetadata.h"

#include <QFile>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace kit;

namespace {

// Distinct values: v(x, y) = 10 y + x + 1.
std::unique_ptr<TBitmap> Numbered(int w, int h)
{
    // For a 4 x 3 picture the rows read 1..4, 11..14 and 21..24; values stay distinct while the
    // width is at most 10 and they stay under 256.
    std::vector<int> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.push_back(10 * y + x + 1);
    return Grey(w, h, v);
}

// Red carries the numbered value, green 100 + x and blue 200 + y, so every pixel's position can be
// read from its colour; in large pictures these bytes wrap.
std::unique_ptr<TBitmap> NumberedRgb(int w, int h)
{
    std::vector<RGB> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.push_back({uint8_t(10 * y + x + 1), uint8_t(100 + x), uint8_t(200 + y)});
    return Rgb(w, h, v);
}

struct Permutation {
    const char* name;
    FilterProc fn;
    bool swapsSides;
    // The source pixel that lands at target (x, y) of a W x H source.
    std::function<std::pair<int, int>(int x, int y, int W, int H)> from;
};

TEST(GeometryFilters, RotationsAndFlipsArePermutations)
{
    // Example for right with W 3, H 2: target (1, 0) maps to source (0, 2 - 1 - 1) = (0, 0), the
    // top-left pixel landing in the top-right corner of the 2-wide result.
    const std::vector<Permutation> cases = {
        // Right: source (x, y) goes to (H - 1 - y, x).
        {"right", Rotate90RightProc, true, [](int x, int y, int, int H) { return std::pair{y, H - 1 - x}; }},
        // Left: source (x, y) goes to (y, W - 1 - x).
        {"left", Rotate90LeftProc, true, [](int x, int y, int W, int) { return std::pair{W - 1 - y, x}; }},
        {"flip", FlipProc, false, [](int x, int y, int, int H) { return std::pair{x, H - 1 - y}; }},
        {"mirror", MirrorProc, false, [](int x, int y, int W, int) { return std::pair{W - 1 - x, y}; }},
    };
    for (const Permutation& c : cases) {
        for (bool colour : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (colour ? " 24-bit" : " 8-bit"));
            const int W = 3, H = 2;
            auto src = colour ? NumberedRgb(W, H) : Numbered(W, H);
            TBitmap b;
            b.Assign(*src);
            ASSERT_EQ(Runner{}(c.fn, b), 0);
            // The quarter turns make 3 x 2 into 2 x 3; the depth must survive every case.
            ASSERT_EQ(b.Width(), c.swapsSides ? H : W);
            ASSERT_EQ(b.Height(), c.swapsSides ? W : H);
            ASSERT_EQ(b.BitsPerPixel(), colour ? 24 : 8);
            const int bpp = colour ? 3 : 1;
            for (int y = 0; y < b.Height(); ++y)
                for (int x = 0; x < b.Width(); ++x) {
                    auto [sx, sy] = c.from(x, y, W, H);
                    for (int ch = 0; ch < bpp; ++ch)
                        EXPECT_EQ(b.ScanLine(y)[x * bpp + ch], src->ScanLine(sy)[sx * bpp + ch]) << x << "," << y;
                }
        }
    }
    // The top-left pixel goes to the top-right corner; four turns are none.
    auto b = Numbered(3, 2);
    Runner{}(Rotate90RightProc, *b);
    EXPECT_EQ(b->ScanLine(0)[1], 1);
    for (int i = 0; i < 3; ++i)
        Runner{}(Rotate90RightProc, *b);
    EXPECT_TRUE(SamePicture(*b, *Numbered(3, 2)));
}

TEST(GeometryFilters, RotateByAngle)
{
    struct Case {
        float angle;
        int w, h, outW, outH;
    };
    // A 45-degree turn of 100 x 100 needs 100 * (cos 45 + sin 45) = 141.42, so 141 each way; -270
    // gives the same size as 90, and 180 keeps it.
    for (const Case& c : std::vector<Case>{{0, 5, 3, 5, 3}, {90, 5, 3, 3, 5}, {-270, 5, 3, 3, 5}, {45, 100, 100, 141, 141},
                                           {180, 4, 2, 4, 2}}) {
        SCOPED_TRACE(c.angle);
        auto b = NumberedRgb(c.w, c.h);
        Params p({0, 0});
        // Entry 0 is replaced by a float angle, while entry 1 keeps its integer 0.
        p.SetFloat(0, c.angle);
        ASSERT_EQ(Runner{p.get()}(RotateProc, *b), 0);
        EXPECT_EQ(b->Width(), c.outW);
        EXPECT_EQ(b->Height(), c.outH);
    }
    // 0 degrees reproduces every pixel; 90 is the clockwise turn.
    Params p({0, 0});
    auto zero = NumberedRgb(5, 3);
    Runner{p.get()}(RotateProc, *zero);
    EXPECT_EQ(Pixels(*zero), Pixels(*NumberedRgb(5, 3)));
    p.SetFloat(0, 90);
    auto turned = NumberedRgb(5, 3), right = NumberedRgb(5, 3);
    Runner{p.get()}(RotateProc, *turned);
    Runner{}(Rotate90RightProc, *right);
    EXPECT_EQ(Pixels(*turned), Pixels(*right));
}

TEST(GeometryFilters, RotationInterpolatesBetweenNeighbours)
{
    // A ramp turned by a small angle: every value stays between the ramp's
    // ends (an extrapolating step would overshoot them), and the corners
    // outside the picture get the fill colour.
    std::vector<RGB> ramp;
    // All three channels hold 100 + 10x, from 100 to 170, so checking green covers the others.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ramp.push_back({uint8_t(100 + 10 * x), uint8_t(100 + 10 * x), uint8_t(100 + 10 * x)});
    auto b = Rgb(8, 8, ramp);
    // Pixels reports red first, so the fill value 0x0000FF must come back as {255, 0, 0}, the
    // pixel the loop below skips.
    Params p({0, int32_t(0x0000FF)}); // red fill
    p.SetFloat(0, 10);
    ASSERT_EQ(Runner{p.get()}(RotateProc, *b), 0);
    bool filled = false;
    for (const RGB& px : Pixels(*b)) {
        if (px == RGB{255, 0, 0}) {
            filled = true;
            continue;
        }
        EXPECT_GE(px[1], 100);
        EXPECT_LE(px[1], 170);
    }
    EXPECT_TRUE(filled);
}

TEST(GeometryFilters, CropAndCanvas)
{
    struct Case {
        const char* name;
        FilterProc fn;
        std::vector<int32_t> params;
        int outW, outH;
        int firstValue; // of the top-left pixel
    };
    // Crop margins start with left and top: {1, 1, 0, 0} leaves 3 x 2 beginning at value 12 (row
    // 1, column 1); margins that use up the width, or negative ones, leave the picture as it was.
    // A canvas side of 0 keeps that side's old size.
    const std::vector<Case> cases = {
        {"no margins", CropProc, {0, 0, 0, 0}, 4, 3, 1},
        {"left 1 top 1", CropProc, {1, 1, 0, 0}, 3, 2, 12},
        {"all sides", CropProc, {1, 1, 1, 1}, 2, 1, 12},
        {"nothing left", CropProc, {2, 0, 2, 0}, 4, 3, 1},
        {"negative margins", CropProc, {-5, -5, 0, 0}, 4, 3, 1},
        {"canvas 0 x 0", CanvasResizeProc, {0, 0}, 4, 3, 1},
        {"canvas smaller", CanvasResizeProc, {2, 2}, 2, 2, 1},
        {"canvas larger", CanvasResizeProc, {6, 4}, 6, 4, 1},
        {"canvas width only", CanvasResizeProc, {5, 0}, 5, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Numbered(4, 3);
        Params p(c.params);
        // Every case, the degenerate ones too, must return 0.
        EXPECT_EQ(Runner{p.get()}(c.fn, *b), 0);
        ASSERT_EQ(b->Width(), c.outW);
        ASSERT_EQ(b->Height(), c.outH);
        EXPECT_EQ(b->BitsPerPixel(), 8);
        EXPECT_EQ(b->ScanLine(0)[0], c.firstValue);
    }
    // The grown area is white; the picture keeps its place.
    auto b = NumberedRgb(2, 2);
    Params p({3, 3});
    Runner{p.get()}(CanvasResizeProc, *b);
    // In the grown 3 x 3 picture px is row-major: index 0 is the old top-left, 2 the new column of
    // row 0 and 8 the new bottom-right corner.
    const auto px = Pixels(*b);
    EXPECT_EQ(px[0], (RGB{1, 100, 200}));
    EXPECT_EQ(px[2], (RGB{255, 255, 255}));
    EXPECT_EQ(px[8], (RGB{255, 255, 255}));
}

TEST(GeometryFilters, CropToSelectionStaysOnThePicture)
{
    auto b = Numbered(4, 3);
    // Runner cannot set pointCount or selectionRect, so the record is filled by hand here.
    FilterRecord r;
    std::memset(&r, 0, sizeof(r));
    InitFilterRecord(&r);
    r.pointCount = 1;
    // The rectangle starts at left 2, top 1 and reaches past both edges; clipped to the 4 x 3
    // picture it keeps columns 2..3 and rows 1..2, values 13, 14, 23 and 24.
    r.selectionRect[0] = 2;
    r.selectionRect[1] = 1;
    r.selectionRect[2] = 50; // past the right and bottom edges
    r.selectionRect[3] = 90;
    r.bitmap = b->ReleaseHandle();
    r.palette = b->ReleasePalette();
    EXPECT_EQ(CropToSelectionProc(&r), 0);
    b->AttachHandles(r.bitmap, r.palette);
    EXPECT_EQ(b->Width(), 2);
    EXPECT_EQ(b->Height(), 2);
    EXPECT_EQ(Values(*b), (std::vector<int>{13, 14, 23, 24}));
}

TEST(GeometryFilters, Deinterlace)
{
    // Rows 1 and 3 become the averages (rounded down) of their neighbours;
    // row 5 of an even height copies row 4.
    auto b = Grey(2, 6, {10, 20, 0, 0, 31, 40, 0, 0, 50, 61, 0, 0});
    EXPECT_EQ(Runner{}(DeinterlaceProc, *b), 0);
    EXPECT_EQ(Values(*b), (std::vector<int>{10, 20, 20, 30, 31, 40, 40, 50, 50, 61, 50, 61}));
    // A 1 x 3 picture comes back unchanged, though averaging its outer rows would put 0 in the
    // middle.
    auto small = Grey(1, 3, {0, 99, 0});
    EXPECT_EQ(Runner{}(DeinterlaceProc, *small), 0);
    EXPECT_EQ(Values(*small), (std::vector<int>{0, 99, 0}));
}

TEST(GeometryFilters, DropShadow)
{
    // The result grows by 15 each way to 1015 x 515; ScanLine(250)[3000] is the blue byte of
    // column 1000, the first past the old picture, and ScanLine(0)[2] the red byte of the top-left
    // pixel, numbered 1. The 33 x 200 picture keeps its width.
    auto b = NumberedRgb(1000, 500);
    EXPECT_EQ(Runner{}(DropShadowProc, *b), 0);
    EXPECT_EQ(b->Width(), 1015);
    EXPECT_EQ(b->Height(), 515);
    // The shadow starts at 65 beside the picture, and the picture is kept.
    EXPECT_EQ(b->ScanLine(250)[3 * 1000], 65);
    EXPECT_EQ(b->ScanLine(0)[2], 1);
    auto small = NumberedRgb(33, 200);
    EXPECT_EQ(Runner{}(DropShadowProc, *small), 0);
    EXPECT_EQ(small->Width(), 33);
}

TEST(GeometryFilters, RotationByOrientation)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("exifrotate"));
    const QString file = dir + QStringLiteral("/a.jpg");
    // The one-byte file only has to exist; the orientation itself comes from the reader passed to
    // SetExifOrientationRoad.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QByteArray name = file.toUtf8();
    struct Case {
        int orientation;
        FilterProc same; // the turn it must equal; null: unchanged
        bool marked;
    };
    // Orientations 0, 1 and 9 must leave the picture alone and not call the marker; 2, 4, 6 and 8
    // must equal one mirror, flip or quarter turn and call it.
    const std::vector<Case> cases = {{1, nullptr, false}, {0, nullptr, false}, {9, nullptr, false},
                                     {2, MirrorProc, true}, {4, FlipProc, true}, {6, Rotate90RightProc, true},
                                     {8, Rotate90LeftProc, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        bool marked = false;
        const int o = c.orientation;
        SetExifOrientationRoad([o](const QString&) { return o; }, [&marked] { marked = true; });
        auto b = NumberedRgb(3, 2), expect = NumberedRgb(3, 2);
        if (c.same)
            Runner{}(c.same, *expect);
        Runner run;
        run.fileName = name.constData();
        EXPECT_EQ(run(RotateByExifProc, *b), 0);
        EXPECT_TRUE(SamePicture(*b, *expect));
        EXPECT_EQ(marked, c.marked);
    }
    // Orientation 3 turns twice, 5 turns and mirrors.
    SetExifOrientationRoad([](const QString&) { return 5; }, [] {});
    auto five = NumberedRgb(3, 2), expect = NumberedRgb(3, 2);
    Runner{}(Rotate90RightProc, *expect);
    Runner{}(MirrorProc, *expect);
    Runner run;
    run.fileName = name.constData();
    run(RotateByExifProc, *five);
    EXPECT_TRUE(SamePicture(*five, *expect));
    // A file that does not exist changes nothing.
    Runner missing;
    missing.fileName = "/nonexistent/file.jpg";
    auto same = NumberedRgb(3, 2);
    EXPECT_EQ(missing(RotateByExifProc, *same), 0);
    EXPECT_TRUE(SamePicture(*same, *NumberedRgb(3, 2)));
    // Empty callbacks remove the injected reader so later tests do not see it.
    SetExifOrientationRoad({}, {});
}

// The road from the EXIF classes: a JPEG photo with Orientation 6 turns right,
// one without EXIF stays.
TEST(GeometryFilters, JpegExifOrientationTurnsThePicture)
{
    // Both tools must be installed; ASSERT_TRUE fails the test rather than skipping it when one is
    // missing.
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("exiftool")));
    ASSERT_TRUE(testsupport::HaveTool(QStringLiteral("convert")));
    const QString dir = testsupport::MakeTempDir(QStringLiteral("exifturn"));
    struct Case {
        const char* name;
        const char* order; // null: no EXIF at all
        FilterProc same;
    } cases[] = {{"six.jpg", "II", Rotate90RightProc}, {"sixmm.jpg", "MM", Rotate90RightProc},
                 {"plain.jpg", nullptr, nullptr}};
    InstallExifOrientationRoad();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir + QLatin1Char('/') + QLatin1String(c.name);
        // convert makes an 8 x 8 red JPEG; exiftool then writes Orientation as the number 6 in
        // little-endian (II) or big-endian (MM) EXIF, in place without a backup copy.
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("8x8"),
                                                                 QStringLiteral("xc:red"), file}));
        if (c.order)
            ASSERT_TRUE(testsupport::Run(QStringLiteral("exiftool"),
                                         {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                          QStringLiteral("-ExifByteOrder=") + QLatin1String(c.order),
                                          QStringLiteral("-Orientation#=6"), file}));
        // The reader must give 6 for both byte orders and 0 for a file without EXIF.
        EXPECT_EQ(ExifOrientationOfFile(file), c.order ? 6 : 0);
        const QByteArray name = file.toUtf8();
        // The picture turned is the numbered 3 x 2, not the file's pixels; only the file's tag
        // decides the turn.
        auto b = NumberedRgb(3, 2), expect = NumberedRgb(3, 2);
        if (c.same)
            Runner{}(c.same, *expect);
        Runner run;
        run.fileName = name.constData();
        EXPECT_EQ(run(RotateByExifProc, *b), 0);
        EXPECT_TRUE(SamePicture(*b, *expect));
    }
    // Removes the installed reader again so later tests start without it.
    SetExifOrientationRoad({}, {});
}

} // namespace
