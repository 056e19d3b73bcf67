// The built-in filters on a 24-megapixel 24-bit picture, each beside
// ImageMagick doing the same operation on the same picture in the same run.
// ImageMagick reads its own memory-mapped .mpc cache (no decoding) and
// writes to null:, and both sides use the same number of threads:
// QEL_BENCH_THREADS (default 4).
#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "processing/filters/ColorSpaceFilters.h"
#include "processing/filters/FilterFrame.h"
#include "processing/filters/GeometryFilters.h"
#include "processing/filters/NeighbourhoodFilters.h"
#include "processing/resample.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// 6000 x 4000 = 24,000,000 pixels, the 24 megapixels both sides process.
constexpr int W = 6000, H = 4000;

// An unset, zero, negative or non-numeric value gives 4.
int Threads()
{
    const char* e = std::getenv("QEL_BENCH_THREADS");
    const int n = e ? std::atoi(e) : 4;
    return n > 0 ? n : 4;
}

// A picture with detail in every channel (smooth ramps and a fine texture).
const TBitmap& Source()
{
    // Filled once on the first call: byte 0 ramps across, e.g. x = 3000 gives 3000 * 255 / 6000 =
    // 127, and byte 1 ramps down; the largest product, 5999 * 255, fits easily in an int.
    static TBitmap b(W, H, pf24bit);
    static bool filled = false;
    if (!filled) {
        for (int y = 0; y < H; ++y) {
            uint8_t* p = b.ScanLine(y);
            for (int x = 0; x < W; ++x) {
                p[3 * x] = uint8_t(x * 255 / W);
                p[3 * x + 1] = uint8_t(y * 255 / H);
                // The texture keeps only the low 8 bits of (x * 7 + y * 13) XOR (x >> 3).
                p[3 * x + 2] = uint8_t((x * 7 + y * 13) ^ (x >> 3));
            }
        }
        filled = true;
    }
    return b;
}

