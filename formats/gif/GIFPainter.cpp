/*
 * Plays GIF frames: Play steps through them, times each with FrameWait and FrameDelay, composes it
 * with TGIFComposer and paints it into the target rectangle with nearest-pixel scaling. A threaded
 * painter runs Execute on its own std::thread. It hands each paint and each event to the GUI
 * thread through a process-wide queue of SyncCall records guarded by gSyncLock. CheckSynchronize
 * empties that queue on the GUI thread, either from a queued invocation or from Wait. RequestStop
 * wakes both the frame wait and any pending hand-off, so a stopped painter never blocks on a step
 * the GUI thread has not begun. When Execute ends, the painter leaves its image's list before
 * running_ drops.
 */
#include "GIFPainter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>

namespace {

// Monotonic milliseconds, the default clock for frame timing, so changes to the wall clock do not
// disturb the waits.
int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Steps painter threads hand to the GUI thread, each waited for by its
// painter.
struct SyncCall {
    std::function<void()> step;
    // Both flags change only under gSyncLock; started tells a stopping painter that the GUI thread
    // has already taken the step, so it must still wait for done.
    bool started = false;
    bool done = false;
};

std::mutex gSyncLock;
std::condition_variable gSyncDone;
// Entries point to SyncCall objects on the waiting painter's stack; each leaves the queue, popped
// here or erased by its painter, before that stack frame ends.
std::deque<SyncCall*> gSyncQueue;

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without a QCoreApplication every thread counts as the GUI thread, so steps then run directly
    // on the caller.
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

bool TGIFPainter::CheckSynchronize()
{
    // Off the GUI thread nothing is run and false is returned, so Wait falls back to yielding.
    if (!OnGuiThread())
        return false;
    bool ran = false;
    for (;;) {
        SyncCall* call = nullptr;
        {
            std::lock_guard<std::mutex> lock(gSyncLock);
            if (gSyncQueue.empty())
                break;
            // Taken and marked started under the lock, so a painter's stop check cannot see the
            // step as both queued and unstarted once it is running.
            call = gSyncQueue.front();
            gSyncQueue.pop_front();
            call->started = true;
        }
        // A throwing step is swallowed so its painter is still released below.
        try {
            call->step();
        } catch (...) {
        }
        {
            // Set under the lock so the predicate in RunSynced cannot miss it; notify_all because
            // every waiting painter shares this condition variable and each checks only its own
            // call.
            std::lock_guard<std::mutex> lock(gSyncLock);
            call->done = true;
        }
        gSyncDone.notify_all();
        ran = true;
    }
    return ran;
}

TGIFPainter::TGIFPainter(TGIFImage& image, TBitmap& target, const QRect& rect, unsigned flags)
    : TGIFPainter(image, target, rect, flags, image.FPlaySpeed)
{
}

TGIFPainter::TGIFPainter(TGIFImage& image, TBitmap& target, const QRect& rect, unsigned flags, int playSpeed)
    : image_(&image), target_(target), rect_(rect), flags_(flags), speed_(playSpeed)
{
    // One frame does not animate.
    if (image.FrameCount() <= 1)
        flags_ &= ~(gdDrawInThread | gdDrawAnimated);
    // The handlers are copied now, so later changes to the image's handlers do not reach this
    // painter.
    OnPlayStart = image.OnPlayStart;
    OnFrameShow = image.OnFrameShow;
    OnFrameShown = image.OnFrameShown;
    OnPlayRepeat = image.OnPlayRepeat;
    OnPlayEnd = image.OnPlayEnd;
    Now = SteadyMs;
    Pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Listed with the image so the image can stop it before frames change or the image goes away.
    image.AddPainter(this);
}

TGIFPainter::~TGIFPainter()
{
    // Stop, then join, then leave the list: the thread must no longer touch this painter or the
    // image when it is removed.
    RequestStop();
    Wait();
    ReleaseResources();
}

void TGIFPainter::ReleaseResources()
{
    // exchange makes the removal happen at most once, even though both Execute's end and the
    // destructor call this, and never after ImageGone cleared the pointer.
    if (TGIFImage* image = image_.exchange(nullptr))
        image->RemovePainter(this);
}

void TGIFPainter::ImageGone()
{
    // Cleared without RemovePainter, since the image is already going away.
    image_ = nullptr;
    RequestStop();
}

int TGIFPainter::FrameWait(int delay, int playSpeed, int64_t lateMs, bool threaded)
{
    // Speed 0 or below: a threaded painter waits until woken; an inline one waits 1000 * 12 =
    // 12000 ms.
    if (playSpeed <= 0)
        return threaded ? -1 : LongestDelay * DelayUnitMs;
    // Half of the lateness is made up on this frame; integer halving
    // toward zero, then round half to even.
    const double wait = (double(delay) * DelayUnitMs - double(lateMs / 2)) * 100.0 / playSpeed;
    // Guards extreme speeds or lateness that would overflow the int result.
    if (!std::isfinite(wait) || std::fabs(wait) > 1e9)
        return LongestDelay * DelayUnitMs;
    return int(std::nearbyint(wait));
}

int TGIFPainter::FrameDelay(const TGIFSubImage& frame, bool threaded)
{
    int delay = FallbackDelay;
    // A frame without a control block, or with delay 0, gets 10; delay 1 is raised to 3; inline, a
    // delay of 5000 is cut to 1000 while a threaded painter keeps it.
    if (frame.control && frame.control->delay != 0) {
        delay = std::max<int>(frame.control->delay, ShortestDelay);
        if (!threaded)
            delay = std::min(delay, LongestDelay);
    }
    return delay;
}

void TGIFPainter::RequestStop()
{
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(wakeLock_);
        // Set under wakeLock_ so WaitWake's predicate sees it even if the notify comes before the
        // wait begins.
        woken_ = true;
    }
    wake_.notify_all();
    gSyncDone.notify_all(); // a step not begun yet is not waited for
}

