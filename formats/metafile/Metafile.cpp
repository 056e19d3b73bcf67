/*
 * Loads placeable Windows metafiles (WMF) and enhanced metafiles (EMF) and plays their records
 * onto a QImage through QPainter. Load checks the header, works out the picture's size in pixels
 * and millimetres, caps the canvas both by kMaxSide and by the file's byte count, and keeps a copy
 * of the bytes. Render builds a Player with a starting transform and hands it to PlayWmf or
 * PlayEmf, which frame each record, look its code up in a handler table and call that handler with
 * a ByteReader over the record. Player holds the device-context state, the object table, the save
 * stack and the open path; handlers change these and draw through its helpers, which set the
 * painter transform to world, then page mapping, then output. A FormatError thrown by any record
 * stops playback, and what was already drawn is kept.
 */
#include "Metafile.h"

#include "Bitmap.h"
#include "formats/bmp/ByteReader.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace winformats {

namespace {

// The same bound caps each embedded DIB at 8192 * 8192 = 67,108,864 pixels in DibImage, and
// ClampSide lets a side reach four times this (32768) before Load scales it down.
constexpr int kMaxSide = 8192; // larger pictures are drawn scaled down to this
// The canvas a metafile may ask for grows with its size in bytes.
constexpr int64_t kPixelsPerByte = 16384;
// Floor of the allowed canvas, 2048 * 2048 = 4,194,304 pixels: a 100-byte file would get 100 *
// 16384 = 1,638,400, which is raised to this.
constexpr int64_t kMinPixels = int64_t(2048) * 2048;
// Load compares the file's first little-endian 32-bit word with this value to recognise the
// placeable WMF header.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Compared with the 32-bit word at offset 40 of the first EMF record to recognise an enhanced
// metafile.
constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"

// Colour words hold red in the low byte, then green, then blue; the top byte is ignored, so
// 0x000000FF gives (255, 0, 0).
QColor ColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// ------------------------------------------------------------------
// Graphics objects and the device context
// ------------------------------------------------------------------

struct PenObj {
    // A pen as created by a record. Only the low four bits of the style pick the dash pattern in
    // MakePen; the create records also copy the style's 0x0F00 and 0xF000 bits into cap and join.
    int style = 0; // PS_*
    // In logical units. MakePen draws zero or negative widths, and for WMF also a width of one, as
    // a one-device-pixel cosmetic pen.
    double width = 0;
    QColor color = Qt::black;
    // Holds style & 0x0F00: MakePen maps 0x100 to a square cap, 0x200 to a flat cap and anything
    // else to a round cap.
    int cap = 0;
    // Holds style & 0xF000: 0x1000 gives a bevel join, 0x2000 a miter join, and anything else a
    // round join.
    int join = 0;
};

// Styles other than 0, 1 and 2 (the pattern-brush records store 3) fall to MakeBrush's default and
// fill grey.
struct BrushObj {
    int style = 0; // BS_*
    QColor color = Qt::white;
    // Index into MakeBrush's six hatch patterns after clamping to 0..5.
    int hatch = 0;
};

// Height is in logical units and zero means Text's 16-pixel default; escapement is in tenths of a
// degree; a weight of zero or below counts as 400.
struct FontObj {
    double height = 0;
    int escapement = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString face;
};

// One slot of the object table. Kind None marks a free slot, which the WMF AddObject fills and
// both delete records restore; Select reads only the member that matches the kind.
struct GdiObject {
    enum Kind { None, Pen, Brush, Font, Other } kind = None;
    PenObj pen;
    BrushObj brush;
    FontObj font;
};

// The whole device context, copied as a unit by Save and Restore. The window and viewport fields
// feed Mapping and world feeds Total; current is the pen position in logical units used by LineTo,
// BezierTo and update-position text.
struct DcState {
    PenObj pen;
    BrushObj brush;
    FontObj font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool opaqueBk = true;
    bool winding = false;
    unsigned textAlign = 0;
    // With EMF, mode 1 falls through both branches of Mapping and leaves the scale at 1; WMF
    // playback ignores the mode and always uses the window and viewport ratio.
    int mapMode = 1;
    QPointF windowOrg{0, 0};
    // Both extents start at 1 x 1, so the ratio is 1 until a record sets them.
    QSizeF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QSizeF viewportExt{1, 1};
    QTransform world;
    QPointF current{0, 0};
};

enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };
enum : int { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2 };
// TA_CENTER (6) contains the TA_RIGHT bit, so the horizontal alignment is read with mask 6 and the
// vertical one with mask 24, where 0 is top and 8 is bottom.
enum : unsigned { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };

// Plays the records onto one painter. Handlers reach its public state directly, and every change
// to the transform fields must be followed by Apply.
class Player {
public:
    // output maps reference-device units onto the target image; Apply runs at the end so the
    // painter has the right transform before the first record.
    Player(QPainter& painter, QTransform output, bool enhanced, double refPxPerMmX, double refPxPerMmY)
        : p_(painter), output_(output), enhanced_(enhanced), pxPerMmX_(refPxPerMmX), pxPerMmY_(refPxPerMmY)
    {
        // A zero height makes Text use its 16-pixel default until a font record or stock font
        // changes it.
        dc_.font.height = 0;
        Apply();
    }

    DcState dc_;
    // Indexed by handle. The play functions size it from the file header, and each record's handle
    // is checked against its size through Object.
    std::vector<GdiObject> objects_;
    std::vector<DcState> saved_;
    // Between a begin-path and an end-path record, Closed, Open, LineTo and BezierTo add to path_
    // instead of drawing; the fill, stroke and clip records consume and then clear it.
    bool inPath_ = false;
    QPainterPath path_;

