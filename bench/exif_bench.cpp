// Reading the metadata of a folder of 1,000 JPEG photos (EXIF with GPS,
// comment, thumbnail and XMP, made by exiftool) with the JPEG metadata
// container, against "exiftool -fast2" reading the same folder in the same
// run. The counter "vs_exiftool" is our time over exiftool's; the target is
// at most 1.5.
#include "formats/metadata/exif_data.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

namespace {

// Number of copies of the prepared photo.
constexpr int kFiles = 1000;

// Seconds on the monotonic clock; only differences between two calls are used.
double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Output goes to the null device; the wait is capped at 600000 ms (ten minutes) and the result is
// true only on a normal exit with status 0.
bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The folder, made once per run.
const QString& Folder()
{
    // Made once: a 640 x 480 fractal plasma photo at quality 85 and a 160 x 120 thumbnail of it;
    // exiftool then writes the tags and the thumbnail into the photo in place.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString base = dir.path() + QStringLiteral("/base.jpg");
        const QString thumb = dir.path() + QStringLiteral("/thumb.jpg");
        Run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("640x480"),
                                        QStringLiteral("plasma:fractal"), QStringLiteral("-quality"),
                                        QStringLiteral("85"), base});
        Run(QStringLiteral("convert"), {base, QStringLiteral("-resize"), QStringLiteral("160x120"), thumb});
        // With -ThumbnailImage<= exiftool takes the tag's value from the thumbnail file's bytes.
        Run(QStringLiteral("exiftool"),
            {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=Canon"),
             QStringLiteral("-Model=EOS X"), QStringLiteral("-DateTimeOriginal=2021:03:04 05:06:07"),
             QStringLiteral("-ExposureTime=0.008"), QStringLiteral("-FNumber=2.8"), QStringLiteral("-ISO=200"),
             QStringLiteral("-FocalLength=50"), QStringLiteral("-EXIF:Flash#=25"),
             QStringLiteral("-GPSLatitude=51.5"), QStringLiteral("-GPSLongitude=0.01"),
             QStringLiteral("-UserComment=bench"), QStringLiteral("-Comment=bench"),
             QStringLiteral("-XMP:Title=bench"), QStringLiteral("-ThumbnailImage<=") + thumb, base});
        QFile::remove(thumb);
        const QString photos = dir.path() + QStringLiteral("/photos");
        QDir().mkpath(photos);
        // 1000 copies named photo0000.jpg to photo0999.jpg.
        for (int i = 0; i < kFiles; ++i)
            QFile::copy(base, photos + QStringLiteral("/photo%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        return photos;
    }();
    return path;
}

// exiftool's mean seconds per pass. It is registered first, so it runs first; when it is filtered
// out this stays 0 and vs_exiftool is not set.
double gExifToolSeconds = 0;

void BM_ExifToolFast2Folder(benchmark::State& state)
{
    const QString folder = Folder();
    double total = 0;
    for (auto _ : state) {
        const double t0 = Now();
        // exiftool reads every file in the folder; its process start-up is inside the timing.
        if (!Run(QStringLiteral("exiftool"), {QStringLiteral("-fast2"), folder})) {
            state.SkipWithError("exiftool failed");
            return;
        }
        total += Now() - t0;
    }
    // Mean over the three fixed iterations.
    gExifToolSeconds = total / double(state.iterations());
}
BENCHMARK(BM_ExifToolFast2Folder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadMetadataFolder(benchmark::State& state)
{
    const QStringList files = QDir(Folder()).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    const QString folder = Folder() + QLatin1Char('/');
    double total = 0;
    int64_t tags = 0;
    for (auto _ : state) {
        const double t0 = Now();
        for (const QString& f : files) {
            // A fresh container for each file, so no state carries over between photos.
            TimgData data(255);
            if (!data.LoadMetadata(folder + f)) {
                state.SkipWithError("a file had no metadata");
                return;
            }
            benchmark::DoNotOptimize(data.Exif->SummaryText());
            // Tags are summed over every iteration.
            tags += int64_t(data.Exif->Tags.size());
        }
        total += Now() - t0;
    }
    const double each = total / double(state.iterations());
    state.counters["files"] = double(files.size());
    // e.g. 3 iterations over 1000 files totalling 90,000 tags give 30 per file.
    state.counters["tags_per_file"] = double(tags) / double(state.iterations()) / double(files.size());
    if (gExifToolSeconds > 0)
        state.counters["vs_exiftool"] = each / gExifToolSeconds;
}
BENCHMARK(BM_ReadMetadataFolder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