void TGIFPainter::Launch()
{
    if (!Threaded()) {
        // Inline: returns only when the play has ended.
        Execute();
        return;
    }
    if (!thread_.joinable()) {
        // Set before the thread starts so a Wait right after Launch cannot see it false; while the
        // thread object stays joinable a second Launch does nothing.
        running_ = true;
        thread_ = std::thread([this] { Execute(); });
    }
}

void TGIFPainter::Wait()
{
    // On the painter's own thread (a handler calling Wait) joining would deadlock, so it returns
    // at once.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
        return;
    // The painter may wait for a step this thread is to run.
    while (running_)
        if (!CheckSynchronize())
            std::this_thread::yield();
    thread_.join();
}

bool TGIFPainter::WaitWake(int ms)
{
    std::unique_lock<std::mutex> lock(wakeLock_);
    const bool woken = ms < 0 ? (wake_.wait(lock, [this] { return woken_; }), true)
                              : wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
    // Reset so the next frame's wait is not satisfied by an old wake; after a stop, Play relies on
    // stop_ instead.
    woken_ = false;
    return woken;
}

void TGIFPainter::RunSynced(const std::function<void()>& step)
{
    // After a stop no further steps or events run.
    if (stop_)
        return;
    if (!Threaded() || OnGuiThread()) {
        step();
        return;
    }
    // Lives on this stack; the wait below keeps it alive until the GUI thread is done with it or
    // the step is withdrawn.
    SyncCall call{step};
    {
        std::lock_guard<std::mutex> lock(gSyncLock);
        gSyncQueue.push_back(&call);
    }
    // An application exists here, since OnGuiThread is true without one; if Wait empties the queue
    // first, this queued drain just finds it empty.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(gSyncLock);
    gSyncDone.wait(lock, [&] { return call.done || (stop_ && !call.started); });
    if (!call.done) {
        // Stopped before the GUI thread took it: it is not run.
        gSyncQueue.erase(std::remove(gSyncQueue.begin(), gSyncQueue.end(), &call), gSyncQueue.end());
    }
}

void TGIFPainter::RaiseEvent(const Event& e)
{
    // Through RunSynced, so handlers of a threaded painter run on the GUI thread and none run once
    // stopped.
    if (e)
        RunSynced([this, &e] { e(*this); });
}

void TGIFPainter::PaintFrame(const TBitmap& canvas)
{
    if (stop_)
        return;
    {
        // Held for the whole frame so code taking TargetLock never sees a half-painted rectangle;
        // only 24-bit targets are drawn.
        std::lock_guard<std::mutex> lock(targetLock_);
        if (target_.BitsPerPixel() != 24 || rect_.isEmpty())
            return;
        const QRect clip = rect_.intersected(QRect(0, 0, target_.Width(), target_.Height()));
        const int cw = canvas.Width(), ch = canvas.Height();
        const bool indexed = canvas.BitsPerPixel() == 8;
        // Nearest pixel scaling of the logical screen into the rectangle.
        for (int y = clip.top(); y <= clip.bottom(); ++y) {
            // Example: rect height 200 at top 0, canvas height 100: y = 150 reads source row 75;
            // the 64-bit product avoids overflow on large images.
            const int sy = int(int64_t(y - rect_.top()) * ch / rect_.height());
            const uint8_t* src = canvas.ScanLine(sy);
            uint8_t* dst = target_.ScanLine(y);
            for (int x = clip.left(); x <= clip.right(); ++x) {
                const int sx = int(int64_t(x - rect_.left()) * cw / rect_.width());
                if (indexed) {
                    // Indexed canvases are looked up in their colour table and written in the
                    // target's blue, green, red byte order.
                    const QelRGBQuad& q = canvas.Colors()[src[sx]];
                    dst[x * 3] = q.blue;
                    dst[x * 3 + 1] = q.green;
                    dst[x * 3 + 2] = q.red;
                } else {
                    std::memcpy(dst + x * 3, src + sx * 3, 3);
                }
            }
        }
        painted_ = true;
    }
    // OnChange is called after targetLock_ is released, and only while the image still exists.
    if (TGIFImage* image = image_; image && image->OnChange)
        image->OnChange();
}