    // Page (logical) to reference device.
    QTransform Mapping() const
    {
        const DcState& d = dc_;
        double sx = 1, sy = 1;
        // WMF always takes the viewport-to-window ratio; EMF takes it only in modes 8 and 7. A
        // zero window extent leaves that axis unscaled instead of dividing by zero.
        if (!enhanced_ || d.mapMode == 8 || d.mapMode == 7) { // anisotropic, isotropic
            sx = d.windowExt.width() != 0 ? d.viewportExt.width() / d.windowExt.width() : 1;
            sy = d.windowExt.height() != 0 ? d.viewportExt.height() / d.windowExt.height() : 1;
            // Isotropic mode keeps each sign but uses the smaller magnitude on both axes, so sx =
            // 0.5 and sy = -0.25 become 0.25 and -0.25.
            if (enhanced_ && d.mapMode == 7) {
                double s = std::min(std::abs(sx), std::abs(sy));
                sx = sx < 0 ? -s : s;
                sy = sy < 0 ? -s : s;
            }
        } else if (d.mapMode >= 2 && d.mapMode <= 6) {
            // Metric and English modes: fixed units, y upwards.
            static const double mmPerUnit[] = {0, 0, 0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
            // Indexed by modes 2 to 6; with 96 / 25.4 px per mm, mode 2 gives sx = 0.1 * 3.78 =
            // 0.378 and sy = -0.378, the minus turning y upward.
            sx = mmPerUnit[d.mapMode] * pxPerMmX_;
            sy = -mmPerUnit[d.mapMode] * pxPerMmY_;
        }
        QTransform t;
        t.translate(d.viewportOrg.x(), d.viewportOrg.y());
        t.scale(sx, sy);
        t.translate(-d.windowOrg.x(), -d.windowOrg.y());
        return t;
    }

    // A QTransform product applies its left factor first: world space, then the page mapping, then
    // output onto the image.
    QTransform Total() const { return dc_.world * Mapping() * output_; }

    // The painter is not recomputed at draw time, so any record that changes world, map mode,
    // window or viewport must call this afterwards.
    void Apply() { p_.setTransform(Total()); }

    // Built anew from dc_.pen at each stroke, so selecting another pen takes effect on the next
    // shape.
    QPen MakePen() const
    {
        const PenObj& pen = dc_.pen;
        int style = pen.style & 0x0F;
        if (style == PS_NULL)
            return QPen(Qt::NoPen);
        QPen q(pen.color);
        // Widths past any sensible drawing are damage; they would only make
        // the stroker slow.
        const double width = std::min(pen.width, 32767.0);
        // The cosmetic pen stays one device pixel wide at any scale, so a one-unit WMF line does
        // not swell when the mapping enlarges it.
        if (width <= 0 || (!enhanced_ && width <= 1)) {
            q.setCosmetic(true);
            q.setWidthF(1.0);
        } else {
            q.setWidthF(width);
        }
        switch (style) {
        case PS_DASH: q.setStyle(Qt::DashLine); break;
        case PS_DOT: q.setStyle(Qt::DotLine); break;
        case PS_DASHDOT: q.setStyle(Qt::DashDotLine); break;
        case PS_DASHDOTDOT: q.setStyle(Qt::DashDotDotLine); break;
        default: q.setStyle(Qt::SolidLine); break;
        }
        q.setCapStyle(pen.cap == 0x100 ? Qt::SquareCap : pen.cap == 0x200 ? Qt::FlatCap : Qt::RoundCap);
        q.setJoinStyle(pen.join == 0x1000 ? Qt::BevelJoin : pen.join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
        return q;
    }

    // nullopt means no fill at all; FillShape and PatBlt then draw nothing.
    std::optional<QBrush> MakeBrush() const
    {
        const BrushObj& b = dc_.brush;
        switch (b.style) {
        case BS_NULL: return std::nullopt;
        case BS_HATCHED: {
            static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                     Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            // Out-of-range hatch indices take the nearest end of the table, so 9 gives the
            // diagonal cross.
            return QBrush(b.color, hatches[std::clamp(b.hatch, 0, 5)]);
        }
        case BS_SOLID: return QBrush(b.color);
        default: return QBrush(QColor(128, 128, 128)); // pattern brushes are not drawn
        }
    }

    void FillShape(const QPainterPath& shape)
    {
        std::optional<QBrush> brush = MakeBrush();
        if (!brush)
            return;
        QPainterPath s = shape;
        // The fill rule follows the poly-fill-mode records, where the value 2 sets winding.
        s.setFillRule(dc_.winding ? Qt::WindingFill : Qt::OddEvenFill);
        // An opaque background is laid under a hatched fill first, so the gaps between hatch lines
        // show bkColor.
        if (dc_.brush.style == BS_HATCHED && dc_.opaqueBk)
            p_.fillPath(s, dc_.bkColor);
        p_.fillPath(s, *brush);
    }

    void StrokeShape(const QPainterPath& shape) { p_.strokePath(shape, MakePen()); }

    // A closed figure: filled and outlined, or added to the path.
    void Closed(const QPainterPath& shape)
    {
        // Inside a path bracket nothing is drawn yet; the figure is painted when a fill or stroke
        // path record runs.
        if (inPath_) {
            path_.addPath(shape);
            return;
        }
        FillShape(shape);
        StrokeShape(shape);
    }

    // An open figure: outlined, or added to the path.
    void Open(const QPainterPath& shape)
    {
        if (inPath_) {
            path_.addPath(shape);
            return;
        }
        StrokeShape(shape);
    }

    void MoveTo(QPointF pt)
    {
        dc_.current = pt;
        // In a path this starts a new subpath at the point.
        if (inPath_)
            path_.moveTo(pt);
    }

    void LineTo(QPointF pt)
    {
        if (inPath_) {
            // A lineTo on an empty QPainterPath would start from the origin, so the path first
            // moves to the current point.
            if (path_.elementCount() == 0)
                path_.moveTo(dc_.current);
            path_.lineTo(pt);
        } else {
            QPainterPath line(dc_.current);
            line.lineTo(pt);
            StrokeShape(line);
        }
        // Updated both when drawing and when building a path, so the next LineTo continues from
        // here.
        dc_.current = pt;
    }

    // Each point goes through LineTo, so the current point ends on the last one.
    void PolylineTo(const std::vector<QPointF>& pts)
    {
        for (const QPointF& pt : pts)
            LineTo(pt);
    }

    // Points are taken in triples: two control points and an end point. Leftovers are ignored, so
    // seven points give two curves and drop the last. The current point moves to each curve's end.
    void BezierTo(const std::vector<QPointF>& pts)
    {
        QPainterPath local(dc_.current);
        QPainterPath& target = inPath_ ? path_ : local;
        // Same reason as in LineTo: the first curve must start at the current point, not the
        // origin.
        if (inPath_ && target.elementCount() == 0)
            target.moveTo(dc_.current);
        for (size_t i = 0; i + 2 < pts.size(); i += 3) {
            target.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
            dc_.current = pts[i + 2];
        }
        if (!inPath_)
            StrokeShape(local);
    }

    static QPainterPath Poly(const std::vector<QPointF>& pts, bool close)
    {
        QPainterPath path;
        if (pts.empty())
            return path;
        path.moveTo(pts[0]);
        for (size_t i = 1; i < pts.size(); ++i)
            path.lineTo(pts[i]);
        if (close)
            path.closeSubpath();
        return path;
    }

    // Scales the point onto the box's unit circle and returns degrees counter-clockwise, with dy
    // negated because y grows downward. In box (0,0,100,100), (100,50) gives 0 and (50,0) gives
    // atan2(1, 0) = 90.
    static double AngleOf(const QRectF& box, QPointF pt)
    {
        QPointF c = box.center();
        double rx = box.width() / 2, ry = box.height() / 2;
        double dx = rx != 0 ? (pt.x() - c.x()) / rx : 0;
        double dy = ry != 0 ? (pt.y() - c.y()) / ry : 0;
        return std::atan2(-dy, dx) * 180.0 / M_PI;
    }

    // kind 0 arc, 1 chord, 2 pie; drawn counter-clockwise from start to end.
    void ArcShape(QRectF box, QPointF start, QPointF end, int kind)
    {
        box = box.normalized();
        double a0 = AngleOf(box, start);
        double a1 = AngleOf(box, end);
        // The sweep is kept in (0, 360]: start 90 and end 0 give -90, raised to 270; equal start
        // and end give a full 360.
        double sweep = a1 - a0;
        while (sweep <= 0)
            sweep += 360;
        QPainterPath path;
        if (kind == 2) {
            // A pie starts at the centre, so closeSubpath adds the second radius.
            path.moveTo(box.center());
            path.arcTo(box, a0, sweep);
            path.closeSubpath();
        } else {
            // Arc and chord start on the ellipse itself, so no line leads in from the origin.
            path.arcMoveTo(box, a0);
            path.arcTo(box, a0, sweep);
            if (kind == 1)
                path.closeSubpath();
        }
        if (kind == 0)
            Open(path);
        else
            Closed(path);
    }

    // The reference point is mapped to device space, and the glyphs are then drawn with the
    // painter reset to device pixels, so an anisotropic mapping scales the font size but never
    // stretches the glyphs.
    void Text(QPointF ref, const QString& text, const QRectF* opaqueRect, bool clipRect)
    {
        if (dc_.textAlign & TA_UPDATECP)
            ref = dc_.current;
        QTransform t = Total();
        QPointF dev = t.map(ref);
        // Taken from the transform's (m12, m22) entries; with no rotation it is |m22|, so a
        // mapping of 0.25 turns a height of -40 into 10 pixels.
        double scaleY = std::sqrt(t.m12() * t.m12() + t.m22() * t.m22());
        double h = std::abs(dc_.font.height) * scaleY;
        if (dc_.font.height == 0)
            h = 16;
        // The pixel size is kept in 1..4096 whatever the height and scale.
        int px = int(std::clamp(std::lround(h), 1L, 4096L));
        QFont font(dc_.font.face.isEmpty() ? QStringLiteral("Sans Serif") : dc_.font.face);
        font.setPixelSize(px);
        // Zero or negative weights become 400; others are clamped to 100..900.
        font.setWeight(QFont::Weight(dc_.font.weight <= 0 ? 400 : std::clamp(dc_.font.weight, 100, 900)));
        font.setItalic(dc_.font.italic);
        font.setUnderline(dc_.font.underline);
        font.setStrikeOut(dc_.font.strikeOut);

        p_.save();
        // The option rectangle is filled while the painter still holds Total, so it is in logical
        // units; the clip it sets lasts only until the restore below.
        if (opaqueRect) {
            p_.fillRect(*opaqueRect, dc_.bkColor);
            if (clipRect)
                p_.setClipRect(*opaqueRect, Qt::IntersectClip);
        }
        p_.resetTransform();
        p_.translate(dev);
        // The escapement turns the text counter-clockwise, in tenths of a degree;
        // a y-flipping mapping turns it the other way.
        double angle = dc_.font.escapement / 10.0;
        // A positive determinant means no flip. Qt's rotate turns clockwise on a y-down device, so
        // the angle is negated to turn counter-clockwise.
        if (t.determinant() > 0)
            p_.rotate(-angle);
        else
            p_.rotate(angle);
        p_.setFont(font);
        QFontMetricsF fm(font);
        double w = fm.horizontalAdvance(text);
        double x = 0;
        // 0 is left: the string starts at the reference point.
        unsigned ha = dc_.textAlign & 6;
        if (ha == TA_CENTER)
            x = -w / 2;
        else if (ha == TA_RIGHT)
            x = -w;
        double y = 0;
        // Baseline (24) keeps y at 0; top (0) moves the baseline down by the ascent; bottom (8)
        // moves it up by the descent.
        unsigned va = dc_.textAlign & TA_BASELINE;
        if (va == 0)
            y = fm.ascent();
        else if (va == TA_BOTTOM)
            y = -fm.descent();
        // The background box behind the string is drawn only when no option rectangle was filled.
        if (dc_.opaqueBk && !opaqueRect)
            p_.fillRect(QRectF(x, y - fm.ascent(), w, fm.height()), dc_.bkColor);
        p_.setPen(dc_.textColor);
        p_.drawText(QPointF(x, y), text);
        p_.restore();
        // The advance is measured along the device x axis and turned back into logical units
        // through the inverse transform; right-aligned text moves the current point left.
        if (dc_.textAlign & TA_UPDATECP)
            dc_.current = t.inverted().map(dev + QPointF(ha == TA_RIGHT ? -w : w, 0));
    }

    // Four raster operations map to Qt raster modes; any other code, including the 0x00CC0020
    // passed by the SetDIBitsToDevice handlers, draws source-over. dest is in logical units under
    // the current transform.
    void Image(const QRectF& dest, const QImage& img, QRectF src, uint32_t rop)
    {
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
        switch (rop) {
        case 0x00EE0086: mode = QPainter::RasterOp_SourceOrDestination; break;
        case 0x008800C6: mode = QPainter::RasterOp_SourceAndDestination; break;
        case 0x00660046: mode = QPainter::RasterOp_SourceXorDestination; break;
        case 0x00330008: mode = QPainter::RasterOp_NotSource; break;
        default: break;
        }
        p_.save();
        p_.setCompositionMode(mode);
        p_.drawImage(dest, img, src);
        p_.restore();
    }

    // Pattern and constant raster operations over a rectangle.
    void PatBlt(const QRectF& rect, uint32_t rop)
    {
        switch (rop) {
        case 0x00000042: p_.fillRect(rect, Qt::black); break;
        case 0x00FF0062: p_.fillRect(rect, Qt::white); break;
        case 0x00550009:
            p_.save();
            p_.setCompositionMode(QPainter::RasterOp_NotDestination);
            p_.fillRect(rect, Qt::white);
            p_.restore();
            break;
        default: {
            std::optional<QBrush> b = MakeBrush();
            if (b)
                p_.fillRect(rect, *b);
            break;
        }
        }
    }

    void Save()
    {
        // Past 4096 saved contexts a FormatError ends playback, which bounds the stack a file can
        // build.
        if (saved_.size() > 4096)
            throw FormatError("too many saved device contexts");
        saved_.push_back(dc_);
        // The painter state is saved together with the context, so the clip is restored along with
        // it.
        p_.save();
    }

    // A negative argument counts back from the top and a positive one names an absolute level:
    // with three saved, -1 gives target 2 and pops one, while 1 gives target 0 and pops all three.
    // Zero and out-of-range values are ignored.
    void Restore(int which)
    {
        int depth = int(saved_.size());
        int target = which < 0 ? depth + which : which - 1;
        if (target < 0 || target >= depth)
            return;
        while (int(saved_.size()) > target) {
            dc_ = saved_.back();
            saved_.pop_back();
            p_.restore();
        }
        // Re-applies the transform from the restored context.
        Apply();
    }

    GdiObject* Object(uint32_t index)
    {
        // Handles past the table give null, and callers then ignore the record.
        return index < objects_.size() ? &objects_[index] : nullptr;
    }

    // Copies the object's pen, brush or font into dc_, so later deleting or replacing the slot
    // does not change what is selected; Other and None select nothing.
    void Select(const GdiObject& o)
    {
        switch (o.kind) {
        case GdiObject::Pen: dc_.pen = o.pen; break;
        case GdiObject::Brush: dc_.brush = o.brush; break;
        case GdiObject::Font: dc_.font = o.font; break;
        default: break;
        }
    }

    // Receives the handle with its high bit already removed: ids 0 to 4 are greys from white to
    // black, 5 is a null brush, 6 and 7 are white and black pens, 8 is a null pen, and the listed
    // font ids reset the font to the 16-pixel default; any other id changes nothing.
    void SelectStock(uint32_t id)
    {
        GdiObject o;
        switch (id) {
        case 0: case 1: case 2: case 3: case 4: {
            static const int greys[] = {255, 192, 128, 64, 0};
            o.kind = GdiObject::Brush;
            o.brush.color = QColor(greys[id], greys[id], greys[id]);
            break;
        }
        case 5: o.kind = GdiObject::Brush; o.brush.style = BS_NULL; break;
        case 6: o.kind = GdiObject::Pen; o.pen.color = Qt::white; break;
        case 7: o.kind = GdiObject::Pen; o.pen.color = Qt::black; break;
        case 8: o.kind = GdiObject::Pen; o.pen.style = PS_NULL; break;
        case 10: case 11: case 12: case 13: case 14: case 16: case 17:
            o.kind = GdiObject::Font;
            o.font.height = 0;
            break;
        default: return;
        }
        Select(o);
    }

    QPainter& p_;
    QTransform output_;
    bool enhanced_;
    double pxPerMmX_;
    double pxPerMmY_;
};

QImage DibImage(const uint8_t* data, size_t size, size_t headerPos, size_t bitsPos, bool* topDown)
{
    DecodeLimits limits;
    limits.maxPixels = int64_t(kMaxSide) * kMaxSide;
    ByteReader in(data, size);
    *topDown = in.U32(headerPos) >= 16 && in.I32(headerPos + 8) < 0;
    // DecodeDib runs under the kMaxSide pixel cap; its result is converted row by row to 32-bit
    // pixels.
    DibResult dib = DecodeDib(data, size, headerPos, bitsPos, false, limits);
    const QelImage& img = *dib.image;
    QImage out(img.width, img.height, QImage::Format_RGB32);
    // A null QImage means the allocation failed, and the throw ends playback.
    if (out.isNull())
        throw FormatError("not enough memory for a metafile bitmap");
    for (int y = 0; y < img.height; ++y)
        RowToBGRA(qelImageRow(&img, y), img.bitsPerPixel, img.colors, img.colorCount, img.width,
                  reinterpret_cast<BGRA*>(out.scanLine(y)));
    return out;
}

// The source rectangle of a DIB, whose y counts from the bottom row in a
// bottom-up bitmap.
QRectF DibSource(const QImage& img, bool topDown, double x, double y, double w, double h)
{
    // For bottom-up bitmaps, y counts from the last row: with height 100, y = 10 and h = 20 give a
    // top of 70.
    if (!topDown)
        y = img.height() - y - h;
    return QRectF(x, y, w, h);
}

// ------------------------------------------------------------------
// WMF playback
// ------------------------------------------------------------------

std::vector<QPointF> WmfPoints(const ByteReader& r, size_t pos, size_t count)
{
    if (!r.Has(pos, uint64_t(count) * 4))
        throw FormatError("metafile record too short");
    std::vector<QPointF> pts(count);
    for (size_t i = 0; i < count; ++i)
        pts[i] = QPointF(r.I16(pos + 4 * i), r.I16(pos + 4 * i + 2));
    return pts;
}

QRectF WmfRect(const ByteReader& r, size_t pos) // bottom, right, top, left
{
    double b = r.I16(pos), rt = r.I16(pos + 2), t = r.I16(pos + 4), l = r.I16(pos + 6);
    // Normalised, so corners given in either order make the same rectangle.
    return QRectF(QPointF(l, t), QPointF(rt, b)).normalized();
}

// WMF records do not name their handle: an object takes the lowest free slot. When the table is
// full, the object is dropped.
void AddObject(Player& pl, const GdiObject& o)
{
    for (GdiObject& slot : pl.objects_) {
        if (slot.kind == GdiObject::None) {
            slot = o;
            return;
        }
    }
}

// What each record does; records not listed draw nothing here.
struct WmfHandler {
    // code is the record's function word; play receives a reader over the parameters only, after
    // the 6-byte record header.
    uint16_t code;
    void (*play)(Player& pl, const ByteReader& r, uint16_t fn);
};

// Arc, Chord, Pie: end, start, rect
void WmfArc(Player& pl, const ByteReader& r, uint16_t fn)
{
    // WMF stores the parameters last-first, so each y precedes its x. Function 0x0817 is an arc,
    // 0x0830 a chord, and any other a pie.
    QPointF end(r.I16(2), r.I16(0)), begin(r.I16(6), r.I16(4));
    pl.ArcShape(WmfRect(r, 8), begin, end, fn == 0x0817 ? 0 : fn == 0x0830 ? 1 : 2);
}

// palette, region, pattern brushes
void WmfOtherObject(Player& pl, const ByteReader&, uint16_t fn)
{
    // Objects that are not drawn still take a slot, so later handles keep their numbers. Functions
    // 0x01F9 and 0x0142 become brushes with style 3, which fill grey; the rest become Other and
    // select nothing.
    GdiObject o;
    o.kind = fn == 0x01F9 || fn == 0x0142 ? GdiObject::Brush : GdiObject::Other;
    o.brush.style = 3;
    AddObject(pl, o);
}

// Searched linearly for each record. Since parameters are stored in reverse order, point records
// read x at offset 2 and y at 0.
constexpr WmfHandler kWmfHandlers[] = {
    {0x0102, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.opaqueBk = r.U16(0) == 2; }},
    {0x0103, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.mapMode = r.U16(0); }},
    {0x0106, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.winding = r.U16(0) == 2; }},
    {0x0107, [](Player& pl, const ByteReader& r, uint16_t) { pl.p_.setRenderHint(QPainter::SmoothPixmapTransform, r.U16(0) == 4); }},
    {0x012E, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.textAlign = r.U16(0); }},
    {0x0201, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.bkColor = ColorRef(r.U32(0)); }},
    {0x0209, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.textColor = ColorRef(r.U32(0)); }},
    {0x020B, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.windowOrg = QPointF(r.I16(2), r.I16(0)); pl.Apply(); }},
    {0x020C, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.windowExt = QSizeF(r.I16(2), r.I16(0)); pl.Apply(); }},
    {0x020F, [](Player& pl, const ByteReader& r, uint16_t) { pl.dc_.windowOrg += QPointF(r.I16(2), r.I16(0)); pl.Apply(); }},
    {0x0410, // ScaleWindowExt: yDenom, yNum, xDenom, xNum
     [](Player& pl, const ByteReader& r, uint16_t) {
         // Each extent is multiplied by its numerator over its denominator: 1000x500 with x 1/2
         // and y 2/1 becomes 500x1000. A zero denominator leaves the extent unchanged.
         double yd = r.I16(0), yn = r.I16(2), xd = r.I16(4), xn = r.I16(6);
         if (xd != 0 && yd != 0)
             pl.dc_.windowExt = QSizeF(pl.dc_.windowExt.width() * xn / xd, pl.dc_.windowExt.height() * yn / yd);
         pl.Apply();
     }},
    {0x0214, [](Player& pl, const ByteReader& r, uint16_t) { pl.MoveTo(QPointF(r.I16(2), r.I16(0))); }},
    {0x0213, [](Player& pl, const ByteReader& r, uint16_t) { pl.LineTo(QPointF(r.I16(2), r.I16(0))); }},
    {0x041B,
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The rectangle is filled and outlined, or added to an open path.
         QPainterPath path;
         path.addRect(WmfRect(r, 0));
         pl.Closed(path);
     }},
    {0x061C, // RoundRect: height, width, rect
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The corner ellipse's width and height are halved into radii.
         double h = r.I16(0), w = r.I16(2);
         QPainterPath path;
         path.addRoundedRect(WmfRect(r, 4), std::abs(w) / 2, std::abs(h) / 2);
         pl.Closed(path);
     }},
    {0x0418,
     [](Player& pl, const ByteReader& r, uint16_t) {
         QPainterPath path;
         path.addEllipse(WmfRect(r, 0));
         pl.Closed(path);
     }},
    {0x0817, WmfArc},
    {0x0830, WmfArc},
    {0x081A, WmfArc},
    {0x0324, [](Player& pl, const ByteReader& r, uint16_t) { pl.Closed(Player::Poly(WmfPoints(r, 2, r.U16(0)), true)); }},
    {0x0325, [](Player& pl, const ByteReader& r, uint16_t) { pl.Open(Player::Poly(WmfPoints(r, 2, r.U16(0)), false)); }},
    {0x0538, // PolyPolygon: count, counts, points
     [](Player& pl, const ByteReader& r, uint16_t) {
         // n word counts follow the first word, and the points follow the counts. With n = 2 and
         // counts 3 and 4, the points start at byte 6, and the second polygon starts at byte 18.
         // WmfPoints checks each span.
         unsigned n = r.U16(0);
         size_t at = 2 + size_t(n) * 2;
         QPainterPath all;
         for (unsigned i = 0; i < n; ++i) {
             unsigned c = r.U16(2 + size_t(i) * 2);
             all.addPath(Player::Poly(WmfPoints(r, at, c), true));
             at += size_t(c) * 4;
         }
         pl.Closed(all);
     }},
    {0x0521, // TextOut: count, string, y, x
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The string is padded to an even length, so with n = 5 it takes 6 bytes and y and x
         // follow at 8 and 10. The bytes are read as Latin-1.
         unsigned n = r.U16(0);
         const uint8_t* s = r.Ptr(2, n);
         size_t at = 2 + ((n + 1) & ~1u);
         QPointF ref(r.I16(at + 2), r.I16(at));
         pl.Text(ref, QString::fromLatin1(reinterpret_cast<const char*>(s), int(n)), nullptr, false);
     }},
    {0x0A32, // ExtTextOut: y, x, count, options, [rect], string
     [](Player& pl, const ByteReader& r, uint16_t) {
         // Option 2 fills the rectangle with the background and option 4 clips to it; the
         // rectangle is present when either is set. Text clips only to a rectangle it is given, so
         // the clip bit acts only together with bit 2.
         QPointF ref(r.I16(2), r.I16(0));
         unsigned n = r.U16(4);
         unsigned options = r.U16(6);
         size_t at = 8;
         QRectF rect;
         bool hasRect = (options & 6) != 0 && r.Has(8, 8);
         if (hasRect) {
             rect = QRectF(QPointF(r.I16(8), r.I16(10)), QPointF(r.I16(12), r.I16(14))).normalized();
             at += 8;
         }
         const uint8_t* s = r.Ptr(at, n);
         pl.Text(ref, QString::fromLatin1(reinterpret_cast<const char*>(s), int(n)),
                 hasRect && (options & 2) ? &rect : nullptr, (options & 4) != 0);
     }},
    {0x041F, // SetPixel: colour, y, x
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The point is mapped to device space and one device pixel is filled with the transform
         // reset, so the dot stays one pixel at any scale.
         QColor c = ColorRef(r.U32(0));
         QPointF d = pl.Total().map(QPointF(r.I16(6), r.I16(4)));
         pl.p_.save();
         pl.p_.resetTransform();
         pl.p_.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), c);
         pl.p_.restore();
     }},
    {0x061D, // PatBlt: rop, height, width, y, x
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The record's dimensions are used as they stand, with no normalising; a negative width
         // or height goes to fillRect as is.
         uint32_t rop = r.U32(0);
         double h = r.I16(4), w = r.I16(6), y = r.I16(8), x = r.I16(10);
         pl.PatBlt(QRectF(x, y, w, h), rop);
     }},
    {0x02FA, // CreatePenIndirect: style, width (x, y), colour
     [](Player& pl, const ByteReader& r, uint16_t) {
         // Only the x width at offset 2 is used; the colour follows at 6, and cap and join come
         // from the style bits.
         GdiObject o;
         o.kind = GdiObject::Pen;
         o.pen.style = r.U16(0);
         o.pen.width = r.I16(2);
         o.pen.color = ColorRef(r.U32(6));
         o.pen.cap = o.pen.style & 0x0F00;
         o.pen.join = o.pen.style & 0xF000;
         AddObject(pl, o);
     }},
    {0x02FC, // CreateBrushIndirect: style, colour, hatch
     [](Player& pl, const ByteReader& r, uint16_t) {
         GdiObject o;
         o.kind = GdiObject::Brush;
         o.brush.style = r.U16(0);
         o.brush.color = ColorRef(r.U32(2));
         o.brush.hatch = r.U16(6);
         AddObject(pl, o);
     }},
    {0x02FB, // CreateFontIndirect
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The face name starts at offset 18, is at most 32 bytes and ends at the first zero byte.
         GdiObject o;
         o.kind = GdiObject::Font;
         o.font.height = r.I16(0);
         o.font.escapement = r.I16(4);
         o.font.weight = r.I16(8);
         o.font.italic = r.U8(10) != 0;
         o.font.underline = r.U8(11) != 0;
         o.font.strikeOut = r.U8(12) != 0;
         if (r.Size() > 18) {
             size_t n = std::min<size_t>(32, r.Size() - 18);
             const char* face = reinterpret_cast<const char*>(r.Ptr(18, n));
             o.font.face = QString::fromLatin1(face, int(strnlen(face, n)));
         }
         AddObject(pl, o);
     }},
    {0x00F7, WmfOtherObject},
    {0x06FF, WmfOtherObject},
    {0x01F9, WmfOtherObject},
    {0x0142, WmfOtherObject},
    {0x012D,
     [](Player& pl, const ByteReader& r, uint16_t) {
         // A handle past the table is ignored.
         if (GdiObject* o = pl.Object(r.U16(0)))
             pl.Select(*o);
     }},
    {0x01F0,
     [](Player& pl, const ByteReader& r, uint16_t) {
         // Frees the slot for AddObject to reuse; whatever dc_ already holds is kept.
         if (GdiObject* o = pl.Object(r.U16(0)))
             *o = GdiObject{};
     }},
    {0x001E, [](Player& pl, const ByteReader&, uint16_t) { pl.Save(); }},
    {0x0127, [](Player& pl, const ByteReader& r, uint16_t) { pl.Restore(r.I16(0)); }},
    {0x0416,
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The first clip rectangle replaces the clip and later ones intersect with it; the
         // rectangle is in logical units under the current transform.
         pl.p_.setClipRect(WmfRect(r, 0), pl.p_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
     }},
    {0x012C, [](Player& pl, const ByteReader&, uint16_t) { pl.p_.setClipping(false); }},
    {0x0F43, // StretchDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The DIB begins at parameter offset 22; the usage word is not read.
         uint32_t rop = r.U32(0);
         double sh = r.I16(6), sw = r.I16(8), sy = r.I16(10), sx = r.I16(12);
         double dh = r.I16(14), dw = r.I16(16), dy = r.I16(18), dx = r.I16(20);
         bool topDown;
         QImage img = DibImage(r.Ptr(0, r.Size()), r.Size(), 22, 0, &topDown);
         pl.Image(QRectF(dx, dy, dw, dh), img, DibSource(img, topDown, sx, sy, sw, sh), rop);
     }},
    {0x0B41, // DIBStretchBlt: rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
     [](Player& pl, const ByteReader& r, uint16_t) {
         uint32_t rop = r.U32(0);
         // Records of 22 bytes or fewer carry no bitmap, and the destination is filled as a
         // pattern operation from the same offsets the bitmap case reads.
         if (r.Size() <= 22) {
             double dh = r.I16(4 + 2 * 4), dw = r.I16(4 + 2 * 5), dy = r.I16(4 + 2 * 6), dx = r.I16(4 + 2 * 7);
             pl.PatBlt(QRectF(dx, dy, dw, dh), rop);
             return;
         }
         double sh = r.I16(4), sw = r.I16(6), sy = r.I16(8), sx = r.I16(10);
         double dh = r.I16(12), dw = r.I16(14), dy = r.I16(16), dx = r.I16(18);
         bool topDown;
         QImage img = DibImage(r.Ptr(0, r.Size()), r.Size(), 20, 0, &topDown);
         pl.Image(QRectF(dx, dy, dw, dh), img, DibSource(img, topDown, sx, sy, sw, sh), rop);
     }},
    {0x0940, // DIBBitBlt: rop, ySrc, xSrc, height, width, yDest, xDest, DIB
     [](Player& pl, const ByteReader& r, uint16_t) {
         uint32_t rop = r.U32(0);
         // As in DIBStretchBlt: 18 bytes or fewer means no bitmap, only a pattern fill.
         if (r.Size() <= 18) {
             double h = r.I16(8), w = r.I16(10), y = r.I16(12), x = r.I16(14);
             pl.PatBlt(QRectF(x, y, w, h), rop);
             return;
         }
         double sy = r.I16(4), sx = r.I16(6), h = r.I16(8), w = r.I16(10), dy = r.I16(12), dx = r.I16(14);
         bool topDown;
         QImage img = DibImage(r.Ptr(0, r.Size()), r.Size(), 16, 0, &topDown);
         pl.Image(QRectF(dx, dy, w, h), img, DibSource(img, topDown, sx, sy, w, h), rop);
     }},
    {0x0D33, // SetDIBitsToDevice: use, scans, start, ySrc, xSrc, h, w, yDest, xDest, DIB
     [](Player& pl, const ByteReader& r, uint16_t) {
         // The scan fields are not read; the whole DIB is decoded, and the source rectangle is cut
         // from it.
         double sy = r.I16(6), sx = r.I16(8), h = r.I16(10), w = r.I16(12), dy = r.I16(14), dx = r.I16(16);
         bool topDown;
         QImage img = DibImage(r.Ptr(0, r.Size()), r.Size(), 18, 0, &topDown);
         pl.Image(QRectF(dx, dy, w, h), img, DibSource(img, topDown, sx, sy, w, h), 0x00CC0020);
     }},
};

