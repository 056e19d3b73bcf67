// The animation painter: the wait maths, frame delays, loop counts, stops
// from a handler and from another thread, and what ends up on the target;
// the image that owns its painters, the window that draws an animation, and
// frames drawn onto a canvas.
#include "formats/gif/GIFPainter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace {

// Three frames of a 2x1 screen: red, green, blue over the whole screen,
// delays in hundredths, the first with a loop extension when loops >= 0.
TGIFImage Animation(std::vector<int> delays, int loops)
{
    TGIFImage image;
    image.screenWidth = 2;
    image.screenHeight = 1;
    for (TColor c : {MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255), MakeColor(0, 0, 0)})
        image.globalTable.AppendColour(c);
    for (size_t i = 0; i < delays.size(); ++i) {
        auto f = std::make_unique<TGIFSubImage>();
        f->width = 2;
        f->height = 1;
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

Played PlayInline(TGIFImage& image, unsigned flags, int speed, int stopAfter = -1)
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
        EXPECT_EQ(painter.CurrentFrame(), -1);
    };
    p.Execute();
    return r;
}

TEST(GifPainter, WaitMaths)
{
    EXPECT_EQ(TGIFPainter::FrameWait(10, 100, 0, true), 120);
    EXPECT_EQ(TGIFPainter::FrameWait(10, 200, 0, true), 60);
    EXPECT_EQ(TGIFPainter::FrameWait(10, 100, 40, true), 100) << "half the lateness is made up";
    EXPECT_EQ(TGIFPainter::FrameWait(10, 100, 41, true), 100) << "integer halving";
    EXPECT_EQ(TGIFPainter::FrameWait(10, 0, 0, true), -1);
    EXPECT_EQ(TGIFPainter::FrameWait(10, -5, 0, false), 12000);
    EXPECT_EQ(TGIFPainter::FrameWait(1, 300, 0, true), 4);

    TGIFImage image = Animation({1, 0, 5000}, -1);
    EXPECT_EQ(TGIFPainter::FrameDelay(*image.frames[0], true), 3) << "raised to the shortest delay (36 ms)";
    EXPECT_EQ(TGIFPainter::FrameDelay(*image.frames[1], true), 10) << "no delay: the fallback";
    EXPECT_EQ(TGIFPainter::FrameDelay(*image.frames[2], true), 5000);
    EXPECT_EQ(TGIFPainter::FrameDelay(*image.frames[2], false), 1000) << "inline painters cap the delay";
}

TEST(GifPainter, InlinePlaysOnceWithTheFrameDelays)
{
    const unsigned flags = gdDrawAnimated | gdDrawRepeat;
    TGIFImage once = Animation({10, 20, 5}, -1);
    const Played r = PlayInline(once, flags, 100);
    EXPECT_EQ(r.shown, (std::vector<int>{0, 1, 2}));
    // The first frame after the inline painter's 1-hundredth start, then
    // each frame's own delay before the next.
    EXPECT_EQ(r.shownAt, (std::vector<int64_t>{12, 12 + 120, 12 + 120 + 240}));
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(r.repeats, 0);

    TGIFImage even = Animation({10, 10, 10}, -1);
    const Played fast = PlayInline(even, flags, 200);
    EXPECT_EQ(fast.shownAt[2] - fast.shownAt[1], 60);
}

