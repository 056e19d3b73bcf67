/*
 * Paints one browser tile: a framed background whose colours depend on selection, the bitmap
 * centred in the square on top, the elided file name below it, a stepped grey shadow with soft
 * ends, and an optional coloured format badge. Paint keeps painter state changes between save and
 * restore.
 */
#include "ThumbnailPanel.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

int Luminance(const QColor& c)
{
    // Weighted grey rounded to nearest: white gives 255, and the selected background (175, 207,
    // 255) gives 203.
    return int(std::nearbyint(0.3 * c.red() + 0.59 * c.green() + 0.11 * c.blue()));
}

QColor TThumbnailPanel::BackColor() const
{
    return FSelected ? QColor(175, 207, 255) : QColor(255, 255, 255);
}

QColor TThumbnailPanel::BorderColor() const
{
    return FSelected ? QColor(192, 192, 192) : QColor(255, 255, 255);
}

int TThumbnailPanel::ShadowStart() const
{
    return FSelected ? 50 : 65;
}

void TThumbnailPanel::SetFileName(const QString& path, const QString& formatName)
{
    FFileName = path;
    FFormatName = formatName;
}

// Exact names are checked first, so "RAW" itself gets olive, while other names containing "RAW"
// get teal; unknown names get black.
QColor TThumbnailPanel::FormatColorOf(const QString& n)
{
    if (n == QLatin1String("JPEG"))
        return {0, 0, 128};
    if (n == QLatin1String("BMP"))
        return {128, 0, 0};
    if (n == QLatin1String("GIF"))
        return {255, 0, 0};
    if (n == QLatin1String("TIFF"))
        return {0, 128, 0};
    if (n == QLatin1String("JPEG2000"))
        return {0, 0, 255};
    if (n == QLatin1String("PNG"))
        return {0, 128, 128};
    if (n == QLatin1String("EPS"))
        return {128, 0, 128};
    if (n == QLatin1String("RAW"))
        return {128, 128, 0};
    if (n.contains(QLatin1String("RAW")))
        return {0, 128, 128};
    return {0, 0, 0};
}

QColor TThumbnailPanel::FormatColor() const
{
    return FormatColorOf(FFormatName);
}

namespace {

// Rectangle outlines and lines leave out their end points, so the outline
// of (x1, y1)-(x2, y2) covers x1..x2-1 and y1..y2-1.
void Frame(QPainter& p, int x1, int y1, int x2, int y2, const QColor& pen, const QColor& brush)
{
    // Example: (0, 0)-(10, 10) fills 10x10 with the pen colour, then 8x8 inside it with the brush.
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), pen);
    if (x2 - x1 > 2 && y2 - y1 > 2)
        p.fillRect(QRect(x1 + 1, y1 + 1, x2 - x1 - 2, y2 - y1 - 2), brush);
}

void Pixel(QPainter& p, int x, int y, int grey)
{
    p.fillRect(QRect(x, y, 1, 1), QColor(grey, grey, grey));
}

} // namespace

void TThumbnailPanel::Paint(QPainter& p, const QFont& font) const
{
    const int W = Width(), H = Height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    Frame(p, 0, 0, W - 1, H - 1, BorderColor(), BackColor());

    const int w = FBitmap.isNull() ? 0 : FBitmap.width();
    const int h = FBitmap.isNull() ? 0 : FBitmap.height();
    const int x0 = (W - w) / 2;
    const int y0 = (W - h) / 2; // centred in the W x W square on top
    const int xr = x0 + w, yb = y0 + h;
    if (!FBitmap.isNull())
        p.drawImage(x0, y0, FBitmap);

    p.setFont(font);
    p.setPen(kTileFontColor);
    // Text runs from the bitmap's bottom to just above the tile's bottom, with a 4-pixel left
    // margin.
    const QRect textRect(4, yb, W - 1 - 4, H - 2 - yb);
    const QString name = QFileInfo(FFileName).fileName();
    const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);

    if (w > 0 && h > 0) {
        const int L = Luminance(BackColor());
        const int start = ShadowStart();
        int g = start;
        // Grey climbs by 35 per column until it reaches the background's luminance. For an
        // unselected tile (start 65, L 255) that draws 6 columns; for a selected one (start 50, L
        // 203) it draws 5.
        for (int i = 0; i <= 6; ++i) { // right shadow
            if (yb + i + 1 > y0 + 3)
                p.fillRect(QRect(xr + i, y0 + 3, 1, yb + i + 1 - (y0 + 3)), QColor(g, g, g));
            g = std::min(g + 35, 255);
            if (g >= L)
                break;
        }
        g = start;
        for (int j = 0; j <= 6; ++j) { // bottom shadow
            if (xr + j > x0 + 3)
                p.fillRect(QRect(x0 + 3, yb + j, xr + j - (x0 + 3), 1), QColor(g, g, g));
            g = std::min(g + 35, 255);
            if (g >= L)
                break;
        }
        for (int k = 0; k <= 6; ++k) { // soft ends
            const int s = start + 35 * k;
            // Each soft end fades from the background luminance L down to this row's shade s in
            // steps of one sixth of the gap.
            const double step = (L - s) / 6.0;
            int v = L;
            for (int n = 0; v >= s && n < xr; ++n) {
                Pixel(p, x0 + n, yb + k, v);
                v = int(std::nearbyint(v - step));
            }
            v = L;
            for (int n = 0; v >= s && n < xr; ++n) {
                Pixel(p, xr + 5 - n, yb + k, v);
                v = int(std::nearbyint(v - step));
            }
            v = L;
            for (int n = 0; v >= s && n < yb; ++n) {
                Pixel(p, xr + k, y0 + n, v);
                v = int(std::nearbyint(v - step));
            }
        }
    }

    if (FShowType && !FBitmap.isNull()) {
        const QFontMetrics fm(font);
        const int cx = fm.horizontalAdvance(FFormatName);
        const int cy = fm.height();
        // The badge is centred vertically on the bitmap's top edge.
        const int top = y0 - (cy + 3) / 2;
        Frame(p, x0 + 6, top, x0 + 11 + cx, top + cy + 3, QColor(128, 128, 128), FormatColor());
        p.setPen(Qt::white);
        // Clipped to the badge's inside so that long format names cannot spill over its frame.
        p.setClipRect(QRect(x0 + 7, top + 1, cx + 3, cy + 1));
        p.drawText(QPoint(x0 + 9, top + 1 + fm.ascent()), FFormatName);
    }
    p.restore();
}