// The object table is sized from the header's object count, at least one slot; start is the first
// record after the header.
void PlayWmf(Player& pl, const std::vector<uint8_t>& data, size_t start, unsigned objectCount)
{
    pl.objects_.assign(std::max(objectCount, 1u), GdiObject{});
    ByteReader file(data.data(), data.size());
    size_t pos = start;
    while (pos + 6 <= data.size()) {
        // Each record starts with its size in 16-bit words and its function.
        uint64_t words = file.U32(pos);
        uint16_t fn = file.U16(pos + 4);
        // Fewer than three words cannot hold the record header, and a size past the file ends
        // playback with a FormatError.
        if (words < 3 || !file.Has(pos, words * 2))
            throw FormatError("metafile record past the end of the file");
        // The reader covers only this record's parameters, so its offsets start at zero after the
        // header.
        ByteReader r(data.data() + pos + 6, size_t(words * 2 - 6));
        pos += size_t(words * 2);
        // Playback also stops when fewer than six bytes remain.
        if (fn == 0x0000)
            return; // EOF
        for (const WmfHandler& h : kWmfHandlers)
            if (h.code == fn) {
                h.play(pl, r, fn);
                break;
            }
    }
}

// ------------------------------------------------------------------
// EMF playback
// ------------------------------------------------------------------

