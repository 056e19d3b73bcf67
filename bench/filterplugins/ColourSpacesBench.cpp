// The colour-space conversions of qel5_filters_plugin on a 24-megapixel
// noisy picture, on the road of the menu: the library loaded by the filter
// manager from the build's plugin_filters folder, where it serves
// "QEL_COLOR_SPACE_RGB_HSL" and the three others in place of the built-in
// filters, the filter called with a record that carries the main form's own
// progress and cancel callbacks (TMainFormServices). In every iteration a
// memcpy of the picture's buffer into a warm buffer is timed first, on one
// thread, as the reference; counters give minimum and median of both in ms
// and their ratios (x_min, x_med). ORVEK5_FILTER_THREADS threads (default 3
// here).
//
//   build/bench/filterplugins_colour_bench
#include "../FilterHostCall.h"
#include "../filterhost_common.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "platform/HostServices.h"
#include "processing/TavixFilterManager.h"
#include "shell/MainFormServices.h"

#include <QGuiApplication>

#include <map>
#include <memory>
#include <string>

namespace {

using namespace pixbench;

std::unique_ptr<TBitmap> Picture()
{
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
}

// The input of the backward conversions: the picture after the forward one.
const TBitmap& Pristine(const char* before)
{
    static std::map<std::string, std::unique_ptr<TBitmap>> made;
    auto& p = made[before ? before : ""];
    if (!p) {
        p = Picture();
        if (before)
            ThroughHost(FilterManager().FindFilter(QString::fromLatin1(before))->filter, *p);
    }
    return *p;
}

void Road(benchmark::State& state, const char* identifier, const char* before)
{
    const FilterHeader* h = FilterManager().FindFilter(QString::fromLatin1(identifier));
    const TFilterItem* item = FilterManager().FindItem(QString::fromLatin1(identifier));
    if (!h || !h->filter || !item || item->fileName.isEmpty()) {
        state.SkipWithError("the filter library does not serve the identifier");
        return;
    }
    const TBitmap& pristine = Pristine(before);
    TBitmap work;
    work.Assign(pristine);
    const size_t bytes = size_t(pristine.Stride()) * size_t(pristine.Height());
    Samples s;
    for (auto _ : state) {
        std::memcpy(work.ScanLine(0), pristine.ScanLine(0), bytes);
        s.reference.push_back(TimedMemcpy(pristine.ScanLine(0), bytes));
        const double t = ThroughHost(h->filter, work);
        s.road.push_back(t);
        state.SetIterationTime(t);
    }
    Report(state, s);
    state.counters["threads"] = std::atoi(qgetenv("ORVEK5_FILTER_THREADS").constData());
}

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
    FilterManager().LoadFolder(QStringLiteral(QEL_FILTERS_DIR));

    const struct {
        const char* name;
        const char* identifier;
        const char* before;
    } cases[] = {
        {"Plugin_RgbToHsl", "QEL_COLOR_SPACE_RGB_HSL", nullptr},
        {"Plugin_HslToRgb", "QEL_COLOR_SPACE_HSL_RGB", "QEL_COLOR_SPACE_RGB_HSL"},
        {"Plugin_RgbToYuv", "QEL_COLOR_SPACE_RGB_YUV", nullptr},
        {"Plugin_YuvToRgb", "QEL_COLOR_SPACE_YUV_RGB", "QEL_COLOR_SPACE_RGB_YUV"},
    };
    for (const auto& c : cases)
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& state) { Road(state, c.identifier, c.before); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(15);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetHostServices(nullptr);
    return 0;
}
