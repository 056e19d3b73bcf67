// The drawing tools of the image window: the ruler, the rectangle, the
// free-hand outline with its rasteriser, the polygon and the ellipse. They
// work in image pixels and know nothing of widgets; the window hands them a
// canvas that converts image points to its client coordinates.
//
// Whatever the kind, a finished selection ends as the chain-code selector's
// pixel list: the pixels of its closed outline sorted by row, then column,
// from which every consumer takes each row's span.
//
// The window repaints its overlay from this state on every paint, so the
// "drawn" points only say what a tool shows, not what must be erased.
#pragma once

#include "PointListUnit.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class TBitmap;

// Where outlines are drawn: a painter, the conversion of an image point to
// the client coordinates of the pixel's top-left corner, and the visible
// client rectangle. Lines are clipped to that rectangle in floating point
// before the painter sees them, so that the huge coordinates of extreme
// zooms never overflow the painter's fixed-point arithmetic.
struct TOverlayCanvas {
    QPainter* painter = nullptr;
    std::function<QPointF(QPoint)> toClient;
    QRectF clip;

    double ZoomFactor() const; // client units per image pixel (measured once)
    // The centre of the pixel in client coordinates.
    QPointF Centre(TPoint p) const;
    void Line(TPoint a, TPoint b) const;          // pixel centre to pixel centre
    void Frame(TPoint a, TPoint b) const;         // the four edges through the pixel centres
    void PixelBox(TPoint p) const;                // the pixel's square (a point when small)
    void Ellipse(TPoint centre, int a, int b) const;
    void RawLine(QPointF a, QPointF b) const;     // client coordinates, clipped

private:
    mutable double zoom_ = -1;
};

// Cuts the segment to the rectangle (Liang-Barsky); false when nothing is left.
bool ClipSegment(QPointF& a, QPointF& b, const QRectF& r);

// The calibration of lengths: the resolution of the last file read.
struct TCalibration {
    int32_t unit = 0; // 0/1 none, 2 dpi, 3 cm, 4 m, 5 micrometres
    double xResolution = 0;
    double yResolution = 0;
};

class TLineLengthMeeter {
public:
    TPoint StartPoint{0, 0};
    TPoint EndPoint{0, 0};
    TPoint DrawnStart{-1, -1};
    TPoint DrawnEnd{-1, -1};
    double Length = 0;

    void SetStart(TPoint p);
    void SetEnd(TPoint p);
    void ResetDrawn();
    // Shows the current line from now on (the window repaints it).
    void Draw();
    void Paint(const TOverlayCanvas& canvas) const;
    bool Shown() const { return DrawnStart.X >= 0 && DrawnStart.Y >= 0; }
    QString GetStatusText(const TCalibration& cal) const;
    // " (%.4f m)" and the like for the status line; empty without a
    // usable calibration. withSpace false gives the scale bar's form.
    QString CalibratedText(const TCalibration& cal, bool statusForm) const;
    // The line and its calibrated length drawn into the image itself.
    void DrawScaleBar(TBitmap& graphic, const TCalibration& cal) const;
};

// The closed outline and its pixels.
class TClosedChainCode {
public:
    TPointList Vertices;
    TPointList Pixels;
    int32_t BoundsWidth = 0;
    int32_t BoundsHeight = 0;

    void AddVertex(int32_t x, int32_t y) { Vertices.AddPoint(x, y); }
    void Clear();
    void AddPixel(int32_t x, int32_t y) { Pixels.AddPoint(x, y); }
    void ClampVertices();
    void Rasterize();
    void SetPixels(const TPointList& list);
    // The vertices as the outline was given them: without the copy of the
    // first vertex that closes it (what a selection file keeps).
    TPointList OutlineVertices() const;
};

class TRectangleSelector {
public:
    double Ratio = 1.0;
    bool RatioLocked = false;
    bool MoveMode = false;
    TPoint StartPoint{0, 0};
    TPoint EndPoint{0, 0};
    TPoint DrawnStart{-1, -1};
    TPoint DrawnEnd{-1, -1};

    void Reset();
    void ResetDrawn();
    void SetStart(TPoint p);
    void MoveTo(TPoint p);
    void MoveBy(TPoint p);
    bool HasArea() const;
    int GetWidth() const;
    int GetHeight() const;
    void Normalize();
    TRect GetRect();
    void SetRect(const TRect& r);
    void SetShiftState(bool shift, bool ctrl);
    QString GetStatusText() const;
    // The current corners become the ones shown.
    void DrawMoving();
    void Paint(const TOverlayCanvas& canvas) const; // the rectangle last taken as shown
    void PaintCurrent(const TOverlayCanvas& canvas) const;
};

class TChainCodeSelector {
public:
    TClosedChainCode Code;
    TPoint StartPoint{0, 0};
    TPoint PrevVertex{-1, -1};
    TPoint LastVertex{-1, -1};

    void Reset() { Code.Clear(); }
    void BeginAt(TPoint p, int width, int height);
    void AddPoint(TPoint p);
    void Close();
    const TPointList& GetPixels() const { return Code.Pixels; }
    void SetRectangle(TPoint p1, TPoint p2, int width, int height);
    void LoadPoints(const TPointList& list, int width, int height);
    void SetPixels(const TPointList& list, int width, int height);
    void Paint(const TOverlayCanvas& canvas) const;
};

// The selector's pixels sorted and without repeats, as the filter record's
// point array; empty when there are none.
std::vector<TPoint> PointListToArray(const TChainCodeSelector& selector);

class TPoligonSelector {
public:
    bool Active = false;
    TPointList Vertices;
    TPoint FirstVertex{-1, -1};
    TPoint LastVertex{-1, -1};
    TPoint DrawnEnd{-1, -1};
    TPoint CursorPoint{-1, -1};

    void Reset();
    void BeginAt(TPoint p);
    void AddVertex(TPoint p);
    void Close();
    void DrawRubberLine();
    void Paint(const TOverlayCanvas& canvas) const;
    QString GetStatusText() const;
};

class TEllipseSelector {
public:
    int32_t BoundsWidth = 0;
    int32_t BoundsHeight = 0;
    TPointList Outline;
    TPoint Centre{-1, -1};
    TPoint RadiusPoint{-1, -1};
    TPoint DrawnRadiusPoint{-1, -1};

    void Reset();
    void BeginAt(TPoint p, int width, int height);
    void SetRadiusPoint(TPoint p);
    void BuildOutline();
    void Draw();
    void Paint(const TOverlayCanvas& canvas) const;
    QString GetStatusText() const;
};