QRectF EmfRect(const ByteReader& r, size_t pos)
{
    // Read as left, top, right, bottom int32 values, then normalised.
    return QRectF(QPointF(r.I32(pos), r.I32(pos + 4)), QPointF(r.I32(pos + 8), r.I32(pos + 12))).normalized();
}

// The 16-bit record variants store 4-byte points, the others 8-byte points. The span is checked in
// 64 bits before the vector is sized, so a huge count throws instead of allocating.
std::vector<QPointF> EmfPoints(const ByteReader& r, size_t pos, uint64_t count, bool small)
{
    uint64_t each = small ? 4 : 8;
    if (!r.Has(pos, count * each))
        throw FormatError("metafile record too short");
    std::vector<QPointF> pts(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i)
        pts[i] = small ? QPointF(r.I16(pos + 4 * i), r.I16(pos + 4 * i + 2))
                       : QPointF(r.I32(pos + 8 * i), r.I32(pos + 8 * i + 4));
    return pts;
}

QTransform EmfXform(const ByteReader& r, size_t pos)
{
    // The six floats go into the QTransform's m11, m12, m21, m22, dx and dy in the order read.
    return QTransform(r.F32(pos), r.F32(pos + 4), r.F32(pos + 8), r.F32(pos + 12), r.F32(pos + 16), r.F32(pos + 20));
}