TEST(GifPainter, LoopCounts)
{
    const unsigned flags = gdDrawAnimated | gdDrawRepeat;
    auto play = [](std::vector<int> delays, int loops, unsigned f, int stopAfter = -1) {
        TGIFImage image = Animation(std::move(delays), loops);
        return PlayInline(image, f, 100, stopAfter);
    };
    EXPECT_EQ(play({1, 1}, 2, flags).shown, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(play({1, 1}, 2, flags).repeats, 1);
    EXPECT_EQ(play({1, 1}, 0, flags).shown, (std::vector<int>{0, 1})) << "0 inline: once";
    EXPECT_EQ(play({1, 1}, 3, gdDrawAnimated).shown, (std::vector<int>{0, 1})) << "no repeat flag";
    EXPECT_EQ(play({1, 1}, -1, flags | gdDrawRepeatForever, 7).shown.size(), 7u);
    // One frame: no animation, painted once.
    EXPECT_EQ(play({1}, 5, flags).shown, (std::vector<int>{0}));
}

TEST(GifPainter, PaintsTheComposedFrameScaledIntoTheRectangle)
{
    TGIFImage image = Animation({1, 1, 1}, -1);
    TBitmap target(6, 3, pf24bit);
    TGIFPainter p(image, target, QRect(1, 1, 4, 2), gdDrawAnimated);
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
        TGIFPainter p(image, target, QRect(0, 0, 2, 1), gdInitialDrawFlags);
        std::atomic<int> shown{0};
        p.OnFrameShown = [&](TGIFPainter&) { ++shown; };
        p.Launch();
        // Each frame is painted, and each event raised, on this (the GUI)
        // thread when it runs what the painter hands over.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shown < 5 && std::chrono::steady_clock::now() < until)
            if (!TGIFPainter::CheckSynchronize())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(shown, 5) << "more frames than one pass holds";
        p.RequestStop();
        p.Wait();
        EXPECT_EQ(p.CurrentFrame(), -1);
    }
    {
        TGIFPainter p(image, target, QRect(0, 0, 2, 1), gdInitialDrawFlags, 0);
        std::atomic<int> shown{0};
        p.OnFrameShown = [&](TGIFPainter&) { ++shown; };
        p.Launch();
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
             std::chrono::steady_clock::now() < until;)
            if (!TGIFPainter::CheckSynchronize())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(shown, 1) << "speed 0 shows the first frame and waits";
        const auto t0 = std::chrono::steady_clock::now();
        p.RequestStop();
        p.Wait();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "the stop wakes it";
    }
}

} // namespace

namespace {

// Runs what painter threads hand to this (the GUI) thread, and the window
// events, until `done` or the time is up.
template <class Done>
void PumpUntil(Done done, int ms = 20000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!TGIFPainter::CheckSynchronize())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A window showing a GIF as the platform's image controls do: it draws the
// image in its paint event and repaints when the image says it changed.
class GifView : public QWidget {
public:
    explicit GifView(TGIFImage& image) : image_(image)
    {
        resize(40, 20);
        image_.OnChange = [this] { update(); };
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        image_.Draw(p, rect());
        ++paints;
    }
    int paints = 0;

private:
    TGIFImage& image_;
};

} // namespace

