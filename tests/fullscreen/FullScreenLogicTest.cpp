// The arithmetic of the full-screen views, the bars, the tool windows and
// the window tabs bar, as tables of cases.
#include "windows/FullScreenLogic.h"

#include "qel_contract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace fullscreen;

namespace {

// Applies NavFrictionStep until the value reaches 0 and records every result but not the start, so
// each case's table must end in 0 or this loop never stops.
std::vector<int32_t> NavSeries(int32_t v)
{
    std::vector<int32_t> out;
    while (v != 0) {
        v = NavFrictionStep(v);
        out.push_back(v);
    }
    return out;
}

// Unlike NavSeries, this stops after 20 steps or once the value is no longer positive, so a step
// that stuck or went negative still ends the test.
std::vector<int32_t> PanoSeries(int32_t v)
{
    std::vector<int32_t> out;
    for (int i = 0; i < 20 && v > 0; ++i) {
        v = PanoFrictionStep(v);
        out.push_back(v);
    }
    return out;
}

} // namespace

// Each row lists every value after one friction step; negative starts mirror the positive ones,
// and small values fall by one to 0.
TEST(Friction, NavigationSeries)
{
    const struct {
        int32_t start;
        std::vector<int32_t> series;
    } cases[] = {
        {40, {28, 20, 14, 10, 7, 5, 4, 3, 2, 1, 0}},
        {30, {21, 15, 11, 8, 6, 5, 4, 3, 2, 1, 0}},
        {-40, {-28, -20, -14, -10, -7, -5, -4, -3, -2, -1, 0}},
        {1, {0}},
        {-1, {0}},
        {2, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(NavSeries(c.start), c.series);
    }
    // A stopped flick stays stopped.
    EXPECT_EQ(NavFrictionStep(0), 0);
}

TEST(Friction, PanoramicSeriesNeverGoesNegative)
{
    EXPECT_EQ(PanoSeries(20), (std::vector<int32_t>{14, 10, 7, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(PanoSeries(2), (std::vector<int32_t>{1, 0}));
    // Friction switched on after it stopped the scroll: 0 stays 0, never
    // -1 (which the step routine would read as 65535 pixels).
    EXPECT_EQ(PanoFrictionStep(0), 0);
    // Values of 1 or below all give 0 here, including negatives.
    EXPECT_EQ(PanoFrictionStep(1), 0);
    EXPECT_EQ(PanoFrictionStep(-3), 0);
}

// Worked case: 1600x1200 on 1280x1024 scales by 1280/1600 to 1280x960, leaving (1024-960)/2 = 32
// above; centred at its own size it starts at (1280-1600)/2 = -160 and (1024-1200)/2 = -88.
TEST(PreviewGeometry, FitAndCentre)
{
    const struct {
        QSize image, window;
        QRect fit, centre;
    } cases[] = {
        // larger than the screen, wider than the screen's ratio
        {{1600, 1200}, {1280, 1024}, {0, 32, 1280, 960}, {-160, -88, 1600, 1200}},
        // smaller than the screen: fitted up, or drawn at its own size
        {{640, 480}, {1280, 1024}, {0, 32, 1280, 960}, {320, 272, 640, 480}},
        // taller than the screen's ratio: the height fits
        {{1000, 2000}, {1280, 1024}, {384, 0, 512, 1024}, {140, -488, 1000, 2000}},
        // a window higher than wide
        {{1600, 1200}, {1024, 1280}, {0, 256, 1024, 768}, {-288, 40, 1600, 1200}},
        {{1200, 1600}, {1024, 1280}, {32, 0, 960, 1280}, {-88, -160, 1200, 1600}},
        // same size
        {{1280, 1024}, {1280, 1024}, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 on %3x%4")
                         .arg(c.image.width())
                         .arg(c.image.height())
                         .arg(c.window.width())
                         .arg(c.window.height())
                         .toStdString());
        EXPECT_EQ(FitRect(c.image, c.window), c.fit);
        EXPECT_EQ(CenterRect(c.image, c.window), c.centre);
    }
    // An image with no width gives a null rectangle.
    EXPECT_TRUE(FitRect(QSize(0, 10), QSize(100, 100)).isNull());
}

// The extension is cut at the last dot ("a.b.c.png" keeps "a.b.c"), and a name that starts with
// its only dot is kept whole.
TEST(PreviewCaption, ExtensionAndUnderscores)
{
    const struct {
        const char* path;
        bool ext, blanks;
        const char* text;
    } cases[] = {
        {"/p/my_holiday_photo.jpg", false, true, "my holiday photo"},
        {"/p/my_holiday_photo.jpg", true, true, "my holiday photo.jpg"},
        {"/p/my_holiday_photo.jpg", false, false, "my_holiday_photo"},
        {"/p/a.b.c.png", false, false, "a.b.c"},
        {"/p/.hidden", false, false, ".hidden"},
        {"/p/noext", false, true, "noext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CaptionText(QString::fromUtf8(c.path), c.ext, c.blanks), QString::fromUtf8(c.text));
    }
}

// One step per 120 of delta, and a remainder carries over: seven deltas of -20 give -140, which is
// one step down with -20 left; adding 140 then makes 120, one step up with 0 left.
TEST(Wheel, AccumulatorStepsPer120)
{
    TWheelAccumulator acc;
    EXPECT_EQ(acc.Add(-120), -1);
    EXPECT_EQ(acc.Add(240), 2);
    // A high-resolution wheel: small deltas add up to one step.
    int steps = 0;
    for (int i = 0; i < 7; ++i)
        steps += acc.Add(-20);
    EXPECT_EQ(steps, -1);
    EXPECT_EQ(acc.Value(), -20);
    EXPECT_EQ(acc.Add(140), 1);
    EXPECT_EQ(acc.Value(), 0);
    EXPECT_EQ(acc.Add(0), 0);
}

TEST(Pointer, ShownOnlyAfterMoreThan50Pixels)
{
    EXPECT_FALSE(PointerMovedFar({100, 100}, {130, 100}));
    // A move of (30, 40) is exactly 50 pixels, so the distance must be strictly greater than 50.
    EXPECT_FALSE(PointerMovedFar({100, 100}, {130, 140})); // exactly 50
    EXPECT_TRUE(PointerMovedFar({100, 100}, {160, 100}));
}

TEST(Navigation, PositionClampAndSmallImagesCentre)
{
    const QSize client(1280, 1024);
    EXPECT_EQ(ClampNavPosition({-5, -7}, {4000, 3000}, client), QPoint(0, 0));
    // The largest position is the image minus the client area: 4000-1280 = 2720 and 3000-1024 =
    // 1976.
    EXPECT_EQ(ClampNavPosition({9000, 9000}, {4000, 3000}, client), QPoint(2720, 1976));
    EXPECT_EQ(ClampNavPosition({100, 200}, {4000, 3000}, client), QPoint(100, 200));
    // Smaller than the window: centred, never scrolled off.
    EXPECT_EQ(ClampNavPosition({50, 50}, {640, 480}, client), QPoint(-320, -272));
    // Each axis is handled on its own: the 640 width is centred at -(1280-640)/2 = -320 while the
    // 3000 height keeps its position of 50.
    EXPECT_EQ(ClampNavPosition({50, 50}, {640, 3000}, client), QPoint(-320, 50));
}

TEST(Navigation, SpeedKeysAndText)
{
    // Without the second argument there is no change; with it, a nonzero speed grows by one away
    // from zero and 0 stays 0.
    EXPECT_EQ(SpeedKeyChange(1, false), 0);
    EXPECT_EQ(SpeedKeyChange(-1, false), 0);
    EXPECT_EQ(SpeedKeyChange(0, true), 0);
    EXPECT_EQ(SpeedKeyChange(-3, true), -4);
    EXPECT_EQ(SpeedKeyChange(3, true), 4);
    // Each number is right-aligned in four characters.
    EXPECT_EQ(SpeedText(5, -3), QStringLiteral("DX:   5 DY:  -3"));
}

TEST(Panorama, TargetSizeAndScaling)
{
    // With fitting on, the height goes to the window's 1024 and the width follows, 6000*1024/1000
    // = 6144; with it off, only a picture taller than the window is scaled down (6000x2000 to
    // 3072x1024).
    EXPECT_EQ(PanoTargetSize({6000, 1000}, {1280, 1024}, true), QSize(6144, 1024));
    EXPECT_EQ(PanoTargetSize({6000, 2000}, {1280, 1024}, false), QSize(3072, 1024));
    EXPECT_EQ(PanoTargetSize({6000, 1000}, {1280, 1024}, false), QSize(6000, 1000));
    // A picture taller than wide fits the window's width instead: 1000x6000 becomes 1280x7680.
    EXPECT_EQ(PanoTargetSize({1000, 6000}, {1280, 1024}, true), QSize(1280, 7680));
    EXPECT_TRUE(PanoNeedsScaling({600, 100}, {1280, 1024}, true));
    EXPECT_FALSE(PanoNeedsScaling({6000, 1000}, {1280, 1024}, false));
    EXPECT_TRUE(PanoNeedsScaling({6000, 2000}, {1280, 1024}, false));
}

TEST(Panorama, BounceBetweenTheEnds)
{
    TPanoState s;
    const int L = 6144, S = 1280;
    int steps = 0;
    // The far end is 6144-1280 = 4864, reached in 4864/2 = 2432 steps of 2; the step that would
    // pass it returns false.
    while (PanoStepForward(s, 2, L, S))
        ++steps;
    EXPECT_EQ(s.Offset, 4864);
    EXPECT_EQ(steps, 2432);
    // A step back larger than the offset stops at 0 and still counts as a move; a further step at
    // 0 returns false.
    EXPECT_TRUE(PanoStepBackward(s, 5000));
    EXPECT_EQ(s.Offset, 0);
    EXPECT_FALSE(PanoStepBackward(s, 2));
}

// In tiled mode the offset wraps at the picture's length: step 100 reaches 700 and becomes 0, so
// index 98 holds 99*7 = 693.
TEST(Panorama, TiledOffsetsWrap)
{
    TPanoState s;
    s.Tiled = true;
    std::vector<int32_t> seen;
    for (int i = 0; i < 100; ++i) {
        PanoStepForward(s, 7, 700, 1280);
        PanoTiles(s.Offset, 700, 1280);
        seen.push_back(s.Offset);
    }
    EXPECT_EQ(seen[98], 693);
    EXPECT_EQ(seen[99], 0);
    // Backward from 0 gives 693.
    PanoStepBackward(s, 7);
    PanoTiles(s.Offset, 700, 1280);
    EXPECT_EQ(s.Offset, 693);
    // Step 6: after 696 comes 0, not 2.
    s.Offset = 696;
    PanoStepForward(s, 6, 700, 1280);
    PanoTiles(s.Offset, 700, 1280);
    EXPECT_EQ(s.Offset, 0);
    // The step counts as an unsigned 16-bit number.
    s.Tiled = false;
    s.Offset = 0;
    // 65536+3 taken as 16 bits is 3.
    PanoStepForward(s, 65536 + 3, 6144, 1280);
    EXPECT_EQ(s.Offset, 3);
}

// The window of 1280 is filled as 100 pixels from source 600 up to the picture's end of 700, then
// a whole copy of 700 at target 100, then 480 more at target 800 (100+700+480 = 1280).
TEST(Panorama, TilesRepeatThePicture)
{
    int32_t off = 600;
    auto t = PanoTiles(off, 700, 1280);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].Source, 600);
    EXPECT_EQ(t[0].Length, 100);
    EXPECT_EQ(t[1].Source, 0);
    EXPECT_EQ(t[1].Length, 700);
    EXPECT_EQ(t[1].Target, 100);
    EXPECT_EQ(t[2].Length, 480);
    EXPECT_EQ(t[2].Target, 800);
    // PanoTiles takes the offset by reference and brings a negative one back into range: -10
    // becomes 700-10 = 690.
    off = -10;
    PanoTiles(off, 700, 1280);
    EXPECT_EQ(off, 690);
}

TEST(Magnifier, SourceSquarePerZoom)
{
    const struct {
        int zoom;
        int side;
    } cases[] = {{1, 100}, {2, 50}, {3, 32}, {5, 20}, {10, 10}, {15, 6}, {0, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        const QRect r = MagnifierSource({500, 400}, c.zoom);
        EXPECT_EQ(r.width(), c.side);
        EXPECT_EQ(r.height(), c.side);
        // The square is centred on the point, starting half its side to the left and above.
        EXPECT_EQ(r.topLeft(), QPoint(500 - c.side / 2, 400 - c.side / 2));
    }
}

TEST(Overview, ScaleAndOutline)
{
    // The scale puts the longer side on the overview's 200 pixels: 200/4000 = 0.05.
    const double s = OverviewScale({4000, 3000}, 200);
    EXPECT_DOUBLE_EQ(s, 0.05);
    const QRect v = OverviewViewRect({1000, 500}, {1280, 1024}, s);
    const QRect c = OutlineCorners(v, 199);
    EXPECT_EQ(c.topLeft(), QPoint(51, 26));
    EXPECT_EQ(c.bottomRight(), QPoint(113, 75));
    // A view beyond the overview ends at 199.
    const QRect far = OutlineCorners(OverviewViewRect({3900, 3500}, {1280, 1024}, s), 199);
    EXPECT_EQ(far.right(), 199);
    EXPECT_EQ(far.bottom(), 199);
    // The tabs navigator: 400 x 200 on 40 pixels.
    const double t = OverviewScale({400, 200}, 40);
    EXPECT_DOUBLE_EQ(t, 0.1);
    const QRect tc = OutlineCorners(OverviewViewRect({100, 50}, {200, 100}, t), 39);
    EXPECT_EQ(tc.topLeft(), QPoint(11, 6));
    EXPECT_EQ(tc.bottomRight(), QPoint(29, 14));
    EXPECT_EQ(NavigatorTarget({20, 10}, t), QPoint(200, 100));
}

TEST(Geo, ReadsTheLastRecordAndMapsPixels)
{
    // Records are 26 doubles, 208 bytes; only items whose first field is 3 and whose byte count is
    // 208 are read, and the last such item wins, so b rather than a.
    double a[26] = {}, b[26] = {};
    a[1] = 9;
    b[1] = 0.5;
    b[2] = 0.5;
    b[7] = 1000;
    b[8] = 2000;
    MetaTag items[3] = {};
    items[0] = {3, 1, 1, 208, a};
    items[1] = {2, 1, 1, 208, a}; // another group
    items[2] = {3, 1, 1, 208, b};
    MetaTagList list{3, items};
    TGeoRecord r;
    ASSERT_TRUE(ReadGeoInfo(&list, r));
    // With b: x = 1000 + 10*0.5 = 1005 and y = 2000 - 20*0.5 = 1990.
    const QPointF m = PixelToMap(r, 10, 20);
    EXPECT_DOUBLE_EQ(m.x(), 1005.0);
    EXPECT_DOUBLE_EQ(m.y(), 1990.0);
    // A short item is no geo record.
    items[2].count = 200;
    EXPECT_FALSE(ReadGeoInfo(&list, r));
    MetaTagList empty{0, nullptr};
    EXPECT_FALSE(ReadGeoInfo(&empty, r));
}

TEST(WindowTabs, ZoomTextAndTools)
{
    // A negative zoom n reads 1:2^-n and a positive one 2^n:1.
    EXPECT_EQ(TabsZoomText(-5), QStringLiteral("Zoom 1:32"));
    EXPECT_EQ(TabsZoomText(-3), QStringLiteral("Zoom 1:8"));
    EXPECT_EQ(TabsZoomText(0), QStringLiteral("Zoom 1:1"));
    EXPECT_EQ(TabsZoomText(3), QStringLiteral("Zoom 8:1"));
    // Tools 2 and 7 have no button and map to -1.
    const int expected[8] = {0, 1, -1, 2, 3, 4, 5, -1};
    for (int tool = 0; tool < 8; ++tool)
        EXPECT_EQ(TabsToolButton(tool), expected[tool]) << tool;
}

TEST(Bars, Gradient)
{
    EXPECT_EQ(BarGradient(0, 40), qRgb(0, 149, 244));
    EXPECT_EQ(BarGradient(10, 40), qRgb(0, 112, 215));
    EXPECT_EQ(BarGradient(39, 40), qRgb(0, 4, 131));
    // A zero height still gives the top colour.
    EXPECT_EQ(BarGradient(0, 0), qRgb(0, 149, 244));
}

TEST(Timers, ManualClockFiresInOrder)
{
    TManualClock clock;
    std::vector<int> log;
    QObject owner;
    TViewTimer fast(&owner, 100, [&] { log.push_back(100); });
    TViewTimer slow(&owner, 250, [&] { log.push_back(250); });
    fast.Start();
    slow.Start();
    clock.Advance(99);
    EXPECT_TRUE(log.empty());
    // Ticks at 100 to 500 for fast and 250 and 500 for slow; at 500 the fast timer's tick is
    // logged before the slow one's.
    clock.Advance(401);
    EXPECT_EQ(log, (std::vector<int>{100, 100, 250, 100, 100, 100, 250}));
    slow.Stop();
    EXPECT_FALSE(slow.Active());
    log.clear();
    // With slow stopped only the fast tick at 600 fires.
    clock.Advance(100);
    EXPECT_EQ(log, (std::vector<int>{100}));
}
