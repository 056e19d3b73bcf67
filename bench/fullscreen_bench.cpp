// One animation step of each full-screen view on a 24-megapixel image, on
// a 1920 x 1080 window: what a slide-show step costs the preview, what one
// timer tick of the navigation and panoramic views costs, paint included.
#include "Bitmap.h"
#include "windows/NavigateUnit.h"
#include "windows/PanoramicUnit.h"
#include "windows/PreviewUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace {

const QSize kScreen(1920, 1080);

std::unique_ptr<TBitmap> Pattern(int w, int h)
{
    auto bmp = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(x);
            row[3 * x + 1] = uint8_t(y);
            row[3 * x + 2] = uint8_t(x ^ y);
        }
    }
    return bmp;
}

// 6000 x 4000: the preview shows a new transition frame of the full image
// (copy, fit to the screen, paint).
void BM_PreviewStep(benchmark::State& state)
{
    auto image = Pattern(6000, 4000);
    TPreviewForm preview(nullptr);
    preview.ShowGraphic(*image);
    preview.setGeometry(QRect(QPoint(0, 0), kScreen));
    QImage target(kScreen, QImage::Format_RGB32);
    for (auto _ : state) {
        preview.RefreshGraphic(*image);
        preview.render(&target);
    }
    preview.close();
}
BENCHMARK(BM_PreviewStep)->Unit(benchmark::kMillisecond);

// A slide-show transition frame as the player makes it: the canvas is the
// monitor's size, so a step copies and paints a screen-sized picture.
void BM_PreviewStepCanvas(benchmark::State& state)
{
    auto image = Pattern(kScreen.width(), kScreen.height());
    TPreviewForm preview(nullptr);
    preview.ShowGraphic(*image);
    preview.setGeometry(QRect(QPoint(0, 0), kScreen));
    QImage target(kScreen, QImage::Format_RGB32);
    for (auto _ : state) {
        preview.RefreshGraphic(*image);
        preview.render(&target);
    }
    preview.close();
}
BENCHMARK(BM_PreviewStepCanvas)->Unit(benchmark::kMillisecond);

// The same preview repainted without a new frame (the fitted picture kept).
void BM_PreviewRepaint(benchmark::State& state)
{
    auto image = Pattern(6000, 4000);
    TPreviewForm preview(nullptr);
    preview.ShowGraphic(*image);
    preview.setGeometry(QRect(QPoint(0, 0), kScreen));
    QImage target(kScreen, QImage::Format_RGB32);
    preview.render(&target);
    for (auto _ : state)
        preview.render(&target);
    preview.close();
}
BENCHMARK(BM_PreviewRepaint)->Unit(benchmark::kMillisecond);

// A tick of the navigation view's movement: one pixel down-right, paint of
// the visible part, overview rectangle, overlay offset.
void BM_NavigateStep(benchmark::State& state)
{
    TNavigateForm nav(nullptr);
    nav.ShowPicture(Pattern(6000, 4000)->ToQImage());
    nav.setGeometry(QRect(QPoint(0, 0), kScreen));
    nav.FormDblClick(); // the timer off: the benchmark drives the steps
    QImage target(kScreen, QImage::Format_RGB32);
    int n = 0;
    for (auto _ : state) {
        if (++n % 1000 == 0)
            nav.SetPosition(0, 0);
        nav.Move(1, 1);
        nav.render(&target);
    }
    nav.close();
}
BENCHMARK(BM_NavigateStep)->Unit(benchmark::kMicrosecond);

// A tick of the panoramic view on a 12000 x 2000 panorama, scaled to the
// screen's height: step 2, tiles painted.
void BM_PanoramicStep(benchmark::State& state)
{
    TPanoramicForm pano(nullptr);
    pano.setGeometry(QRect(QPoint(0, 0), kScreen));
    pano.show();
    pano.setGeometry(QRect(QPoint(0, 0), kScreen));
    pano.PrepareImage(*Pattern(12000, 2000));
    QImage target(kScreen, QImage::Format_RGB32);
    for (auto _ : state) {
        if (!pano.StepForward(2))
            pano.FState.Offset = 0;
        QPainter p(&target);
        pano.RenderTo(p);
    }
    state.counters["width"] = pano.Picture().width();
    pano.close();
}
BENCHMARK(BM_PanoramicStep)->Unit(benchmark::kMicrosecond);

// Scaling the 24-megapixel panorama for its showing (once per image).
void BM_PanoramicPrepare(benchmark::State& state)
{
    TPanoramicForm pano(nullptr);
    pano.show();
    pano.setGeometry(QRect(QPoint(0, 0), kScreen));
    auto image = Pattern(12000, 2000);
    for (auto _ : state)
        pano.PrepareImage(*image);
    pano.close();
}
BENCHMARK(BM_PanoramicPrepare)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