// The image owns its painters: while one plays, changing or destroying the
// image stops it first and waits for it; nothing plays on into frames that
// are gone.
TEST(GifPainterOwnership, TheImageStopsItsPaintersBeforeItChangesOrGoes)
{
    struct Change {
        const char* name;
        std::function<void(TGIFImage&)> change;
    } changes[] = {
        {"Clear", [](TGIFImage& im) { im.Clear(); }},
        {"LoadFromBytes", [](TGIFImage& im) {
             const std::vector<uint8_t> bytes = Animation({1, 1}, -1).SaveToBytes();
             im.LoadFromBytes(bytes.data(), bytes.size());
         }},
        {"TidyFrames", [](TGIFImage& im) { im.TidyFrames(tidyAll); }},
        {"AddFrame", [](TGIFImage& im) { im.AddFrame(TBitmap(2, 1, pf24bit)); }},
        {"SetScreenSize", [](TGIFImage& im) { im.SetScreenSize(3, 2); }},
        {"StopAllPainters", [](TGIFImage& im) { im.StopAllPainters(); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        TGIFImage image = Animation({1, 1, 1}, 0); // for ever on a thread
        TBitmap target(2, 1, pf24bit);
        TGIFPainter p(image, target, QRect(0, 0, 2, 1), gdInitialDrawFlags);
        EXPECT_EQ(image.PainterCount(), 1);
        p.Launch();
        PumpUntil([&] { return p.HasPainted(); });
        ASSERT_TRUE(p.Running());
        c.change(image);
        // Off the image's list, it reads the image no more.
        EXPECT_EQ(image.PainterCount(), 0) << "the painter ended before the change";
        EXPECT_EQ(p.TargetImage(), nullptr);
        p.Wait();
        EXPECT_FALSE(p.Running());
    }
    // Destroyed while it plays: the painter ends and no longer names it.
    TBitmap target(2, 1, pf24bit);
    auto image = std::make_unique<TGIFImage>(Animation({1, 1}, 0));
    TGIFPainter p(*image, target, QRect(0, 0, 2, 1), gdInitialDrawFlags);
    p.Launch();
    PumpUntil([&] { return p.HasPainted(); });
    image.reset();
    EXPECT_EQ(p.TargetImage(), nullptr);
    p.Wait();
    EXPECT_FALSE(p.Running());
    // A painter never launched learns it too.
    auto other = std::make_unique<TGIFImage>(Animation({1, 1}, 0));
    TGIFPainter idle(*other, target, QRect(0, 0, 2, 1), gdInitialDrawFlags);
    other.reset();
    EXPECT_EQ(idle.TargetImage(), nullptr);
    idle.Execute(); // plays nothing
    EXPECT_FALSE(idle.HasPainted());
}

// A window that draws an animated GIF shows its frames one after another
// (the image's own painter plays them into its composed bitmap, the window
// repaints as told); the image stops it when asked or when it changes.
TEST(GifPainterOwnership, AWindowDrawingTheImageShowsTheAnimation)
{
    TGIFImage image = Animation({8, 8, 8, 8}, 0);
    image.frames[3]->pixels.assign(2, 3); // red, green, blue, black
    GifView view(image);
    view.show();
    std::vector<TColor> seen;
    PumpUntil([&] {
        if (image.Composed()) {
            const QImage shot = view.grab().toImage();
            const QRgb c = shot.pixel(10, 10);
            const TColor colour = MakeColor(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)));
            if (seen.empty() || seen.back() != colour)
                seen.push_back(colour);
        }
        return seen.size() >= 5;
    });
    ASSERT_GE(seen.size(), 5u) << "frames shown: " << seen.size();
    // Red, green, blue, black, red, ... as grabs of the window see them:
    // every change moves on in that order (a grab late on a loaded machine
    // may miss a frame, never go back).
    const std::vector<TColor> cycle = {MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255), 0};
    auto at = [&](TColor c) { return std::find(cycle.begin(), cycle.end(), c) - cycle.begin(); };
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_LT(at(seen[i]), 4) << "not a frame's colour: " << std::hex << seen[i];
        if (i > 0)
            EXPECT_LE((at(seen[i]) - at(seen[i - 1]) + 4) % 4, 2) << "change " << i << " went back";
    }
    EXPECT_NE(image.OwnPainter(), nullptr);
    EXPECT_EQ(image.PainterCount(), 1);
    image.HaltOwnPainter();
    EXPECT_EQ(image.OwnPainter(), nullptr);
    EXPECT_EQ(image.PainterCount(), 0);
    EXPECT_EQ(image.Composed(), nullptr);
    // Drawn again, it plays again; a change of frames ends that play.
    view.update();
    PumpUntil([&] { return image.OwnPainter() != nullptr && image.Composed(); }, 5000);
    EXPECT_NE(image.OwnPainter(), nullptr);
    image.Clear();
    EXPECT_EQ(image.OwnPainter(), nullptr);
    EXPECT_EQ(image.PainterCount(), 0);
    view.repaint(); // no frames: nothing drawn, nothing started
    EXPECT_EQ(image.PainterCount(), 0);
}

