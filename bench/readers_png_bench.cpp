// The extended PNG reader (the road of a PNG file where the format plug-in
// is absent: the extended-format wrapper codec) on a large noisy RGB PNG
// made at run time, beside `pngtopnm file > /dev/null` on the same file in
// the same iterations. Counters: minimum and median of both in ms, their
// ratios (x_min, x_med), and the peak memory of both (the reader's process
// and pngtopnm's) in MiB beside the size of the picture's 24-bit block.
//
// The picture is QEL_PNG_BENCH_SIDE pixels square (default 20000): smooth
// shapes with a few levels of noise in every channel, written by libpng
// with its default (adaptive) filters at compression level 3, so it stays a
// few hundred MB on disk. Without enough room in the temporary folder the benchmark is
// skipped with a message. QEL_PNG_BENCH_FILE names a PNG to read instead
// (it is left in place).
//
//   build/bench/readers_png_bench
#include "formats/BuiltinCodecs.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int Side()
{
    const char* v = std::getenv("QEL_PNG_BENCH_SIDE");
    const int n = v ? std::atoi(v) : 20000;
    return n > 0 ? n : 20000;
}

bool WritePng(const std::string& path, int side)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // A quick level keeps the setting-up short; inflating costs the same.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // base = 128 + 90 sin(kx x + ky y) cos(my y - mx x) per channel, from
    // tables of the sines and cosines of each column's and row's terms.
    const double kx[3] = {1 / 900.0, 1.3 / 900.0, 1.6 / 900.0}, ky[3] = {0.7 / 700.0, 0.5 / 700.0, 0.3 / 700.0};
    const double mx[3] = {0.4 / 900.0, 0.4 / 900.0, 0.4 / 900.0}, my[3] = {1.1 / 700.0, 1.2 / 700.0, 1.3 / 700.0};
    std::vector<double> sx(size_t(side) * 3), cx(size_t(side) * 3), smx(size_t(side) * 3), cmx(size_t(side) * 3);
    for (int x = 0; x < side; ++x)
        for (int c = 0; c < 3; ++c) {
            sx[size_t(x) * 3 + c] = std::sin(kx[c] * x);
            cx[size_t(x) * 3 + c] = std::cos(kx[c] * x);
            smx[size_t(x) * 3 + c] = std::sin(mx[c] * x);
            cmx[size_t(x) * 3 + c] = std::cos(mx[c] * x);
        }
    std::vector<png_byte> row(size_t(side) * 3);
    uint32_t seed = 2024;
    for (int y = 0; y < side; ++y) {
        double sy[3], cy[3], smy[3], cmy[3];
        for (int c = 0; c < 3; ++c) {
            sy[c] = std::sin(ky[c] * y);
            cy[c] = std::cos(ky[c] * y);
            smy[c] = std::sin(my[c] * y);
            cmy[c] = std::cos(my[c] * y);
        }
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = size_t(x) * 3 + size_t(c);
                const double s1 = sx[i] * cy[c] + cx[i] * sy[c];     // sin(kx x + ky y)
                const double c2 = cmy[c] * cmx[i] + smy[c] * smx[i]; // cos(my y - mx x)
                seed = seed * 1664525u + 1013904223u;
                const int v = int(128 + 90 * s1 * c2) + int(seed >> 30) - 2; // noise -2 .. 1
                row[i] = png_byte(std::clamp(v, 0, 255));
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

struct TheFile {
    QTemporaryDir dir;
    std::string path, skip;
    int side = Side();
    TheFile()
    {
        if (const char* given = std::getenv("QEL_PNG_BENCH_FILE")) {
            path = given;
            FILE* f = std::fopen(given, "rb");
            uint8_t head[24] = {};
            if (!f || std::fread(head, 1, 24, f) != 24)
                skip = "QEL_PNG_BENCH_FILE cannot be read";
            else
                side = int(uint32_t(head[16]) << 24 | uint32_t(head[17]) << 16 | uint32_t(head[18]) << 8 | head[19]);
            if (f)
                std::fclose(f);
            return;
        }
        struct statvfs fs {};
        const double raw = double(side) * side * 3;
        if (!dir.isValid() || statvfs(QDir::tempPath().toLocal8Bit().constData(), &fs) != 0 ||
            double(fs.f_bavail) * fs.f_frsize < raw * 0.8) {
            skip = "not enough room in the temporary folder for the PNG";
            return;
        }
        path = dir.filePath(QStringLiteral("big.png")).toStdString();
        if (!WritePng(path, side))
            skip = "libpng could not write the PNG";
    }
};

TheFile& File()
{
    static TheFile f;
    return f;
}

// pngtopnm as a process, its output to /dev/null; wall time, and its peak
// memory where GNU time is there to tell it (the rusage of a spawned child
// also counts the parent's pages before the exec).
bool RunPngtopnm(const std::string& path, double& seconds, long& peakKiB)
{
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    char report[] = "/tmp/qel-pngtopnm-XXXXXX";
    const int fd = timed ? mkstemp(report) : -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<const char*> argv;
    if (fd >= 0)
        argv = {"/usr/bin/time", "-f", "%M", "-o", report, "pngtopnm", path.c_str(), nullptr};
    else
        argv = {"pngtopnm", path.c_str(), nullptr};
    pid_t pid;
    const auto t0 = Clock::now();
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started == 0)
        waitpid(pid, &status, 0);
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    peakKiB = -1;
    if (fd >= 0) {
        char text[64] = {};
        if (read(fd, text, sizeof text - 1) > 0)
            peakKiB = std::atol(text);
        close(fd);
        unlink(report);
    }
    return started == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The wrapper codec's read road: open (the reader decodes), read the page
// (the block handed over), free.
bool ReadThroughWrapper(const std::string& path, double& seconds, int& width)
{
    const FormatHeader& h = ExtFormatsCodecHeader();
    FormatSession s;
    h.initSession(&s);
    s.fileName = const_cast<char*>(path.c_str());
    const auto t0 = Clock::now();
    const bool ok = h.open(&s, FMT_MODE_READ) == 0 && h.readPage(&s, 0) == 0;
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    width = ok && s.bitmap ? s.bitmap->width : 0;
    qelImageFree(s.bitmap);
    qelPaletteFree(s.palette);
    s.bitmap = nullptr;
    s.palette = nullptr;
    h.close(&s);
    s.fileName = nullptr;
    if (h.releaseSession)
        h.releaseSession(&s);
    return ok;
}

double Min(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_LargePng(benchmark::State& state)
{
    TheFile& f = File();
    if (!f.skip.empty()) {
        state.SkipWithError(f.skip.c_str());
        return;
    }
    std::vector<double> ours, reference;
    long toolPeak = -1;
    for (auto _ : state) {
        double t = 0;
        long peak = 0;
        if (!RunPngtopnm(f.path, t, peak)) {
            state.SkipWithError("pngtopnm failed (netpbm missing?)");
            return;
        }
        reference.push_back(t);
        toolPeak = std::max(toolPeak, peak);
        int width = 0;
        if (!ReadThroughWrapper(f.path, t, width) || width != f.side) {
            state.SkipWithError("the wrapper codec could not read the PNG");
            return;
        }
        ours.push_back(t);
        state.SetIterationTime(t);
    }
    struct rusage self {};
    getrusage(RUSAGE_SELF, &self);
    state.counters["side"] = f.side;
    state.counters["ms_min"] = Min(ours) * 1e3;
    state.counters["ms_med"] = Median(ours) * 1e3;
    state.counters["pngtopnm_min"] = Min(reference) * 1e3;
    state.counters["pngtopnm_med"] = Median(reference) * 1e3;
    state.counters["x_min"] = Min(ours) / Min(reference);
    state.counters["x_med"] = Median(ours) / Median(reference);
    state.counters["block_MiB"] = double(f.side) * ((f.side * 3 + 3) & ~3) / 1048576.0;
    state.counters["peak_MiB"] = double(self.ru_maxrss) / 1024.0;
    if (toolPeak > 0)
        state.counters["pngtopnm_peak_MiB"] = double(toolPeak) / 1024.0;
}

} // namespace

BENCHMARK(BM_LargePng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_MAIN();