// The world-transform records skip transforms that contain a NaN or an infinity, so the world in
// effect stays finite.
bool Finite(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22()) &&
           std::isfinite(t.dx()) && std::isfinite(t.dy());
}

// EMF records name their handle; a handle past the table drops the object.
void EmfSetObject(Player& pl, uint32_t index, const GdiObject& o)
{
    if (GdiObject* slot = pl.Object(index))
        *slot = o;
}

// What each record does; records not listed draw nothing here.
struct EmfHandler {
    // The reader covers the whole record, including its 8-byte type and size header, so record
    // fields start at offset 8.
    uint32_t code;
    void (*play)(Player& pl, const ByteReader& r, uint32_t type);
};

// pattern brushes: shown as grey
void EmfPatternBrush(Player& pl, const ByteReader& r, uint32_t)
{
    GdiObject o;
    o.kind = GdiObject::Brush;
    o.brush.style = 3;
    EmfSetObject(pl, r.U32(8), o);
}

void EmfArc(Player& pl, const ByteReader& r, uint32_t type)
{
    // Rectangle at 8, start at 24, end at 32. Type 46 is a chord, 47 a pie, and 45 and 55 draw as
    // an open arc that leaves the current point where it was.
    QPointF a(r.I32(24), r.I32(28)), b(r.I32(32), r.I32(36));
    pl.ArcShape(EmfRect(r, 8), a, b, type == 46 ? 1 : type == 47 ? 2 : 0);
}

