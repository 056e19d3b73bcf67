// GIF: decoding and composing every frame of a 100-frame 640x480 animation
// beside ImageMagick's "convert x.gif ppm:-" on the same file in the same
// run, and encoding a 24-megapixel photo to GIF (reduction included).
#include "readers/GIFImage.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Files {
    QTemporaryDir dir;
    QString anim, photo;
    Files()
    {
        anim = dir.path() + "/anim.gif";
        photo = dir.path() + "/photo.ppm";
        const QString base = dir.path() + "/base.gif";
        QProcess::execute("convert", {"-size", "640x480", "plasma:fractal", "-seed", "5", "-colors", "256", base});
        QStringList args{"-delay", "4", base};
        for (int i = 1; i < 100; ++i)
            args << "(" << base << "-roll" << QString("+%1+%2").arg(i * 6).arg(i * 4) << ")";
        args << "-loop" << "0" << anim;
        QProcess::execute("convert", args);
        QProcess::execute("convert", {"-size", "6000x4000", "plasma:fractal", "-seed", "3", "-depth", "8", photo});
    }
};

Files& TheFiles()
{
    static Files f;
    return f;
}

QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void BM_GifDecodeAnimation(benchmark::State& state)
{
    const QByteArray bytes = ReadAll(TheFiles().anim);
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

void BM_MagickDecodeAnimation(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("convert", {TheFiles().anim, "ppm:-"});
        p.waitForFinished(-1);
        if (p.exitCode() != 0) {
            state.SkipWithError("convert failed");
            break;
        }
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

} // namespace

BENCHMARK(BM_GifDecodeAnimation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickDecodeAnimation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifEncodePhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