TEST(GifPainterOwnership, InlineAndStillDrawing)
{
    // Without a thread the play runs inside Draw, to the end; the window
    // then shows the last frame.
    TGIFImage image = Animation({1, 1, 1}, -1);
    image.FDrawFlags = gdDrawAnimated | gdDrawTransparent;
    std::vector<int> shown;
    image.OnFrameShown = [&](TGIFPainter& p) { shown.push_back(p.CurrentFrame()); };
    QImage canvas(4, 2, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        image.Draw(p, QRect(0, 0, 4, 2));
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.PainterCount(), 0) << "an inline painter ends with the play";
    // A still drawing shows the pinned frame and starts nothing.
    image.FDrawFlags = gdDrawTransparent;
    image.FPinnedFrame = 1;
    {
        QPainter p(&canvas);
        image.Draw(p, QRect(0, 0, 4, 2));
    }
    EXPECT_EQ(canvas.pixel(3, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.PainterCount(), 0);
}

// A frame drawn onto a canvas: where it lies on the screen drawn into the
// rectangle (scaled), or at natural size in screen-sized tiles; its
// transparent pixels leave the canvas as it was.
TEST(GifDrawOnCanvas, PlacesScalesTilesAndLeavesTransparentPixels)
{
    TGIFImage image;
    image.screenWidth = 100;
    image.screenHeight = 100;
    for (TColor c : {MakeColor(255, 0, 0), MakeColor(0, 0, 255)})
        image.globalTable.AppendColour(c);
    auto f = std::make_unique<TGIFSubImage>();
    f->left = 10;
    f->top = 20;
    f->width = 30;
    f->height = 40;
    f->pixels.assign(30 * 40, 0);
    f->pixels[0] = 1; // top-left pixel transparent
    auto* g = f->EnsureControl();
    g->SetTransparent(true);
    g->transparentIndex = 1;
    f->hasTransparency = true;
    image.frames.push_back(std::move(f));
    const TGIFSubImage& frame = *image.frames[0];

    QImage canvas(200, 200, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        frame.DrawOnCanvas(image, p, QRect(0, 0, 200, 200), true, false);
    }
    // Into (20, 40, 80, 120): twice the size at twice the place.
    EXPECT_EQ(canvas.pixel(20, 40), qRgb(255, 255, 255)) << "the transparent pixel, doubled";
    EXPECT_EQ(canvas.pixel(21, 41), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(22, 40), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(79, 119), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(80, 119), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(79, 120), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(19, 60), qRgb(255, 255, 255));
    // Not transparent: the pixel is drawn in its colour.
    {
        QPainter p(&canvas);
        frame.DrawOnCanvas(image, p, QRect(0, 0, 200, 200), false, false);
    }
    EXPECT_EQ(canvas.pixel(20, 40), qRgb(0, 0, 255));

    // Tiled onto a rectangle of the screen's size: once, at (10, 20), at
    // natural size; onto a larger one, again 100 pixels on.
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        frame.DrawOnCanvas(image, p, QRect(0, 0, 100, 100), true, true);
    }
    EXPECT_EQ(canvas.pixel(11, 20), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(39, 59), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(40, 59), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(110, 120), qRgb(255, 255, 255)) << "outside the rectangle";
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        frame.DrawOnCanvas(image, p, QRect(0, 0, 200, 200), true, true);
    }
    EXPECT_EQ(canvas.pixel(111, 120), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(11, 120), qRgb(255, 0, 0));
}

TEST(GifModel, TransparentFromColour)
{
    TGIFImage image;
    TBitmap b(3, 1, pf8bit);
    const QelRGBQuad pal[3] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    b.SetColors(pal, 3);
    image.AddFrame(b);
    TGIFSubImage& f = *image.frames[0];
    TGIFGraphicControlExtension* g = f.EnsureControl();
    // A colour of the frame's table: its index.
    g->SetTransparentFromColor(MakeColor(0, 255, 0));
    EXPECT_EQ(g->transparentIndex, 1);
    EXPECT_EQ(f.localTable.Count(), 3);
    // One that is not there is appended.
    g->SetTransparentFromColor(MakeColor(9, 9, 9));
    EXPECT_EQ(g->transparentIndex, 3);
    EXPECT_EQ(f.localTable.Count(), 4);
    // A frame without its own table uses the global one.
    auto bare = std::make_unique<TGIFSubImage>();
    bare->width = bare->height = 1;
    bare->pixels = {0};
    bare->ownerGif = &image;
    image.globalTable.AppendColour(MakeColor(1, 2, 3));
    image.globalTable.AppendColour(MakeColor(4, 5, 6));
    TGIFGraphicControlExtension* bg = bare->EnsureControl();
    bg->SetTransparentFromColor(MakeColor(4, 5, 6));
    EXPECT_EQ(bg->transparentIndex, 1);
    EXPECT_EQ(image.globalTable.Count(), 2);
    // A transparent bitmap made into a frame: its transparent colour is
    // the frame's.
    TGIFImage other;
    TBitmap t(3, 1, pf8bit);
    t.SetColors(pal, 3);
    t.SetTransparentColor(MakeColor(255, 0, 0));
    t.SetTransparent(true);
    other.AddFrame(t);
    ASSERT_NE(other.frames[0]->control, nullptr);
    EXPECT_EQ(other.frames[0]->TransparentIndex(), 0);
}
