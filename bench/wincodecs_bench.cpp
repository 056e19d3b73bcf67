// BMP reading and writing of a 24-megapixel, 24-bit image, beside a plain
// copy of its bytes.
#include "formats/BuiltinCodecs.h"
#include "formats/bmp/BmpCodec.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <cstring>
#include <vector>

using namespace winformats;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Every byte of each row, up to the stride, gets (i * 7 + y) truncated to a byte, so rows differ
// from one another and the pattern repeats every 256 bytes; for example, row 2, byte 3 holds 23.
ImagePtr MakeImage()
{
    ImagePtr img(qelImageCreate(kWidth, kHeight, 24));
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = qelImageRow(img.get(), y);
        for (int i = 0; i < img->stride; ++i)
            row[i] = uint8_t(i * 7 + y);
    }
    return img;
}

// Writes into one buffer of the final size, so that only the encoder is
// measured.
class BufferSink : public ByteSink {
public:
    // The buffer is sized once and Write appends at `used`, so the caller must give room for all
    // the encoder writes; the callers here pass the pixel bytes plus 54 for the header.
    explicit BufferSink(size_t size) : bytes(size) {}
    void Write(const void* data, size_t size) override
    {
        std::memcpy(bytes.data() + used, data, size);
        used += size;
    }
    std::vector<uint8_t> bytes;
    // Offset of the next write and, after an encode, the encoded length; set it to 0 before
    // reusing the sink.
    size_t used = 0;
};

// The product is taken in size_t; with a stride of 18000 this is 18000 x 4000 = 72,000,000 bytes.
size_t ImageBytes(const QelImage& img) { return size_t(img.stride) * size_t(img.height); }

void BM_CopyImageBytes(benchmark::State& state)
{
    ImagePtr img = MakeImage();
    // The target is allocated before the loop, so only the copy is timed.
    std::vector<uint8_t> target(ImageBytes(*img));
    for (auto _ : state) {
        std::memcpy(target.data(), img->pixels, target.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(target.size()));
}

// The bound for a reader: a new image block filled by one copy.
void BM_CopyIntoNewImage(benchmark::State& state)
{
    ImagePtr img = MakeImage();
    for (auto _ : state) {
        // Unlike BM_CopyImageBytes, each iteration also pays for a new image block.
        ImagePtr out(qelImageCreate(kWidth, kHeight, 24));
        std::memcpy(out->pixels, img->pixels, ImageBytes(*img));
        benchmark::DoNotOptimize(out->pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ImageBytes(*img)));
}

void BM_EncodeBmp24(benchmark::State& state)
{
    ImagePtr img = MakeImage();
    BufferSink sink(ImageBytes(*img) + 54);
    for (auto _ : state) {
        // Rewinding makes each encode overwrite the same bytes from the start of the buffer.
        sink.used = 0;
        EncodeBmp(*img, nullptr, sink);
        benchmark::DoNotOptimize(sink.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ImageBytes(*img)));
}

void BM_DecodeBmp24(benchmark::State& state)
{
    ImagePtr img = MakeImage();
    BufferSink sink(ImageBytes(*img) + 54);
    // Encoded once, untimed; each decode then reads exactly `sink.used` bytes.
    EncodeBmp(*img, nullptr, sink);
    for (auto _ : state) {
        ImagePtr out = DecodeBmp(sink.bytes.data(), sink.used);
        benchmark::DoNotOptimize(out->pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ImageBytes(*img)));
}

// Through the codec's slots and a file (in the page cache).
QString BenchFile()
{
    // One fixed path, shared by the write and read benchmarks, so the read can use the file the
    // write left.
    return QDir::temp().filePath("orvek5_bench_24mp.bmp");
}

void BM_WriteBmpFile24(benchmark::State& state)
{
    ImagePtr img = MakeImage();
    const FormatHeader& codec = WinFormatsCodecHeader();
    QByteArray name = BenchFile().toUtf8();
    for (auto _ : state) {
        FormatSession s;
        codec.initSession(&s);
        s.fileName = name.data();
        s.bitmap = img.get();
        // Open mode 1 writes and 0 reads; close runs even after a failed open or write.
        if (codec.open(&s, 1) != 0 || codec.writePage(&s) != 0)
            state.SkipWithError("write failed");
        codec.close(&s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ImageBytes(*img)));
}

void BM_ReadBmpFile24(benchmark::State& state)
{
    const FormatHeader& codec = WinFormatsCodecHeader();
    QByteArray name = BenchFile().toUtf8();
    // When the read runs without the write before it, the file is made here, outside the timed
    // loop.
    if (!QFile::exists(BenchFile())) {
        ImagePtr img = MakeImage();
        FormatSession s;
        codec.initSession(&s);
        s.fileName = name.data();
        s.bitmap = img.get();
        codec.open(&s, 1);
        codec.writePage(&s);
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        FormatSession s;
        codec.initSession(&s);
        s.fileName = name.data();
        if (codec.open(&s, 0) != 0 || codec.readPage(&s, 0) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        // The byte count comes from the decoded image, and the image and palette are freed before
        // the next read.
        bytes = int64_t(ImageBytes(*s.bitmap));
        qelImageFree(s.bitmap);
        qelPaletteFree(s.palette);
        codec.close(&s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

} // namespace

// Registration order is run order, so the file write comes before the file read.
BENCHMARK(BM_CopyImageBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIntoNewImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmpFile24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmpFile24)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
