// JPEG-2000 decoding through the format plug-in library's slots beside
// opj_decompress in the same run, on a noisy 6000 x 4000 RGB picture coded
// by opj_compress at rate 20. The library decodes on every core. Targets:
// at most 1.0 x `opj_decompress -threads N` with N the number of cores, at
// most 0.5 x single-threaded opj_decompress on a machine of 4 or more
// cores, and a peak resident size of at most 1.1 x opj_decompress's (the
// Peak runs: one read in a process of its own, formatplugin_read_once,
// against one opj_decompress; counter peak_MB).
//
//   build/bench/jp2_bench
#include "formatplugin/BenchTools.h"

#include <memory>

using namespace benchtools;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int64_t kPixels = int64_t(kWidth) * kHeight;

struct Files {
    TempFolder folder;
    std::string jp2, ppm;
};

const Files& files()
{
    static const std::unique_ptr<Files> f = [] {
        auto r = std::make_unique<Files>();
        const std::string base = r->folder.file("base.ppm");
        r->jp2 = r->folder.file("big.jp2");
        r->ppm = r->folder.file("out.ppm");
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        if (!runProcess({"convert", "-size", size, "plasma:", "-attenuate", "0.3", "+noise", "Gaussian", "-depth", "8",
                         base}) ||
            !runProcess({"opj_compress", "-i", base, "-o", r->jp2, "-r", "20"})) {
            fprintf(stderr, "cannot make the picture (convert, opj_compress)\n");
            exit(2);
        }
        unlink(base.c_str());
        return r;
    }();
    return *f;
}

std::string cores()
{
    return std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
}

void BM_PluginReadJp2(benchmark::State& state)
{
    files(); // the picture is made once, before the first timed read
    for (auto _ : state) {
        QelImage* img = readThrough(files().jp2);
        if (!img || img->width != kWidth || img->height != kHeight) {
            state.SkipWithError("read failed");
            qelImageFree(img);
            break;
        }
        benchmark::DoNotOptimize(img->pixels[0]);
        qelImageFree(img);
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.counters["threads"] = double(sysconf(_SC_NPROCESSORS_ONLN));
}

void BM_OpjDecompressAllCores(benchmark::State& state)
{
    toolRun(state, {"opj_decompress", "-quiet", "-threads", cores(), "-i", files().jp2, "-o", files().ppm}, kPixels);
}

void BM_OpjDecompressOneThread(benchmark::State& state)
{
    toolRun(state, {"opj_decompress", "-quiet", "-i", files().jp2, "-o", files().ppm}, kPixels);
}

void BM_PeakPluginReadJp2(benchmark::State& state)
{
    peakOf(state, pluginReadOnce(files().jp2));
}

void BM_PeakOpjDecompressAllCores(benchmark::State& state)
{
    peakOf(state, {"opj_decompress", "-quiet", "-threads", cores(), "-i", files().jp2, "-o", files().ppm});
}

void BM_PeakOpjDecompressOneThread(benchmark::State& state)
{
    peakOf(state, {"opj_decompress", "-quiet", "-i", files().jp2, "-o", files().ppm});
}

} // namespace

BENCHMARK(BM_PluginReadJp2)->Apply(timed);
BENCHMARK(BM_OpjDecompressAllCores)->Apply(timed);
BENCHMARK(BM_OpjDecompressOneThread)->Apply(timed);
BENCHMARK(BM_PeakPluginReadJp2)->Apply(peak);
BENCHMARK(BM_PeakOpjDecompressAllCores)->Apply(peak);
BENCHMARK(BM_PeakOpjDecompressOneThread)->Apply(peak);

BENCHMARK_MAIN();