// The same picture as ImageMagick's cache file, written once.
QString MpcFile()
{
    // An empty path means not yet made or failed; after a failure the next call tries again. The
    // static directory keeps the cache until the process exits.
    static QTemporaryDir dir;
    static QString mpc;
    if (!mpc.isEmpty())
        return mpc;
    const QString ppm = dir.filePath(QStringLiteral("src.ppm"));
    FILE* f = std::fopen(ppm.toLocal8Bit().constData(), "wb");
    if (!f)
        return {};
    // Binary PPM header: P6, width, height and a maximum sample of 255.
    std::fprintf(f, "P6\n%d %d\n255\n", W, H);
    std::vector<uint8_t> row(size_t(W) * 3);
    const TBitmap& b = Source();
    for (int y = 0; y < H; ++y) {
        const uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < W; ++x) {
            // PPM stores each pixel red first, so each pixel's three bytes are written in reverse,
            // byte 2 first.
            row[3 * x] = p[3 * x + 2];
            row[3 * x + 1] = p[3 * x + 1];
            row[3 * x + 2] = p[3 * x];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    const QString out = dir.filePath(QStringLiteral("src.mpc"));
    // convert turns the PPM into ImageMagick's .mpc cache so later runs map pixels without
    // decoding; any non-zero result returns empty.
    if (QProcess::execute(QStringLiteral("convert"), {ppm, out}) != 0)
        return {};
    // The PPM is no longer needed once the cache exists.
    QFile::remove(ppm);
    mpc = out;
    return mpc;
}

void Report(benchmark::State& state)
{
    // kIsIterationInvariantRate multiplies 24 by the iterations and divides by the time, e.g. 24
    // Mpx in 0.1 s per iteration reads 240 Mpx/s.
    state.counters["Mpx/s"] = benchmark::Counter(double(W) * H * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = Threads();
}

// Our side: a fresh copy of the picture for each run (not timed).
void Ours(benchmark::State& state, const std::function<void(TBitmap&)>& run)
{
    // Our filters use the same thread count that ImageMagick gets through -limit thread; the count
    // goes back to 0 after the loop.
    SetFilterThreadCount(Threads());
    TBitmap b;
    for (auto _ : state) {
        state.PauseTiming();
        // Filters change the picture in place, so each run starts from the same source pixels; the
        // copy is not timed.
        b.Assign(Source());
        state.ResumeTiming();
        run(b);
        // Keeps the compiler from dropping or moving the writes to the picture.
        benchmark::ClobberMemory();
    }
    SetFilterThreadCount(0);
    Report(state);
}

void RunFilter(TBitmap& b, FilterProc fn, const std::vector<int32_t>& ints)
{
    // Each integer becomes a long parameter with identifier 1000 plus its index, e.g. {1} gives
    // one entry 1000 = 1; an empty vector passes null.
    FilterParamList list{};
    if (!ints.empty()) {
        AllocParamList(int(ints.size()), &list);
        for (size_t i = 0; i < ints.size(); ++i)
            SetParamEntry(&list, int(i), uint32_t(1000 + i), META_TYPE_LONG, 1, "p", FilterValueInt(ints[i]), 0, 0);
    }
    RunFilterOnBitmap(fn, b, ints.empty() ? nullptr : &list);
    FreeParamList(&list);
}

// ImageMagick's side: the whole process, timed by the wall clock.
void Magick(benchmark::State& state, const QStringList& operation)
{
    const QString mpc = MpcFile();
    if (mpc.isEmpty()) {
        state.SkipWithError("ImageMagick's convert could not make the .mpc cache");
        return;
    }
    // Thread limit, the cache as input, the operation, then null: as output so nothing is encoded
    // or written.
    const QStringList args = QStringList{QStringLiteral("-limit"), QStringLiteral("thread"), QString::number(Threads()), mpc} +
                             operation + QStringList{QStringLiteral("null:")};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The wall clock around the whole process includes its start-up; SetIterationTime supplies
        // the time that UseManualTime reports.
        const int rc = QProcess::execute(QStringLiteral("convert"), args);
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError("convert failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    Report(state);
}

// Weights sum to 159 (17 + 38 + 49 + 38 + 17); convolve:scale=! makes ImageMagick normalise the
// kernel so they sum to 1.
const QString kGauss = QStringLiteral("5x5: 2,4,5,4,2 4,9,12,9,4 5,12,15,12,5 4,9,12,9,4 2,4,5,4,2");
// The sharpen filter adds a third of the Laplacian response to the picture.
const QString kSharpen = QStringLiteral("3x3: 0,-0.333333,0 -0.333333,2.333333,-0.333333 0,-0.333333,0");

void BM_GaussianBlur(benchmark::State& s) { Ours(s, [](TBitmap& b) { RunFilter(b, BlurGaussianProc, {1}); }); }
void BM_GaussianBlur_Magick(benchmark::State& s)
{
    Magick(s, {QStringLiteral("-define"), QStringLiteral("convolve:scale=!"), QStringLiteral("-morphology"),
               QStringLiteral("Convolve"), kGauss});
}
void BM_Sharpen(benchmark::State& s) { Ours(s, [](TBitmap& b) { RunFilter(b, SharpenProc, {1}); }); }
// The weights sum to 1 (2.333333 - 4 x 0.333333), so flat areas keep their value and no scale
// define is needed.
void BM_Sharpen_Magick(benchmark::State& s)
{
    Magick(s, {QStringLiteral("-morphology"), QStringLiteral("Convolve"), kSharpen});
}
void BM_Rotate90(benchmark::State& s) { Ours(s, [](TBitmap& b) { RunFilter(b, Rotate90RightProc, {}); }); }
void BM_Rotate90_Magick(benchmark::State& s) { Magick(s, {QStringLiteral("-rotate"), QStringLiteral("90")}); }
void BM_ResizeHalfLanczos3(benchmark::State& s)
{
    Ours(s, [](TBitmap& b) {
        // Half of each side, 3000 x 2000 as with -resize 50%; the target is allocated inside the
        // timed run.
        TBitmap target(W / 2, H / 2, pf24bit);
        StretchBitmap(&b, &target, Lanczos3Filter, nullptr, 3.0);
    });
}
void BM_ResizeHalfLanczos3_Magick(benchmark::State& s)
{
    Magick(s, {QStringLiteral("-filter"), QStringLiteral("Lanczos"), QStringLiteral("-resize"), QStringLiteral("50%")});
}
void BM_HslRoundTrip(benchmark::State& s)
{
    Ours(s, [](TBitmap& b) {
        // Both conversions are timed together, as ImageMagick's two -colorspace steps are.
        RunFilter(b, RgbToHslProc, {});
        RunFilter(b, HslToRgbProc, {});
    });
}
void BM_HslRoundTrip_Magick(benchmark::State& s)
{
    Magick(s, {QStringLiteral("-colorspace"), QStringLiteral("HSL"), QStringLiteral("-colorspace"), QStringLiteral("sRGB")});
}

} // namespace

// Our side uses real time because the filters run on several threads; ImageMagick's side reports
// the manual time measured around the child process.
BENCHMARK(BM_GaussianBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianBlur_Magick)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sharpen_Magick)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate90_Magick)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ResizeHalfLanczos3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeHalfLanczos3_Magick)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HslRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HslRoundTrip_Magick)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
