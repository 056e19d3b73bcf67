/*
 * Draws a bitmap into a scroll area at a display size set from outside. On each axis, the image is
 * centred where it is smaller than the client and follows the scroll bar where it overflows.
 * Painting maps the exposed area back to source pixels, even at zooms whose display size exceeds
 * int. Mouse, wheel, paint and resize events go to the On… callbacks, with mouse positions
 * relative to the image's top-left corner.
 */
#include "ImageView.h"

#include "Bitmap.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

TImageScrollBox::TImageScrollBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setMinimumSize(20, 20);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::black);
    viewport()->setPalette(pal);
    // Autofill is off and paints are opaque because paintEvent fills the whole exposed area
    // itself.
    viewport()->setAutoFillBackground(false);
    // The whole client area is painted on every paint: no background erase.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    horizontalScrollBar()->setSingleStep(19);
    verticalScrollBar()->setSingleStep(18);
}

void TImageScrollBox::SetGraphic(const TBitmap* graphic)
{
    // Only the pointer is kept, so the bitmap has to stay valid while set, since every paint reads
    // it.
    graphic_ = graphic;
    viewport()->update();
}

void TImageScrollBox::SetDisplaySize(qint64 width, qint64 height, bool scrolling)
{
    dispW_ = std::max<qint64>(0, width);
    dispH_ = std::max<qint64>(0, height);
    scrolling_ = scrolling;
    // Without scrolling, the bars are off and the ranges are 0, so an overflowing image is drawn
    // from its top-left corner and cropped.
    Qt::ScrollBarPolicy policy = scrolling ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    UpdateRanges();
    // Lay the bars out now, so that the client size is final before the
    // caller places the scroll positions.
    for (int i = 0; i < 2; ++i) {
        QEvent layout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &layout);
        UpdateRanges();
    }
    viewport()->update();
}

int TImageScrollBox::ClientWidth() const { return viewport()->width(); }
int TImageScrollBox::ClientHeight() const { return viewport()->height(); }
int TImageScrollBox::HorzPosition() const { return horizontalScrollBar()->value(); }
int TImageScrollBox::VertPosition() const { return verticalScrollBar()->value(); }

void TImageScrollBox::SetHorzPosition(qint64 pos)
{
    horizontalScrollBar()->setValue(int(std::clamp<qint64>(pos, 0, horizontalScrollBar()->maximum())));
}

void TImageScrollBox::SetVertPosition(qint64 pos)
{
    verticalScrollBar()->setValue(int(std::clamp<qint64>(pos, 0, verticalScrollBar()->maximum())));
}

void TImageScrollBox::UpdateRanges()
{
    // The bars' visibility changes the client size, which calls back here
    // through resizeEvent until the ranges settle.
    auto clampInt = [](qint64 v) { return int(std::clamp<qint64>(v, 0, INT_MAX)); };
    int cw = viewport()->width(), ch = viewport()->height();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    if (!scrolling_) {
        h->setRange(0, 0);
        v->setRange(0, 0);
        return;
    }
    h->setPageStep(std::max(1, cw));
    v->setPageStep(std::max(1, ch));
    // A 3000-wide display in an 800-wide client gives a range of 0 to 2200; a narrower display
    // gives 0.
    h->setRange(0, clampInt(dispW_ - cw));
    v->setRange(0, clampInt(dispH_ - ch));
}

QPoint TImageScrollBox::ImageOrigin() const
{
    int cw = ClientWidth(), ch = ClientHeight();
    // A client of 800 with a display of 500 gives x = 150; otherwise the scroll position is
    // subtracted.
    int x = dispW_ < cw ? int((cw - dispW_) / 2) : -HorzPosition();
    int y = dispH_ < ch ? int((ch - dispH_) / 2) : -VertPosition();
    return QPoint(x, y);
}