void EmfPoly(Player& pl, const ByteReader& r, uint32_t type)
{
    // The 16-bit types 85 to 89 map onto 2 to 6 by subtracting 83; the count is at 24 and the
    // points at 28, after the bounds.
    bool small = type >= 85;
    uint32_t kind = small ? type - 83 : type; // 2 bezier, 3 polygon, 4 polyline, 5 bezier-to, 6 polyline-to
    std::vector<QPointF> pts = EmfPoints(r, 28, r.U32(24), small);
    if (kind == 3) {
        pl.Closed(Player::Poly(pts, true));
    } else if (kind == 4) {
        pl.Open(Player::Poly(pts, false));
    } else if (kind == 6) {
        pl.PolylineTo(pts);
    } else if (kind == 5) {
        pl.BezierTo(pts);
    } else if (!pts.empty()) {
        // A plain bezier starts at its own first point; the current point is restored afterwards
        // because this record does not move it. In a path, the first point begins a new subpath.
        QPointF keep = pl.dc_.current;
        if (pl.inPath_)
            pl.path_.moveTo(pts[0]);
        pl.dc_.current = pts[0];
        pl.BezierTo(std::vector<QPointF>(pts.begin() + 1, pts.end()));
        pl.dc_.current = keep;
    }
}

// PolyPolyline, PolyPolygon: bounds, polys, points, counts, points
void EmfPolyPoly(Player& pl, const ByteReader& r, uint32_t type)
{
    // Types 7 and 90 are polylines and 8 and 91 polygons. With n = 2, a total of 7 and counts 3
    // and 4, the points start at 32 + 8 = 40 and the slices are [0,3) and [3,7). Counts that add
    // up past the total throw.
    bool small = type >= 90;
    bool closed = type == 8 || type == 91;
    uint32_t n = r.U32(24);
    uint64_t total = r.U32(28);
    if (!r.Has(32, uint64_t(n) * 4))
        throw FormatError("metafile record too short");
    size_t at = 32 + size_t(n) * 4;
    std::vector<QPointF> pts = EmfPoints(r, at, total, small);
    QPainterPath all;
    uint64_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t c = r.U32(32 + size_t(i) * 4);
        if (used + c > total)
            throw FormatError("metafile polygon counts exceed its points");
        all.addPath(Player::Poly(std::vector<QPointF>(pts.begin() + used, pts.begin() + used + c), closed));
        used += c;
    }
    if (closed)
        pl.Closed(all);
    else
        pl.Open(all);
}

// ExtTextOutA / W
void EmfExtTextOut(Player& pl, const ByteReader& r, uint32_t type)
{
    // The text structure starts at 36: reference point, character count at 44, string offset from
    // the start of the record at 48, options at 52, rectangle at 56.
    uint32_t n = r.U32(44);
    uint32_t off = r.U32(48);
    uint32_t options = r.U32(52);
    QRectF rect = EmfRect(r, 56);
    QPointF ref(r.I32(36), r.I32(40));
    QString text;
    if (type == 84) {
        // Type 84 holds little-endian UTF-16 units joined by hand; the reserve is capped at 1 <<
        // 20 characters.
        const uint8_t* s = r.Ptr(off, uint64_t(n) * 2);
        text.reserve(int(std::min<uint32_t>(n, 1u << 20)));
        for (uint32_t i = 0; i < n; ++i)
            text += QChar(char16_t(s[2 * i] | (s[2 * i + 1] << 8)));
    } else {
        const uint8_t* s = r.Ptr(off, n);
        text = QString::fromLatin1(reinterpret_cast<const char*>(s), int(n));
    }
    // The rectangle is used only when bit 2 is set and it is not empty; as with WMF, clipping
    // needs it.
    bool useRect = (options & 2) != 0 && !rect.isEmpty();
    pl.Text(ref, text, useRect ? &rect : nullptr, (options & 4) != 0);
}

// BitBlt, StretchBlt
void EmfBlt(Player& pl, const ByteReader& r, uint32_t type)
{
    // BitBlt's source size is the destination size; StretchBlt (77) reads it at 100 and 104. A
    // zero bitmap-header size means no source, so the destination gets a pattern fill.
    double dx = r.I32(24), dy = r.I32(28), dw = r.I32(32), dh = r.I32(36);
    uint32_t rop = r.U32(40);
    double sx = r.I32(44), sy = r.I32(48);
    uint32_t offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92);
    double sw = dw, sh = dh;
    if (type == 77) {
        sw = r.I32(100);
        sh = r.I32(104);
    }
    if (cbBmi == 0) {
        pl.PatBlt(QRectF(dx, dy, dw, dh), rop);
        return;
    }
    bool topDown;
    QImage img = DibImage(r.Ptr(0, r.Size()), r.Size(), offBmi, offBits, &topDown);
    pl.Image(QRectF(dx, dy, dw, dh), img, DibSource(img, topDown, sx, sy, sw, sh), rop);
}

