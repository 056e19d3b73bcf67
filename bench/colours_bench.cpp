// Colour reduction of a 24-megapixel photo-like picture: smooth gradients
// with fine noise, so nearly every pixel is a colour of its own.
#include "readers/ColorReduction.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const TBitmap& Picture()
{
    static TBitmap* bmp = [] {
        auto* b = new TBitmap(6000, 4000, pf24bit);
        uint32_t seed = 12345;
        for (int y = 0; y < b->Height(); ++y) {
            uint8_t* row = b->ScanLine(y);
            for (int x = 0; x < b->Width(); ++x) {
                // Sensor-like noise of -4 .. 3 on each channel of its own.
                seed = seed * 1664525u + 1013904223u;
                const int nb = int((seed >> 29) & 7) - 4, ng = int((seed >> 26) & 7) - 4, nr = int((seed >> 23) & 7) - 4;
                row[3 * x] = uint8_t(std::clamp((x / 24) + nb, 0, 255));
                row[3 * x + 1] = uint8_t(std::clamp((y / 16) + ng, 0, 255));
                row[3 * x + 2] = uint8_t(std::clamp(((x + y) / 40) + nr, 0, 255));
            }
        }
        return b;
    }();
    return *bmp;
}

void BM_ReduceOctreeFloydSteinberg24MP(benchmark::State& state)
{
    const TBitmap& src = Picture();
    for (auto _ : state) {
        auto out = ReduceBitmapColors(src, rmQuantize, dmFloydSteinberg, 8, nullptr);
        benchmark::DoNotOptimize(out->ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(src.Width()) * src.Height());
}
BENCHMARK(BM_ReduceOctreeFloydSteinberg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves: building the octree palette, and dithering to a palette.
void BM_OctreePalette24MP(benchmark::State& state)
{
    const TBitmap& src = Picture();
    for (auto _ : state) {
        TPaletteHandle pal = QuantizedPaletteOfBitmap(src, 256, 8, false);
        benchmark::DoNotOptimize(pal.get());
    }
}
BENCHMARK(BM_OctreePalette24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GivenPaletteFloydSteinberg24MP(benchmark::State& state)
{
    const TBitmap& src = Picture();
    TPaletteHandle pal = QuantizedPaletteOfBitmap(src, 256, 8, false);
    for (auto _ : state) {
        auto out = ReduceBitmapColors(src, rmGivenPalette, dmFloydSteinberg, 8, pal.get());
        benchmark::DoNotOptimize(out->ScanLine(0));
    }
}
BENCHMARK(BM_GivenPaletteFloydSteinberg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
