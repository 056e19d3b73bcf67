// Batch conversion: N generated 4000 x 3000 JPEGs (QEL_BATCH_BENCH_COUNT,
// default 100) to PNG fitted into 1600 x 1200, through the conversion core
// on its worker pool, and through `mogrify -resize 1600x1200 -format png`
// on the same folder in the same run.
#include "formats/TavixFormatManager.h"
#include "shell/BatchConvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Number of JPEGs to make; an unset variable, text that atoi reads as 0, or a negative value all
// give 100, so "0" or "abc" still yield 100 files.
int Count()
{
    const char* given = std::getenv("QEL_BATCH_BENCH_COUNT");
    const int n = given ? std::atoi(given) : 100;
    return n > 0 ? n : 100;
}

// Runs a program to its end with no time limit and is true only on a normal exit with status 0; a
// program that cannot start makes waitForFinished return false. Standard error is forwarded so the
// tool's messages appear in the benchmark's output.
bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(-1))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The shared input, under a temporary root removed when the static is destroyed at exit. ok stays
// false when any generation or copy step fails, and both benchmarks then skip.
struct Folder {
    QTemporaryDir root;
    QString source;
    QStringList files;
    bool ok = false;

    Folder()
    {
        source = root.path() + QStringLiteral("/jpegs");
        QDir().mkpath(source);
        // Four different pictures, copied round to the count.
        QStringList seeds;
        for (int i = 0; i < 4; ++i) {
            const QString seed = source + QStringLiteral("/seed%1.jpg").arg(i);
            // Each seed is a 4000 x 3000 plasma picture made by ImageMagick's convert with its own
            // seed (1 to 4) at quality 90; the first failure returns with ok still false.
            if (!Run(QStringLiteral("convert"),
                     {QStringLiteral("-size"), QStringLiteral("4000x3000"), QStringLiteral("-seed"), QString::number(i + 1),
                      QStringLiteral("plasma:"), QStringLiteral("-quality"), QStringLiteral("90"), seed}))
                return;
            seeds << seed;
        }
        for (int i = 0; i < Count(); ++i) {
            // Names are zero-padded to four digits, e.g. i = 7 gives img0007.jpg, and file i is a
            // copy of seed i % 4.
            const QString f = source + QStringLiteral("/img%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            if (!QFile::copy(seeds[i % 4], f))
                return;
            files << f;
        }
        // Only the numbered copies stay in the source folder once the seeds are gone.
        for (const QString& s : seeds)
            QFile::remove(s);
        ok = true;
    }
};

// Built on first use, so the JPEGs are generated once per process and shared by both benchmarks,
// before either one's loop starts.
Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

// Made once on its first call, with the plug-in from the build-time path, and reused afterwards.
TFormatManager& Formats()
{
    static std::unique_ptr<TFormatManager> fm = [] {
        auto m = std::make_unique<TFormatManager>();
        m->LoadPlugin(QStringLiteral(QEL_FORMAT_PLUGIN_PATH));
        return m;
    }();
    return *fm;
}

// Deletes and recreates an output folder beside the JPEGs, so each iteration writes into an empty
// folder.
QString FreshOutput(const char* name)
{
    const QString out = TheFolder().root.path() + QLatin1Char('/') + QLatin1String(name);
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    return out;
}

void BM_BatchConvert(benchmark::State& state)
{
    Folder& f = TheFolder();
    if (!f.ok) {
        state.SkipWithError("the JPEGs could not be generated");
        return;
    }
    for (auto _ : state) {
        // Setting up the options and clearing the output folder are not timed; building the
        // converter and its run are.
        state.PauseTiming();
        TBatchConvertOptions o;
        o.OutputFolder = FreshOutput("orvek5");
        o.Format = QStringLiteral("PNG");
        o.Resize = true;
        o.Width = 1600;
        o.Height = 1200;
        o.Interpolation = 3;
        // The 4000 x 3000 sources have the same 4:3 ratio as the 1600 x 1200 box.
        o.KeepRatio = true;
        state.ResumeTiming();
        TBatchConverter c(Formats(), o);
        const auto reports = c.Run(f.files);
        // Any file not reported as Converted marks the run with an error naming its source and the
        // converter's message.
        for (const TBatchFileReport& r : reports)
            if (r.Result != TBatchResult::Converted)
                state.SkipWithError(("not converted: " + r.Source + " " + r.Error).toStdString().c_str());
    }
    state.counters["files"] = double(f.files.size());
}

void BM_Mogrify(benchmark::State& state)
{
    Folder& f = TheFolder();
    if (!f.ok) {
        state.SkipWithError("the JPEGs could not be generated");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString out = FreshOutput("mogrify");
        // -path sends the PNGs to the fresh folder and leaves the source JPEGs untouched.
        QStringList args{QStringLiteral("-path"), out, QStringLiteral("-resize"), QStringLiteral("1600x1200"),
                         QStringLiteral("-format"), QStringLiteral("png")};
        args << f.files;
        state.ResumeTiming();
        // The whole mogrify process, start-up included, falls within the timed region.
        if (!Run(QStringLiteral("mogrify"), args))
            state.SkipWithError("mogrify failed");
    }
    state.counters["files"] = double(f.files.size());
}

// One iteration each, in wall-clock time, since the work runs on a worker pool or in a child
// process where the main thread's CPU time would miss it.
BENCHMARK(BM_BatchConvert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Mogrify)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The application object exists for the whole run, before any benchmark touches Qt.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
