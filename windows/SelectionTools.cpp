/*
 * Draws selection overlays on a zoomed image view and keeps the selection tools' geometry.
 * TOverlayCanvas maps image pixels to client points through toClient and draws clipped shapes with
 * its painter. Each tool keeps its live points apart from a drawn copy that Paint uses.
 * TClosedChainCode turns outline vertices into a closed pixel list inside the image bounds, and
 * the ruler reports lengths and can burn a scale bar into the bitmap.
 */
#include "SelectionTools.h"

#include "Bitmap.h"
#include "TavixSysUtils.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLineF>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Any negative coordinate counts as unset; the tools mark unset points with -1.
bool IsSet(TPoint p) { return p.X >= 0 && p.Y >= 0; }

QString Fixed(double v, int decimals) { return QLocale().toString(v, 'f', decimals); }

// Beyond this the painter's own arithmetic is no longer trusted.
constexpr double kSafeCoordinate = double(1 << 20);

} // namespace

// --- canvas ---------------------------------------------------------------------

double TOverlayCanvas::ZoomFactor() const
{
    if (!toClient)
        return 1.0;
    // Measured once and cached as the client distance of 100 image pixels; for example, 400 client
    // pixels give a zoom of 4.0.
    if (zoom_ < 0)
        zoom_ = std::abs(toClient(QPoint(100, 100)).x() - toClient(QPoint(0, 0)).x()) / 100.0;
    return zoom_;
}

QPointF TOverlayCanvas::Centre(TPoint p) const
{
    // Finds the middle of a zoomed pixel: at zoom 4, the pixel whose corner maps to (12,8) is
    // centred at (14,10).
    const double half = ZoomFactor() / 2;
    const QPointF c = toClient(QPoint(p.X, p.Y));
    return QPointF(c.x() + half, c.y() + half);
}

// Parametric clip of a segment to a rectangle, with a and b replaced by the clipped ends. Each
// edge either raises the entry parameter t0 or lowers the exit t1, and the segment is gone once t0
// passes t1. For example, (-10,5)-(10,5) in a 0..20 square gets t0 = 0.5, giving (0,5)-(10,5).
bool ClipSegment(QPointF& a, QPointF& b, const QRectF& r)
{
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // The segment is parallel to this edge: it is either wholly outside it or unaffected by
        // it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // Both ends come from the original start, since a is overwritten first.
    const QPointF a0 = a;
    a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
    b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
    return true;
}

void TOverlayCanvas::RawLine(QPointF a, QPointF b) const
{
    if (!painter)
        return;
    // The clip is widened by two pixels so lines on its border are not cut off.
    if (!ClipSegment(a, b, clip.adjusted(-2, -2, 2, 2)))
        return;
    painter->drawLine(QLineF(a, b));
}

void TOverlayCanvas::Line(TPoint a, TPoint b) const
{
    RawLine(Centre(a), Centre(b));
}

void TOverlayCanvas::Frame(TPoint a, TPoint b) const
{
    const QPointF p = Centre(a), q = Centre(b);
    RawLine(p, QPointF(q.x(), p.y()));
    RawLine(QPointF(q.x(), p.y()), q);
    RawLine(q, QPointF(p.x(), q.y()));
    RawLine(QPointF(p.x(), q.y()), p);
}

void TOverlayCanvas::PixelBox(TPoint p) const
{
    if (!painter)
        return;
    const double k = ZoomFactor();
    const QPointF tl = toClient(QPoint(p.X, p.Y));
    // The box's top-left corner is tested against a clip widened by a zoomed pixel on the left and
    // top, so boxes that only partly overlap still draw.
    if (!clip.adjusted(-k - 2, -k - 2, 2, 2).contains(tl))
        return;
    // Above zoom 1 this draws a square one client pixel narrower than the zoomed pixel; otherwise
    // a single point.
    if (k > 1)
        painter->drawRect(QRectF(tl, QSizeF(k - 1, k - 1)));
    else
        painter->drawPoint(tl);
}

