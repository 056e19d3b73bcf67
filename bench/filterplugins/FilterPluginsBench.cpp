// Median 3x3 and Dilation Square of the filter libraries on a 24-megapixel
// 24-bit image, and ImageMagick's
//   -statistic median 3x3      and      -morphology Dilate Square:1
// on the same image read from .mpc, in the same run with the same number of
// threads (ORVEK5_FILTER_THREADS, 4 when unset; ImageMagick gets
// "-limit thread" of the same value). ImageMagick's figures include its
// start and the .mpc read; BM_MagickReadOnly shows that part alone.
#include "PluginHost.h"
#include "qel_contract.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared by hand because posix_spawnp takes the environment explicitly; passing environ lets
// each spawned ImageMagick see the ORVEK5_FILTER_THREADS value that threads() may have just set
// with setenv.
extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string threads()
{
    // Read once: an unset or empty variable becomes "4", and setenv writes the chosen value back
    // so the filter libraries in this process, the spawned ImageMagick and the threads counter all
    // see the same number.
    static const std::string n = [] {
        const char* v = std::getenv("ORVEK5_FILTER_THREADS");
        std::string s = v && *v ? v : "4";
        setenv("ORVEK5_FILTER_THREADS", s.c_str(), 1);
        return s;
    }();
    return n;
}

FilterProc filter(const char* library, const char* name)
{
    // The library is looked up by full path, e.g. QEL_FILTERS_DIR + "/qel5_filters_plugin.so";
    // RequireFilter does the loading and the symbol lookup.
    return benchhost::RequireFilter(std::string(QEL_FILTERS_DIR) + "/" + library, name);
}

// A photo-like picture: smooth shapes with fine texture and some noise.
QelImage* makePicture()
{
    QelImage* img = qelImageCreate(kWidth, kHeight, 24);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = qelImageRow(img, y);
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // (seed >> 24) & 31 gives 0..31, so the noise is -16..15 on every channel of the pixel
            // alike.
            const int noise = static_cast<int>((seed >> 24) & 31) - 16;
            const double fx = x / 300.0, fy = y / 200.0;
            const int b = static_cast<int>(128 + 90 * std::sin(fx) * std::cos(fy)) + noise;
            const int g = static_cast<int>(128 + 100 * std::sin(fx * 0.7 + fy * 1.3)) + noise;
            const int r = static_cast<int>(128 + 80 * std::cos(fx * 2.1 - fy * 0.4)) + noise;
            // Bytes are stored B, G, R; at x = 0, y = 0 blue is 128 + 90·sin 0·cos 0 + noise = 128
            // + noise, clamped to 0..255.
            row[3 * x] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
            row[3 * x + 1] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
            row[3 * x + 2] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
        }
    }
    return img;
}

QelImage* picture()
{
    // Built on first use and never freed; the filter benchmarks and the .ppm written in files()
    // share this one picture.
    static QelImage* img = makePicture();
    return img;
}

// ImageMagick 6 by its own name where the plain one may be a wrapper.
const char* magick()
{
    static const char* name = [] {
        const char* path = std::getenv("PATH");
        std::string p = path ? path : "";
        size_t start = 0;
        // Splits PATH on ':' and skips empty entries; an empty or unset PATH ends after one pass
        // and falls back to "convert".
        while (start <= p.size()) {
            const size_t end = p.find(':', start);
            const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty() && access((dir + "/convert-im6.q16").c_str(), X_OK) == 0)
                return "convert-im6.q16";
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return "convert";
    }();
    return name;
}

int runTool(const char* const* argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's standard output goes to /dev/null, so output such as "null:" or "ppm:-" costs no
    // terminal I/O.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    // status stays -1 when the spawn fails; any exit that is not a normal one also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Files {
    // ImageMagick's .mpc format writes a .cache file beside the .mpc, so both are tracked for
    // removal.
    std::string dir, ppm, mpc, cache;
};

