// Plays an animated GIF onto a bitmap: frame after frame with each frame's
// delay, disposal and transparency (the frames as TGIFComposer shows them),
// honouring the loop extension, either on the calling thread or on a
// thread of its own.
//
// A painter is listed with its image from its creation to its end, and the
// image stops it (and waits for it) before the frames change or the image
// goes away; an image that goes first tells its painters, which then end.
// A threaded painter composes on its own thread and hands each paint step
// and each event to the GUI thread, which runs them when it processes its
// events or while it waits for painters to stop (CheckSynchronize).
#pragma once

#include "GIFImage.h"

#include <QRect>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TGIFPainter {
public:
    using Event = std::function<void(TGIFPainter&)>;

    // Hundredths of a second: the wait per hundredth, the delay of a frame
    // without one, the shortest delay honoured and the longest one an
    // inline painter honours.
    static constexpr int DelayUnitMs = 12;
    static constexpr int FallbackDelay = 10;
    static constexpr int ShortestDelay = 3;
    static constexpr int LongestDelay = 1000;

    // Paints into `rect` of `target` (a 24-bit bitmap), scaled from the
    // logical screen. The target must outlive the painter; the image need
    // not (see above). The play speed and the events come from the image.
    TGIFPainter(TGIFImage& image, TBitmap& target, const QRect& rect, unsigned flags);
    TGIFPainter(TGIFImage& image, TBitmap& target, const QRect& rect, unsigned flags, int playSpeed);
    ~TGIFPainter(); // stops and joins a threaded painter, leaves the image's list
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    // Plays on the calling thread until the animation ends or a stop is
    // asked for (from an event handler or another thread).
    void Execute();
    // Plays on a thread of its own; an inline painter plays at once.
    void Launch();
    void RequestStop();
    // Waits for a launched painter to end (running the steps it hands to
    // this thread when this is the GUI thread).
    void Wait();
    bool Terminated() const { return stop_; }
    bool Threaded() const { return flags_ & gdDrawInThread; }
    // Launched and not ended yet.
    bool Running() const { return running_; }
    std::mutex& TargetLock() { return targetLock_; }
    // The image painted; none once it went away.
    TGIFImage* TargetImage() const { return image_; }
    const QRect& TargetRect() const { return rect_; }

    // The frame being shown (-1 when not playing); an OnFrameShown handler
    // may set the next one.
    int CurrentFrame() const { return current_; }
    void SetCurrentFrame(int frame) { current_ = frame; }
    bool HasPainted() const { return painted_; }
    // Why the play ended early (a frame that could not be shown); empty
    // otherwise.
    const std::string& Failure() const { return failure_; }

    Event OnPlayStart, OnFrameShow, OnFrameShown, OnPlayRepeat, OnPlayEnd;

    // The wait before the next frame in milliseconds: the delay in
    // hundredths scaled by the play speed (percent), less half of what the
    // last wait ran late. -1: without end (threaded, speed 0 or below).
    static int FrameWait(int delay, int playSpeed, int64_t lateMs, bool threaded);
    // The delay a frame stands for, in hundredths.
    static int FrameDelay(const TGIFSubImage& frame, bool threaded);

    // On the GUI thread: runs the steps painter threads wait to have run
    // there; true when there were any.
    static bool CheckSynchronize();

    // The clock and the pause of an inline painter (tests replace them).
    std::function<int64_t()> Now;
    std::function<void(int ms)> Pause;

private:
    friend class TGIFImage;
    void Play(TGIFImage& image);
    void PaintFrame(const TBitmap& canvas);
    // Threaded: waits up to ms (-1: for ever) for a stop; true when woken.
    bool WaitWake(int ms);
    // A step on the GUI thread while this thread waits (directly when this
    // is that thread, or the painter runs inline).
    void RunSynced(const std::function<void()>& step);
    void RaiseEvent(const Event& e);
    // The image goes away: the painter ends without touching it again.
    void ImageGone();
    // Leaves the image's list (at the end of the play and at destruction).
    void ReleaseResources();

    std::atomic<TGIFImage*> image_;
    TBitmap& target_;
    QRect rect_;
    unsigned flags_;
    int speed_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> current_{-1};
    std::atomic<bool> painted_{false};
    std::mutex targetLock_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::string failure_;
    std::thread thread_;
};
