// The drawing tools without a window: the rasteriser of closed outlines
// against small expected masks, the rectangle's corners, ratio and move
// mode, the ellipse outline, the ruler's calibrated texts, the clipping of
// outlines at extreme zooms and the scale bar drawn into an image.
#include "Bitmap.h"
#include "windows/SelectionTools.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QPainter>

#include <string>
#include <vector>

namespace {

// The pixels as rows of '#' and '.', one string per row.
std::vector<std::string> Grid(const TPointList& pixels, int w, int h)
{
    std::vector<std::string> rows(std::size_t(h), std::string(std::size_t(w), '.'));
    for (const TPoint& p : pixels.Points()) {
        EXPECT_TRUE(p.X >= 0 && p.X < w && p.Y >= 0 && p.Y < h) << "pixel outside: " << p.X << "," << p.Y;
        if (p.X >= 0 && p.X < w && p.Y >= 0 && p.Y < h)
            rows[std::size_t(p.Y)][std::size_t(p.X)] = '#';
    }
    return rows;
}

TPointList List(std::initializer_list<TPoint> points)
{
    TPointList l;
    for (TPoint p : points)
        l.AddPoint(p);
    return l;
}

bool SortedUnique(const TPointList& l)
{
    for (int i = 1; i < l.Count(); ++i) {
        const TPoint a = l.GetPoint(i - 1), b = l.GetPoint(i);
        if (!(a.Y < b.Y || (a.Y == b.Y && a.X < b.X)))
            return false;
    }
    return true;
}

enum class Kind { Rectangle, Polygon, FreeHand, Ellipse };

struct RasterCase {
    const char* name;
    Kind kind;
    int w, h;
    std::vector<TPoint> points; // rectangle: two corners; ellipse: centre, radius point
    std::vector<std::string> expected;
};

} // namespace

TEST(Rasterizer, OutlinesGiveTheExpectedPixels)
{
    const RasterCase cases[] = {
        {"rectangle", Kind::Rectangle, 6, 5, {{1, 1}, {4, 3}},
         {"......", ".####.", ".#..#.", ".####.", "......"}},
        {"rectangle dragged backwards", Kind::Rectangle, 6, 5, {{4, 3}, {1, 1}},
         {"......", ".####.", ".#..#.", ".####.", "......"}},
        {"rectangle past the image edges is clipped", Kind::Rectangle, 4, 4, {{-5, -5}, {2, 9}},
         {"###.", "#.#.", "#.#.", "###."}},
        {"ellipse a=3 b=2", Kind::Ellipse, 9, 7, {{4, 3}, {7, 5}},
         {".........", "...###...", "..#...#..", ".#.....#.", "..#...#..", "...###...", "........."}},
        {"polygon with crossing edges", Kind::Polygon, 5, 5, {{0, 0}, {4, 4}, {4, 0}, {0, 4}},
         {"#...#", "##.##", "#.#.#", "##.##", "#...#"}},
        {"polygon vertex outside is clamped", Kind::Polygon, 4, 3, {{0, 0}, {10, 0}, {0, 2}},
         {"####", "###.", "#..."}},
        {"free hand steep segment: one pixel per row", Kind::FreeHand, 4, 10, {{0, 0}, {3, 9}},
         {"#...", "#...", ".#..", ".#..", ".#..", "..#.", "..#.", "..#.", "...#", "...#"}},
        {"free hand halves round to even", Kind::FreeHand, 3, 2, {{0, 0}, {2, 1}}, {"##.", "..#"}},
        {"free hand single click", Kind::FreeHand, 3, 3, {{1, 1}}, {"...", ".#.", "..."}},
    };
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TChainCodeSelector sel;
        switch (c.kind) {
        case Kind::Rectangle: sel.SetRectangle(c.points[0], c.points[1], c.w, c.h); break;
        case Kind::Polygon: {
            TPointList l;
            for (TPoint p : c.points)
                l.AddPoint(p);
            sel.LoadPoints(l, c.w, c.h);
            break;
        }
        case Kind::FreeHand:
            sel.BeginAt(c.points[0], c.w, c.h);
            for (std::size_t i = 1; i < c.points.size(); ++i)
                sel.AddPoint(c.points[i]);
            sel.Close();
            break;
        case Kind::Ellipse: {
            TEllipseSelector e;
            e.BeginAt(c.points[0], c.w, c.h);
            e.SetRadiusPoint(c.points[1]);
            e.BuildOutline();
            sel.LoadPoints(e.Outline, c.w, c.h);
            break;
        }
        }
        EXPECT_EQ(Grid(sel.GetPixels(), c.w, c.h), c.expected);
        EXPECT_TRUE(SortedUnique(sel.GetPixels()));
        // The outline is closed on its first vertex exactly once.
        const TPointList& v = sel.Code.Vertices;
        ASSERT_GE(v.Count(), 2);
        EXPECT_EQ(v.GetPoint(v.Count() - 1), v.GetPoint(0));
        if (v.Count() > 2) {
            EXPECT_FALSE(v.GetPoint(v.Count() - 2) == v.GetPoint(0));
        }
    }
}

