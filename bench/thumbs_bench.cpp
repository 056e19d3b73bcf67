// Thumbnails of a folder of 12-megapixel JPEG photos in a 160 x 120 box:
// a cold pass through the disk cache (every thumbnail made and stored),
// then a warm pass (every thumbnail from the cache), against
// "vipsthumbnail -s 160x120" on the same folder in the same run.
// Counters: "vs_vips" is our cold time per file over vipsthumbnail's (the
// target is below 1), "cold_over_warm" the cold pass over the warm one (the
// target is at least 10). QEL_BENCH_THUMB_FILES sets the number of photos
// (200 by default).
#include "windows/ThumbCache.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>

namespace {

int FileCount()
{
    const char* v = std::getenv("QEL_BENCH_THUMB_FILES");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 200;
}

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(1800000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

// The photos, made once per run: one 4000 x 3000 photo-like picture,
// copied under as many names.
const QStringList& Photos()
{
    static const QStringList files = [] {
        const QString folder = Dir().path() + QStringLiteral("/photos");
        QDir().mkpath(folder);
        const QString base = Dir().path() + QStringLiteral("/base.jpg");
        Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("4000x3000"),
                                        QStringLiteral("plasma:fractal"), QStringLiteral("-blur"),
                                        QStringLiteral("0x1"), QStringLiteral("-quality"), QStringLiteral("90"),
                                        base});
        QStringList list;
        for (int i = 0; i < FileCount(); ++i) {
            const QString f = folder + QStringLiteral("/photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            QFile::copy(base, f);
            list << f;
        }
        return list;
    }();
    return files;
}

double gVipsPerFile = 0;
double gColdPerFile = 0;

void BM_VipsThumbnail(benchmark::State& state)
{
    const QStringList& files = Photos();
    const QString out = Dir().path() + QStringLiteral("/vips");
    QDir().mkpath(out);
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        QStringList args = {QStringLiteral("-s"), QStringLiteral("160x120"), QStringLiteral("-o"),
                            out + QStringLiteral("/%s.jpg")};
        args += files;
        if (!Run(QStringLiteral("vipsthumbnail"), args)) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
        total += Now() - t0;
    }
    gVipsPerFile = total / double(state.iterations()) / double(files.size());
    state.counters["ms_per_file"] = gVipsPerFile * 1000;
}
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->Iterations(1);

int Pass(TThumbCache& cache, const QStringList& files)
{
    int made = 0;
    for (const QString& f : files) {
        TBitmap bmp;
        FormatImageInfo info;
        qelDefaultImageInfo(&info);
        if (cache.GetThumbnail(f, bmp, 160, 120, info, MakeThumbnailAnyThread) == 0 && bmp.Width() == 160)
            ++made;
    }
    return made;
}

void BM_ThumbCacheCold(benchmark::State& state)
{
    const QStringList& files = Photos();
    double total = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TThumbCache cache;
        cache.SetFolder(Dir().path() + QStringLiteral("/cold%1").arg(run++));
        state.ResumeTiming();
        const double t0 = Now();
        if (Pass(cache, files) != files.size()) {
            state.SkipWithError("a thumbnail was not made");
            return;
        }
        total += Now() - t0;
    }
    gColdPerFile = total / double(state.iterations()) / double(files.size());
    state.counters["ms_per_file"] = gColdPerFile * 1000;
    if (gVipsPerFile > 0)
        state.counters["vs_vips"] = gColdPerFile / gVipsPerFile;
}
BENCHMARK(BM_ThumbCacheCold)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ThumbCacheWarm(benchmark::State& state)
{
    const QStringList& files = Photos();
    TThumbCache cache;
    cache.SetFolder(Dir().path() + QStringLiteral("/warm"));
    Pass(cache, files);
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        if (Pass(cache, files) != files.size()) {
            state.SkipWithError("a thumbnail was not found");
            return;
        }
        total += Now() - t0;
    }
    const double warm = total / double(state.iterations()) / double(files.size());
    state.counters["ms_per_file"] = warm * 1000;
    if (warm > 0 && gColdPerFile > 0)
        state.counters["cold_over_warm"] = gColdPerFile / warm;
}
BENCHMARK(BM_ThumbCacheWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