// Searched linearly per record; the header record (type 1) is not listed and so draws nothing.
constexpr EmfHandler kEmfHandlers[] = {
    {9, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.windowExt = QSizeF(r.I32(8), r.I32(12)); pl.Apply(); }},
    {10, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.windowOrg = QPointF(r.I32(8), r.I32(12)); pl.Apply(); }},
    {11, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.viewportExt = QSizeF(r.I32(8), r.I32(12)); pl.Apply(); }},
    {12, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.viewportOrg = QPointF(r.I32(8), r.I32(12)); pl.Apply(); }},
    {17, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.mapMode = int(r.U32(8)); pl.Apply(); }},
    {18, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.opaqueBk = r.U32(8) == 2; }},
    {19, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.winding = r.U32(8) == 2; }},
    {21, [](Player& pl, const ByteReader& r, uint32_t) { pl.p_.setRenderHint(QPainter::SmoothPixmapTransform, r.U32(8) == 4); }},
    {22, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.textAlign = r.U32(8); }},
    {24, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.textColor = ColorRef(r.U32(8)); }},
    {25, [](Player& pl, const ByteReader& r, uint32_t) { pl.dc_.bkColor = ColorRef(r.U32(8)); }},
    {27, [](Player& pl, const ByteReader& r, uint32_t) { pl.MoveTo(QPointF(r.I32(8), r.I32(12))); }},
    {54, [](Player& pl, const ByteReader& r, uint32_t) { pl.LineTo(QPointF(r.I32(8), r.I32(12))); }},
    {33, [](Player& pl, const ByteReader&, uint32_t) { pl.Save(); }},
    {34, [](Player& pl, const ByteReader& r, uint32_t) { pl.Restore(r.I32(8)); }},
    {35,
     [](Player& pl, const ByteReader& r, uint32_t) {
         // Replaces the world transform; a non-finite one is skipped.
         QTransform t = EmfXform(r, 8);
         if (Finite(t)) {
             pl.dc_.world = t;
             pl.Apply();
         }
     }},
    {36,
     [](Player& pl, const ByteReader& r, uint32_t) {
         // Mode 1 resets, 2 puts t first (left factor), 3 puts it after the current world, 4
         // replaces; other modes keep the world but still re-apply.
         QTransform t = EmfXform(r, 8);
         uint32_t mode = r.U32(32);
         if (!Finite(t))
             return;
         if (mode == 1)
             pl.dc_.world = QTransform();
         else if (mode == 2)
             pl.dc_.world = t * pl.dc_.world;
         else if (mode == 3)
             pl.dc_.world = pl.dc_.world * t;
         else if (mode == 4)
             pl.dc_.world = t;
         pl.Apply();
     }},
    {37,
     [](Player& pl, const ByteReader& r, uint32_t) {
         // A set high bit selects a stock object by the remaining bits; other handles select from
         // the table.
         uint32_t ih = r.U32(8);
         if (ih & 0x80000000u)
             pl.SelectStock(ih & 0x7FFFFFFFu);
         else if (GdiObject* o = pl.Object(ih))
             pl.Select(*o);
     }},
    {38, // CreatePen: ih, style, width (x, y), colour
     [](Player& pl, const ByteReader& r, uint32_t) {
         GdiObject o;
         o.kind = GdiObject::Pen;
         o.pen.style = int(r.U32(12));
         o.pen.width = r.I32(16);
         o.pen.color = ColorRef(r.U32(24));
         o.pen.cap = o.pen.style & 0x0F00;
         o.pen.join = o.pen.style & 0xF000;
         EmfSetObject(pl, r.U32(8), o);
     }},
    {95, // ExtCreatePen: ih, offBmi, cbBmi, offBits, cbBits, style, width, brush style, colour
     [](Player& pl, const ByteReader& r, uint32_t) {
         // Style at 28, width at 32, brush style at 36 and colour at 40; a brush style of 1 turns
         // the pen into a null pen.
         GdiObject o;
         o.kind = GdiObject::Pen;
         o.pen.style = int(r.U32(28));
         o.pen.width = r.U32(32);
         o.pen.color = ColorRef(r.U32(40));
         o.pen.cap = o.pen.style & 0x0F00;
         o.pen.join = o.pen.style & 0xF000;
         // The pen-type bits 0xF0000 being zero marks a cosmetic pen, so its width becomes 0 and
         // MakePen draws it one pixel wide.
         if ((o.pen.style & 0xF0000) == 0) // cosmetic pens are one pixel wide
             o.pen.width = 0;
         if (r.U32(36) == 1)
             o.pen.style = PS_NULL;
         EmfSetObject(pl, r.U32(8), o);
     }},
    {39, // CreateBrushIndirect: ih, style, colour, hatch
     [](Player& pl, const ByteReader& r, uint32_t) {
         GdiObject o;
         o.kind = GdiObject::Brush;
         o.brush.style = int(r.U32(12));
         o.brush.color = ColorRef(r.U32(16));
         o.brush.hatch = int(r.U32(20));
         EmfSetObject(pl, r.U32(8), o);
     }},
    {93, EmfPatternBrush},
    {94, EmfPatternBrush},
    {82, // ExtCreateFontIndirectW: ih, LOGFONTW
     [](Player& pl, const ByteReader& r, uint32_t) {
         // The font structure starts at 12: height 12, escapement 20, weight 28, flags 32 to 34,
         // and a face name of up to 32 UTF-16 units from 40 that ends at a zero unit.
         GdiObject o;
         o.kind = GdiObject::Font;
         o.font.height = r.I32(12);
         o.font.escapement = r.I32(20);
         o.font.weight = r.I32(28);
         o.font.italic = r.U8(32) != 0;
         o.font.underline = r.U8(33) != 0;
         o.font.strikeOut = r.U8(34) != 0;
         QString face;
         for (size_t i = 0; i < 32 && r.Has(40 + 2 * i, 2); ++i) {
             char16_t c = r.U16(40 + 2 * i);
             if (!c)
                 break;
             face += QChar(c);
         }
         o.font.face = face;
         EmfSetObject(pl, r.U32(8), o);
     }},
    {40,
     [](Player& pl, const ByteReader& r, uint32_t) {
         // The slot becomes free (None); the selected copy in dc_ is kept.
         if (GdiObject* o = pl.Object(r.U32(8)))
             *o = GdiObject{};
     }},
    {42,
     [](Player& pl, const ByteReader& r, uint32_t) {
         QPainterPath path;
         path.addEllipse(EmfRect(r, 8));
         pl.Closed(path);
     }},
    {43,
     [](Player& pl, const ByteReader& r, uint32_t) {
         QPainterPath path;
         path.addRect(EmfRect(r, 8));
         pl.Closed(path);
     }},
    {44,
     [](Player& pl, const ByteReader& r, uint32_t) {
         QPainterPath path;
         // The corner size at 24 and 28 is halved into radii.
         path.addRoundedRect(EmfRect(r, 8), std::abs(r.I32(24)) / 2.0, std::abs(r.I32(28)) / 2.0);
         pl.Closed(path);
     }},
    {45, EmfArc},
    {46, EmfArc},
    {47, EmfArc},
    {55, EmfArc},
    {2, EmfPoly},
    {3, EmfPoly},
    {4, EmfPoly},
    {5, EmfPoly},
    {6, EmfPoly},
    {85, EmfPoly},
    {86, EmfPoly},
    {87, EmfPoly},
    {88, EmfPoly},
    {89, EmfPoly},
    {7, EmfPolyPoly},
    {8, EmfPolyPoly},
    {90, EmfPolyPoly},
    {91, EmfPolyPoly},
    {59, [](Player& pl, const ByteReader&, uint32_t) { pl.inPath_ = true; pl.path_ = QPainterPath(); }},
    {60, [](Player& pl, const ByteReader&, uint32_t) { pl.inPath_ = false; }},
    {61, [](Player& pl, const ByteReader&, uint32_t) { if (pl.inPath_) pl.path_.closeSubpath(); }},
    {62, [](Player& pl, const ByteReader&, uint32_t) { pl.FillShape(pl.path_); pl.path_ = QPainterPath(); }},
    {63,
     [](Player& pl, const ByteReader&, uint32_t) {
         // Fills then outlines the path, then clears it; the path-bracket flag is not touched
         // here.
         pl.FillShape(pl.path_); pl.StrokeShape(pl.path_); pl.path_ = QPainterPath();
     }},
    {64, [](Player& pl, const ByteReader&, uint32_t) { pl.StrokeShape(pl.path_); pl.path_ = QPainterPath(); }},
    {68, [](Player& pl, const ByteReader&, uint32_t) { pl.inPath_ = false; pl.path_ = QPainterPath(); }},
    {67, // SelectClipPath
     [](Player& pl, const ByteReader& r, uint32_t) {
         // Mode 1 intersects with an existing clip; any other mode replaces the clip with the
         // path. The path is cleared afterwards.
         QPainterPath clip = pl.path_;
         clip.setFillRule(pl.dc_.winding ? Qt::WindingFill : Qt::OddEvenFill);
         pl.p_.setClipPath(clip, r.U32(8) == 1 && pl.p_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
         pl.path_ = QPainterPath();
     }},
    {30,
     [](Player& pl, const ByteReader& r, uint32_t) {
         // As in WMF, the first rectangle replaces the clip and later ones intersect with it.
         pl.p_.setClipRect(EmfRect(r, 8), pl.p_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
     }},
    {75, // ExtSelectClipRgn without region data resets the clip
     [](Player& pl, const ByteReader& r, uint32_t) {
         // Records with region data leave the clip unchanged.
         if (r.U32(8) == 0)
             pl.p_.setClipping(false);
     }},
    {83, EmfExtTextOut},
    {84, EmfExtTextOut},
    {81, // StretchDIBits
     [](Player& pl, const ByteReader& r, uint32_t) {
         // Destination at 24, source at 32, bitmap offsets at 48 and 56, rop at 68, destination
         // size at 72; a zero header size at 52 means a pattern fill.
         double dx = r.I32(24), dy = r.I32(28), sx = r.I32(32), sy = r.I32(36), sw = r.I32(40), sh = r.I32(44);
         uint32_t offBmi = r.U32(48), offBits = r.U32(56);
         uint32_t rop = r.U32(68);
         double dw = r.I32(72), dh = r.I32(76);
         if (r.U32(52) == 0) {
             pl.PatBlt(QRectF(dx, dy, dw, dh), rop);
             return;
         }
         bool topDown;
         QImage img = DibImage(r.Ptr(0, r.Size()), r.Size(), offBmi, offBits, &topDown);
         pl.Image(QRectF(dx, dy, dw, dh), img, DibSource(img, topDown, sx, sy, sw, sh), rop);
     }},
    {76, EmfBlt},
    {77, EmfBlt},
    {80, // SetDIBitsToDevice
     [](Player& pl, const ByteReader& r, uint32_t) {
         // The rop is fixed, so the bitmap is drawn source-over.
         double dx = r.I32(24), dy = r.I32(28), sx = r.I32(32), sy = r.I32(36), w = r.I32(40), h = r.I32(44);
         uint32_t offBmi = r.U32(48), offBits = r.U32(56);
         bool topDown;
         QImage img = DibImage(r.Ptr(0, r.Size()), r.Size(), offBmi, offBits, &topDown);
         pl.Image(QRectF(dx, dy, w, h), img, DibSource(img, topDown, sx, sy, w, h), 0x00CC0020);
     }},
};

// The table is sized from the header's handle count, at least one slot. Reading starts at offset
// 0, so the header record passes through the table too.
void PlayEmf(Player& pl, const std::vector<uint8_t>& data, unsigned handles)
{
    pl.objects_.assign(std::max(handles, 1u), GdiObject{});
    ByteReader file(data.data(), data.size());
    size_t pos = 0;
    while (pos + 8 <= data.size()) {
        uint32_t type = file.U32(pos);
        uint32_t size = file.U32(pos + 4);
        // A size under 8 cannot hold the record header, and a size past the file throws.
        if (size < 8 || !file.Has(pos, size))
            throw FormatError("metafile record past the end of the file");
        ByteReader r(data.data() + pos, size);
        pos += size;
        // Type 14 is the end-of-file record; playback also stops when fewer than 8 bytes remain.
        if (type == 14)
            return; // EOF
        for (const EmfHandler& h : kEmfHandlers)
            if (h.code == type) {
                h.play(pl, r, type);
                break;
            }
    }
}

// Rounded and kept in 1..32768, so a tiny or huge frame never yields zero or an overflowing int.
int ClampSide(double v) { return int(std::clamp(std::lround(v), 1L, long(kMaxSide) * 4)); }

} // namespace