TEST(Rasterizer, ClosedVertexListsDoNotGrowWhenLoadedAgain)
{
    TPoligonSelector poly;
    poly.BeginAt({10, 10});
    poly.AddVertex({50, 10});
    poly.AddVertex({30, 40});
    poly.Close();
    ASSERT_EQ(poly.Vertices.Count(), 4);
    TChainCodeSelector sel;
    sel.LoadPoints(poly.Vertices, 100, 100);
    const int n = sel.Code.Vertices.Count();
    EXPECT_EQ(n, 4);
    const TPointList pixels = sel.GetPixels();
    for (int round = 0; round < 3; ++round) {
        TPointList again;
        again.CopyFrom(sel.Code.Vertices);
        sel.LoadPoints(again, 100, 100);
        EXPECT_EQ(sel.Code.Vertices.Count(), n);
        EXPECT_EQ(sel.GetPixels().Points(), pixels.Points());
    }
}

TEST(Rasterizer, PixelListsAreClippedToTheImage)
{
    // Pixels handed in (a selection file, a mask of another image): columns
    // are held at the edges, rows outside dropped.
    TChainCodeSelector sel;
    sel.SetPixels(List({{-4, 1}, {2, 1}, {9, 2}, {1, -3}, {1, 7}, {2, 1}}), 5, 4);
    EXPECT_EQ(sel.GetPixels().Points(), (std::vector<TPoint>{{0, 1}, {2, 1}, {4, 2}}));
    EXPECT_TRUE(sel.Code.Vertices.Empty());
    EXPECT_EQ(PointListToArray(sel), sel.GetPixels().Points());
    TChainCodeSelector none;
    none.SetPixels(TPointList(), 5, 4);
    EXPECT_TRUE(PointListToArray(none).empty());
}

TEST(RectangleSelector, DragStatusNormaliseAndEmptyRectangles)
{
    QLocale::setDefault(QLocale::c());
    TRectangleSelector r;
    r.Reset();
    EXPECT_EQ(r.GetStatusText(), QString());
    r.SetShiftState(false, false);
    r.SetStart({10, 20});
    r.MoveTo({4, 8});
    EXPECT_EQ(r.GetStatusText(),
              QStringLiteral("(10,20) -> (4,8) = (6 x 12) [0.50] use Shift to lock ratio and Ctrl to move"));
    r.Normalize();
    EXPECT_EQ(r.GetRect(), (TRect{4, 8, 10, 20}));
    EXPECT_EQ(r.GetWidth(), 6);
    EXPECT_EQ(r.GetHeight(), 12);

    // A line has no area: no rectangle, no size.
    r.Reset();
    r.SetStart({3, 3});
    r.MoveTo({9, 3});
    EXPECT_FALSE(r.HasArea());
    EXPECT_EQ(r.GetRect(), (TRect{0, 0, 0, 0}));
    EXPECT_EQ(r.GetWidth(), 0);
    EXPECT_EQ(r.GetStatusText(),
              QStringLiteral("(3,3) -> (9,3) = (6 x 0) [0.00] use Shift to lock ratio and Ctrl to move"));
}