void TImageScrollBox::PaintPart(QPainter& painter, const TBitmap& graphic, QPoint origin, qint64 dispW,
                                qint64 dispH, const QRect& exposed)
{
    const int w = graphic.Width(), h = graphic.Height();
    if (w <= 0 || h <= 0 || dispW <= 0 || dispH <= 0)
        return;
    // Clip in 64-bit first: at high zoom the display is far larger than any
    // int rectangle.
    const qint64 ox = origin.x(), oy = origin.y();
    const qint64 l = std::max<qint64>(exposed.left(), ox);
    const qint64 t = std::max<qint64>(exposed.top(), oy);
    const qint64 r = std::min<qint64>(qint64(exposed.right()) + 1, ox + dispW);
    const qint64 b = std::min<qint64>(qint64(exposed.bottom()) + 1, oy + dispH);
    if (l >= r || t >= b)
        return;
    const double sx = double(dispW) / w, sy = double(dispH) / h;
    // Floor and ceil take in source pixels that are only partly exposed: at sx = 4, an exposed
    // span from 10 to 110 gives columns 2 to 28, drawn from x = 8 with width 104, and the clip
    // trims the excess.
    int x0 = int(std::clamp<double>(std::floor((l - ox) / sx), 0, w));
    int y0 = int(std::clamp<double>(std::floor((t - oy) / sy), 0, h));
    int x1 = int(std::clamp<double>(std::ceil((r - ox) / sx), 0, w));
    int y1 = int(std::clamp<double>(std::ceil((b - oy) / sy), 0, h));
    if (x0 >= x1 || y0 >= y1)
        return;
    QRectF target(ox + x0 * sx, oy + y0 * sy, (x1 - x0) * sx, (y1 - y0) * sy);
    // Save and restore keep the clip and the hint from reaching the overlay.
    painter.save();
    // l to r and t to b lie within the exposed rectangle, so they fit an int.
    painter.setClipRect(QRect(int(l), int(t), int(r - l), int(b - t)), Qt::IntersectClip);
    // Smoothing is used only when shrinking, so enlarged pixels stay sharp blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, sx < 1.0 || sy < 1.0);
    graphic.Draw(painter, target, QRect(x0, y0, x1 - x0, y1 - y0));
    painter.restore();
}

void TImageScrollBox::paintEvent(QPaintEvent* event)
{
    if (OnPaint)
        OnPaint();
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const QPoint origin = ImageOrigin();
    const bool haveImage = graphic_ && !graphic_->Empty() && dispW_ > 0 && dispH_ > 0;
    // Black around the image, and everywhere without one.
    QRegion background(exposed);
    if (haveImage) {
        // Capped so that a display far beyond the client cannot overflow the int rectangle;
        // QRect's two-point form is inclusive, hence the - 1.
        qint64 r = std::min<qint64>(qint64(origin.x()) + dispW_, INT_MAX / 2);
        qint64 b = std::min<qint64>(qint64(origin.y()) + dispH_, INT_MAX / 2);
        background -= QRect(QPoint(origin.x(), origin.y()), QPoint(int(r) - 1, int(b) - 1));
    }
    for (const QRect& rect : background)
        painter.fillRect(rect, Qt::black);
    if (haveImage) {
        PaintPart(painter, *graphic_, origin, dispW_, dispH_, exposed);
        ++imagePaints_;
    }
    // Called last, so the overlay draws over the image.
    if (OnPaintOverlay)
        OnPaintOverlay(painter);
}

void TImageScrollBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRanges();
    if (OnResize)
        OnResize();
}

// On a centred axis the origin does not depend on the bar, so the whole viewport is repainted;
// otherwise the existing pixels are scrolled and only the uncovered strip is painted.
void TImageScrollBox::scrollContentsBy(int dx, int dy)
{
    // Only while the image overflows does the origin follow the bars; a
    // centred image stays put.
    if ((dx && dispW_ < ClientWidth()) || (dy && dispH_ < ClientHeight()))
        viewport()->update();
    else
        viewport()->scroll(dx, dy);
}

void TImageScrollBox::mouseMoveEvent(QMouseEvent* event)
{
    // Positions are relative to the image origin: with the origin at (150, 0), a point at (160,
    // 20) arrives as (10, 20).
    if (OnMouseMove)
        OnMouseMove(event->position().toPoint() - ImageOrigin());
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TImageScrollBox::mousePressEvent(QMouseEvent* event)
{
    if (OnMousePress)
        OnMousePress(event->position().toPoint() - ImageOrigin(), event->button());
    QAbstractScrollArea::mousePressEvent(event);
}

void TImageScrollBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouseRelease)
        OnMouseRelease(event->position().toPoint() - ImageOrigin(), event->button());
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TImageScrollBox::wheelEvent(QWheelEvent* event)
{
    // The base wheelEvent is never called, so the wheel does not move the bars here.
    if (OnWheel && OnWheel(event->angleDelta().y())) {
        event->accept();
        return;
    }
    // Unhandled: the form's own wheel handling takes it.
    event->ignore();
}
