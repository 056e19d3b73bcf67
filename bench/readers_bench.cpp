// Reading 24-megapixel files through the extended-format wrapper codec: a
// run-length Targa file, a binary PPM file, a PackBits RGB Photoshop file
// and a run-length SGI file, beside ImageMagick's "convert x ppm:-" on the
// same files in the same run.
#include "formats/BuiltinCodecs.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Made once with ImageMagick in a temporary folder that QTemporaryDir removes when the object is
// destroyed.
struct Files {
    QTemporaryDir dir;
    QString tga, ppm, psd, sgi;
    Files()
    {
        tga = dir.path() + "/x.tga";
        ppm = dir.path() + "/x.ppm";
        // A photo-like image: smooth areas that pack and noisy ones that don't.
        QProcess::execute("convert", {"-size", "6000x4000", "plasma:fractal", "-seed", "3", "-depth", "8",
                                      "-compress", "RLE", "TGA:" + tga});
        // The other three files are converted from the Targa one, so all four hold the same 6000 x
        // 4000 pixels.
        QProcess::execute("convert", {tga, "-depth", "8", "PPM:" + ppm});
        psd = dir.path() + "/x.psd";
        sgi = dir.path() + "/x.sgi";
        QProcess::execute("convert", {tga, "-depth", "8", "-compress", "RLE", "PSD:" + psd});
        QProcess::execute("convert", {tga, "-depth", "8", "-compress", "RLE", "SGI:" + sgi});
    }
};

// Function-local static: the files are built when the first benchmark asks for them, and only
// then.
Files& TheFiles()
{
    static Files f;
    return f;
}

// Each iteration goes through the codec's whole cycle: set up the session, open for reading, read
// page 0, free the image, close, and release the session.
void ReadThroughWrapper(benchmark::State& state, const QString& file)
{
    const FormatHeader& h = ExtFormatsCodecHeader();
    const QByteArray name = file.toUtf8();
    for (auto _ : state) {
        FormatSession s;
        h.initSession(&s);
        // The session field is a plain char*; name stays alive for the whole loop.
        s.fileName = const_cast<char*>(name.constData());
        if (h.open(&s, FMT_MODE_READ) != 0 || h.readPage(&s, 0) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        // Keeps the compiler from treating the decoded bitmap as unused.
        benchmark::DoNotOptimize(s.bitmap);
        qelImageFree(s.bitmap);
        qelPaletteFree(s.palette);
        // Cleared after freeing, so close and releaseSession see no freed blocks.
        s.bitmap = nullptr;
        s.palette = nullptr;
        h.close(&s);
        s.fileName = nullptr;
        // releaseSession is optional and is called only when the codec provides it.
        if (h.releaseSession)
            h.releaseSession(&s);
    }
}

void BM_WrapperTarga(benchmark::State& state) { ReadThroughWrapper(state, TheFiles().tga); }
void BM_WrapperPpm(benchmark::State& state) { ReadThroughWrapper(state, TheFiles().ppm); }
void BM_WrapperPsd(benchmark::State& state) { ReadThroughWrapper(state, TheFiles().psd); }
void BM_WrapperSgi(benchmark::State& state) { ReadThroughWrapper(state, TheFiles().sgi); }

// Each iteration starts convert, which decodes the file and writes PPM to its standard output,
// sent to the null device; the time therefore includes process start and PPM encoding.
void Magick(benchmark::State& state, const QString& file)
{
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("convert", {file, "ppm:-"});
        // -1 waits with no time limit.
        p.waitForFinished(-1);
        if (p.exitCode() != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
}

void BM_MagickTarga(benchmark::State& state) { Magick(state, TheFiles().tga); }
void BM_MagickPpm(benchmark::State& state) { Magick(state, TheFiles().ppm); }
void BM_MagickPsd(benchmark::State& state) { Magick(state, TheFiles().psd); }
void BM_MagickSgi(benchmark::State& state) { Magick(state, TheFiles().sgi); }

} // namespace

// Registered in pairs, so each wrapper result is printed next to convert's result for the same
// file.
BENCHMARK(BM_WrapperTarga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickTarga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrapperPpm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickPpm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrapperPsd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickPsd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrapperSgi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagickSgi)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