TEST(RectangleSelector, ShiftLocksTheRatioAndCtrlMoves)
{
    TRectangleSelector r;
    r.Reset();
    // Shift from the start of a drag: a square.
    r.SetShiftState(true, false);
    r.SetStart({10, 10});
    r.MoveTo({20, 14});
    EXPECT_EQ(r.EndPoint, (TPoint{20, 20}));
    r.MoveTo({5, 2}); // above the start: the square goes up
    EXPECT_EQ(r.EndPoint, (TPoint{5, 5}));

    // Shift taken on a 8 x 4 rectangle keeps 2:1.
    r.Reset();
    r.SetStart({0, 0});
    r.MoveTo({8, 4});
    r.SetShiftState(true, false);
    EXPECT_DOUBLE_EQ(r.Ratio, 2.0);
    r.MoveTo({12, 1});
    EXPECT_EQ(r.EndPoint, (TPoint{12, 6}));
    r.SetShiftState(false, false);
    EXPECT_FALSE(r.RatioLocked);

    // Ctrl translates: the end corner jumps to the point.
    r.Reset();
    r.SetRect(TRect{2, 2, 6, 5});
    r.SetShiftState(false, true);
    r.SetStart({10, 10});
    EXPECT_EQ(r.StartPoint, (TPoint{6, 7}));
    EXPECT_EQ(r.EndPoint, (TPoint{10, 10}));
    r.MoveTo({11, 12});
    EXPECT_EQ(r.StartPoint, (TPoint{7, 9}));
    EXPECT_EQ(r.GetWidth(), 4);
    EXPECT_EQ(r.GetHeight(), 3);
}

TEST(EllipseSelector, OutlineAndDegenerateEllipses)
{
    TEllipseSelector e;
    e.BeginAt({10, 10}, 100, 100);
    EXPECT_EQ(e.GetStatusText(), QString());
    e.SetRadiusPoint({7, 12}); // mirrored into the lower right
    EXPECT_EQ(e.RadiusPoint, (TPoint{13, 12}));
    e.BuildOutline();
    e.Draw();
    EXPECT_EQ(e.Outline.Count(), 16);
    EXPECT_EQ(e.GetStatusText(), QStringLiteral("c:(10,10) a:3 b:2"));
    // The outline runs round without a chord: consecutive points are at
    // most one column apart.
    for (int i = 1; i < e.Outline.Count(); ++i) {
        const TPoint a = e.Outline.GetPoint(i - 1), b = e.Outline.GetPoint(i);
        EXPECT_LE(std::abs(a.X - b.X), 1) << i;
        EXPECT_LE(std::abs(a.Y - b.Y), 2) << i;
    }
    for (TPoint radius : {TPoint{20, 10}, TPoint{10, 25}, TPoint{10, 10}}) {
        e.BeginAt({10, 10}, 100, 100);
        e.SetRadiusPoint(radius);
        e.BuildOutline();
        EXPECT_TRUE(e.Outline.Empty()) << radius.X << "," << radius.Y;
    }
}

TEST(PoligonSelector, OpenCloseAndStatus)
{
    TPoligonSelector p;
    EXPECT_EQ(p.GetStatusText(), QString());
    p.BeginAt({3, 4});
    EXPECT_TRUE(p.Active);
    EXPECT_EQ(p.GetStatusText(), QString()); // no pointer position yet
    p.CursorPoint = {9, 1};
    EXPECT_EQ(p.GetStatusText(), QStringLiteral("(3,4) -> (9,1)"));
    p.AddVertex({9, 1});
    p.Close();
    EXPECT_FALSE(p.Active);
    EXPECT_EQ(p.Vertices.Points(), (std::vector<TPoint>{{3, 4}, {9, 1}, {3, 4}}));
    p.Reset();
    EXPECT_TRUE(p.Vertices.Empty());
}