void TOverlayCanvas::Ellipse(TPoint centre, int a, int b) const
{
    if (!painter || a <= 0 || b <= 0)
        return;
    const double k = ZoomFactor();
    const QPointF c = Centre(centre);
    // Radii are in image pixels, scaled to client pixels.
    const double ra = a * k, rb = b * k;
    const QRectF box(c.x() - ra, c.y() - rb, 2 * ra, 2 * rb);
    if (!box.intersects(clip.adjusted(-2, -2, 2, 2)))
        return;
    // Boxes within plus or minus 2^20 go to the painter directly.
    if (std::abs(box.left()) < kSafeCoordinate && std::abs(box.right()) < kSafeCoordinate &&
        std::abs(box.top()) < kSafeCoordinate && std::abs(box.bottom()) < kSafeCoordinate) {
        painter->drawEllipse(box);
        return;
    }
    // Too large for the painter: a polygon of short chords, each clipped.
    constexpr int kSteps = 2048;
    QPointF prev(c.x() + ra, c.y());
    for (int i = 1; i <= kSteps; ++i) {
        // Angles run from just after 0 up to exactly 2π, so the last chord ends at the starting
        // point.
        const double t = 2 * M_PI * i / kSteps;
        const QPointF next(c.x() + ra * std::cos(t), c.y() + rb * std::sin(t));
        RawLine(prev, next);
        prev = next;
    }
}

// --- ruler --------------------------------------------------------------------------

void TLineLengthMeeter::SetStart(TPoint p)
{
    StartPoint = p;
    // Euclidean length in image pixels, computed in double; (0,0) to (3,4) gives 5.
    Length = std::hypot(double(StartPoint.X) - EndPoint.X, double(StartPoint.Y) - EndPoint.Y);
}

void TLineLengthMeeter::SetEnd(TPoint p)
{
    EndPoint = p;
    Length = std::hypot(double(StartPoint.X) - EndPoint.X, double(StartPoint.Y) - EndPoint.Y);
}

void TLineLengthMeeter::ResetDrawn()
{
    DrawnStart = TPoint{-1, -1};
    DrawnEnd = TPoint{-1, -1};
}

void TLineLengthMeeter::Draw()
{
    DrawnStart = StartPoint;
    DrawnEnd = EndPoint;
}

void TLineLengthMeeter::Paint(const TOverlayCanvas& canvas) const
{
    if (Shown())
        canvas.Line(DrawnStart, DrawnEnd);
}

QString TLineLengthMeeter::CalibratedText(const TCalibration& cal, bool statusForm) const
{
    const double dx = double(StartPoint.X) - EndPoint.X, dy = double(StartPoint.Y) - EndPoint.Y;
    const int decimals = statusForm ? 4 : 2;
    // A zero or negative resolution calibrates nothing (it would divide by
    // zero or give a negative length).
    if (!(cal.xResolution > 0) || !(cal.yResolution > 0))
        return QString();
    QString value, unit;
    // Units 4 and 5 multiply each axis offset by its resolution: an offset of (30,40) at 0.5 per
    // pixel gives 25, shown with two decimals.
    if (cal.unit == 4 || cal.unit == 5) {
        value = Fixed(std::hypot(dx * cal.xResolution, dy * cal.yResolution), decimals);
        unit = cal.unit == 4 ? QStringLiteral("m") : QString::fromUtf8("\xC2\xB5m");
    } else if (cal.unit == 2) {
        // Unit 2 divides instead: an offset of (300,400) at resolution 100 gives 5 inches.
        value = Fixed(std::hypot(dx / cal.xResolution, dy / cal.yResolution), decimals);
        unit = QStringLiteral("inches");
    } else {
        return QString();
    }
    // The status form has four decimals and sits in parentheses after a leading space.
    if (statusForm)
        return QStringLiteral(" (") + value + QLatin1Char(' ') + unit + QLatin1Char(')');
    return value + QLatin1Char(' ') + unit;
}

