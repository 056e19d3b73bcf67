// The image window's speed: from process start to the first paint of a
// 2-megapixel image, and the cost of one paint of the visible part of a
// 100-megapixel image at several zoom steps (what scrolling and zooming
// pay per frame).
#include "Bitmap.h"
#include "windows/ImageView.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

std::unique_ptr<TBitmap> Gradient(int w, int h)
{
    auto bmp = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(x);
            row[3 * x + 1] = uint8_t(y);
            row[3 * x + 2] = uint8_t(x + y);
        }
    }
    return bmp;
}

// Start to first paint: bin/orvek5 under the offscreen platform with a
// private home, ended by ORVEK5_QUIT_AFTER_FIRST_PAINT once the image shows.
void BM_StartToFirstPaint(benchmark::State& state)
{
    QTemporaryDir home;
    const QString image = home.filePath(QStringLiteral("photo.bmp"));
    Gradient(1732, 1155)->ToQImage().save(image, "BMP"); // 2.0 megapixels
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVEK5_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    // Every start is a full instance.
    QDir().mkpath(home.filePath(QStringLiteral("config/TAVIX")));
    {
        QFile ini(home.filePath(QStringLiteral("config/TAVIX/Oculen5.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[.]\nMultipleInstances=1\nRunned=1\n");
    }
    const QString program = QStringLiteral(QEL_BENCH_BIN_DIR "/orvek5");
    double reportedMs = 0;
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(program, {image});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            state.SkipWithError("orvek5 did not end by itself");
            return;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) * 1e-9);
        const QByteArray err = p.readAllStandardError();
        const qsizetype at = err.indexOf("first paint after ");
        if (at >= 0)
            reportedMs = err.mid(at + 18).split(' ').first().toDouble();
    }
    state.counters["first_paint_ms"] = reportedMs; // as the program measured it, without its exit
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One full repaint of a 1600 x 1000 view of a 10000 x 10000 image.
void BM_PaintVisiblePart(benchmark::State& state)
{
    static std::unique_ptr<TBitmap> big = Gradient(10000, 10000);
    const int step = int(state.range(0));
    const qint64 dispW = std::llround(std::ldexp(10000.0, step));
    QImage target(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    // Scrolled to the middle of the image.
    const QPoint origin(int(std::min<qint64>(0, 800 - dispW / 2)), int(std::min<qint64>(0, 500 - dispW / 2)));
    for (auto _ : state) {
        QPainter p(&target);
        TImageScrollBox::PaintPart(p, *big, origin, dispW, dispW, target.rect());
        benchmark::DoNotOptimize(target.bits());
    }
    state.SetItemsProcessed(state.iterations() * 1600 * 1000);
}
BENCHMARK(BM_PaintVisiblePart)->Arg(-3)->Arg(-1)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// A scroll by 40 pixels repaints only the uncovered strip.
void BM_PaintScrollStrip(benchmark::State& state)
{
    static std::unique_ptr<TBitmap> big = Gradient(10000, 10000);
    QImage target(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    int x = 0;
    for (auto _ : state) {
        QPainter p(&target);
        TImageScrollBox::PaintPart(p, *big, QPoint(-x, -3000), 10000, 10000, QRect(1560, 0, 40, 1000));
        x = (x + 40) % 8000;
    }
}
BENCHMARK(BM_PaintScrollStrip)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
