// A folder into the thumbnail browser, from the folder's selection to the
// last tile filled, beside `vipsthumbnail` making the same thumbnails in
// the same run:
//   - 200 photos of 12 megapixels (4000 x 3000 JPEG, quality 90, noisy
//     photographic content), target at most 0.4 x vipsthumbnail's time;
//   - 10,000 small PNGs (120 x 90), target at most 0.6 x.
// The browser works as it does for the user: its default box of 100 pixels,
// the disk cache on (a new empty cache folder each run, so every thumbnail
// is made and stored), its worker threads. vipsthumbnail gets the same box
// ("-s 100") and writes its thumbnails as JPEG files too. It runs two ways:
// as one process per thread of the browser, each with its share of the
// files and VIPS_CONCURRENCY=1 ("vips_*", "ratio_*": the tool on every
// core), and as one process with VIPS_CONCURRENCY set to the browser's
// number of threads ("vips1_*", "ratio1_*": the tool's own threads). The
// runs alternate; counters: minimum and median and the ratios, ours over
// vipsthumbnail's. "ours_cores" and "vips_cores" are the processor time
// over the wall time of a run (how many cores worked), "ours_cpu_ms" and
// "vips_cpu_ms" that processor time itself (median), so a slow run tells
// whether the work grew or the cores idled; "ours_gui_cpu_ms" is the GUI
// thread's share of ours.
//
// QEL_BENCH_RUNS sets the number of runs (default 3), QEL_BENCH_THUMB_FILES
// and QEL_BENCH_PNG_FILES the number of files (200 and 10000).
#include "QELConfig.h"
#include "windows/ThumbCache.h"
#include "windows/ThumbnailUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

