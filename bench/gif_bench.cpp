// GIF: paging through a 100-frame 640x480 animation with the codec host,
// page after page as the image window asks for them, beside ImageMagick's
// "convert x.gif -coalesce null:" on the same file in the same run; the
// first page of a large animation beside "convert 'x.gif[0]' null:"; the
// model's decode and compose of all frames; encoding a 24-megapixel photo
// to GIF (reduction included).
//
//   cmake --build build --target gif_bench && build/bench/gif_bench
//
// Each reference runs as a process and is timed like our road; the
// benchmark library reports mean, median and minimum of the repetitions
// (--benchmark_repetitions, 5 by default here).
#include "Bitmap.h"
#include "formats/TavixFormatManager.h"
#include "formats/gif/GIFImage.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

void Convert(const QStringList& args)
{
    QProcess::execute("convert", args);
}

struct Files {
    QTemporaryDir dir;
    QString anim, optimized, large, photo, other;
    Files()
    {
        anim = dir.path() + "/anim.gif";
        optimized = dir.path() + "/optimized.gif";
        large = dir.path() + "/large.gif";
        photo = dir.path() + "/photo.ppm";
        other = dir.path() + "/other.gif";
        Convert({"-size", "16x16", "xc:gray", other});
        // Noisy photographic content in 256 colours; each frame moves it, so
        // every frame covers the screen.
        const QString base = dir.path() + "/base.gif";
        Convert({"-seed", "5", "-size", "640x480", "plasma:fractal", "-attenuate", "0.3", "+noise", "Gaussian",
                 "-colors", "256", base});
        QStringList args{"-delay", "4", base};
        for (int i = 1; i < 100; ++i)
            args << "(" << base << "-roll" << QString("+%1+%2").arg(i * 6).arg(i * 4) << ")";
        args << "-loop" << "0" << anim;
        Convert(args);
        // The same animation as writers store it to save room: frames cut to
        // what changes, the rest transparent, with disposals.
        QStringList opt{"-delay", "4", base};
        for (int i = 1; i < 100; ++i)
            opt << "(" << base << "-fill" << "red" << "-draw"
                << QString("rectangle %1,%2 %3,%4").arg(i * 5).arg(i * 3).arg(i * 5 + 60).arg(i * 3 + 40) << ")";
        opt << "-layers" << "optimize" << "-loop" << "0" << optimized;
        Convert(opt);
        // A large animation: 4000x3000, ten frames.
        const QString big = dir.path() + "/big.gif";
        Convert({"-seed", "7", "-size", "4000x3000", "plasma:fractal", "-attenuate", "0.3", "+noise", "Gaussian",
                 "-colors", "256", big});
        QStringList lg{big};
        for (int i = 1; i < 10; ++i)
            lg << "(" << big << "-roll" << QString("+%1+0").arg(i * 100) << ")";
        lg << large;
        Convert(lg);
        Convert({"-seed", "3", "-size", "6000x4000", "plasma:fractal", "-depth", "8", photo});
    }
};

Files& TheFiles()
{
    static Files f;
    return f;
}

int FramesOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = f.readAll();
    TGIFImage image;
    image.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return image.FrameCount();
}

void RunMagick(benchmark::State& state, const QStringList& args)
{
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("convert", args);
        p.waitForFinished(-1);
        if (p.exitCode() != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
}

// Every page in order, each read as the image window reads it: a page
// name ("x.gif?0007") through the codec host.
void PageThrough(benchmark::State& state, const QString& file)
{
    const int frames = FramesOf(file);
    if (frames < 2) {
        state.SkipWithError("no animation");
        return;
    }
    TFormatManager formats;
    for (auto _ : state) {
        for (int page = 1; page <= frames; ++page) {
            TBitmap bmp;
            if (formats.LoadGraphic(file + QString::asprintf("?%04d", page), &bmp) != 0 || bmp.Empty()) {
                state.SkipWithError("page not read");
                return;
            }
            benchmark::DoNotOptimize(bmp.ScanLine(0));
        }
        // The next round starts with another file read, as a user's next
        // file does: nothing of this one is kept for it.
        state.PauseTiming();
        TBitmap other;
        formats.LoadGraphic(TheFiles().other, &other);
        state.ResumeTiming();
    }
    state.counters["pages"] = frames;
}

void BM_GifPageThroughAnimation(benchmark::State& state) { PageThrough(state, TheFiles().anim); }
void BM_MagickCoalesceAnimation(benchmark::State& state)
{
    RunMagick(state, {TheFiles().anim, "-coalesce", "null:"});
}

void BM_GifPageThroughOptimized(benchmark::State& state) { PageThrough(state, TheFiles().optimized); }
void BM_MagickCoalesceOptimized(benchmark::State& state)
{
    RunMagick(state, {TheFiles().optimized, "-coalesce", "null:"});
}

// The first page of a large animation, as opening the file shows it.
void BM_GifFirstPageLarge(benchmark::State& state)
{
    TFormatManager formats;
    for (auto _ : state) {
        TBitmap bmp;
        if (formats.LoadGraphic(TheFiles().large, &bmp) != 0 || bmp.Width() != 4000) {
            state.SkipWithError("page not read");
            return;
        }
        benchmark::DoNotOptimize(bmp.ScanLine(0));
        state.PauseTiming();
        TBitmap other;
        formats.LoadGraphic(TheFiles().other, &other);
        state.ResumeTiming();
    }
}
void BM_MagickFirstFrameLarge(benchmark::State& state) { RunMagick(state, {TheFiles().large + "[0]", "null:"}); }

void BM_GifDecodeAnimation(benchmark::State& state)
{
    QFile f(TheFiles().anim);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    for (auto _ : state) {
        TGIFImage image;
        image.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        if (image.FrameCount() != 100) {
            state.SkipWithError("not 100 frames");
            break;
        }
        TGIFComposer composer(image);
        for (int i = 0; i < image.FrameCount(); ++i)
            benchmark::DoNotOptimize(composer.ComposeTo(i).ScanLine(0));
    }
}

void BM_GifEncodePhoto(benchmark::State& state)
{
    TBitmap photo;
    {
        QImage q(TheFiles().photo);
        photo.FromQImage(q.convertToFormat(QImage::Format_RGB888));
        photo.SetPixelFormat(pf24bit);
    }
    for (auto _ : state) {
        TGIFImage image;
        image.AddFrame(photo);
        benchmark::DoNotOptimize(image.SaveToBytes().size());
    }
}

void Repeated(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(false);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(BM_GifPageThroughAnimation)->Apply(Repeated)->Iterations(1);
BENCHMARK(BM_MagickCoalesceAnimation)->Apply(Repeated)->Iterations(1);
BENCHMARK(BM_GifPageThroughOptimized)->Apply(Repeated)->Iterations(1);
BENCHMARK(BM_MagickCoalesceOptimized)->Apply(Repeated)->Iterations(1);
BENCHMARK(BM_GifFirstPageLarge)->Apply(Repeated)->Iterations(1);
BENCHMARK(BM_MagickFirstFrameLarge)->Apply(Repeated)->Iterations(1);
BENCHMARK(BM_GifDecodeAnimation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifEncodePhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
