// Reading a play-list file through the play list's own road (the list
// window, the codec host's facts of each file): entries to files that exist,
// written relative to the list as "Save List" writes them. The time per
// entry stays the same from 10,000 to 50,000 entries.
#include "QELConfig.h"
#include "windows/ListUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

// A folder of n empty pictures and the list file that names them.
class ListFixture {
public:
    explicit ListFixture(int n)
    {
        QDir().mkpath(dir_.filePath(QStringLiteral("pics")));
        QByteArray bytes = "[Options]\r\nTavixOculen=5\r\nFiles=" + QByteArray::number(n) + "\r\n[Files]\r\n";
        for (int i = 0; i < n; ++i) {
            const QByteArray name = "pics/holiday_" + QByteArray::number(i).rightJustified(6, '0') + ".jpg";
            QFile(dir_.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
            bytes += "File" + QByteArray::number(i) + "=" + name + "\r\n";
        }
        QFile f(List());
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QString List() const { return dir_.filePath(QStringLiteral("list.qls")); }

private:
    QTemporaryDir dir_;
};

const ListFixture& Fixture(int n)
{
    static std::map<int, std::unique_ptr<ListFixture>> made;
    auto& f = made[n];
    if (!f)
        f = std::make_unique<ListFixture>(n);
    return *f;
}

void BM_LoadList(benchmark::State& state)
{
    const int n = int(state.range(0));
    const ListFixture& fixture = Fixture(n);
    TQELConfig config;
    SetDefaultConfig(config);
    TListForm form(nullptr, &config);
    for (auto _ : state) {
        state.PauseTiming();
        form.Model().Clear();
        state.ResumeTiming();
        form.LoadList(fixture.List());
        if (form.Count() != n)
            state.SkipWithError("not every entry was read");
    }
    state.counters["entries/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadList)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