QString TLineLengthMeeter::GetStatusText(const TCalibration& cal) const
{
    QString len = Fixed(Length, 2);
    // Padded on the left to at least four characters.
    if (len.size() < 4)
        len = len.rightJustified(4);
    // The two-string arg fills %5 and %6 in one pass, so a % inside the calibrated text is not
    // taken as a marker.
    return QStringLiteral("(%1,%2) -> (%3,%4) = %5 pixels %6")
        .arg(StartPoint.X)
        .arg(StartPoint.Y)
        .arg(EndPoint.X)
        .arg(EndPoint.Y)
        .arg(len, CalibratedText(cal, true));
}

void TLineLengthMeeter::DrawScaleBar(TBitmap& graphic, const TCalibration& cal) const
{
    const int w = graphic.Width(), h = graphic.Height();
    if (graphic.Empty() || w <= 0 || h <= 0)
        return;
    const int x1 = StartPoint.X, y1 = StartPoint.Y, x2 = EndPoint.X, y2 = EndPoint.Y;
    const QString text = CalibratedText(cal, false);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleStrategy(QFont::NoAntialias);
    // A twentieth of the image height; below 20 rows it is 0 and the text is left out.
    const int fontHeight = h / 20;
    if (fontHeight > 0)
        font.setPixelSize(fontHeight);
    // Only the part of the image the bar and its text cover is painted on
    // an overlay, then copied into the image at its own depth.
    QRect area = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2) + 1, std::max(y1, y2) + 2));
    if (!text.isEmpty() && fontHeight > 0) {
        const QFontMetrics fm(font);
        // The text box starts at the bar's start point, with two pixels added for the shadow.
        area |= QRect(x1, y1, fm.horizontalAdvance(text) + 2, fm.height() + 2);
    }
    // Cut to the image, so every copied pixel lies inside the bitmap.
    area &= QRect(0, 0, w, h);
    if (area.isEmpty())
        return;
    QImage overlay(area.size(), QImage::Format_ARGB32);
    // Starts transparent, so only pixels the painter touches pass the alpha test below.
    overlay.fill(Qt::transparent);
    {
        QPainter p(&overlay);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Shifted so the drawing uses image coordinates.
        p.translate(-area.topLeft());
        // A black shadow one pixel right and down, under a white bar two lines thick.
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(x1 + 1, y1 + 1, x2 + 1, y2 + 1);
        p.drawLine(x1 + 1, y1 + 2, x2 + 1, y2 + 2);
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(x1, y1, x2, y2);
        p.drawLine(x1, y1 + 1, x2, y2 + 1);
        if (!text.isEmpty() && fontHeight > 0) {
            p.setFont(font);
            const int ascent = QFontMetrics(font).ascent();
            p.setPen(Qt::black);
            // The baseline is the start point's row plus the ascent, so the text hangs below the
            // start point.
            p.drawText(QPoint(x1 + 1, y1 + 1 + ascent), text);
            p.setPen(Qt::white);
            p.drawText(QPoint(x1, y1 + ascent), text);
        }
    }
    // Each painted overlay pixel becomes pure white or pure black in the bitmap: alpha of at least
    // 128 selects it, and red of at least 128 makes it white.
    for (int y = 0; y < overlay.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(overlay.constScanLine(y));
        for (int x = 0; x < overlay.width(); ++x)
            if (qAlpha(row[x]) >= 128)
                graphic.SetPixel(area.left() + x, area.top() + y, qRed(row[x]) >= 128 ? clWhite : clBlack);
    }
    graphic.Modified = true;
}

// --- closed outline ----------------------------------------------------------------

void TClosedChainCode::Clear()
{
    Vertices.Clear();
    Pixels.Clear();
}

void TClosedChainCode::ClampVertices()
{
    // Highest allowed column and row; zero bounds clamp everything to 0.
    const int32_t maxX = std::max(0, BoundsWidth - 1), maxY = std::max(0, BoundsHeight - 1);
    TPointList clamped;
    for (TPoint p : Vertices.Points())
        clamped.AddPoint(std::clamp(p.X, 0, maxX), std::clamp(p.Y, 0, maxY));
    Vertices.CopyFrom(clamped);
}

