// The built-in point and lookup-table filters, the channel swaps, grey and
// the colour-space conversions on a 24-megapixel noisy picture, each on the
// road of the menu: the filter found by its identifier in the filter
// manager, called with a filter record that carries the main form's own
// progress and cancel callbacks (TMainFormServices), the picture's handles
// lent, while the menu's copy of the picture stands ready to be put back
// after a stop. In every iteration a memcpy of the filter's input buffer
// into a warm buffer is timed first, on one thread, as the reference;
// counters give minimum and median of both in ms and their ratios (x_min,
// x_med). The filters use ORVEK5_FILTER_THREADS threads (default 3 here).
//
//   build/bench/filterhost_bench [--benchmark_filter=Negative]
#include "FilterHostCall.h"
#include "filterhost_common.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "platform/HostServices.h"
#include "processing/TavixFilterManager.h"
#include "processing/filters/ColorSpaceFilters.h"
#include "processing/filters/FilterFrame.h"
#include "processing/filters/PixelRows.h"
#include "shell/MainFormServices.h"

#include <QGuiApplication>

#include <functional>
#include <memory>

namespace {

using namespace pixbench;

TBitmap& Rgb24()
{
    static std::unique_ptr<TBitmap> b = [] {
        auto p = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
        const uint8_t* s = NoisyRgb().data();
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* d = p->ScanLine(y);
            for (int x = 0; x < kWidth; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        return p;
    }();
    return *b;
}

// The picture after a conversion, as the next one meets it.
std::unique_ptr<TBitmap> Converted(const TBitmap& from, FilterProc fn, TPixelFormat format)
{
    auto b = std::make_unique<TBitmap>();
    b->Assign(from);
    if (b->PixelFormat() != format)
        b->SetPixelFormat(format);
    if (fn)
        RunFilterOnBitmap(fn, *b, nullptr);
    return b;
}

struct Params {
    FilterParamList list{};
    explicit Params(const std::vector<int32_t>& values)
    {
        if (values.empty())
            return;
        AllocParamList(int(values.size()), &list);
        for (size_t i = 0; i < values.size(); ++i)
            SetParamEntry(&list, int(i), uint32_t(1000 + i), META_TYPE_LONG, 1, "p", FilterValueInt(values[i]), -255,
                          999);
    }
    ~Params() { FreeParamList(&list); }
    FilterParamList* get() { return list.count ? &list : nullptr; }
};

// Puts the pristine picture's pixels back into the working one (a new block
// only where the filter changed the depth).
void Restore(TBitmap& work, const TBitmap& pristine)
{
    if (work.Empty() || work.PixelFormat() != pristine.PixelFormat() || work.Width() != pristine.Width() ||
        work.Height() != pristine.Height()) {
        work.Assign(pristine);
        return;
    }
    std::memcpy(work.ScanLine(0), pristine.ScanLine(0), size_t(pristine.Stride()) * size_t(pristine.Height()));
}

void Road(benchmark::State& state, const TBitmap& pristine, const char* identifier, std::vector<int32_t> values,
          bool menuKeepsPicture = true)
{
    const FilterHeader* h = FilterManager().FindFilter(QString::fromLatin1(identifier));
    if (!h || !h->filter) {
        state.SkipWithError("no such filter");
        return;
    }
    Params params(values);
    TBitmap work;
    work.Assign(pristine);
    const size_t bytes = size_t(pristine.Stride()) * size_t(pristine.Height());
    Samples s;
    for (auto _ : state) {
        Restore(work, pristine);
        s.reference.push_back(TimedMemcpy(pristine.ScanLine(0), bytes));
        const double t = ThroughHost(h->filter, work, params.get(), menuKeepsPicture);
        s.road.push_back(t);
        state.SetIterationTime(t);
    }
    Report(state, s);
    state.counters["threads"] = FilterThreadCount();
    state.counters["shuffles"] = pixelrows::UseShuffles() ? 1 : 0;
}

const TBitmap& Hsl()
{
    static const std::unique_ptr<TBitmap> b = Converted(Rgb24(), RgbToHslProc, pf24bit);
    return *b;
}
const TBitmap& Yuv()
{
    static const std::unique_ptr<TBitmap> b = Converted(Rgb24(), RgbToYuvProc, pf24bit);
    return *b;
}
const TBitmap& Rgb32()
{
    static const std::unique_ptr<TBitmap> b = Converted(Rgb24(), nullptr, pf32bit);
    return *b;
}
const TBitmap& Cmyk()
{
    static const std::unique_ptr<TBitmap> b = Converted(Rgb24(), RgbToCmykProc, pf32bit);
    return *b;
}

struct Case {
    const char* name;
    const TBitmap& (*picture)();
    const char* identifier;
    std::vector<int32_t> values;
    bool menuKeepsPicture = true;
};

const TBitmap& Rgb24Const() { return Rgb24(); }

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ORVEK5_FILTER_THREADS"))
        qputenv("ORVEK5_FILTER_THREADS", "3");
    QGuiApplication app(argc, argv);
    bool busy = false;
    TMainFormServices host(&busy);
    SetHostServices(&host);

    const std::vector<Case> cases = {
        {"Negative", Rgb24Const, "QEL_COLOR_NEGATIVE", {}},
        {"Brightness", Rgb24Const, "QEL_COLOR_BRIGHTNESS", {17}},
        {"Contrast", Rgb24Const, "QEL_COLOR_CONTRAST", {40}},
        {"BrightnessContrast", Rgb24Const, "QEL_COLOR_BRIGHTNESS_CONTRAST", {10, 40}},
        {"Threshold", Rgb24Const, "QEL_COLOR_THRESHOLD", {128}},
        {"AdjustRGB", Rgb24Const, "QEL_COLOR_ADJUST_RGB", {10, -20, 30}},
        {"SwapBGR", Rgb24Const, "QEL_CHANNEL_SWAP_RGB_BGR", {}},
        {"SwapRBG", Rgb24Const, "QEL_CHANNEL_SWAP_RGB_RBG", {}},
        {"SwapGRB", Rgb24Const, "QEL_CHANNEL_SWAP_RGB_GRB", {}},
        {"SwapBRG", Rgb24Const, "QEL_CHANNEL_SWAP_RGB_BRG", {}},
        {"SwapGBR", Rgb24Const, "QEL_CHANNEL_SWAP_RGB_GBR", {}},
        // Colors > Convert Colors > "-> Grey (8bit)": the depth filter with
        // 888, which the menu runs without a copy of its own.
        {"Grey", Rgb24Const, "QEL_COLOR_DEPTH", {888}, false},
        {"RgbToHsl", Rgb24Const, "QEL_COLOR_SPACE_RGB_HSL", {}},
        {"HslToRgb", Hsl, "QEL_COLOR_SPACE_HSL_RGB", {}},
        {"RgbToYuv", Rgb24Const, "QEL_COLOR_SPACE_RGB_YUV", {}},
        {"YuvToRgb", Yuv, "QEL_COLOR_SPACE_YUV_RGB", {}},
        // From a 24-bit picture the filter makes the 32-bit one itself.
        {"RgbToCmyk_From24", Rgb24Const, "QEL_COLOR_SPACE_RGB_CMYK", {}},
        {"RgbToCmyk_From32", Rgb32, "QEL_COLOR_SPACE_RGB_CMYK", {}},
        {"CmykToRgb", Cmyk, "QEL_COLOR_SPACE_CMYK_RGB", {}},
    };
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) {
            Road(state, c.picture(), c.identifier, c.values, c.menuKeepsPicture);
        })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetHostServices(nullptr);
    return 0;
}