int EnvCount(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

// Processor time used so far, user and system, by this process's threads
// (RUSAGE_SELF), by the calling thread (RUSAGE_THREAD) or by its waited-for
// children (RUSAGE_CHILDREN).
double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

bool Run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(3600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A folder of `count` copies of one picture made by ImageMagick.
QString MakeFolder(const QString& name, const QStringList& convertArgs, const QString& ext, int count)
{
    const QString folder = Dir().path() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    const QString base = Dir().path() + QStringLiteral("/base_") + name + QLatin1Char('.') + ext;
    if (!Run(QStringLiteral("convert"), convertArgs + QStringList{base}))
        return QString();
    for (int i = 0; i < count; ++i)
        if (!QFile::copy(base, folder + QStringLiteral("/f%1.").arg(i, 5, 10, QLatin1Char('0')) + ext))
            return QString();
    return folder;
}

const QString& Photos()
{
    static const QString folder =
        MakeFolder(QStringLiteral("photos"),
                   {QStringLiteral("-size"), QStringLiteral("4000x3000"), QStringLiteral("plasma:"),
                    QStringLiteral("-attenuate"), QStringLiteral("0.3"), QStringLiteral("+noise"),
                    QStringLiteral("Gaussian"), QStringLiteral("-quality"), QStringLiteral("90")},
                   QStringLiteral("jpg"), EnvCount("QEL_BENCH_THUMB_FILES", 200));
    return folder;
}

const QString& Pngs()
{
    static const QString folder =
        MakeFolder(QStringLiteral("pngs"),
                   {QStringLiteral("-size"), QStringLiteral("120x90"), QStringLiteral("plasma:"),
                    QStringLiteral("-attenuate"), QStringLiteral("0.2"), QStringLiteral("+noise"),
                    QStringLiteral("Gaussian")},
                   QStringLiteral("png"), EnvCount("QEL_BENCH_PNG_FILES", 10000));
    return folder;
}

int Threads()
{
    return std::max(1, QThread::idealThreadCount());
}

// vipsthumbnail over the folder: `processes` 1 is one process with
// VIPS_CONCURRENCY set to the browser's number of threads (the tool's own
// option); otherwise that many processes, each with its share of the files
// and one thread (one process makes its thumbnails one file after the
// other, and its threads help little on each, so this is the tool on every
// core).
double TimeVips(const QString& folder, int run, int processes, double* cpu = nullptr)
{
    const int n = processes;
    std::vector<QStringList> shares(static_cast<size_t>(n));
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (int i = 0; i < names.size(); ++i)
        shares[size_t(i % n)] << folder + QLatin1Char('/') + names[i];
    const QString out = Dir().path() + QStringLiteral("/vips%1").arg(run);
    QDir().mkpath(out);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIPS_CONCURRENCY"), QString::number(n == 1 ? Threads() : 1));
    std::vector<std::unique_ptr<QProcess>> procs;
    const double c0 = CpuSeconds(RUSAGE_CHILDREN);
    const double t0 = Now();
    for (const QStringList& share : shares) {
        if (share.isEmpty())
            continue;
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(QStringLiteral("vipsthumbnail"), QStringList{QStringLiteral("-s"), QStringLiteral("100"),
                                                              QStringLiteral("-o"), out + QStringLiteral("/%s.jpg")} +
                                                      share);
        procs.push_back(std::move(p));
    }
    bool ok = true;
    for (auto& p : procs)
        ok = p->waitForFinished(3600000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && ok;
    const double t = Now() - t0;
    if (cpu)
        *cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
    QDir(out).removeRecursively();
    return ok ? t : -1;
}

double TimeBrowser(const QString& folder, int run, size_t expected, double* cpu, double* guiCpu)
{
    TQELConfig config;
    SetDefaultConfig(config);
    config.ThumbsUseCache = true;
    auto form = std::make_unique<TThumbnailForm>(nullptr, &config);
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
    const QString cache = Dir().path() + QStringLiteral("/cache%1").arg(run);
    ThumbCache().SetFolder(cache);
    const double c0 = CpuSeconds(RUSAGE_SELF), g0 = CpuSeconds(RUSAGE_THREAD);
    const double t0 = Now();
    form->LoadFolder(folder);
    // The GUI thread sleeps between events, as under the program's own event
    // loop (processEvents with a time limit never waits: it would spin a
    // core the workers need); the tick only bounds the wait for the end.
    QTimer tick;
    tick.start(20);
    while (form->IsLoading())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double t = Now() - t0;
    *cpu = CpuSeconds(RUSAGE_SELF) - c0;
    *guiCpu = CpuSeconds(RUSAGE_THREAD) - g0;
    size_t filled = 0;
    for (const TThumbnailPanel& tile : form->Tiles())
        filled += tile.FLoaded ? 1 : 0;
    form.reset();
    ThumbCache().Clear();
    QDir(cache).removeRecursively();
    return filled == expected ? t : -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Compare(benchmark::State& state, const QString& folder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty()) {
        state.SkipWithError("vipsthumbnail is not installed (package libvips-tools)");
        return;
    }
    if (folder.isEmpty()) {
        state.SkipWithError("the pictures could not be made (ImageMagick's convert)");
        return;
    }
    const size_t count = size_t(QDir(folder).entryList(QDir::Files).size());
    std::vector<double> ours, theirs, single, oursCpu, theirsCpu, guiCpu;
    static int run = 0;
    for (auto _ : state) {
        for (int i = 0; i < EnvCount("QEL_BENCH_RUNS", 3); ++i) {
            double vc = 0, oc = 0, gc = 0;
            const double v = TimeVips(folder, ++run, Threads(), &vc);
            const double o = TimeBrowser(folder, ++run, count, &oc, &gc);
            const double one = TimeVips(folder, ++run, 1);
            if (v < 0 || o < 0 || one < 0) {
                state.SkipWithError(o < 0 ? "the browser did not fill every tile" : "vipsthumbnail failed");
                return;
            }
            theirs.push_back(v);
            ours.push_back(o);
            theirsCpu.push_back(vc);
            oursCpu.push_back(oc);
            guiCpu.push_back(gc);
            single.push_back(one);
        }
        state.SetIterationTime(Median(ours));
    }
    state.counters["vips1_median_ms"] = Median(single) * 1000;
    state.counters["ratio1_median"] = Median(ours) / Median(single);
    state.counters["ratio1_min"] =
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(single.begin(), single.end());
    state.counters["files"] = double(count);
    state.counters["threads"] = Threads();
    state.counters["ours_min_ms"] = *std::min_element(ours.begin(), ours.end()) * 1000;
    state.counters["ours_median_ms"] = Median(ours) * 1000;
    state.counters["vips_min_ms"] = *std::min_element(theirs.begin(), theirs.end()) * 1000;
    state.counters["vips_median_ms"] = Median(theirs) * 1000;
    state.counters["ratio_min"] =
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(theirs.begin(), theirs.end());
    state.counters["ratio_median"] = Median(ours) / Median(theirs);
    state.counters["ours_cpu_ms"] = Median(oursCpu) * 1000;
    state.counters["vips_cpu_ms"] = Median(theirsCpu) * 1000;
    state.counters["ours_gui_cpu_ms"] = Median(guiCpu) * 1000;
    state.counters["ours_cores"] = Median(oursCpu) / Median(ours);
    state.counters["vips_cores"] = Median(theirsCpu) / Median(theirs);
}

void BM_BrowserPhotos(benchmark::State& state)
{
    Compare(state, Photos());
}
BENCHMARK(BM_BrowserPhotos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BrowserSmallPngs(benchmark::State& state)
{
    Compare(state, Pngs());
}
BENCHMARK(BM_BrowserSmallPngs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and the cache's index go to a private home, removed at the
    // very end (after the cache and the settings store have written).
    static char home[] = "/tmp/qel-thumbs-home-XXXXXX";
    if (mkdtemp(home)) {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        });
        const QByteArray h(home);
        qputenv("HOME", h);
        qputenv("XDG_CONFIG_HOME", h + "/config");
        qputenv("XDG_DATA_HOME", h + "/data");
        qputenv("XDG_CACHE_HOME", h + "/cache");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Dir().remove();
    return 0;
}