void TClosedChainCode::Rasterize()
{
    if (Vertices.Empty())
        return;
    ClampVertices();
    Pixels.Clear();
    // Closed once: an outline that already ends on its first vertex (a
    // closed polygon, a loaded vertex file) is not closed again, so that the
    // vertex list does not grow on every load and save.
    const TPoint first = Vertices.GetPoint(0);
    // A single vertex is doubled into a zero-length segment, so (3,3) becomes (3,3),(3,3) and
    // rasterizes to one pixel.
    if (Vertices.Count() == 1 || !(Vertices.GetPoint(Vertices.Count() - 1) == first))
        Vertices.AddPoint(first);
    const std::vector<TPoint>& v = Vertices.Points();
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        const int32_t x1 = v[i].X, y1 = v[i].Y, x2 = v[i + 1].X, y2 = v[i + 1].Y;
        // Horizontal and vertical segments are filled directly, since the slope below would be
        // zero or infinite.
        if (y1 == y2) {
            for (int32_t x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
                AddPixel(x, y1);
        } else if (x1 == x2) {
            for (int32_t y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
                AddPixel(x1, y);
        } else {
            // Slope and intercept of y = m·x + b; for example, (2,1)-(6,3) gives m = 0.5 and b =
            // 0.
            const double m = double(y2 - y1) / double(x2 - x1);
            const double b = y2 - double(y2 - y1) * x2 / double(x2 - x1);
            // Every row and every column of the segment gets a pixel, so
            // neither steep nor flat segments leave gaps.
            for (int32_t y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
                AddPixel(RoundToInt32((y - b) / m), y);
            for (int32_t x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
                AddPixel(x, RoundToInt32(b + m * x));
        }
    }
    // Both loops and shared segment ends produce repeats, which are removed here.
    Pixels.RemoveDuplicates();
}

TPointList TClosedChainCode::OutlineVertices() const
{
    TPointList out;
    out.CopyFrom(Vertices);
    // Dropping the repeated closing vertex gives the vertices as entered; a one-vertex list is
    // left as it is.
    if (out.Count() >= 2 && out.GetPoint(out.Count() - 1) == out.GetPoint(0))
        out.DeletePoint(out.Count() - 1);
    return out;
}

void TClosedChainCode::SetPixels(const TPointList& list)
{
    // No vertices remain afterwards, so the chain-code selector paints these pixels as boxes.
    Vertices.Clear();
    Pixels.Clear();
    // Pixels from a file or a mask may lie outside this image: columns are
    // clamped to its edges and rows outside it dropped, so that nothing
    // downstream ever touches a pixel the image does not have.
    const int32_t maxX = std::max(0, BoundsWidth - 1);
    for (TPoint p : list.Points())
        if (p.Y >= 0 && p.Y < BoundsHeight)
            Pixels.AddPoint(std::clamp(p.X, 0, maxX), p.Y);
    Pixels.RemoveDuplicates();
}

// --- rectangle ------------------------------------------------------------------------

void TRectangleSelector::Reset()
{
    StartPoint = TPoint{0, 0};
    EndPoint = TPoint{0, 0};
    ResetDrawn();
    Ratio = 1.0;
    RatioLocked = false;
    MoveMode = false;
}

void TRectangleSelector::ResetDrawn()
{
    DrawnStart = TPoint{-1, -1};
    DrawnEnd = TPoint{-1, -1};
}

bool TRectangleSelector::HasArea() const
{
    // Needs both a width and a height; a line has no area.
    return StartPoint.Y != EndPoint.Y && StartPoint.X != EndPoint.X;
}

int TRectangleSelector::GetWidth() const
{
    return HasArea() ? std::abs(StartPoint.X - EndPoint.X) : 0;
}

int TRectangleSelector::GetHeight() const
{
    return HasArea() ? std::abs(StartPoint.Y - EndPoint.Y) : 0;
}

void TRectangleSelector::Normalize()
{
    const TPoint a = StartPoint, b = EndPoint;
    StartPoint = TPoint{std::min(a.X, b.X), std::min(a.Y, b.Y)};
    EndPoint = TPoint{std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

TRect TRectangleSelector::GetRect()
{
    if (!HasArea())
        return TRect{0, 0, 0, 0};
    // Reorders the live points in place so the start is the top-left corner: start (10,8) and end
    // (2,3) become (2,3) and (10,8).
    Normalize();
    return TRect{StartPoint.X, StartPoint.Y, EndPoint.X, EndPoint.Y};
}

void TRectangleSelector::SetRect(const TRect& r)
{
    // Goes through SetStart and MoveTo, so an active move mode or ratio lock applies just as it
    // does to a drag.
    SetStart(TPoint{r.Left, r.Top});
    MoveTo(TPoint{r.Right, r.Bottom});
}

void TRectangleSelector::SetShiftState(bool shift, bool ctrl)
{
    if (shift && !RatioLocked) {
        // The ratio is taken when Shift goes down and kept while it stays down: 200 by 100 gives
        // 2.0, and no area gives 1.0.
        Ratio = HasArea() ? double(GetWidth()) / GetHeight() : 1.0;
        RatioLocked = true;
    } else if (!shift) {
        RatioLocked = false;
    }
    MoveMode = ctrl;
}

void TRectangleSelector::MoveBy(TPoint p)
{
    if (!HasArea())
        return;
    // Shifts the whole rectangle so its end lands on p: start (0,0), end (10,5) and p (12,9) give
    // start (2,4).
    StartPoint.X += p.X - EndPoint.X;
    StartPoint.Y += p.Y - EndPoint.Y;
    EndPoint = p;
}

void TRectangleSelector::SetStart(TPoint p)
{
    if (MoveMode && HasArea())
        MoveBy(p);
    else
        StartPoint = p;
}

void TRectangleSelector::MoveTo(TPoint p)
{
    if (MoveMode && HasArea()) {
        MoveBy(p);
    } else if (RatioLocked && Ratio > 0) {
        EndPoint.X = p.X;
        // The height follows the width through the ratio and takes the pointer's side of the
        // start. For example, start (0,0), ratio 2 and pointer (100,-7) give end (100,-50).
        const int32_t d = RoundToInt32(std::abs(double(StartPoint.X) - EndPoint.X) / Ratio);
        EndPoint.Y = p.Y < StartPoint.Y ? StartPoint.Y - d : StartPoint.Y + d;
    } else {
        EndPoint = p;
    }
}

QString TRectangleSelector::GetStatusText() const
{
    if (EndPoint.X == 0 && EndPoint.Y == 0)
        return QString();
    const int w = std::abs(StartPoint.X - EndPoint.X), h = std::abs(StartPoint.Y - EndPoint.Y);
    QString ratio = Fixed(h == 0 ? 0.0 : double(w) / h, 2);
    if (ratio.size() < 4)
        ratio = ratio.rightJustified(4);
    return QStringLiteral("(%1,%2) -> (%3,%4) = (%5 x %6) [%7] use Shift to lock ratio and Ctrl to move")
        .arg(StartPoint.X)
        .arg(StartPoint.Y)
        .arg(EndPoint.X)
        .arg(EndPoint.Y)
        .arg(w)
        .arg(h)
        .arg(ratio);
}

void TRectangleSelector::DrawMoving()
{
    DrawnStart = StartPoint;
    DrawnEnd = EndPoint;
}

void TRectangleSelector::Paint(const TOverlayCanvas& canvas) const
{
    // Paints only the committed corners, and nothing when they coincide or either is unset.
    if (DrawnStart == DrawnEnd || !IsSet(DrawnStart) || !IsSet(DrawnEnd))
        return;
    canvas.Frame(DrawnStart, DrawnEnd);
}

void TRectangleSelector::PaintCurrent(const TOverlayCanvas& canvas) const
{
    if (StartPoint == EndPoint || !IsSet(StartPoint) || !IsSet(EndPoint))
        return;
    canvas.Frame(StartPoint, EndPoint);
}

// --- chain code ------------------------------------------------------------------------

void TChainCodeSelector::BeginAt(TPoint p, int width, int height)
{
    StartPoint = p;
    Code.Clear();
    PrevVertex = TPoint{-1, -1};
    LastVertex = TPoint{-1, -1};
    Code.BoundsWidth = std::max(0, width);
    Code.BoundsHeight = std::max(0, height);
    AddPoint(p);
}

void TChainCodeSelector::AddPoint(TPoint p)
{
    Code.AddVertex(p.X, p.Y);
    // PrevVertex and LastVertex keep the two latest vertices; Close makes the start the latest.
    PrevVertex = LastVertex;
    LastVertex = p;
}

void TChainCodeSelector::Close()
{
    // Rasterizing also appends the first vertex, which closes the list.
    Code.Rasterize();
    PrevVertex = LastVertex;
    LastVertex = StartPoint;
}

void TChainCodeSelector::SetRectangle(TPoint p1, TPoint p2, int width, int height)
{
    BeginAt(p1, width, height);
    // Corners go in order p1, (p2.X, p1.Y), p2, (p1.X, p2.Y), then close; for example, (1,1),(4,3)
    // gives (1,1),(4,1),(4,3),(1,3).
    AddPoint(TPoint{p2.X, p1.Y});
    AddPoint(p2);
    AddPoint(TPoint{p1.X, p2.Y});
    Close();
}

void TChainCodeSelector::LoadPoints(const TPointList& list, int width, int height)
{
    if (list.Empty())
        return;
    BeginAt(list.GetPoint(0), width, height);
    for (int i = 1; i < list.Count(); ++i)
        AddPoint(list.GetPoint(i));
    Close();
}

void TChainCodeSelector::SetPixels(const TPointList& list, int width, int height)
{
    if (list.Empty())
        return;
    BeginAt(list.GetPoint(0), width, height);
    // Replaces the vertex BeginAt added, so the code ends up with pixels only.
    Code.SetPixels(list);
}

void TChainCodeSelector::Paint(const TOverlayCanvas& canvas) const
{
    const std::vector<TPoint>& v = Code.Vertices.Points();
    // With two or more vertices the outline is drawn as lines; otherwise each pixel is drawn as a
    // box.
    if (v.size() >= 2) {
        for (std::size_t i = 0; i + 1 < v.size(); ++i)
            canvas.Line(v[i], v[i + 1]);
        return;
    }
    for (const TPoint& p : Code.Pixels.Points())
        canvas.PixelBox(p);
}

std::vector<TPoint> PointListToArray(const TChainCodeSelector& selector)
{
    TPointList sorted;
    sorted.CopyFrom(selector.GetPixels());
    sorted.RemoveDuplicates();
    return sorted.Points();
}

// --- polygon ------------------------------------------------------------------------------

void TPoligonSelector::Reset()
{
    Active = false;
    Vertices.Clear();
}

void TPoligonSelector::BeginAt(TPoint p)
{
    Active = true;
    LastVertex = TPoint{-1, -1};
    DrawnEnd = TPoint{-1, -1};
    FirstVertex = p;
    Vertices.Clear();
    AddVertex(p);
}

void TPoligonSelector::AddVertex(TPoint p)
{
    Vertices.AddPoint(p);
    LastVertex = p;
}

void TPoligonSelector::Close()
{
    Active = false;
    // Adds the closing edge to the first vertex; with Active false, Paint draws nothing
    // afterwards.
    DrawnEnd = FirstVertex;
    AddVertex(FirstVertex);
}

void TPoligonSelector::DrawRubberLine()
{
    // The rubber line runs from the last vertex to this point.
    DrawnEnd = CursorPoint;
}

void TPoligonSelector::Paint(const TOverlayCanvas& canvas) const
{
    if (!Active)
        return;
    const std::vector<TPoint>& v = Vertices.Points();
    for (std::size_t i = 0; i + 1 < v.size(); ++i)
        canvas.Line(v[i], v[i + 1]);
    if (IsSet(LastVertex) && IsSet(DrawnEnd))
        canvas.Line(LastVertex, DrawnEnd);
}

QString TPoligonSelector::GetStatusText() const
{
    if (!IsSet(LastVertex) || !IsSet(CursorPoint))
        return QString();
    return QStringLiteral("(%1,%2) -> (%3,%4)").arg(LastVertex.X).arg(LastVertex.Y).arg(CursorPoint.X).arg(CursorPoint.Y);
}

// --- ellipse ------------------------------------------------------------------------------

void TEllipseSelector::Reset()
{
    Outline.Clear();
    Centre = RadiusPoint = DrawnRadiusPoint = TPoint{-1, -1};
}

void TEllipseSelector::BeginAt(TPoint p, int width, int height)
{
    Outline.Clear();
    Centre = p;
    RadiusPoint = DrawnRadiusPoint = TPoint{-1, -1};
    BoundsWidth = std::max(0, width);
    BoundsHeight = std::max(0, height);
}

void TEllipseSelector::SetRadiusPoint(TPoint p)
{
    // Folded into the lower-right quadrant so the radii are non-negative: centre (10,10) and
    // pointer (4,13) give (16,13), radii 6 and 3.
    RadiusPoint = TPoint{Centre.X + std::abs(p.X - Centre.X), Centre.Y + std::abs(p.Y - Centre.Y)};
}

void TEllipseSelector::BuildOutline()
{
    // Nothing is built while neither the radius point nor its drawn copy has been set.
    if (RadiusPoint.X == -1 && RadiusPoint.Y == -1 && DrawnRadiusPoint.X == -1 && DrawnRadiusPoint.Y == -1)
        return;
    Outline.Clear();
    const int32_t cx = Centre.X, cy = Centre.Y;
    const int32_t a = std::abs(RadiusPoint.X - cx), b = std::abs(RadiusPoint.Y - cy);
    if (a == 0 || b == 0)
        return;
    // Half-height at h columns from the centre, b·sqrt(1 − h²/a²), held at 0 against rounding
    // below zero; a = 4 and b = 3 give 3 at h = 0 and 0 at h = 4.
    auto y = [a, b](int32_t h) {
        const double bb = double(b) * b;
        return std::sqrt(std::max(0.0, bb - bb * double(h) * h / (double(a) * a)));
    };
    // Quarters in turn: larger rows from the centre column out to the right end, smaller rows from
    // the right end back to the centre column, then smaller rows out to the left end.
    for (int32_t h = 0; h <= a; ++h)
        Outline.AddPoint(cx + h, RoundToInt32(cy + y(h)));
    for (int32_t h = a; h >= 0; --h)
        Outline.AddPoint(cx + h, RoundToInt32(cy - y(h)));
    for (int32_t h = 0; h <= a; ++h)
        Outline.AddPoint(cx - h, RoundToInt32(cy - y(h)));
    // The last quarter runs from the left end back to the bottom, so that
    // the outline goes round without a chord across the ellipse.
    for (int32_t h = a; h >= 0; --h)
        Outline.AddPoint(cx - h, RoundToInt32(cy + y(h)));
}

void TEllipseSelector::Draw()
{
    if (IsSet(RadiusPoint))
        DrawnRadiusPoint = RadiusPoint;
}

void TEllipseSelector::Paint(const TOverlayCanvas& canvas) const
{
    if (!IsSet(Centre) || !IsSet(DrawnRadiusPoint))
        return;
    // Radii come from the committed point, and SetRadiusPoint keeps them non-negative.
    canvas.Ellipse(Centre, DrawnRadiusPoint.X - Centre.X, DrawnRadiusPoint.Y - Centre.Y);
}

QString TEllipseSelector::GetStatusText() const
{
    if (!IsSet(Centre) || !IsSet(RadiusPoint) || !IsSet(DrawnRadiusPoint))
        return QString();
    return QStringLiteral("c:(%1,%2) a:%3 b:%4")
        .arg(Centre.X)
        .arg(Centre.Y)
        .arg(std::abs(RadiusPoint.X - Centre.X))
        .arg(std::abs(RadiusPoint.Y - Centre.Y));
}