std::unique_ptr<Metafile> Metafile::Load(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    auto m = std::unique_ptr<Metafile>(new Metafile);
    // A 22-byte placeable header followed by the 18-byte standard header is the least accepted.
    if (size >= 4 && in.U32(0) == kPlaceableKey) {
        if (size < 22 + 18)
            throw FormatError("the metafile is truncated");
        // The frame at offset 6 is in units of the word at 14, where zero counts as 1440. A frame
        // 2880 units wide at 1440 per inch is 2 inches: 192 pixels and 51 mm (50.8 rounded).
        int l = in.I16(6), t = in.I16(8), r = in.I16(10), b = in.I16(12);
        int inch = in.U16(14);
        if (inch == 0)
            inch = 1440;
        if (r == l || b == t)
            throw FormatError("the metafile has an empty picture frame");
        m->boundsLeft_ = std::min(l, r);
        m->boundsTop_ = std::min(t, b);
        m->boundsRight_ = std::max(l, r);
        m->boundsBottom_ = std::max(t, b);
        m->unitsPerInch_ = inch;
        double w = double(m->boundsRight_ - m->boundsLeft_), h = double(m->boundsBottom_ - m->boundsTop_);
        m->width_ = ClampSide(w * 96.0 / inch);
        m->height_ = ClampSide(h * 96.0 / inch);
        m->widthMM_ = int(std::lround(w * 25.4 / inch));
        m->heightMM_ = int(std::lround(h * 25.4 / inch));
        uint16_t type = in.U16(22);
        uint16_t headerWords = in.U16(24);
        // The standard header must have type 1 or 2 and a header size of 9 words.
        if ((type != 1 && type != 2) || headerWords != 9)
            throw FormatError("damaged metafile header");
        m->enhanced_ = false;
    } else if (size >= 88 && in.U32(0) == 1 && in.U32(40) == kEmfSignature) {
        uint32_t headerSize = in.U32(4);
        if (headerSize < 88 || headerSize > size)
            throw FormatError("damaged enhanced metafile header");
        // The bounds are inclusive device pixels, hence the +1 on the right and bottom.
        QRectF bounds(QPointF(in.I32(8), in.I32(12)), QPointF(in.I32(16) + 1.0, in.I32(20) + 1.0));
        double fl = in.I32(24), ft = in.I32(28), fr = in.I32(32), fb = in.I32(36); // 0.01 mm
        double wMM = (fr - fl) / 100.0, hMM = (fb - ft) / 100.0;
        // When the frame (in 0.01 mm) is empty or reversed, the bounds are taken at 96 dpi.
        if (wMM <= 0 || hMM <= 0) {
            wMM = bounds.width() * 25.4 / 96.0;
            hMM = bounds.height() * 25.4 / 96.0;
        }
        if (!(wMM > 0) || !(hMM > 0))
            throw FormatError("the metafile has an empty picture frame");
        m->enhanced_ = true;
        m->unitsPerInch_ = 96;
        m->widthMM_ = int(std::lround(wMM));
        m->heightMM_ = int(std::lround(hMM));
        // A 210 x 297 mm frame gives 793.7 and 1122.5 pixels, rounded to 794 x 1123.
        m->width_ = ClampSide(wMM * 96.0 / 25.4);
        m->height_ = ClampSide(hMM * 96.0 / 25.4);
        // The description: creator, zero, title, zero, zero (UTF-16).
        uint32_t nDesc = in.U32(60), offDesc = in.U32(64);
        // A count of UTF-16 units at 60 and an offset at 64; the text must lie past the header
        // fields read here and inside the file.
        if (nDesc > 0 && offDesc >= 88 && in.Has(offDesc, uint64_t(nDesc) * 2)) {
            QString parts[2];
            int part = 0;
            // Collects at most two zero-terminated strings: creator, then title.
            for (uint32_t i = 0; i < nDesc && part < 2; ++i) {
                char16_t c = in.U16(offDesc + 2 * uint64_t(i));
                if (c == 0)
                    ++part;
                else
                    parts[part] += QChar(c);
            }
            m->creator_ = parts[0];
            m->description_ = parts[1];
        }
    } else {
        throw FormatError("not a placeable or enhanced Windows metafile");
    }
    // Very large frames are drawn scaled down, keeping the proportions.
    if (m->width_ > kMaxSide || m->height_ > kMaxSide) {
        // Keeps the aspect ratio: 16000 x 8000 gives s = 0.512, so 8192 x 4096, and the
        // pixels-per-inch value is scaled by the same factor.
        double s = double(kMaxSide) / std::max(m->width_, m->height_);
        m->width_ = std::max(1, int(m->width_ * s));
        m->height_ = std::max(1, int(m->height_ * s));
        m->pixelsPerInch_ = 96 * s;
    }
    // A few records cannot need a huge canvas: a short file that claims a
    // big frame is drawn smaller, so a hundred bytes never cost hundreds of
    // megabytes.
    const int64_t area = int64_t(m->width_) * m->height_;
    const int64_t allowed = std::clamp<int64_t>(int64_t(size) * kPixelsPerByte, kMinPixels, int64_t(kMaxSide) * kMaxSide);
    if (area > allowed) {
        // The scale is the square root of the area ratio: a 300-byte file allows 4,915,200 pixels,
        // so a 4000 x 3000 frame (12,000,000) is scaled by 0.64 to 2560 x 1920.
        const double s = std::sqrt(double(allowed) / double(area));
        m->width_ = std::max(1, int(m->width_ * s));
        m->height_ = std::max(1, int(m->height_ * s));
        m->pixelsPerInch_ *= s;
    }
    // Render replays these bytes, so the caller's buffer need not outlive Load.
    m->data_.assign(data, data + size);
    return m;
}

void Metafile::Render(QImage& target) const
{
    QPainter painter(&target);
    // Shapes are drawn aliased, as the platform draws metafiles: a one-pixel
    // pen stays one pixel wide.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Bitmaps are stretched by nearest neighbour unless the metafile asks
    // for halftone stretching.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    ByteReader in(data_.data(), data_.size());
    try {
        if (!enhanced_) {
            // The picture frame fills the image; the metafile's own window
            // records then set the logical space that maps onto it.
            Player pl(painter, QTransform(), false, 96 / 25.4, 96 / 25.4);
            // The window is the placeable frame and the viewport is the image size, so the frame
            // fills the image until the file's own window records change it.
            pl.dc_.windowOrg = QPointF(boundsLeft_, boundsTop_);
            pl.dc_.windowExt = QSizeF(boundsRight_ - boundsLeft_, boundsBottom_ - boundsTop_);
            pl.dc_.viewportOrg = QPointF(0, 0);
            pl.dc_.viewportExt = QSizeF(width_, height_);
            pl.Apply();
            // Records start after the standard header (22 + 9 * 2 = 40 bytes); the object count is
            // the header's word at offset 32.
            PlayWmf(pl, data_, 22 + size_t(in.U16(24)) * 2, in.U16(22 + 10));
        } else {
            // Reference device pixels per millimetre, and the frame in them.
            double devW = in.I32(72), devH = in.I32(76), mmW = in.I32(80), mmH = in.I32(84);
            // The reference device's size in pixels (72, 76) over its size in mm (80, 84); zero or
            // negative values fall back to 96 dpi.
            double pxX = devW > 0 && mmW > 0 ? devW / mmW : 96 / 25.4;
            double pxY = devH > 0 && mmH > 0 ? devH / mmH : 96 / 25.4;
            double fl = in.I32(24) / 100.0 * pxX, ft = in.I32(28) / 100.0 * pxY;
            double fr = in.I32(32) / 100.0 * pxX, fb = in.I32(36) / 100.0 * pxY;
            // An empty or reversed frame falls back to the inclusive bounds in device pixels.
            if (fr <= fl || fb <= ft) {
                fl = in.I32(8);
                ft = in.I32(12);
                fr = in.I32(16) + 1.0;
                fb = in.I32(20) + 1.0;
            }
            QTransform output;
            // Maps the frame onto the image: translate by minus its top-left, then scale, so a
            // frame 794 reference pixels wide on a 794-pixel image keeps scale 1.
            output.scale(width_ / (fr - fl), height_ / (fb - ft));
            output.translate(-fl, -ft);
            Player pl(painter, output, true, pxX, pxY);
            // The handle count is the low 16 bits of the header field at 56.
            PlayEmf(pl, data_, in.U16(56));
        }
    } catch (const FormatError&) {
        // A damaged record ends the picture; what was drawn stays.
    }
}

} // namespace winformats