void TGIFPainter::Execute()
{
    running_ = true;
    // Runs on every way out of Execute, including the early return and a caught failure.
    struct Ended {
        TGIFPainter* self;
        ~Ended()
        {
            // Off the image's list before anyone waiting for the end is told.
            self->ReleaseResources();
            self->running_ = false;
        }
    } ended{this};
    // Read once: ImageGone may clear image_ while the play runs.
    TGIFImage* image = image_;
    if (!image)
        return;
    try {
        Play(*image);
    } catch (const std::exception& e) {
        // A frame that cannot be shown ends the play; the error is kept.
        failure_ = e.what();
        stop_ = true;
        current_ = -1;
    }
}

// The order of events is OnPlayStart, then per frame OnFrameShow and OnFrameShown, OnPlayRepeat
// before each later pass, and OnPlayEnd.
void TGIFPainter::Play(TGIFImage& imageRef)
{
    TGIFImage* image = &imageRef;
    const bool threaded = Threaded();
    TGIFComposer composer(*image);
    current_ = 0;
    RaiseEvent(OnPlayStart);
    painted_ = false;
    // One pass unless a loop extension sets the count; resume is the frame holding that extension,
    // where later passes begin.
    int passes = 1;
    int resume = 0;
    bool loopSeen = false;
    // Inline, the first frame still pauses once and processes events; threaded, it is shown at
    // once.
    int delay = threaded ? 0 : 1;
    int64_t lastTime = Now();
    // The lateness passed to FrameWait is the time since the last wait began, less the wait that
    // was planned.
    int64_t lastWait = 0;
    const int count = image->FrameCount();
    // A count of -1 never reaches 0, since passes is decremented only while positive.
    while ((passes != 0 || (flags_ & gdDrawRepeatForever)) && !stop_) {
        current_ = resume;
        // painted_ is true only after a frame was painted in this play, so the first pass raises
        // no OnPlayRepeat.
        if (painted_)
            RaiseEvent(OnPlayRepeat);
        do {
            // A handler may set current_ out of range, which ends the pass, as does an empty
            // frame.
            if (stop_ || current_ < 0 || current_ >= count || image->frames[size_t(current_)]->IsEmptyFrame())
                break;
            int wait = 0;
            if (delay >= 1) {
                const int64_t now = Now();
                wait = FrameWait(delay, speed_, now - (lastTime + lastWait), threaded);
                // A negative wait is not counted, so a late frame does not make the next lateness
                // look smaller.
                lastWait = std::max(wait, 0);
                lastTime = now;
            }
            if (threaded) {
                // WaitWake returns true only when woken by a stop; the timing is reset and stop_
                // is checked below.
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
                    // At least 1 ms is counted per step so the loop ends even with a clock that
                    // does not advance.
                    wait -= int(std::max<int64_t>(Now() - before, 1));
                    if (QCoreApplication::instance() && OnGuiThread())
                        QCoreApplication::processEvents();
                }
            }
            if (stop_)
                break;
            RaiseEvent(OnFrameShow);
            if (stop_)
                break;
            const TGIFSubImage& f = *image->frames[size_t(current_)];
            for (const auto& e : f.extensions)
                if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(e.get()); loop && !loopSeen) {
                    loopSeen = true;
                    // Only the first loop extension of the play counts. Repeat count 3 gives three
                    // passes (3, 2, 1, then 0). Inline, count 0 plays once unless
                    // gdDrawRepeatForever is set; threaded, it becomes -1, endless.
                    passes = loop->repeatCount;
                    if (threaded && (loop->repeatCount == 0 || (flags_ & gdDrawRepeatForever)))
                        passes = -1;
                    resume = current_;
                }
            // Composed here; painted where the target is drawn.
            const TBitmap& canvas = composer.ComposeTo(current_);
            // The canvas reference stays valid because RunSynced returns only after the step ran
            // or was withdrawn.
            RunSynced([this, &canvas] { PaintFrame(canvas); });
            if (stop_)
                break;
            // This frame's delay sets the wait before the next frame.
            delay = FrameDelay(f, threaded);
            const int shown = current_;
            RaiseEvent(OnFrameShown);
            if (stop_)
                break;
            // A handler that chose another frame keeps its choice.
            if (current_ == shown)
                current_ = shown + 1;
        } while (flags_ & gdDrawAnimated);
        if (passes > 0)
            --passes;
        // One pass only unless both gdDrawAnimated and gdDrawRepeat are set; gdDrawRepeatForever
        // alone does not repeat.
        if (!((flags_ & gdDrawAnimated) && (flags_ & gdDrawRepeat)))
            break;
    }
    current_ = -1;
    RaiseEvent(OnPlayEnd);
}
