// TIFF reads through the format plug-in library's slots beside tiffcp in
// the same run, on a noisy 6000 x 4000 RGB picture stored two ways: LZW
// strips with the horizontal predictor, and 256 x 256 deflate tiles.
// Targets: the read at most 1.0 x `tiffcp -c none` of the same file, and a
// peak resident size of at most 1.3 x tiffcp's plus 30 MB (the Peak runs:
// one read in a process of its own, formatplugin_read_once, against one
// tiffcp; counter peak_MB). Also times a write of the LZW strips.
//
//   build/bench/tiff_bench
#include "formatplugin/BenchTools.h"

#include <memory>

using namespace benchtools;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int64_t kPixels = int64_t(kWidth) * kHeight;
constexpr int kLzw = 5;

struct Files {
    TempFolder folder;
    std::string strips, tiles, copy, back;
};

const Files& files()
{
    static const std::unique_ptr<Files> f = [] {
        auto r = std::make_unique<Files>();
        const std::string base = r->folder.file("base.tif");
        r->strips = r->folder.file("strips.tif");
        r->tiles = r->folder.file("tiles.tif");
        r->copy = r->folder.file("copy.tif");
        r->back = r->folder.file("back.tif");
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        if (!runProcess({"convert", "-size", size, "plasma:", "-attenuate", "0.3", "+noise", "Gaussian", "-depth", "8",
                         "-type", "TrueColor", "-compress", "none", base}) ||
            !runProcess({"tiffcp", "-c", "lzw:2", base, r->strips}) ||
            !runProcess({"tiffcp", "-c", "zip", "-t", "-w", "256", "-l", "256", base, r->tiles})) {
            fprintf(stderr, "cannot make the pictures (convert, tiffcp)\n");
            exit(2);
        }
        unlink(base.c_str());
        return r;
    }();
    return *f;
}

bool writeThrough(const std::string& path, QelImage* img)
{
    const FormatHeader* h = formatHeader();
    FormatSession s;
    h->initSession(&s);
    s.formatIndex = 1;
    s.options[FMT_OPT_PROGRESSIVE] = kLzw;
    std::string name = path;
    s.fileName = name.data();
    s.mode = FMT_MODE_WRITE;
    s.bitmap = img;
    const bool ok = h->open(&s, FMT_MODE_WRITE) == 0 && h->writePage(&s) == 0;
    h->close(&s);
    return ok;
}

void pluginRead(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        QelImage* img = readThrough(path);
        if (!img || img->width != kWidth || img->height != kHeight) {
            state.SkipWithError("read failed");
            qelImageFree(img);
            break;
        }
        benchmark::DoNotOptimize(img->pixels[0]);
        qelImageFree(img);
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_PluginReadLzwStrips(benchmark::State& state)
{
    pluginRead(state, files().strips);
}
void BM_TiffcpLzwStrips(benchmark::State& state)
{
    toolRun(state, {"tiffcp", "-c", "none", files().strips, files().copy}, kPixels);
}
void BM_PluginReadDeflateTiles(benchmark::State& state)
{
    pluginRead(state, files().tiles);
}
void BM_TiffcpDeflateTiles(benchmark::State& state)
{
    toolRun(state, {"tiffcp", "-c", "none", files().tiles, files().copy}, kPixels);
}

void BM_PeakPluginLzwStrips(benchmark::State& state)
{
    peakOf(state, pluginReadOnce(files().strips));
}
void BM_PeakTiffcpLzwStrips(benchmark::State& state)
{
    peakOf(state, {"tiffcp", "-c", "none", files().strips, files().copy});
}
void BM_PeakPluginDeflateTiles(benchmark::State& state)
{
    peakOf(state, pluginReadOnce(files().tiles));
}
void BM_PeakTiffcpDeflateTiles(benchmark::State& state)
{
    peakOf(state, {"tiffcp", "-c", "none", files().tiles, files().copy});
}

void BM_PluginWriteLzwStrips(benchmark::State& state)
{
    QelImage* img = readThrough(files().strips);
    if (!img) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state)
        if (!writeThrough(files().back, img)) {
            state.SkipWithError("write failed");
            break;
        }
    qelImageFree(img);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

} // namespace

BENCHMARK(BM_PluginReadLzwStrips)->Apply(timed);
BENCHMARK(BM_TiffcpLzwStrips)->Apply(timed);
BENCHMARK(BM_PluginReadDeflateTiles)->Apply(timed);
BENCHMARK(BM_TiffcpDeflateTiles)->Apply(timed);
BENCHMARK(BM_PeakPluginLzwStrips)->Apply(peak);
BENCHMARK(BM_PeakTiffcpLzwStrips)->Apply(peak);
BENCHMARK(BM_PeakPluginDeflateTiles)->Apply(peak);
BENCHMARK(BM_PeakTiffcpDeflateTiles)->Apply(peak);
BENCHMARK(BM_PluginWriteLzwStrips)->Apply(timed);

BENCHMARK_MAIN();
