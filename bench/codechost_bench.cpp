// Reading a 24-megapixel (6000 x 4000, 24-bit) image through the codec host.
// The codec fabricates the picture, so what is measured is the host's road
// (lookup, session, slots, adoption of the block) plus the codec's own fill,
// never file input: the baseline later codecs are compared against.
#include "Bitmap.h"
#include "formats/TavixFormatManager.h"

#ifdef QEL_RECORDING_CODEC_PATH
#include "RecordingCodec.h"
#endif

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

// One page is 6000 x 4000 x 3 = 72,000,000 bytes, the figure used for bytes processed.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const FormatDescriptor kFormats[1] = {
    {"BENCH", "Bench images", "bench", 255, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
};

// 0 only when at least 4 head bytes are given and they are "BNCH", else -1; this matches
// signatureSize 4 and the magic MakeFile writes.
int32_t Test(const uint8_t* head, int32_t count)
{
    return count >= 4 && std::memcmp(head, "BNCH", 4) == 0 ? 0 : -1;
}
FormatSession* Init(FormatSession* s)
{
    return qelDefaultSession(s);
}
// The codec keeps no state of its own, so release and close do nothing and open always succeeds.
void Release(FormatSession*) {}
int32_t Open(FormatSession*, int32_t)
{
    return 0;
}
void Close(FormatSession*) {}
int32_t PageCount(FormatSession*)
{
    return 1;
}
// Reports the fixed size without reading the file.
FormatImageInfo* Info(FormatImageInfo* r, FormatSession*, int32_t)
{
    qelDefaultImageInfo(r);
    r->width = kWidth;
    r->height = kHeight;
    return r;
}
// A decoder writes every row once; so does this one.
int32_t ReadPage(FormatSession* s, int32_t)
{
    // Returns 1 when the image cannot be allocated. Each row is filled with its index's low byte,
    // e.g. row 300 with 44 (300 & 255); the image is handed to the host through s->bitmap.
    QelImage* img = qelImageCreate(kWidth, kHeight, 24);
    if (!img)
        return 1;
    for (int y = 0; y < kHeight; ++y)
        std::memset(qelImageRow(img, y), y & 0xFF, size_t(kWidth) * 3);
    s->bitmap = img;
    return 0;
}

const FormatHeader& BenchHeader()
{
    // Built once with static lifetime, so the address given to RegisterCodec stays valid for every
    // read.
    static const FormatHeader header = [] {
        FormatHeader h{};
        h.size = sizeof(FormatHeader);
        h.version = "1.0";
        h.name = "BENCH CODEC";
        h.description = "Bench";
        h.signatureSize = 4;
        h.formatCount = 1;
        h.formats = kFormats;
        h.test = Test;
        h.initSession = Init;
        h.releaseSession = Release;
        h.open = Open;
        h.close = Close;
        h.pageCount = PageCount;
        h.imageInfo = Info;
        h.readPage = ReadPage;
        return h;
    }();
    return header;
}

// A file of the picture's size whose content names the codec; its pixels
// are never read.
QString MakeFile(const QTemporaryDir& dir, const char* name, const char* magic)
{
    const QString path = QDir(dir.path()).filePath(QString::fromUtf8(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        // Only the 4-byte magic is written; resize pads the file with zeros to 72,000,054 bytes.
        // If the open fails the path is still returned.
        f.write(magic);
        f.resize(qint64(kWidth) * kHeight * 3 + 54);
    }
    return path;
}

void BM_ReadThroughHost(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir, "picture.bench", "BNCH");
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.RegisterCodec(&BenchHeader());
    TBitmap bmp;
    for (auto _ : state) {
        // Every iteration loads into the same bitmap; a non-zero result stops the loop with an
        // error.
        if (fm.LoadGraphic(file, &bmp) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        // Keeps the loaded handle in use so the read cannot be optimised away.
        benchmark::DoNotOptimize(bmp.Handle());
    }
    // 72,000,000 bytes per iteration give the bytes-per-second figure.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_ReadThroughHost)->Unit(benchmark::kMillisecond);

#ifdef QEL_RECORDING_CODEC_PATH
void BM_ReadThroughPlugin(benchmark::State& state)
{
    RecordingCodec rec;
    if (!rec.Loaded()) {
        state.SkipWithError("recording codec missing");
        return;
    }
    // The recording codec is told to report 6000 x 4000 with empty metadata before the manager
    // loads the plug-ins from its directory.
    rec.Reset();
    rec.Set("width", QString::number(kWidth));
    rec.Set("height", QString::number(kHeight));
    rec.Set("metadata", QString());
    QTemporaryDir dir;
    const QString file = MakeFile(dir, "picture.rec", "REC1");
    TFormatManager fm(TFormatManager::Codecs::None);
    fm.LoadPlugins(QStringLiteral(QEL_RECORDING_CODEC_DIR));
    TBitmap bmp;
    for (auto _ : state) {
        if (fm.LoadGraphic(file, &bmp) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(bmp.Handle());
        // Clearing the log between reads is not timed.
        state.PauseTiming();
        rec.ClearLog();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}
BENCHMARK(BM_ReadThroughPlugin)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