TEST(LineLengthMeeter, LengthAndCalibratedTexts)
{
    QLocale::setDefault(QLocale::c());
    TLineLengthMeeter m;
    m.SetStart({0, 0});
    m.SetEnd({30, 40});
    EXPECT_DOUBLE_EQ(m.Length, 50.0);
    struct Case {
        TCalibration cal;
        const char* text;
    } cases[] = {
        {{2, 10, 10}, "(0,0) -> (30,40) = 50.00 pixels  (5.0000 inches)"},
        {{4, 0.001, 0.002}, "(0,0) -> (30,40) = 50.00 pixels  (0.0854 m)"},
        {{5, 2, 2}, "(0,0) -> (30,40) = 50.00 pixels  (100.0000 \xC2\xB5m)"},
        {{3, 10, 10}, "(0,0) -> (30,40) = 50.00 pixels "}, // cm: no calibration
        {{0, 72, 72}, "(0,0) -> (30,40) = 50.00 pixels "},
        {{2, 0, 0}, "(0,0) -> (30,40) = 50.00 pixels "}, // no resolution: no division by zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.GetStatusText(c.cal), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(m.CalibratedText({2, 10, 10}, false), QStringLiteral("5.00 inches"));
    TLineLengthMeeter zero;
    EXPECT_EQ(zero.GetStatusText({}), QStringLiteral("(0,0) -> (0,0) = 0.00 pixels "));
}

TEST(OverlayCanvas, LinesAtExtremeZoomAreClippedNotWrapped)
{
    // Segments far outside the client area, as at the largest zoom, reach
    // the painter cut to the visible rectangle.
    QPointF a(-3e9, 50), b(3e9, 50);
    ASSERT_TRUE(ClipSegment(a, b, QRectF(0, 0, 100, 100)));
    EXPECT_NEAR(a.x(), 0, 1e-3);
    EXPECT_NEAR(b.x(), 100, 1e-3);
    QPointF c(-3e9, -3e9), d(-1e9, 3e9);
    EXPECT_FALSE(ClipSegment(c, d, QRectF(0, 0, 100, 100)));

    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        p.setPen(Qt::white);
        TOverlayCanvas canvas;
        canvas.painter = &p;
        // 2^26 client pixels per image pixel, the image scrolled so that
        // pixel (10, 10) is near the top-left corner.
        const double k = double(1 << 26);
        canvas.toClient = [k](QPoint q) { return QPointF((q.x() - 10) * k - k / 2 + 20, (q.y() - 10) * k - k / 2 + 30); };
        canvas.clip = QRectF(0, 0, 100, 100);
        canvas.Frame({10, 10}, {40, 50});
    }
    // Only the frame's left and top edges pass through the view.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool white = qRed(img.pixel(x, y)) > 128;
            const bool onEdge = (x == 20 && y >= 30) || (y == 30 && x >= 20);
            ASSERT_EQ(white, onEdge) << x << "," << y;
        }
}

TEST(LineLengthMeeter, ScaleBarIsDrawnIntoTheImage)
{
    QLocale::setDefault(QLocale::c());
    TBitmap bmp(400, 400, pf24bit);
    for (int y = 0; y < 400; ++y)
        std::memset(bmp.ScanLine(y), 128, 3 * 400);
    TLineLengthMeeter m;
    m.SetStart({10, 50});
    m.SetEnd({110, 50});
    m.DrawScaleBar(bmp, {});
    const TColor grey = MakeColor(128, 128, 128);
    EXPECT_EQ(bmp.Pixel(10, 50), clWhite);
    EXPECT_EQ(bmp.Pixel(110, 51), clWhite);
    EXPECT_EQ(bmp.Pixel(111, 51), clBlack);
    EXPECT_EQ(bmp.Pixel(60, 52), clBlack);
    EXPECT_EQ(bmp.Pixel(10, 52), grey);
    EXPECT_EQ(bmp.Pixel(112, 50), grey);
    // Without calibration there is no text; with it, text below the line.
    auto textPixels = [&bmp, grey] {
        int n = 0;
        for (int y = 53; y < 80; ++y)
            for (int x = 0; x < 200; ++x)
                n += bmp.Pixel(x, y) != grey;
        return n;
    };
    EXPECT_EQ(textPixels(), 0);
    m.DrawScaleBar(bmp, {2, 72, 72});
    EXPECT_GT(textPixels(), 0);

    // Paletted images get the nearest colours of their own table, and a bar
    // that runs off the image is cut at its edge.
    TBitmap grey8(50, 20, pf8bit);
    TLineLengthMeeter off;
    off.SetStart({40, 5});
    off.SetEnd({400, 5});
    off.DrawScaleBar(grey8, {});
    EXPECT_EQ(grey8.BitsPerPixel(), 8);
}
