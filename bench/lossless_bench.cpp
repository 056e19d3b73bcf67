// Lossless rotation by 90 degrees of a 24-megapixel 4:2:0 JPEG: the engine
// against jpegtran -rotate 90 on the same file in the same run. The counter
// "vs_jpegtran" is our wall time over jpegtran's (the target is at most
// 1.2), "cpu_vs_jpegtran" the same for processor time, which a busy machine
// disturbs less. The engine on streams does what jpegtran does (read one
// file, write another); the file road adds the safe write (a temporary file
// synced to disc, then renamed), shown as its own line.
#include "lossless/jpeg_transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

// Handed to posix_spawnp so that jpegtran runs with this process's environment.
extern char** environ;

namespace {

// 6000 x 4000 is 24,000,000 pixels, the figure Report divides by for "Mpix/s".
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Builds a name in TMPDIR, or in /tmp when it is unset or empty, that carries the process id: for
// pid 4242 and "ref.jpg" it gives "/tmp/orvek5_lossless_bench_4242_ref.jpg". The same what always
// gives the same name, which is how the exit handler finds the outputs again.
std::string tempName(const char* what)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/orvek5_lossless_bench_" + std::to_string(getpid()) + "_" + what;
}

// A photo-like picture (smooth waves with texture and a little noise),
// encoded once with the library's defaults (4:2:0, quality 90).
const std::string& BenchFile()
{
    // Function-local static, so the picture is encoded on the first call only and every benchmark
    // reuses its path.
    static const std::string path = [] {
        // A file named here is used as it is and is never removed at exit.
        if (const char* given = std::getenv("QEL_LOSSLESS_BENCH_FILE"))
            return std::string(given);
        const std::string file = tempName("src.jpg");
        FILE* out = fopen(file.c_str(), "wb");
        // The benchmarks then receive an empty path.
        if (!out)
            return std::string();
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // jpeg_std_error's handler prints the message and ends the process on a libjpeg error, so
        // no setjmp recovery is set up.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, out);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // Must follow in_color_space, since the defaults choose the JPEG colour space and sampling
        // from it; RGB input gives YCbCr with 4:2:0 chroma.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<uint8_t> row(size_t(kWidth) * 3);
        // A fixed seed for this linear congruential generator makes every run encode the same
        // picture.
        uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top three bits, 0 to 7, less 4, give noise from -4 to 3.
                const float noise = float(int(seed >> 29) - 4);
                // a has periods of about 3,000 pixels across, b of about 370, and t of about 57,
                // so the sum has broad smooth areas with fine texture over them.
                const float a = std::sin(x * 0.0021f) * std::cos(y * 0.0027f);
                const float b = std::sin(x * 0.017f + 1) * std::cos(y * 0.022f + 2);
                const float t = std::sin(x * 0.11f + 2) * std::cos(y * 0.14f + 4);
                row[3 * x] = uint8_t(std::clamp(128 + 70 * a + 25 * b + 10 * t + noise, 0.f, 255.f));
                row[3 * x + 1] = uint8_t(std::clamp(120 + 60 * b - 40 * a + 12 * t + noise, 0.f, 255.f));
                row[3 * x + 2] = uint8_t(std::clamp(110 + 80 * a * b + 20 * t + noise, 0.f, 255.f));
            }
            JSAMPROW r = row.data();
            // One scanline per call, reusing the same row buffer.
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        fclose(out);
        // Removes the generated picture and both output files at exit.
        std::atexit([] {
            if (!std::getenv("QEL_LOSSLESS_BENCH_FILE"))
                unlink(BenchFile().c_str());
            unlink(tempName("ours.jpg").c_str());
            unlink(tempName("ref.jpg").c_str());
        });
        return file;
    }();
    return path;
}

// Steady-clock seconds, unaffected by changes to the system time.
double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Processor time of all of this process's threads; jpegtran's is taken from its rusage instead.
double CpuNow()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Mean per-iteration figures of jpegtran, set by BM_JpegtranRotate90. They stay zero until it has
// run, and the ratio counters are left out while they are zero.
double gJpegtranSeconds = 0;
double gJpegtranCpu = 0;

