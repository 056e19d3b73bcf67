/*
 * Pure geometry, text and timing helpers for the full-screen views, the tool windows and the tab
 * bar, all free of widgets except the screen query. Each function takes sizes, positions or speeds
 * and returns a new value without shared state. The one shared state is the file-local current
 * manual clock: a TManualClock registers itself on construction, and every TViewTimer made while
 * one exists joins that clock's list instead of owning a QTimer. Timers then fire only from
 * Advance, which the clock drives in due-time order.
 */
#include "FullScreenLogic.h"

#include "TavixSysUtils.h"
#include "qel_contract.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fullscreen {

QRect ScreenGeometry(int32_t fullScreenMonitor)
{
    // A single screen, or an index out of range, falls back to the primary screen; with no screen
    // at all a 1024 x 768 rectangle is returned.
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screens.size() >= 2 && fullScreenMonitor >= 0 && fullScreenMonitor < screens.size())
        screen = screens[fullScreenMonitor];
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QRect FitRect(QSize image, QSize window)
{
    const int w = image.width(), h = image.height();
    const int W = window.width(), H = window.height();
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return QRect();
    // Example: an 800 x 600 picture in 1920 x 1080 gives a = 1.33 < x = 1.78, so the height is
    // fitted: width = 800 / (600 / 1080) = 1440, and the rectangle is (240, 0, 1440, 1080).
    const double a = double(w) / h;
    const double x = double(W) / H;
    // The wider of picture and window decides: fit the width when the
    // picture is relatively wider, else the height. The same rule serves
    // windows higher than wide.
    if (a >= x) {
        const int height = RoundToInt32(h / (double(w) / W));
        return QRect(0, (H - height) / 2, W, height);
    }
    const int width = RoundToInt32(w / (double(h) / H));
    return QRect((W - width) / 2, 0, width, H);
}

QRect CenterRect(QSize image, QSize window)
{
    return QRect((window.width() - image.width()) / 2, (window.height() - image.height()) / 2, image.width(),
                 image.height());
}

