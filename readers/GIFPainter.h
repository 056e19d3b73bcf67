// Plays an animated GIF onto a bitmap: frame after frame with each frame's
// delay, disposal and transparency (the frames as TGIFComposer shows them),
// honouring the loop extension, either on the calling thread or on a
// thread of its own.
#pragma once

#include "readers/GIFImage.h"

#include <QRect>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Draw flags of an animation.
enum TGIFDrawFlag : unsigned {
    gdDrawInThread = 1u << 0,
    gdDrawTransparent = 1u << 1,
    gdDrawAnimated = 1u << 2,
    gdDrawRepeat = 1u << 3,
    gdDrawRepeatForever = 1u << 4,
    gdInitialDrawFlags = 0x060F,
};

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
    // logical screen. The image and the target must outlive the painter.
    TGIFPainter(const TGIFImage& image, TBitmap& target, const QRect& rect, unsigned flags, int playSpeed = 100);
    ~TGIFPainter(); // stops and joins a threaded painter
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    // Plays on the calling thread until the animation ends or a stop is
    // asked for (from an event handler or another thread).
    void Execute();
    // Plays on a thread of its own (events then run on that thread, and
    // TargetLock() guards the target while a frame is painted).
    void Launch();
    void RequestStop();
    // Waits for a launched painter to end.
    void Wait();
    bool Terminated() const { return stop_; }
    bool Threaded() const { return flags_ & gdDrawInThread; }
    std::mutex& TargetLock() { return targetLock_; }

    // The frame being shown (-1 when not playing); an OnFrameShown handler
    // may set the next one.
    int CurrentFrame() const { return current_; }
    void SetCurrentFrame(int frame) { current_ = frame; }
    bool HasPainted() const { return painted_; }

    Event OnPlayStart, OnFrameShow, OnFrameShown, OnPlayRepeat, OnPlayEnd;

    // The wait before the next frame in milliseconds: the delay in
    // hundredths scaled by the play speed (percent), less half of what the
    // last wait ran late. -1: without end (threaded, speed 0 or below).
    static int FrameWait(int delay, int playSpeed, int64_t lateMs, bool threaded);
    // The delay a frame stands for, in hundredths.
    static int FrameDelay(const TGIFSubImage& frame, bool threaded);

    // The clock and the pause of an inline painter (tests replace them).
    std::function<int64_t()> Now;
    std::function<void(int ms)> Pause;

private:
    void PaintFrame();
    // Threaded: waits up to ms (-1: for ever) for a stop; true when woken.
    bool WaitWake(int ms);

    const TGIFImage& image_;
    TBitmap& target_;
    QRect rect_;
    unsigned flags_;
    int speed_;
    TGIFComposer composer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> current_{-1};
    bool painted_ = false;
    std::mutex targetLock_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::thread thread_;
};
