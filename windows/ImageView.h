// The image window's scroll box: a black scroll area that shows one TBitmap
// at a display size (the zoomed size, or the stretched size when the image
// is fitted to the window). Every paint draws only the exposed part of the
// view, straight from the image block's memory, so zooming and scrolling
// cost what the screen shows, never what the image holds.
#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>

#include <functional>

class TBitmap;
class QPainter;

class TImageScrollBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TImageScrollBox(QWidget* parent = nullptr);

    // The bitmap shown (not owned; may be null or empty).
    void SetGraphic(const TBitmap* graphic);
    const TBitmap* Graphic() const { return graphic_; }

    // Size of the image on screen. With scrolling on, scroll bars appear
    // where the display size exceeds the client area; without, they stay
    // hidden and the view is only centred.
    void SetDisplaySize(qint64 width, qint64 height, bool scrolling);
    qint64 DisplayWidth() const { return dispW_; }
    qint64 DisplayHeight() const { return dispH_; }

    // How many paints have drawn an image so far.
    qint64 ImagePaints() const { return imagePaints_; }

    int ClientWidth() const;
    int ClientHeight() const;
    int HorzPosition() const;
    int VertPosition() const;
    void SetHorzPosition(qint64 pos); // clamped into the range
    void SetVertPosition(qint64 pos);

    // The display's top-left corner in client coordinates: centred while
    // it is smaller than the client area, else minus the scroll position.
    QPoint ImageOrigin() const;

    // Called at the start of every paint (the window's OnScroll), and after
    // the image was drawn, for tool and selection outlines.
    std::function<void()> OnPaint;
    std::function<void(QPainter&)> OnPaintOverlay;
    std::function<void()> OnResize;
    // Mouse moves and presses over the view, in display coordinates
    // (relative to ImageOrigin()).
    std::function<void(QPoint displayPos)> OnMouseMove;
    std::function<void(QPoint displayPos, Qt::MouseButton)> OnMousePress;
    std::function<void(QPoint displayPos, Qt::MouseButton)> OnMouseRelease;
    // Wheel over the view; answers true when handled.
    std::function<bool(int delta)> OnWheel;

    // Draws the part of `graphic` shown at display size dispW x dispH with
    // its origin at `origin`, limited to the `exposed` client rectangle.
    // Enlarged views use the nearest pixel (sharp pixels); reduced views
    // are filtered, sampling only the target pixels.
    static void PaintPart(QPainter& painter, const TBitmap& graphic, QPoint origin, qint64 dispW, qint64 dispH,
                          const QRect& exposed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    QSize sizeHint() const override { return QSize(400, 300); }

private:
    void UpdateRanges();

    const TBitmap* graphic_ = nullptr;
    qint64 dispW_ = 0;
    qint64 dispH_ = 0;
    bool scrolling_ = true;
    qint64 imagePaints_ = 0;
};