void Report(benchmark::State& state, double total, double cpu)
{
    // A count of at least 1 keeps the divisions below finite.
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (gJpegtranSeconds > 0)
        state.counters["vs_jpegtran"] = total / n / gJpegtranSeconds;
    if (gJpegtranCpu > 0)
        state.counters["cpu_vs_jpegtran"] = cpu / n / gJpegtranCpu;
    // For example, 24 Mpix at 0.3 s per rotation gives 80.
    state.counters["Mpix/s"] = double(kWidth) * kHeight / (total / n) / 1e6;
}

void BM_JpegtranRotate90(benchmark::State& state)
{
    const std::string file = BenchFile();
    const std::string out = tempName("ref.jpg");
    // A null-terminated argument vector; the const_casts only satisfy posix_spawnp's char* const*
    // parameter.
    char* argv[] = {const_cast<char*>("jpegtran"), const_cast<char*>("-rotate"), const_cast<char*>("90"),
                    const_cast<char*>("-outfile"), const_cast<char*>(out.c_str()), const_cast<char*>(file.c_str()),
                    nullptr};
    double total = 0, cpu = 0;
    for (auto _ : state) {
        const double t0 = Now();
        pid_t pid;
        if (posix_spawnp(&pid, "jpegtran", nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("jpegtran cannot be started");
            break;
        }
        int status = 0;
        // wait4 fills in the child's own user and system time, so jpegtran's processor time is
        // measured apart from this process.
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        // A non-zero exit or an end by a signal stops the benchmark with an error.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("jpegtran failed");
            break;
        }
        total += Now() - t0;
        // Seconds and microseconds are summed apart and the microseconds scaled afterwards, so a
        // sum above one million still comes out right.
        cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    // With no iteration run, the means stay zero and the engine benchmarks report no ratios.
    if (state.iterations() > 0) {
        gJpegtranSeconds = total / double(state.iterations());
        gJpegtranCpu = cpu / double(state.iterations());
    }
}

// Read one file, write another, as jpegtran does.
void BM_TransformJpegStreamRotate90(benchmark::State& state)
{
    const std::string file = BenchFile();
    const std::string out = tempName("ours.jpg");
    double total = 0, cpu = 0;
    for (auto _ : state) {
        // Both clocks span opening, transforming and closing, so the flush at fclose is counted,
        // as it is in jpegtran's run.
        const double t0 = Now(), c0 = CpuNow();
        FILE* in = fopen(file.c_str(), "rb");
        FILE* dst = fopen(out.c_str(), "wb");
        qelfmt::TransformRequest request;
        request.transform = qelfmt::kTransformRot90;
        // The transform runs only when both files opened; zero means success.
        const bool ok = in && dst && qelfmt::transformJpegStream(in, dst, request) == 0;
        // Each file that opened is closed before the result is checked, on success and on failure
        // alike.
        if (in)
            fclose(in);
        if (dst)
            fclose(dst);
        if (!ok) {
            state.SkipWithError("transform failed");
            break;
        }
        total += Now() - t0;
        cpu += CpuNow() - c0;
    }
    Report(state, total, cpu);
}

// From the file on disk to the rotated file on disk, as jpegtran goes.
void BM_TransformJpegFileRotate90(benchmark::State& state)
{
    const std::string file = BenchFile();
    const std::string out = tempName("ours.jpg");
    double total = 0, cpu = 0;
    for (auto _ : state) {
        const double t0 = Now(), c0 = CpuNow();
        qelfmt::TransformRequest request;
        request.transform = qelfmt::kTransformRot90;
        if (qelfmt::transformJpegFile(file.c_str(), out.c_str(), request) != 0) {
            state.SkipWithError("transform failed");
            break;
        }
        total += Now() - t0;
        cpu += CpuNow() - c0;
    }
    Report(state, total, cpu);
}

} // namespace

// Benchmarks run in the order of registration, so jpegtran's figures exist before the two engine
// benchmarks compute their ratios.
BENCHMARK(BM_JpegtranRotate90)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_TransformJpegStreamRotate90)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_TransformJpegFileRotate90)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
