// Point filters on a 24-megapixel 24-bit image: one table look-up per byte,
// row by row in the bitmap's memory.
#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "processing/filters/PointFilters.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int W = 6000, H = 4000;

TBitmap& Image()
{
    static TBitmap b(W, H, pf24bit);
    static bool filled = false;
    if (!filled) {
        for (int y = 0; y < H; ++y)
            std::memset(b.ScanLine(y), y & 0xFF, size_t(W) * 3);
        filled = true;
    }
    return b;
}

void Run(benchmark::State& state, FilterProc fn, FilterParamList* params)
{
    TBitmap& b = Image();
    for (auto _ : state) {
        const int32_t r = RunFilterOnBitmap(fn, b, params);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
    state.counters["Mpx/s"] = benchmark::Counter(double(W) * H * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ColorNegative(benchmark::State& state)
{
    Run(state, ColorNegativeProc, nullptr);
}

void BM_Brightness(benchmark::State& state)
{
    FilterParamList list{};
    AllocParamList(1, &list);
    SetParamEntry(&list, 0, 1000, META_TYPE_LONG, 1, "Brightness amount:", FilterValueInt(17), -255, 255);
    Run(state, ColorBrightnessProc, &list);
    FreeParamList(&list);
}

} // namespace

BENCHMARK(BM_ColorNegative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brightness)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
