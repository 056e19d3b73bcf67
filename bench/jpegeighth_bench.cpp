// The first picture's quick copy: a 24-megapixel noisy photo (6000 x 4000,
// quality 90, every component sampled alike, as ImageMagick writes it at
// that quality) decoded at an eighth by the threaded decoder, against
// `djpeg -scale 1/8` of the same file in the same run. "vs_djpeg" is our
// time over djpeg's (median of the runs); BM_LibraryEighth is the library
// decode in this process that the threaded one replaces.
#include "qel_contract.h"
#include "readers/JpegEighth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <jpeglib.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Gives seconds on the steady clock; only differences between two calls are used, so the clock's
// epoch does not matter.
double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The arguments are taken by value so that a.data() yields the writable char pointers posix_spawnp
// expects. The result is true only when the child started, was reaped and exited with status 0. A
// failed spawn short-circuits before waitpid, so pid -1 is never waited on.
bool Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go to /dev/null, so djpeg's BMP is written but never stored or shown.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::string& Photo()
{
    // The photo is made once, on the first call; the name carries the process id so that parallel
    // runs do not share a file. If convert fails, the path stays empty and no removal is
    // registered.
    static const std::string path = [] {
        const std::string p = "/tmp/qel-eighth-bench-" + std::to_string(getpid()) + ".jpg";
        if (!Run({"convert", "-size", "6000x4000", "plasma:", "-attenuate", "0.3", "+noise", "Gaussian", "-quality",
                  "90", p}))
            return std::string();
        // The lambda calls Photo() again, which by then returns the already built static path.
        std::atexit([] { std::remove(Photo().c_str()); });
        return p;
    }();
    return path;
}

double gDjpeg = 0;

// Sorts in place and takes the upper middle. With the 15 runs registered below that is index 7,
// the eighth fastest; with 4 runs it would be index 2.
void Median(benchmark::State& state, std::vector<double>& times)
{
    std::sort(times.begin(), times.end());
    if (!times.empty())
        state.counters["median_ms"] = times[times.size() / 2] * 1000;
}

// It must run before the other two, since it sets gDjpeg, their divisor. Registration order below
// ensures this; if it is skipped, gDjpeg stays 0 and no vs_djpeg is reported.
void BM_Djpeg(benchmark::State& state)
{
    if (Photo().empty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const double t0 = Now();
        // The time covers process start and exit as well as the decode.
        if (!Run({"djpeg", "-scale", "1/8", "-bmp", Photo()})) {
            state.SkipWithError("djpeg failed");
            return;
        }
        times.push_back(Now() - t0);
        state.SetIterationTime(times.back());
    }
    Median(state, times);
    // This is the median in seconds. For example, djpeg at 0.080 and a threaded median of 0.060
    // give vs_djpeg 0.75.
    gDjpeg = times.empty() ? 0 : times[times.size() / 2];
}

void BM_ThreadedEighth(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        const double t0 = Now();
        QelImage* image = ReadJpegEighth(Photo().c_str());
        // The time is taken before the null check and before freeing, so freeing the image is not
        // counted.
        times.push_back(Now() - t0);
        state.SetIterationTime(times.back());
        if (!image) {
            state.SkipWithError("the photo was not decoded (fewer than four cores?)");
            return;
        }
        qelImageFree(image);
    }
    Median(state, times);
    if (gDjpeg > 0 && !times.empty())
        state.counters["vs_djpeg"] = times[times.size() / 2] / gDjpeg;
}

void BM_LibraryEighth(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        const double t0 = Now();
        std::FILE* f = std::fopen(Photo().c_str(), "rb");
        if (!f) {
            state.SkipWithError("no photo");
            return;
        }
        jpeg_decompress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
        jpeg_stdio_src(&c, f);
        jpeg_read_header(&c, TRUE);
        // The scale must be set between the header read and the start of decompression, which
        // computes output_width and output_height from it (6000 x 4000 becomes 750 x 500).
        c.scale_num = 1;
        c.scale_denom = 8;
        // This is a libjpeg-turbo extension with 3 bytes per pixel, matching the row buffer's
        // width times 3.
        c.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&c);
        // One row buffer is reused for every scanline; the decoded rows are discarded.
        std::vector<JSAMPLE> row(size_t(c.output_width) * 3);
        while (c.output_scanline < c.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&c, &r, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        std::fclose(f);
        times.push_back(Now() - t0);
        state.SetIterationTime(times.back());
    }
    Median(state, times);
    if (gDjpeg > 0 && !times.empty())
        state.counters["vs_djpeg"] = times[times.size() / 2] / gDjpeg;
}

} // namespace

BENCHMARK(BM_Djpeg)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadedEighth)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryEighth)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
