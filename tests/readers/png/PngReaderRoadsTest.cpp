// The PNG reader's fast roads keep every pixel: noisy pictures written by
// ImageMagick with each of the five row filters forced (and its own
// choice, plain and interlaced) against ImageMagick's decoding; rows
// filtered here for every pixel size against the bytes they came from;
// image data in one chunk larger than the reader's input buffer and split
// over many; a file cut inside its image data shows the rows it holds and
// the background colour below them.
#include "TestSupport.h"
#include "ReaderTestTools.h"
#include "readers/png/PNGReader.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <zlib.h>

namespace {

using readertest::FirstDifference;
using readertest::Rgba;
using readertest::Tool;

std::unique_ptr<TExtFormatGraphic> Read(const QString& file)
{
    auto r = std::make_unique<TPNGGraphic>();
    r->LoadFromFile(file.toStdString());
    return r;
}

TEST(PngReaderRoads, EveryFilterAsImageMagickWritesIt)
{
    const QString dir = testsupport::MakeTempDir("pngroads");
    // Odd width, noise in every channel so that every filter has work.
    Tool("convert", {"-seed", "11", "-size", "203x29", "plasma:fractal", "-attenuate", "0.4", "+noise", "Gaussian",
                     dir + "/src.png"});
    struct Case {
        const char* label;
        QStringList args;
        bool alpha;
    };
    const QStringList alpha = {"-alpha", "set", "-channel", "A", "-fx", "(i+j)/(w+h)", "+channel"};
    auto type = [](int t) {
        return QStringList{"-define", QString("png:color-type=%1").arg(t), "-define", "png:bit-depth=8"};
    };
    const std::vector<Case> cases = {
        {"grey", QStringList{"-colorspace", "gray"} + type(0), false},
        {"rgb", type(2), false},
        {"rgba", alpha + type(6), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        QByteArray ref;
        // Filters 0 to 4 forced, then ImageMagick's own choice, plain and
        // interlaced: the same pixels every time.
        for (int filter : {0, 1, 2, 3, 4, 5, 6}) {
            const bool interlaced = filter == 6;
            SCOPED_TRACE(std::string(c.label) + " filter " + std::to_string(filter));
            const QString file = dir + QString("/f%1.png").arg(n++);
            Tool("convert", QStringList{dir + "/src.png"} + c.args +
                                QStringList{"-define", QString("png:compression-filter=%1").arg(interlaced ? 5 : filter),
                                            "-interlace", interlaced ? "PNG" : "None", "-define",
                                            "png:exclude-chunks=gAMA,cHRM,date,tIME,bKGD", file});
            if (ref.isEmpty())
                ref = Tool("convert", {file, "-alpha", c.alpha ? "on" : "off", c.alpha ? "rgba:-" : "rgb:-"});
            auto r = Read(file);
            ASSERT_EQ(r->Width(), 203);
            EXPECT_EQ(FirstDifference(Rgba(*r, c.alpha), ref, 0), -1);
        }
    }
}

void PutBe32(std::vector<uint8_t>& f, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        f.push_back(uint8_t(v >> s));
}

void Chunk(std::vector<uint8_t>& f, const char* type, const uint8_t* data, size_t size)
{
    PutBe32(f, uint32_t(size));
    const size_t at = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), data, data + size);
    PutBe32(f, uint32_t(crc32(0L, f.data() + at, uInt(4 + size))));
}

// An 8-bit RGB PNG of noisy rows with every filter type in turn, its image
// data in chunks of `piece` bytes (0: one chunk); a bKGD of (9, 99, 199).
std::vector<uint8_t> NoisyPng(uint32_t w, uint32_t h, size_t piece)
{
    std::vector<uint8_t> raw;
    uint32_t seed = 77;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(uint8_t(y % 5));
        for (uint32_t i = 0; i < 3 * w; ++i)
            raw.push_back(uint8_t((seed = seed * 1664525u + 1013904223u) >> 24));
    }
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 1);
    z.resize(n);
    std::vector<uint8_t> f = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, w);
    PutBe32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    Chunk(f, "IHDR", ihdr.data(), ihdr.size());
    const uint8_t bkgd[6] = {0, 9, 0, 99, 0, 199};
    Chunk(f, "bKGD", bkgd, 6);
    for (size_t at = 0; at < z.size(); at += piece ? piece : z.size())
        Chunk(f, "IDAT", z.data() + at, std::min(z.size() - at, piece ? piece : z.size()));
    Chunk(f, "IEND", nullptr, 0);
    return f;
}

QString Write(const QString& dir, const char* name, const std::vector<uint8_t>& bytes)
{
    const QString file = dir + "/" + name;
    QFile q(file);
    EXPECT_TRUE(q.open(QIODevice::WriteOnly));
    q.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return file;
}

uint8_t PaethOf(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Rows of raw bytes filtered as an encoder does: row y with filter y % 5.
std::vector<uint8_t> Filtered(const std::vector<uint8_t>& raw, size_t rowBytes, size_t stride)
{
    std::vector<uint8_t> out, prev(rowBytes, 0);
    for (size_t y = 0; y * rowBytes < raw.size(); ++y) {
        const uint8_t* d = raw.data() + y * rowBytes;
        const unsigned type = unsigned(y % 5);
        out.push_back(uint8_t(type));
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= stride ? d[i - stride] : 0, b = prev[i], c = i >= stride ? prev[i - stride] : 0;
            const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? PaethOf(a, b, c) : 0;
            out.push_back(uint8_t(d[i] - pred));
        }
        prev.assign(d, d + rowBytes);
    }
    return out;
}

