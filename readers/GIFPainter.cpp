/*
 * Plays a TGIFImage onto a 24-bit bitmap. Execute walks the frames and waits each frame's delay:
 * inline it blocks in short slices, threaded it waits on a condition variable that RequestStop can
 * cut short. It raises the frame events and reads the loop extension once to set the pass count.
 * The composer then builds the frame, which is scaled into the target under the target lock. stop_
 * is checked after every event, so any handler can end play.
 */
#include "GIFPainter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TGIFPainter::TGIFPainter(const TGIFImage& image, TBitmap& target, const QRect& rect, unsigned flags, int playSpeed)
    : image_(image), target_(target), rect_(rect), flags_(flags), speed_(playSpeed), composer_(image)
{
    // One frame does not animate.
    if (image.FrameCount() <= 1)
        flags_ &= ~(gdDrawInThread | gdDrawAnimated);
    Now = SteadyMs;
    Pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

TGIFPainter::~TGIFPainter()
{
    // The stop comes first, so a waiting thread wakes before it is joined.
    RequestStop();
    Wait();
}

int TGIFPainter::FrameWait(int delay, int playSpeed, int64_t lateMs, bool threaded)
{
    // At speed 0 or below, a threaded painter waits until woken and an inline one waits the
    // longest delay.
    if (playSpeed <= 0)
        return threaded ? -1 : LongestDelay * DelayUnitMs;
    // Half of the lateness is made up on this frame; integer halving
    // toward zero, then round half to even.
    const double wait = (double(delay) * DelayUnitMs - double(lateMs / 2)) * 100.0 / playSpeed;
    // A tiny speed can make the wait huge, so it is capped at the longest delay.
    if (!std::isfinite(wait) || std::fabs(wait) > 1e9)
        return LongestDelay * DelayUnitMs;
    return int(std::nearbyint(wait));
}

int TGIFPainter::FrameDelay(const TGIFSubImage& frame, bool threaded)
{
    int delay = FallbackDelay;
    // A delay of 0 or no control extension gives the fallback of 10 hundredths. Other delays are
    // raised to at least 3, and an inline painter caps them at 1000.
    if (frame.control && frame.control->delay != 0) {
        delay = std::max<int>(frame.control->delay, ShortestDelay);
        if (!threaded)
            delay = std::min(delay, LongestDelay);
    }
    return delay;
}

void TGIFPainter::RequestStop()
{
    // woken_ is set under the lock the waiter holds, so a stop arriving between its check and its
    // wait is not lost.
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(wakeLock_);
        woken_ = true;
    }
    wake_.notify_all();
}

void TGIFPainter::Launch()
{
    // Inline painting runs to its end before Launch returns.
    if (!Threaded()) {
        Execute();
        return;
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
}

void TGIFPainter::Wait()
{
    // A thread cannot join itself, which happens if Wait runs from one of the painter's own event
    // handlers.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool TGIFPainter::WaitWake(int ms)
{
    std::unique_lock<std::mutex> lock(wakeLock_);
    const bool woken = ms < 0 ? (wake_.wait(lock, [this] { return woken_; }), true)
                              : wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
    // The flag is reset, so the next wait is not cut short by an earlier wake-up.
    woken_ = false;
    return woken;
}

void TGIFPainter::PaintFrame()
{
    // Composing happens before the lock is taken, so the lock covers only the copy into the
    // target.
    const TBitmap& canvas = composer_.ComposeTo(current_);
    std::lock_guard<std::mutex> lock(targetLock_);
    if (target_.BitsPerPixel() != 24 || rect_.isEmpty())
        return;
    const QRect clip = rect_.intersected(QRect(0, 0, target_.Width(), target_.Height()));
    const int cw = canvas.Width(), ch = canvas.Height();
    // Nearest pixel scaling of the logical screen into the rectangle.
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        // Source rows come from the offset inside the rect: a 200-pixel-high rect over a 100-row
        // screen maps offset 150 to row 75.
        const int sy = int(int64_t(y - rect_.top()) * ch / rect_.height());
        const uint8_t* src = canvas.ScanLine(sy);
        uint8_t* dst = target_.ScanLine(y);
        for (int x = clip.left(); x <= clip.right(); ++x) {
            const int sx = int(int64_t(x - rect_.left()) * cw / rect_.width());
            std::memcpy(dst + x * 3, src + sx * 3, 3);
        }
    }
    painted_ = true;
}

void TGIFPainter::Execute()
{
    const bool threaded = Threaded();
    auto raise = [this](const Event& e) {
        if (e)
            e(*this);
    };
    current_ = 0;
    raise(OnPlayStart);
    painted_ = false;
    int passes = 1;
    int resume = 0;
    bool loopSeen = false;
    // A threaded painter shows the first frame without waiting; inline, delay 1 gives a short
    // first wait.
    int delay = threaded ? 0 : 1;
    int64_t lastTime = Now();
    int64_t lastWait = 0;
    const int count = image_.FrameCount();
    // passes counts down once per pass; -1 never reaches zero, so play continues until stopped.
    while ((passes != 0 || (flags_ & gdDrawRepeatForever)) && !stop_) {
        current_ = resume;
        if (painted_)
            raise(OnPlayRepeat);
        do {
            if (current_ < 0 || current_ >= count || stop_ || image_.frames[size_t(current_)]->IsEmptyFrame())
                break;
            int wait = 0;
            if (delay >= 1) {
                const int64_t now = Now();
                // Lateness is how far now lies past the last moment plus its planned wait.
                wait = FrameWait(delay, speed_, now - (lastTime + lastWait), threaded);
                lastWait = std::max(wait, 0);
                lastTime = now;
            }
            if (threaded) {
                // A wait of 0 skips the sleep; when WaitWake reports a wake-up, the timing
                // restarts from now.
                if (delay >= 1 && (wait > 0 || wait < 0 || speed_ == 0) && WaitWake(wait)) {
                    lastWait = 0;
                    lastTime = Now();
                }
            } else if (delay >= 1) {
                // Inline: in steps of at most 100 ms, keeping the user
                // interface alive.
                wait = std::max(wait, 1);
                while (wait > 0 && !stop_) {
                    const int64_t before = Now();
                    Pause(wait > 99 ? 100 : wait);
                    // At least 1 ms comes off each slice, so the loop ends even when the clock
                    // does not move.
                    wait -= int(std::max<int64_t>(Now() - before, 1));
                    // Events are processed only on the application's own thread.
                    if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread())
                        QCoreApplication::processEvents();
                }
            }
            if (stop_)
                break;
            raise(OnFrameShow);
            if (stop_)
                break;
            const TGIFSubImage& f = *image_.frames[size_t(current_)];
            for (const auto& e : f.extensions)
                if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(e.get()); loop && !loopSeen) {
                    loopSeen = true;
                    passes = loop->repeatCount;
                    if (threaded && (loop->repeatCount == 0 || (flags_ & gdDrawRepeatForever)))
                        passes = -1;
                    resume = current_;
                }
            PaintFrame();
            if (stop_)
                break;
            delay = FrameDelay(f, threaded);
            const int shown = current_;
            raise(OnFrameShown);
            if (stop_)
                break;
            // The frame advances only when the OnFrameShown handler did not pick another one.
            if (current_ == shown)
                current_ = shown + 1;
        } while (flags_ & gdDrawAnimated);
        if (passes > 0)
            --passes;
        // Without both the animated and repeat flags, play ends after one pass.
        if (!((flags_ & gdDrawAnimated) && (flags_ & gdDrawRepeat)))
            break;
    }
    current_ = -1;
    raise(OnPlayEnd);
}
