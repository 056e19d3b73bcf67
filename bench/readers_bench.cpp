// Reading a 24-megapixel run-length Targa file and a binary PPM file
// through the extended-format wrapper codec, beside ImageMagick's
// "convert x.tga ppm:-" on the same files in the same run.
#include "formats/BuiltinCodecs.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

struct Files {
    QTemporaryDir dir;
    QString tga, ppm;
    Files()
    {
        tga = dir.path() + "/x.tga";
        ppm = dir.path() + "/x.ppm";
        // A photo-like image: smooth areas that pack and noisy ones that don't.
        QProcess::execute("convert", {"-size", "6000x4000", "plasma:fractal", "-seed", "3", "-depth", "8",
                                      "-compress", "RLE", "TGA:" + tga});
        QProcess::execute("convert", {tga, "-depth", "8", "PPM:" + ppm});
    }
};

Files& TheFiles()
{
    static Files f;
    return f;
}

void ReadThroughWrapper(benchmark::State& state, const QString& file)
{
    const FormatHeader& h = ExtFormatsCodecHeader();
    const QByteArray name = file.toUtf8();
    for (auto _ : state) {
        FormatSession s;
        h.initSession(&s);
        s.fileName = const_cast<char*>(name.constData());
        if (h.open(&s, FMT_MODE_READ) != 0 || h.readPage(&s, 0) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(s.bitmap);
        qelImageFree(s.bitmap);
        qelPaletteFree(s.palette);
        s.bitmap = nullptr;
        s.palette = nullptr;
        h.close(&s);
        s.fileName = nullptr;
        if (h.releaseSession)
            h.releaseSession(&s);
    }
}

void BM_WrapperTarga(benchmark::State& state) { ReadThroughWrapper(state, TheFiles().tga); }
void BM_WrapperPpm(benchmark::State& state) { ReadThroughWrapper(state, TheFiles().ppm); }

void Magick(benchmark::State& state, const QString& file)
{
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("convert", {file, "ppm:-"});
        p.waitForFinished(-1);
        if (p.exitCode() != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
}

void BM_MagickTarga(benchmark::State& state) { Magick(state, TheFiles().tga); }
void BM_MagickPpm(benchmark::State& state) { Magick(state, TheFiles().ppm); }

} // namespace

BENCHMARK(BM_WrapperTarga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickTarga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrapperPpm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickPpm)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