QString CaptionText(const QString& path, bool showExtension, bool underscoresAsBlanks)
{
    const QFileInfo fi(path);
    QString text = fi.fileName();
    if (!showExtension) {
        // dot > 0 keeps names that start with a dot, such as ".profile", whole.
        const int dot = text.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            text.truncate(dot);
    }
    if (underscoresAsBlanks)
        text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

int TWheelAccumulator::Add(int delta)
{
    // Summing in 64 bits and clamping keeps a huge delta from overflowing the stored value.
    value_ = int32_t(std::clamp<int64_t>(int64_t(value_) + delta, INT32_MIN, INT32_MAX));
    int steps = 0;
    // Whole 120s are taken off towards zero and the rest is kept. Example: 80 plus -250 is -170,
    // which gives one step of -1 and keeps -50.
    while (std::abs(int64_t(value_)) >= 120) {
        if (value_ < 0) {
            value_ += 120;
            --steps;
        } else {
            value_ -= 120;
            ++steps;
        }
    }
    return steps;
}

bool PointerMovedFar(QPoint last, QPoint now)
{
    const double dx = now.x() - last.x(), dy = now.y() - last.y();
    return std::sqrt(dx * dx + dy * dy) > 50.0;
}

int32_t NavFrictionStep(int32_t speed)
{
    if (speed == 0)
        return 0;
    const int64_t mag = std::abs(int64_t(speed));
    // Example: speed -10 loses 3 and gives -7. Speed 2 loses the minimum of 1 and gives 1. Speed 1
    // gives 0, so the speed reaches 0 and stops there.
    const int64_t r = std::min(mag, std::max<int64_t>(1, mag * 3 / 10));
    return int32_t(speed > 0 ? mag - r : -(mag - r));
}

int32_t PanoFrictionStep(int32_t step)
{
    if (step <= 0)
        return 0; // never a negative step (it would read as 65535 pixels)
    // Example: a step of 5 loses 5 * 3 / 10 = 1 and gives 4.
    return step - std::min(step, std::max<int32_t>(1, step * 3 / 10));
}

QPoint ClampNavPosition(QPoint pos, QSize image, QSize client)
{
    auto axis = [](int p, int img, int cli) {
        if (img < cli)
            return -((cli - img) / 2); // small pictures stand centred
        return std::clamp(p, 0, img - cli);
    };
    return QPoint(axis(pos.x(), image.width(), client.width()), axis(pos.y(), image.height(), client.height()));
}

QString SpeedText(int dx, int dy)
{
    return QString::asprintf("DX: %3d DY: %3d", dx, dy);
}

int32_t SpeedKeyChange(int32_t v, bool grow)
{
    if (v == 0)
        return 0;
    const int32_t d = grow ? 1 : -1;
    // The change goes away from zero when grow is set, so -3 grows to -4 and 3 shrinks to 2.
    return v > 0 ? v + d : v - d;
}

QSize PanoTargetSize(QSize picture, QSize window, bool fitScreen)
{
    const int w = picture.width(), h = picture.height();
    const int W = window.width(), H = window.height();
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return picture;
    // A picture wider than high is scaled to the window height. This happens only when the window
    // is lower than the picture or fitScreen is set. Example: 4000 x 1000 on 1920 x 1080 with
    // fitScreen gives 4320 x 1080. Square and tall pictures are scaled to the window width
    // instead.
    if (h < w) {
        if (H < h || fitScreen)
            return QSize(RoundToInt32(w / (double(h) / H)), H);
    } else if (W < w || fitScreen) {
        return QSize(W, RoundToInt32(h / (double(w) / W)));
    }
    return picture;
}

bool PanoNeedsScaling(QSize picture, QSize window, bool fitScreen)
{
    return fitScreen || (picture.width() > window.width() && picture.height() > window.height());
}

bool PanoStepForward(TPanoState& s, int32_t n, int32_t L, int32_t S)
{
    // Example: n = -1 becomes a step of 65535.
    const int32_t step = int32_t(uint16_t(n));
    if (s.Tiled) {
        s.Offset += step;
        return true;
    }
    // Without tiling, the offset moves only while more than one client extent remains, and it
    // stops at L - S. Example: L 5000, S 1920 and offset 3000 can move to at most 3080.
    if (S < L - s.Offset) {
        s.Offset = std::min(s.Offset + step, L - S);
        return true;
    }
    return false;
}

bool PanoStepBackward(TPanoState& s, int32_t n)
{
    const int32_t step = int32_t(uint16_t(n));
    if (s.Tiled) {
        s.Offset -= step;
        return true;
    }
    if (s.Offset == 0)
        return false;
    s.Offset = s.Offset < step ? 0 : s.Offset - step;
    return true;
}

std::vector<TPanoTile> PanoTiles(int32_t& offset, int32_t L, int32_t S)
{
    std::vector<TPanoTile> tiles;
    if (L <= 0 || S <= 0)
        return tiles;
    if (offset < 0)
        offset += L;
    if (offset >= L || offset < 0)
        offset = 0;
    // Example: L 3000, S 1920 and offset 2500 give the tiles (2500, 500, 0) and (0, 1420, 500).
    // The tiles wrap to the start of the picture until the client extent is filled.
    int32_t filled = std::min(S, L - offset);
    tiles.push_back({offset, filled, 0});
    while (filled < S) {
        const int32_t n = std::min(S - filled, L);
        tiles.push_back({0, n, filled});
        filled += n;
    }
    return tiles;
}

QRect MagnifierSource(QPoint center, int zoom)
{
    // Example: zoom 2 gives d = 25, a 50 x 50 square. A zoom of 0 or less counts as 1, which gives
    // d = 50.
    const int d = 100 / (std::max(1, zoom) * 2);
    return QRect(center.x() - d, center.y() - d, 2 * d, 2 * d);
}

double OverviewScale(QSize image, int box)
{
    // The longer side fills the box. Example: 4000 x 3000 in a box of 200 gives 0.05; an empty
    // image gives 1.
    const int side = std::max(image.width(), image.height());
    return side > 0 ? double(box) / side : 1.0;
}

QRect OverviewViewRect(QPoint imagePos, QSize viewSize, double scale)
{
    return QRect(RoundToInt32(imagePos.x() * scale), RoundToInt32(imagePos.y() * scale),
                 RoundToInt32(viewSize.width() * scale), RoundToInt32(viewSize.height() * scale));
}

QRect OutlineCorners(const QRect& view, int limit)
{
    const int x1 = std::max(1, view.x() + 1), y1 = std::max(1, view.y() + 1);
    const int x2 = std::min(limit, view.x() + view.width() - 1);
    const int y2 = std::min(limit, view.y() + view.height() - 1);
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

bool ReadGeoInfo(const MetaTagList* list, TGeoRecord& record)
{
    if (!list || !list->items)
        return false;
    // The list is scanned from its last item backwards, so the last matching item wins. A matching
    // item of the wrong size, or without data, ends the search with false instead of trying
    // earlier items.
    for (uint32_t i = list->count; i-- > 0;) {
        const MetaTag& t = list->items[i];
        if (t.group != 3 || t.tag != 1)
            continue;
        if (t.count != sizeof(record.Element) || !t.data)
            return false;
        std::memcpy(record.Element, t.data, sizeof(record.Element));
        return true;
    }
    return false;
}

QPointF PixelToMap(const TGeoRecord& record, int x, int y)
{
    // The pixel y is subtracted from the map term, so map y falls as the pixel row grows down the
    // image.
    return QPointF(x * record.Element[1] + record.Element[7], record.Element[8] - y * record.Element[2]);
}

QString TabsZoomText(int step)
{
    // Example: step -3 gives 2 raised to 3 = 8 and the text "Zoom 1:8"; step 0 gives "Zoom 1:1".
    const int64_t n = int64_t(RoundHalfToEven(std::ldexp(1.0, std::abs(step))));
    return step >= 0 ? QStringLiteral("Zoom %1:1").arg(n) : QStringLiteral("Zoom 1:%1").arg(n);
}

int TabsToolButton(int tool)
{
    switch (tool) {
    // Tool 2 has no button and falls to -1, so tools 3 to 6 map to buttons 2 to 5.
    case 0: return 0;
    case 1: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    default: return -1;
    }
}

QPoint NavigatorTarget(QPoint p, double scale)
{
    if (scale <= 0)
        return QPoint();
    return QPoint(RoundToInt32(p.x() / scale), RoundToInt32(p.y() / scale));
}

QRgb BarGradient(int row, int height)
{
    const int H = height > 0 ? height : 1;
    // The value is linear from row 0 towards the bottom colour at row H. Example: row 50 of 100
    // has blue 244 - 116 * 0.5 = 186.
    auto ch = [&](int top, int bottom) { return RoundToInt32(top + double(bottom - top) / H * row); };
    return qRgb(ch(0, 0), ch(149, 0), ch(244, 128));
}

// --- timers ------------------------------------------------------------------------

namespace {
// This is the clock new timers join. It is set and cleared only by TManualClock's constructor and
// destructor.
TManualClock* g_clock = nullptr;
}

TViewTimer::TViewTimer(QObject* parent, int intervalMs, std::function<void()> onTick)
    : QObject(parent), interval_(intervalMs), onTick_(std::move(onTick)), clock_(g_clock)
{
    if (clock_) {
        clock_->timers_.push_back(this);
    } else {
        timer_ = new QTimer(this);
        timer_->setInterval(interval_);
        // Intervals under 20 ms ask Qt for a precise timer.
        if (interval_ < 20)
            timer_->setTimerType(Qt::PreciseTimer);
        connect(timer_, &QTimer::timeout, this, [this] { Fire(); });
    }
}

TViewTimer::~TViewTimer()
{
    // The timer leaves the list only if its clock still exists. A destroyed clock has already set
    // clock_ to null in each of its timers.
    if (clock_ && g_clock == clock_) {
        auto& v = clock_->timers_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

void TViewTimer::Start()
{
    if (timer_) {
        if (!timer_->isActive())
            timer_->start();
        return;
    }
    // Starting a running manual timer keeps its due time rather than pushing it back.
    if (!active_) {
        active_ = true;
        due_ = (clock_ ? clock_->now_ : 0) + std::max(1, interval_);
    }
}

void TViewTimer::Stop()
{
    if (timer_)
        timer_->stop();
    active_ = false;
}

bool TViewTimer::Active() const
{
    return timer_ ? timer_->isActive() : active_;
}

void TViewTimer::SetInterval(int ms)
{
    // On a manual clock, an active timer is rescheduled from the current time with the new
    // interval.
    interval_ = ms;
    if (timer_)
        timer_->setInterval(ms);
    else if (active_)
        due_ = clock_->now_ + std::max(1, ms);
}

void TViewTimer::Fire()
{
    if (onTick_)
        onTick_();
}

TManualClock::TManualClock()
{
    g_clock = this;
}

TManualClock::~TManualClock()
{
    // Timers that outlive the clock must not touch it in their destructors.
    for (TViewTimer* t : timers_)
        t->clock_ = nullptr;
    if (g_clock == this)
        g_clock = nullptr;
}

TManualClock* TManualClock::Current()
{
    return g_clock;
}

void TManualClock::Advance(qint64 ms)
{
    const qint64 end = now_ + ms;
    for (;;) {
        // The list is scanned again after each tick because the callback may change it. On equal
        // due times the earlier-registered timer wins, since the comparison is strict.
        TViewTimer* next = nullptr;
        for (TViewTimer* t : timers_)
            if (t->active_ && t->due_ <= end && (!next || t->due_ < next->due_))
                next = t;
        if (!next)
            break;
        now_ = next->due_;
        // The next due time is set before firing, so a callback that stops or re-sets the timer
        // overrides it. Example: interval 30 and Advance(100) from 0 fire at 30, 60 and 90,
        // leaving now at 100.
        next->due_ += std::max(1, next->interval_);
        next->Fire(); // may stop, restart or delete timers
    }
    now_ = end;
}

} // namespace fullscreen
