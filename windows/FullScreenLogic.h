// The arithmetic of the full-screen views, the bars, the tool windows and
// the window tabs bar, free of widgets so it can be checked headless:
// fitting, captions, the wheel accumulator, friction, the panorama's steps
// and tiles, the magnifier's source square, the overview's rectangle, the
// geo record and the zoom texts. Plus a timer that tests can drive by a
// clock of their own.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct MetaTagList;
class QTimer;

namespace fullscreen {

// The monitor the views go to: the named one when there are several and
// the setting is 0 or more, else the primary one.
QRect ScreenGeometry(int32_t fullScreenMonitor);

// --- the preview ------------------------------------------------------------

// Where a w x h picture lands when fitted to a W x H window (the image
// control's rectangle). Fitting keeps the aspect, centres the short side.
QRect FitRect(QSize image, QSize window);
// Where a picture shown at its own size lands: centred, cut at the edges
// when larger than the window.
QRect CenterRect(QSize image, QSize window);

// The file-name caption: file part, extension dropped unless asked for,
// "_" shown as blanks when asked for.
QString CaptionText(const QString& path, bool showExtension, bool underscoresAsBlanks);

// The wheel accumulator: every 120 of angle delta gives one step; smaller
// deltas of high-resolution wheels are kept until they add up.
class TWheelAccumulator {
public:
    // Adds a delta; answers the steps it completes: negative for down
    // (towards the user), positive for up.
    int Add(int delta);
    int Value() const { return value_; }
    void Reset() { value_ = 0; }

private:
    int32_t value_ = 0;
};

// Whether the pointer moved far enough (more than 50 pixels) to be shown.
bool PointerMovedFar(QPoint last, QPoint now);

// --- friction ----------------------------------------------------------------

// One friction tick of the navigation view on one speed component: 30 %
// of the magnitude, at least 1, towards 0; never past 0.
int32_t NavFrictionStep(int32_t speed);
// One friction tick of the panoramic view's step: the same rule; a step of
// 0 stays 0 (never negative).
int32_t PanoFrictionStep(int32_t step);

// --- the navigation view -------------------------------------------------------

// The position clamped: 0 or more, at most image minus client. For an
// image smaller than the window the position centres it (negative values).
QPoint ClampNavPosition(QPoint pos, QSize image, QSize client);
// "DX: %3d DY: %3d".
QString SpeedText(int dx, int dy);
// Speed change of the "+" and "-" keys: a non-zero component grows or
// shrinks by 1 in magnitude, keeping its sign; 0 stays 0.
int32_t SpeedKeyChange(int32_t v, bool grow);

// --- the panoramic view --------------------------------------------------------

// The target size of the panorama for a w x h picture on a W x H window.
QSize PanoTargetSize(QSize picture, QSize window, bool fitScreen);
// Whether the picture is to be scaled for this showing.
bool PanoNeedsScaling(QSize picture, QSize window, bool fitScreen);

struct TPanoState {
    int32_t Offset = 0;
    bool Tiled = false; // 360 degrees
};
// Steps along the long side L with the client's extent S; answer whether it
// moved. n is taken as an unsigned 16-bit number.
bool PanoStepForward(TPanoState& s, int32_t n, int32_t L, int32_t S);
bool PanoStepBackward(TPanoState& s, int32_t n);
// Normalises the offset (negative gains L, L or more becomes 0) and lists
// the tiles along the long side: (source start, length, target start).
struct TPanoTile {
    int32_t Source = 0;
    int32_t Length = 0;
    int32_t Target = 0;
};
std::vector<TPanoTile> PanoTiles(int32_t& offset, int32_t L, int32_t S);

// --- the magnifier, the overview and the geo record -----------------------------

// The magnifier's source square around (cx, cy) for a zoom: half-side
// 100 / (zoom x 2) in integer division.
QRect MagnifierSource(QPoint center, int zoom);

// Overview pixels per image pixel for a side of `box` pixels.
double OverviewScale(QSize image, int box);
// The visible part in overview pixels (each rounded).
QRect OverviewViewRect(QPoint imagePos, QSize viewSize, double scale);
// The outline's corners: (x + 1, y + 1) and (x + w - 1, y + h - 1), the
// first raised to at least 1, the second lowered to at most limit.
QRect OutlineCorners(const QRect& view, int limit);

struct TGeoRecord {
    double Element[26] = {};
};
// The last geo item of a metadata list (group 3, tag 1, 208 bytes).
bool ReadGeoInfo(const MetaTagList* list, TGeoRecord& record);
QPointF PixelToMap(const TGeoRecord& record, int x, int y);

// --- the window tabs bar -----------------------------------------------------------

// "Zoom %d:1" / "Zoom 1:%d" with 2 raised to |step|.
QString TabsZoomText(int step);
// The tool button index (0..5) of an image-window tool, -1 for none.
int TabsToolButton(int tool);
// The image point of a navigator point.
QPoint NavigatorTarget(QPoint p, double scale);

// --- the bars -----------------------------------------------------------------

// The colour of client row i of a bar H rows high: (0, 149, 244) at the
// top towards (0, 0, 128) just below the last row.
QRgb BarGradient(int row, int height);

// --- timers -----------------------------------------------------------------------

// A timer of the views. In the program it is a QTimer; a test installs a
// manual clock, and every timer made afterwards fires only when the clock
// is advanced.
class TManualClock;

class TViewTimer : public QObject {
public:
    TViewTimer(QObject* parent, int intervalMs, std::function<void()> onTick);
    ~TViewTimer() override;
    void Start();
    void Stop();
    bool Active() const;
    void SetInterval(int ms);
    int Interval() const { return interval_; }
    void Restart() { Stop(); Start(); }

private:
    friend class TManualClock;
    void Fire();
    int interval_;
    std::function<void()> onTick_;
    QTimer* timer_ = nullptr;
    TManualClock* clock_ = nullptr;
    bool active_ = false;
    qint64 due_ = 0;
};

class TManualClock {
public:
    TManualClock();
    ~TManualClock();
    // Runs every timer due within the next ms milliseconds, in time order.
    void Advance(qint64 ms);
    qint64 Now() const { return now_; }
    static TManualClock* Current();

private:
    friend class TViewTimer;
    qint64 now_ = 0;
    std::vector<TViewTimer*> timers_;
};

} // namespace fullscreen