TEST(PngReaderRoads, HandFilteredRowsOfEveryPixelSize)
{
    struct Case {
        const char* label;
        uint8_t colourType, depth;
        size_t stride; // bytes per pixel
    };
    const Case cases[] = {
        {"grey 8", 0, 8, 1},  {"grey 16", 0, 16, 2},  {"grey alpha 8", 4, 8, 2}, {"rgb 8", 2, 8, 3},
        {"rgba 8", 6, 8, 4},  {"grey alpha 16", 4, 16, 4}, {"rgb 16", 2, 16, 6}, {"rgba 16", 6, 16, 8},
        {"palette 8", 3, 8, 1},
    };
    for (const Case& c : cases)
        for (uint32_t w : {1u, 2u, 37u}) {
            SCOPED_TRACE(std::string(c.label) + " width " + std::to_string(w));
            const uint32_t h = 11;
            const size_t rowBytes = w * c.stride;
            std::vector<uint8_t> raw(rowBytes * h);
            uint32_t seed = w * 31 + c.colourType;
            for (uint8_t& v : raw)
                v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            const std::vector<uint8_t> rows = Filtered(raw, rowBytes, c.stride);
            uLongf n = compressBound(uLong(rows.size()));
            std::vector<uint8_t> z(n);
            compress(z.data(), &n, rows.data(), uLong(rows.size()));
            z.resize(n);
            std::vector<uint8_t> f = {137, 80, 78, 71, 13, 10, 26, 10}, ihdr;
            PutBe32(ihdr, w);
            PutBe32(ihdr, h);
            ihdr.insert(ihdr.end(), {c.depth, c.colourType, 0, 0, 0});
            Chunk(f, "IHDR", ihdr.data(), ihdr.size());
            std::vector<uint8_t> plte;
            for (int i = 0; i < 256; ++i)
                plte.insert(plte.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
            if (c.colourType == 3)
                Chunk(f, "PLTE", plte.data(), plte.size());
            Chunk(f, "IDAT", z.data(), z.size());
            Chunk(f, "IEND", nullptr, 0);
            TPNGGraphic r;
            TExtMemoryStream s(f.data(), f.size());
            r.LoadFromStream(s);
            // The samples as the reader stores them: 16-bit ones scaled to
            // 8 bits, grey with alpha as its grey level.
            const size_t sample = c.depth / 8;
            auto level = [&](const uint8_t* p) {
                return sample == 1 ? *p : uint8_t((uint32_t(p[0] << 8 | p[1]) * 255) / 65535);
            };
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint8_t* p = raw.data() + y * rowBytes + x * c.stride;
                    const uint8_t* got = r.ScanLine(int(y));
                    switch (c.colourType) {
                    case 0:
                    case 4:
                    case 3:
                        ASSERT_EQ(got[x], level(p)) << x << ", " << y;
                        break;
                    default: {
                        const size_t out = c.colourType == 6 ? 4 : 3;
                        const uint8_t* q = got + x * out;
                        ASSERT_EQ(q[2], level(p)) << x << ", " << y;
                        ASSERT_EQ(q[1], level(p + sample));
                        ASSERT_EQ(q[0], level(p + 2 * sample));
                        if (out == 4)
                            ASSERT_EQ(q[3], level(p + 3 * sample));
                    }
                    }
                }
        }
}

TEST(PngReaderRoads, ImageDataInOneLargeChunkOrInMany)
{
    // Random bytes barely pack: 1.2 MB of image data, several times the
    // reader's input buffer, in one chunk, and in chunks of 1000 bytes.
    const QString dir = testsupport::MakeTempDir("pngchunks");
    const QString one = Write(dir, "one.png", NoisyPng(1001, 401, 0));
    const QString many = Write(dir, "many.png", NoisyPng(1001, 401, 1000));
    const QByteArray ref = Tool("convert", {one, "-depth", "8", "rgb:-"});
    EXPECT_EQ(FirstDifference(Rgba(*Read(one), false), ref, 0), -1);
    EXPECT_EQ(FirstDifference(Rgba(*Read(many), false), ref, 0), -1);
}

TEST(PngReaderRoads, CutFileKeepsItsRowsAndTheBackground)
{
    const QString dir = testsupport::MakeTempDir("pngcut");
    const std::vector<uint8_t> whole = NoisyPng(300, 200, 4096);
    const QString full = Write(dir, "whole.png", whole);
    const QByteArray ref = Tool("convert", {full, "-depth", "8", "rgb:-"});
    // Cut in the middle of the image data.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 2));
    TPNGGraphic r;
    TExtMemoryStream s(cut.data(), cut.size());
    EXPECT_THROW(r.LoadFromStream(s), EReadError);
    ASSERT_EQ(r.Height(), 200);
    const QByteArray got = Rgba(r, false);
    // The rows decoded are the file's; from the first row not decoded on,
    // every pixel is the background.
    int rows = 0;
    while (rows < 200 && got.mid(rows * 900, 900) == ref.mid(rows * 900, 900))
        ++rows;
    EXPECT_GT(rows, 50);
    EXPECT_LT(rows, 150);
    for (int y = rows + 1; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(r.Pixel(x, y), MakeColor(9, 99, 199)) << x << ", " << y;
}

} // namespace