const Files& files()
{
    static const Files f = [] {
        Files r;
        char tmpl[] = "/tmp/qel-fbench-XXXXXX";
        r.dir = mkdtemp(tmpl);
        r.ppm = r.dir + "/big.ppm";
        r.mpc = r.dir + "/big.mpc";
        r.cache = r.dir + "/big.cache";
        FILE* out = fopen(r.ppm.c_str(), "wb");
        fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
        const QelImage* img = picture();
        std::string row(size_t(kWidth) * 3, '\0');
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* s = qelImageRow(img, y);
            for (int x = 0; x < kWidth; ++x) {
                // The picture is stored B, G, R but P6 wants R, G, B, so each row is reordered
                // into a buffer before one fwrite.
                row[3 * size_t(x)] = char(s[3 * x + 2]);
                row[3 * size_t(x) + 1] = char(s[3 * x + 1]);
                row[3 * size_t(x) + 2] = char(s[3 * x]);
            }
            fwrite(row.data(), 1, row.size(), out);
        }
        fclose(out);
        const char* argv[] = {magick(), r.ppm.c_str(), r.mpc.c_str(), nullptr};
        if (runTool(argv) != 0) {
            fprintf(stderr, "cannot make %s\n", r.mpc.c_str());
            exit(2);
        }
        // Registered only after the .mpc exists; calling files() inside is fine because the static
        // is initialised by the time exit handlers run.
        atexit([] {
            unlink(files().ppm.c_str());
            unlink(files().mpc.c_str());
            unlink(files().cache.c_str());
            rmdir(files().dir.c_str());
        });
        return r;
    }();
    return f;
}

void runFilter(benchmark::State& state, const char* library, const char* name)
{
    // Called before the library is loaded so ORVEK5_FILTER_THREADS is already set when the filter
    // runs.
    threads();
    FilterProc fn = filter(library, name);
    QelImage* img = picture();
    FilterRecord rec{};
    // The record is zeroed and carries its own size; only the bitmap is filled in.
    rec.size = sizeof(FilterRecord);
    rec.bitmap = img;
    for (auto _ : state) {
        if (fn(&rec) != 0) {
            state.SkipWithError("the filter failed");
            break;
        }
        // Reads the first byte of row 1 so the filter's result counts as used.
        benchmark::DoNotOptimize(img->pixels[img->stride]);
    }
    state.counters["threads"] = std::atof(threads().c_str());
    // Items are pixels: iterations × 6000 × 4000, e.g. 10 iterations give 240,000,000.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void runMagick(benchmark::State& state, std::initializer_list<const char*> operation)
{
    const std::string n = threads();
    const Files& f = files();
    // n outlives the loop, so n.c_str() stays valid in argv; the resulting command is "magick
    // -limit thread N big.mpc OP... null:".
    std::vector<const char*> argv = {magick(), "-limit", "thread", n.c_str(), f.mpc.c_str()};
    argv.insert(argv.end(), operation.begin(), operation.end());
    // "null:" throws the result away, so the time covers the tool's start, the .mpc read and the
    // operation only.
    argv.push_back("null:");
    argv.push_back(nullptr);
    for (auto _ : state) {
        if (runTool(argv.data()) != 0) {
            state.SkipWithError("ImageMagick failed");
            break;
        }
    }
    state.counters["threads"] = std::atof(n.c_str());
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_PluginMedian3x3(benchmark::State& state)
{
    runFilter(state, "qel5_filters_plugin.so", "filterMedian");
}

void BM_MagickMedian3x3(benchmark::State& state)
{
    runMagick(state, {"-statistic", "median", "3x3"});
}

void BM_PluginDilateSquare(benchmark::State& state)
{
    runFilter(state, "qel5_morphology_plugin.so", "filterDilationSquare3x3");
}

void BM_MagickDilateSquare(benchmark::State& state)
{
    runMagick(state, {"-morphology", "Dilate", "Square:1"});
}

void BM_MagickReadOnly(benchmark::State& state)
{
    // No operation: read and discard, the part that the other two ImageMagick figures include.
    runMagick(state, {});
}

} // namespace

// Real time, because the work runs in filter threads or in child processes whose CPU time this
// process does not see.
BENCHMARK(BM_PluginMedian3x3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MagickMedian3x3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PluginDilateSquare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MagickDilateSquare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MagickReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
