// Reads a 24-megapixel PNG and JPEG through the format plug-in library's
// slots, and the same files with the reference tools, in one run:
//   PNG  within 1.2 x `convert x.png ppm:-`
//   JPEG within 1.15 x `djpeg x.jpg`
#include "PluginHost.h"
#include "qel_contract.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Needed for the environ argument of posix_spawnp in runTool.
extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const FormatHeader* formatHeader()
{
    // Loaded once and shared by the writes that make the files and by every read benchmark.
    static const FormatHeader* h = benchhost::RequireFormatHeader(QEL_FORMAT_PLUGIN_PATH);
    return h;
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
            // (seed >> 24) & 7 gives 0..7, so the noise is only -4..3; the extra 20·sin(x / 7.0)
            // on red adds a stripe about 44 pixels wide.
            const int noise = static_cast<int>((seed >> 24) & 7) - 4;
            const double fx = x / 300.0, fy = y / 200.0;
            const int b = static_cast<int>(128 + 90 * std::sin(fx) * std::cos(fy)) + noise;
            const int g = static_cast<int>(128 + 100 * std::sin(fx * 0.7 + fy * 1.3)) + noise;
            const int r = static_cast<int>(128 + 80 * std::cos(fx * 2.1 - fy * 0.4) + 20 * std::sin(x / 7.0)) + noise;
            row[3 * x] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
            row[3 * x + 1] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
            row[3 * x + 2] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
        }
    }
    return img;
}

void writeThrough(const std::string& path, int formatIndex, QelImage* img)
{
    const FormatHeader* h = formatHeader();
    FormatSession s;
    h->initSession(&s);
    s.formatIndex = formatIndex;
    // Quality 90 is used for every write; writeThrough is called for both the PNG and the JPEG.
    s.options[FMT_OPT_QUALITY] = 90;
    std::string name = path;
    // fileName takes a non-const char*, so the path is copied into a local string that lives until
    // close.
    s.fileName = name.data();
    s.mode = FMT_MODE_WRITE;
    s.bitmap = img;
    // Any failure to open or write ends the program with exit code 2, as the benchmarks need both
    // files.
    if (h->open(&s, FMT_MODE_WRITE) != 0 || h->writePage(&s) != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(2);
    }
    h->close(&s);
}

struct Files {
    std::string dir, png, jpg;
};

const Files& files()
{
    static const Files f = [] {
        Files r;
        char tmpl[] = "/tmp/qel-bench-XXXXXX";
        r.dir = mkdtemp(tmpl);
        r.png = r.dir + "/big.png";
        r.jpg = r.dir + "/big.jpg";
        QelImage* img = makePicture();
        // The format index passed when writing must match the one passed when reading: 6 for the
        // PNG and 0 for the JPEG, as in BM_PluginReadPng and BM_PluginReadJpeg.
        writeThrough(r.png, 6, img);
        writeThrough(r.jpg, 0, img);
        qelImageFree(img);
        atexit([] {
            unlink(files().png.c_str());
            unlink(files().jpg.c_str());
            rmdir(files().dir.c_str());
        });
        return r;
    }();
    return f;
}

void readThrough(benchmark::State& state, const std::string& path, int formatIndex)
{
    // The reader is made once; each Read inside the loop returns a fresh image that is freed in
    // the same iteration.
    benchhost::PageReader reader(formatHeader(), path, formatIndex);
    for (auto _ : state) {
        QelImage* img = reader.Read();
        if (!img) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(img->pixels[0]);
        qelImageFree(img);
    }
    // kWidth * kHeight is 24,000,000, within int; the product with iterations() is int64.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Runs a tool with its output thrown away, as a shell's "> /dev/null".
void runTool(benchmark::State& state, const char* const* argv)
{
    // The file actions are built once and reused for every spawn; every iteration times one full
    // start and run of the tool.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("cannot start the tool");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the tool failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_PluginReadPng(benchmark::State& state)
{
    readThrough(state, files().png, 6);
}

void BM_ConvertPngToPpm(benchmark::State& state)
{
    // "ppm:-" sends the decoded picture to standard output, which runTool routes to /dev/null.
    const char* argv[] = {"convert", files().png.c_str(), "ppm:-", nullptr};
    runTool(state, argv);
}

void BM_PluginReadJpeg(benchmark::State& state)
{
    readThrough(state, files().jpg, 0);
}

void BM_Djpeg(benchmark::State& state)
{
    // djpeg writes to standard output when no output file is given, so its output also goes to
    // /dev/null.
    const char* argv[] = {"djpeg", files().jpg.c_str(), nullptr};
    runTool(state, argv);
}

} // namespace

// Each benchmark runs for at least 2 s of real time; the tools' work happens in child processes.
BENCHMARK(BM_PluginReadPng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConvertPngToPpm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PluginReadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
