/*
 * Test helpers that drive a codec's FormatHeader slots in a fixed order, plus file, image and tool
 * helpers used by the codec tests. ReadWithCodec and WriteWithCodec build a FormatSession, route
 * every codec message into the shared Messages() list, and call open, the page slot and close only
 * when open returns 0. ReadResult takes ownership of the image and palette the codec leaves in the
 * session and frees them when destroyed. RandomImage makes seeded, repeatable pixel data, and Tool
 * and MagickRgba run external programs whose results the tests compare against.
 */
#include "WinCodecTestSupport.h"

#include "Bitmap.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <random>

namespace wctest {

// The vector is a function-local static, so messages pile up across every codec call in the
// process. Nothing in this file ever clears it.
std::vector<std::string>& Messages()
{
    static std::vector<std::string> messages;
    return messages;
}

namespace {
void CaptureMessage(int32_t, const char* text)
{
    // A null text is stored as an empty string, so the list never holds a null pointer.
    Messages().push_back(text ? text : "");
}
} // namespace

// Only the image and palette pointers need moving by hand. The source's pointers are set to null
// so its destructor does not free what the new object now owns.
ReadResult::ReadResult(ReadResult&& o) noexcept
    : openResult(o.openResult), readResult(o.readResult), pageCount(o.pageCount), image(o.image),
      palette(o.palette), info(o.info), comment(std::move(o.comment))
{
    o.image = nullptr;
    o.palette = nullptr;
}

ReadResult::~ReadResult()
{
    qelImageFree(image);
    qelPaletteFree(palette);
}

// The call order is initSession, open(0), pageCount, readPage, commentText, imageInfo, close,
// releaseSession. If open fails, only releaseSession runs and the result keeps openResult with the
// default -1 values. A missing pageCount slot counts as 1 page, and a missing readPage slot
// reports 1 as its result. imageInfo has no null check, so every codec read this way must provide
// it.
ReadResult ReadWithCodec(const FormatHeader& codec, const QString& file)
{
    ReadResult r;
    FormatSession s;
    codec.initSession(&s);
    QByteArray name = file.toUtf8();
    QByteArray head = ReadFile(file).left(16);
    // The head is padded with zeros to exactly 16 bytes. A 10-byte file gets 6 zero bytes, and a
    // missing file gives 16 zeros.
    head.append(QByteArray(16 - head.size(), '\0'));
    s.fileName = name.data();
    s.headBytes = reinterpret_cast<const uint8_t*>(head.constData());
    s.headSize = 16;
    s.message = CaptureMessage;
    s.mode = 0;
    r.openResult = codec.open(&s, 0);
    if (r.openResult == 0) {
        r.pageCount = codec.pageCount ? codec.pageCount(&s) : 1;
        r.readResult = codec.readPage ? codec.readPage(&s, 0) : 1;
        if (codec.commentText) {
            const char* c = codec.commentText(&s);
            r.comment = c ? c : "";
        }
        codec.imageInfo(&r.info, &s, 0);
        // The bitmap and palette are taken before close, and ReadResult frees them later.
        r.image = s.bitmap;
        r.palette = s.palette;
        codec.close(&s);
    }
    codec.releaseSession(&s);
    return r;
}

// Write mode is 1 in both the session and the open call. A codec without a writePage slot reports
// 1.
int32_t WriteWithCodec(const FormatHeader& codec, const QString& file, int formatIndex, QelImage* image,
                       QelPalette* palette, CancelProc cancel, ProgressProc progress)
{
    FormatSession s;
    codec.initSession(&s);
    QByteArray name = file.toUtf8();
    s.fileName = name.data();
    s.formatIndex = formatIndex;
    s.bitmap = image;
    s.palette = palette;
    s.message = CaptureMessage;
    s.cancel = cancel;
    s.progress = progress;
    s.mode = 1;
    int32_t rc = codec.open(&s, 1);
    if (rc == 0) {
        rc = codec.writePage ? codec.writePage(&s) : 1;
        codec.close(&s);
    }
    // This check runs even when open fails. A codec that swaps or clears s.bitmap records a
    // non-fatal failure, but the return code still comes back.
    EXPECT_EQ(s.bitmap, image) << "the codec must hand the image back";
    return rc;
}

// On any open failure this returns an empty array, so a missing file and an empty file look the
// same.
QByteArray ReadFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteFile(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    // ASSERT inside a void helper only leaves this function, so the calling test goes on after a
    // failed write.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(uint8_t(v)));
    return b;
}

// The whole stride is filled with generator bytes first, then every byte from the used count
// onward is set to zero. A 15-bit image counts 16 bits per pixel here, so width 3 gives (48 + 7) /
// 8 = 6 used bytes, and 1 bit at width 9 gives 2.
QelImage* RandomImage(int width, int height, int bits, uint32_t seed)
{
    QelImage* img = qelImageCreate(width, height, bits);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = qelImageRow(img, y);
        for (int i = 0; i < img->stride; ++i)
            row[i] = uint8_t(rng());
        // Bits past the last pixel stay zero, as in a bitmap.
        int64_t used = (int64_t(width) * (bits == 15 ? 16 : bits) + 7) / 8;
        for (int64_t i = used; i < img->stride; ++i)
            row[i] = 0;
        // For 15-bit pixels the high bit of each little-endian word is cleared, leaving only 5-5-5
        // colour bits.
        if (bits == 15)
            for (int x = 0; x < width; ++x)
                row[2 * x + 1] &= 0x7F;
    }
    // The colour table comes from the same generator after the pixels, so a given seed always
    // gives the same image and table.
    if (bits <= 8) {
        img->colorCount = 1 << bits;
        for (int i = 0; i < img->colorCount; ++i)
            img->colors[i] = QelRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    }
    return img;
}

// Failures use ADD_FAILURE, which does not stop the test. The caller gets an empty array and
// carries on.
QByteArray Tool(const QString& program, const QStringList& args)
{
    QByteArray out;
    if (!testsupport::HaveTool(program)) {
        ADD_FAILURE() << program.toStdString() << " is not installed (ImageMagick / libtiff-tools are needed)";
        return {};
    }
    if (!testsupport::Run(program, args, &out)) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << " failed:\n"
                      << out.toStdString();
        return {};
    }
    return out;
}

// If identify fails or prints no numbers, sscanf leaves both sizes at 0. The RGBA dump is written
// next to the source file as file + ".rgba".
std::vector<uint8_t> MagickRgba(const QString& file, int* width, int* height)
{
    QByteArray size = Tool("identify", {"-format", "%w %h", file});
    int w = 0, h = 0;
    sscanf(size.constData(), "%d %d", &w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    QString out = file + ".rgba";
    Tool("convert", {file, "-depth", "8", "rgba:" + out});
    QByteArray raw = ReadFile(out);
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// The whole row y is converted with RowToBGRA, and then only column x is copied out. This works
// for every depth, including paletted ones.
void PixelRgba(const QelImage& img, int x, int y, uint8_t out[4])
{
    std::vector<BGRA> row(size_t(img.width));
    RowToBGRA(qelImageRow(&img, y), img.bitsPerPixel, img.colors, img.colorCount, img.width, row.data());
    out[0] = row[size_t(x)].r;
    out[1] = row[size_t(x)].g;
    out[2] = row[size_t(x)].b;
    out[3] = row[size_t(x)].a;
}

} // namespace wctest
