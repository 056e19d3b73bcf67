// The animation painter: the wait maths, frame delays, loop counts, stops
// from a handler and from another thread, and what ends up on the target.
#include "readers/GIFPainter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Three frames of a 2x1 screen: red, green, blue over the whole screen,
// delays in hundredths, the first with a loop extension when loops >= 0.
TGIFImage Animation(std::vector<int> delays, int loops)
{
    TGIFImage image;
    image.screenWidth = 2;
    image.screenHeight = 1;
    // The fourth entry, black, is never used by a frame.
    for (TColor c : {MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255), MakeColor(0, 0, 0)})
        image.globalTable.AppendColour(c);
    for (size_t i = 0; i < delays.size(); ++i) {
        auto f = std::make_unique<TGIFSubImage>();
        f->width = 2;
        f->height = 1;
        // Frame i fills both pixels with index i%3, so a fourth frame would be red again.
        f->pixels.assign(2, uint8_t(i % 3));
        if (i == 0 && loops >= 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>();
            loop->repeatCount = uint16_t(loops);
            f->extensions.push_back(std::move(loop));
        }
        f->EnsureControl()->delay = uint16_t(delays[i]);
        image.frames.push_back(std::move(f));
    }
    return image;
}

// An inline painter on a clock of its own: pauses only move the clock.
struct Played {
    std::vector<int> shown;
    std::vector<int64_t> shownAt;
    int repeats = 0, ends = 0;
};

// The target is larger than the 2x1 screen. gdDrawInThread is cleared so Execute runs on the
// calling thread. With the fake clock every wait is exact and the test takes no real time.
// stopAfter asks for a stop once that many frames are shown, and -1 never does.
Played PlayInline(const TGIFImage& image, unsigned flags, int speed, int stopAfter = -1)
{
    TBitmap target(4, 2, pf24bit);
    TGIFPainter p(image, target, QRect(0, 0, 4, 2), flags & ~unsigned(gdDrawInThread), speed);
    int64_t clock = 0;
    p.Now = [&] { return clock; };
    p.Pause = [&](int ms) { clock += ms; };
    Played r;
    p.OnFrameShown = [&](TGIFPainter& painter) {
        r.shown.push_back(painter.CurrentFrame());
        r.shownAt.push_back(clock);
        if (stopAfter >= 0 && int(r.shown.size()) >= stopAfter)
            painter.RequestStop();
    };
    p.OnPlayRepeat = [&](TGIFPainter&) { ++r.repeats; };
    p.OnPlayEnd = [&](TGIFPainter& painter) {
        ++r.ends;
        // When play ends, the painter no longer reports a current frame.
        EXPECT_EQ(painter.CurrentFrame(), -1);
    };
    p.Execute();
    return r;
}

TEST(GifPainter, WaitMaths)
{
    // The expected values follow 12 ms per hundredth at speed 100, scaled by 100/speed: 10 gives
    // 120, 60 at speed 200, and 1 at speed 300 gives 4. Half the lateness comes off, and 41/2 is
    // 20. Speed 0 gives -1.
    EXPECT_EQ(TGIFPainter::FrameWait(10, 100, 0, true), 120);
    EXPECT_EQ(TGIFPainter::FrameWait(10, 200, 0, true), 60);
    EXPECT_EQ(TGIFPainter::FrameWait(10, 100, 40, true), 100) << "half the lateness is made up";
    EXPECT_EQ(TGIFPainter::FrameWait(10, 100, 41, true), 100) << "integer halving";
    EXPECT_EQ(TGIFPainter::FrameWait(10, 0, 0, true), -1);
    EXPECT_EQ(TGIFPainter::FrameWait(10, -5, 0, false), 12000);
    EXPECT_EQ(TGIFPainter::FrameWait(1, 300, 0, true), 4);

    // Loops -1 means the first frame gets no loop extension.
    TGIFImage image = Animation({1, 0, 5000}, -1);
    EXPECT_EQ(TGIFPainter::FrameDelay(*image.frames[0], true), 3) << "raised to the shortest delay (36 ms)";
    EXPECT_EQ(TGIFPainter::FrameDelay(*image.frames[1], true), 10) << "no delay: the fallback";
    EXPECT_EQ(TGIFPainter::FrameDelay(*image.frames[2], true), 5000);
    EXPECT_EQ(TGIFPainter::FrameDelay(*image.frames[2], false), 1000) << "inline painters cap the delay";
}

