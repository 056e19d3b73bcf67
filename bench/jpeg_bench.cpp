// Decoding speed of TJPEGImage and of the JPEG codec's read road against
// djpeg on the same 24-megapixel 4:2:0 file, in the same run. The same
// library does the work, so the counter "vs_djpeg" shows our overhead (the
// target is at most 1.15); scaled decoding at 1/8 should be at least five
// times faster than full decoding ("vs_full").
#include "formats/BuiltinCodecs.h"
#include "formats/TavixFormatManager.h"
#include "platform/HostServices.h"
#include "formats/jpeg/tavix_jpeg.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture (smooth gradients with texture), encoded once with
// the library's defaults (4:2:0, quality 90).
const QString& BenchFile()
{
    static const QString path = [] {
        if (const char* given = std::getenv("QEL_JPEG_BENCH_FILE"))
            return QString::fromLocal8Bit(given);
        const QString file = QDir::temp().filePath(QStringLiteral("orvek5_jpeg_bench_%1.jpg").arg(getpid()));
        // Several octaves of smooth waves with a little sensor-like noise:
        // about the detail, and the compressed size, of a camera photo.
        TBitmap bmp(kWidth, kHeight, pf24bit);
        std::vector<float> wx[3], wy[3];
        const double freq[3] = {0.0021, 0.017, 0.11};
        for (int o = 0; o < 3; ++o) {
            wx[o].resize(kWidth);
            wy[o].resize(kHeight);
            for (int x = 0; x < kWidth; ++x)
                wx[o][x] = float(std::sin(x * freq[o] + o));
            for (int y = 0; y < kHeight; ++y)
                wy[o][y] = float(std::cos(y * freq[o] * 1.3 + 2 * o));
        }
        uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = bmp.ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = float(int(seed >> 29) - 4);
                const float a = wx[0][x] * wy[0][y], b = wx[1][x] * wy[1][y], c = wx[2][x] * wy[2][y];
                row[3 * x] = uint8_t(std::clamp(128 + 70 * a + 25 * b + 10 * c + noise, 0.f, 255.f));
                row[3 * x + 1] = uint8_t(std::clamp(120 + 60 * b - 40 * a + 12 * c + noise, 0.f, 255.f));
                row[3 * x + 2] = uint8_t(std::clamp(110 + 80 * a * b + 20 * c + noise, 0.f, 255.f));
            }
        }
        TJPEGImage image;
        image.Assign(bmp);
        image.SaveToFile(file);
        std::atexit([] { QFile::remove(BenchFile()); });
        return file;
    }();
    return path;
}

double gDjpegSeconds = 0;
double gFullSeconds = 0;

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// djpeg -bmp on the file; with an argument, djpeg -scale 1/8 as well, to show
// how much the library itself gains from scaling on this file.
void BM_DjpegBmp(benchmark::State& state)
{
    const QByteArray file = BenchFile().toLocal8Bit();
    const bool scaled = state.range(0) == 8;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* full[] = {const_cast<char*>("djpeg"), const_cast<char*>("-bmp"), const_cast<char*>(file.constData()),
                    nullptr};
    char* eighth[] = {const_cast<char*>("djpeg"), const_cast<char*>("-scale"), const_cast<char*>("1/8"),
                      const_cast<char*>("-bmp"), const_cast<char*>(file.constData()), nullptr};
    char** argv = scaled ? eighth : full;
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        pid_t pid;
        if (posix_spawnp(&pid, "djpeg", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("djpeg cannot be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("djpeg failed");
            break;
        }
        total += Now() - t0;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (state.iterations() == 0)
        return;
    if (!scaled) {
        gDjpegSeconds = total / double(state.iterations());
    } else if (gDjpegSeconds > 0) {
        state.counters["vs_full"] = gDjpegSeconds / (total / double(state.iterations()));
    }
}

void Report(benchmark::State& state, double total)
{
    const double each = total / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (gDjpegSeconds > 0)
        state.counters["vs_djpeg"] = each / gDjpegSeconds;
    state.counters["Mpix/s"] = double(kWidth) * kHeight / each / 1e6;
    state.counters["file_MB"] = double(QFileInfo(BenchFile()).size()) / 1e6;
}

// From the file on disk to the decoded bitmap, as djpeg goes from the file
// to its output.
void BM_TJPEGImage(benchmark::State& state)
{
    const QString file = BenchFile();
    const TJPEGScale scale = TJPEGScale(state.range(0));
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        TJPEGImage image;
        image.SetScale(scale);
        image.LoadFromFile(file);
        benchmark::DoNotOptimize(image.GetBitmap().ScanLine(0));
        total += Now() - t0;
    }
    const double each = total / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (scale == jsFullSize) {
        gFullSeconds = each;
        Report(state, total);
    } else if (gFullSeconds > 0) {
        state.counters["vs_full"] = gFullSeconds / each;
    }
}

// The codec's slots in the host's order: open, page count, read page, image info, close.
void BM_CodecReadRoad(benchmark::State& state)
{
    const FormatHeader& h = JpegCodecHeader();
    QByteArray name = BenchFile().toUtf8();
    FormatSession tmpl;
    h.initSession(&tmpl);
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        FormatSession s = tmpl;
        s.fileName = name.data();
        if (h.open(&s, FMT_MODE_READ) != 0 || h.pageCount(&s) != 1 || h.readPage(&s, 0) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        FormatImageInfo info;
        h.imageInfo(&info, &s, 0);
        h.close(&s);
        qelImageFree(s.bitmap);
        qelPaletteFree(s.palette);
        total += Now() - t0;
    }
    Report(state, total);
}

// The codec host's read road (LoadGraphic: format by extension and
// signature, session, slots, adoption of the block), inside a busy bracket
// as the main form runs it.
void BM_CodecHost(benchmark::State& state)
{
    FakeHostServices host;
    host.BeginBusy();
    SetHostServices(&host);
    TFormatManager manager;
    const QString file = BenchFile();
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        TBitmap bmp;
        if (manager.LoadGraphic(file, &bmp) != 0 || bmp.Width() != kWidth || bmp.Height() != kHeight) {
            state.SkipWithError("read through the codec host failed");
            break;
        }
        benchmark::DoNotOptimize(bmp.ScanLine(kHeight - 1));
        total += Now() - t0;
    }
    SetHostServices(nullptr);
    Report(state, total);
}

} // namespace

BENCHMARK(BM_DjpegBmp)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TJPEGImage)->Arg(jsFullSize)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CodecReadRoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CodecHost)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TJPEGImage)
    ->Arg(jsHalf)
    ->Arg(jsQuarter)
    ->Arg(jsEighth)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

BENCHMARK_MAIN();