TEST(GifPainter, InlinePlaysOnceWithTheFrameDelays)
{
    const unsigned flags = gdDrawAnimated | gdDrawRepeat;
    // At 12 ms per hundredth, delays 10 and 20 put 120 and 240 ms between the shown frames. The
    // last frame's delay of 5 only runs before the end.
    const Played r = PlayInline(Animation({10, 20, 5}, -1), flags, 100);
    EXPECT_EQ(r.shown, (std::vector<int>{0, 1, 2}));
    // The first frame after the inline painter's 1-hundredth start, then
    // each frame's own delay before the next.
    EXPECT_EQ(r.shownAt, (std::vector<int64_t>{12, 12 + 120, 12 + 120 + 240}));
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(r.repeats, 0);

    // Speed 200 halves the 120 ms wait to 60.
    const Played fast = PlayInline(Animation({10, 10, 10}, -1), flags, 200);
    EXPECT_EQ(fast.shownAt[2] - fast.shownAt[1], 60);
}

TEST(GifPainter, LoopCounts)
{
    const unsigned flags = gdDrawAnimated | gdDrawRepeat;
    // A loop count of 2 plays both frames twice, with one repeat event between the passes.
    EXPECT_EQ(PlayInline(Animation({1, 1}, 2), flags, 100).shown, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(PlayInline(Animation({1, 1}, 2), flags, 100).repeats, 1);
    EXPECT_EQ(PlayInline(Animation({1, 1}, 0), flags, 100).shown, (std::vector<int>{0, 1})) << "0 inline: once";
    // Without gdDrawRepeat, the loop count of 3 is not used.
    EXPECT_EQ(PlayInline(Animation({1, 1}, 3), gdDrawAnimated, 100).shown, (std::vector<int>{0, 1})) << "no repeat flag";
    // With the repeat-forever flag and no loop extension, play never ends by itself; stopAfter
    // stops it after seven frames.
    EXPECT_EQ(PlayInline(Animation({1, 1}, -1), flags | gdDrawRepeatForever, 100, 7).shown.size(), 7u);
    // One frame: no animation, painted once.
    EXPECT_EQ(PlayInline(Animation({1}, 5), flags, 100).shown, (std::vector<int>{0}));
}

TEST(GifPainter, PaintsTheComposedFrameScaledIntoTheRectangle)
{
    // The 2x1 screen is painted into the 4x2 rectangle at 1,1, so pixel (3,2) lies in the right
    // half and takes the second screen pixel.
    TGIFImage image = Animation({1, 1, 1}, -1);
    TBitmap target(6, 3, pf24bit);
    TGIFPainter p(image, target, QRect(1, 1, 4, 2), gdDrawAnimated);
    // A pause that does nothing lets the three frames play at once.
    p.Pause = [](int) {};
    std::vector<TColor> seen;
    p.OnFrameShown = [&](TGIFPainter&) { seen.push_back(target.Pixel(3, 2)); };
    p.Execute();
    EXPECT_EQ(seen, (std::vector<TColor>{MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255)}));
    EXPECT_EQ(target.Pixel(0, 0), 0u) << "outside the rectangle nothing is painted";
    EXPECT_TRUE(p.HasPainted());
}

TEST(GifPainter, ThreadedLoopsUntilStoppedAndSpeedZeroWaits)
{
    TGIFImage image = Animation({1, 1}, 0); // 0: for ever on a thread
    TBitmap target(2, 1, pf24bit);
    {
        // Launch runs the painter on its own thread, so the counter is atomic while the test polls
        // it. The poll runs every 5 ms up to a 20 s deadline, so a slow machine does not hang the
        // test.
        TGIFPainter p(image, target, QRect(0, 0, 2, 1), gdInitialDrawFlags);
        std::atomic<int> shown{0};
        p.OnFrameShown = [&](TGIFPainter&) { ++shown; };
        p.Launch();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shown < 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Five frames is more than the two in one pass, so the painter has looped.
        EXPECT_GE(shown, 5) << "more frames than one pass holds";
        p.RequestStop();
        // Wait returns once the thread has stopped, and only then is the current frame read.
        p.Wait();
        EXPECT_EQ(p.CurrentFrame(), -1);
    }
    {
        // At speed 0 the wait maths gives -1: the first frame is shown and the thread waits until
        // it is stopped.
        TGIFPainter p(image, target, QRect(0, 0, 2, 1), gdInitialDrawFlags, 0);
        std::atomic<int> shown{0};
        p.OnFrameShown = [&](TGIFPainter&) { ++shown; };
        p.Launch();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(shown, 1) << "speed 0 shows the first frame and waits";
        const auto t0 = std::chrono::steady_clock::now();
        p.RequestStop();
        p.Wait();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "the stop wakes it";
    }
}

} // namespace
