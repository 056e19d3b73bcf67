// JPEG-compressed TIFF strips written by libtiff, decoded strip by strip
// and compared with libtiff's own decoding (through ImageMagick).
#include "TestSupport.h"
#include "readers/tiff/TIFFJPEGDecoder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct TiffFile {
    QByteArray bytes;
    // Every value of each SHORT or LONG tag, in file order.
    std::map<uint32_t, std::vector<uint32_t>> values; // numeric tags
    // The raw bytes of any other tag type, such as the JPEG tables.
    std::map<uint32_t, Bytes> blobs;                  // undefined-type tags
};

TiffFile ParseTiff(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    TiffFile t;
    t.bytes = f.readAll();
    const QByteArray& b = t.bytes;
    // The first byte gives the byte order: 'I' is little-endian and anything else big-endian.
    const bool le = b[0] == 'I';
    auto u16 = [&](uint32_t o) {
        const uint8_t x = uint8_t(b[int(o)]), y = uint8_t(b[int(o) + 1]);
        return le ? uint32_t(x | y << 8) : uint32_t(x << 8 | y);
    };
    auto u32 = [&](uint32_t o) { return le ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2); };
    const uint32_t ifd = u32(4);
    const uint32_t n = u16(ifd);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = ifd + 2 + 12 * i;
        const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        // SHORT values take 2 bytes and LONG values 4; every other type is counted in single
        // bytes.
        const uint32_t size = type == 3 ? 2 : type == 4 ? 4 : 1;
        // Values that fit in 4 bytes lie in the entry itself, and larger ones lie at the offset
        // stored there. For example, the two SHORTs of tag 530 are inline, while a JPEG tables
        // blob is reached through its offset.
        const uint32_t at = count * size <= 4 ? e + 8 : u32(e + 8);
        if (type == 3 || type == 4) {
            for (uint32_t k = 0; k < count; ++k)
                t.values[tag].push_back(type == 3 ? u16(at + 2 * k) : u32(at + 4 * k));
        } else {
            // Count is taken as a byte count here, which holds for the byte-sized types.
            t.blobs[tag].assign(b.begin() + at, b.begin() + at + count);
        }
    }
    return t;
}

TEST(TiffJpegDecoder, StripsMatchLibtiff)
{
    const QString dir = testsupport::MakeTempDir("tiffjpeg");
    QByteArray out;
    // A 64x48 uncompressed RGB image; the grey file is derived from it.
    ASSERT_TRUE(testsupport::Run("convert", {"-size", "64x48", "plasma:fractal", "-depth", "8", "-compress", "None",
                                             dir + "/rgb.tif"}, &out));
    ASSERT_TRUE(testsupport::Run("convert", {dir + "/rgb.tif", "-colorspace", "gray", "-compress", "None",
                                             dir + "/grey.tif"}, &out));
    struct Case {
        const char* label;
        const char* source;
        const char* codec;
        // Scheme and samples describe the JPEG data to the decoder; they are not read from the
        // file.
        TPixelScheme scheme;
        int samples;
    } cases[] = {
        {"YCbCr subsampled", "rgb", "jpeg", psYCbCr, 3},
        {"RGB photometric", "rgb", "jpeg:r", psRGB, 3},
        {"grey", "grey", "jpeg", psGrey, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The name joins the label's first character with the codec without its colon, for example
        // "Y" and "jpeg" give Yjpeg.tif, and "R" and "jpegr" give Rjpegr.tif.
        const QString file = dir + "/" + c.label[0] + QString(c.codec).remove(':') + ".tif";
        // With 16 rows per strip, the 48 rows are written as three strips.
        ASSERT_TRUE(testsupport::Run("tiffcp", {"-c", c.codec, "-r", "16", dir + "/" + c.source + ".tif", file}, &out))
            << out.constData();
        TiffFile t = ParseTiff(file);
        TImageProperties p;
        // Tags 256, 257 and 278 give the width, height and rows per strip.
        p.PixelWidth = t.values[256][0];
        p.PixelHeight = t.values[257][0];
        p.Scheme = c.scheme;
        p.SampleBits = 8;
        p.SampleCount = uint8_t(c.samples);
        p.PlaneLayout = 1;
        // Rows of contiguous 8-bit samples: 64 × 3 = 192 bytes for RGB and 64 for grey.
        p.RowBytes = p.PixelWidth * uint32_t(c.samples);
        p.StripRows = {t.values[278][0]};
        // Tag 530 holds the horizontal and vertical chroma subsampling; without it, YCbCr takes
        // the TIFF default of 2 by 2.
        if (t.values.count(530))
            p.ChromaSubsampling = {uint8_t(t.values[530][0]), uint8_t(t.values[530][1])};
        else if (c.scheme == psYCbCr)
            p.ChromaSubsampling = {2, 2};
        // Tag 347 holds the JPEG tables that all strips share, and each case needs them.
        p.JpegTableData = t.blobs[347];
        ASSERT_FALSE(p.JpegTableData.empty());
        std::vector<std::string> warnings;
        TTIFFJPEGDecoder d(p, [&](const std::string& text, const std::string&) { warnings.push_back(text); });
        // BeginDecoding is called once before the strips and EndDecoding once after the last one.
        d.BeginDecoding();
        Bytes image(size_t(p.RowBytes) * p.PixelHeight);
        const auto& offsets = t.values[273];
        const auto& counts = t.values[279];
        for (size_t k = 0; k < offsets.size(); ++k) {
            // Strip k begins at row k × 16, so strip 2 starts at row 32 and its output at byte 32
            // × RowBytes of the image.
            p.RowCursor = uint32_t(k) * p.StripRows[0];
            // A last strip may hold fewer rows; here the rows remaining after row 32 are min(16,
            // 48 − 32) = 16.
            const uint32_t rows = std::min(p.StripRows[0], p.PixelHeight - p.RowCursor);
            const uint8_t* src = reinterpret_cast<const uint8_t*>(t.bytes.constData()) + offsets[k];
            uint8_t* dst = image.data() + size_t(p.RowCursor) * p.RowBytes;
            d.DecodeBlock(src, dst, int32_t(counts[k]), int32_t(rows * p.RowBytes));
        }
        d.EndDecoding();
        EXPECT_TRUE(warnings.empty());
        // For three samples the reference is taken in blue-green-red order, so the decoded bytes
        // must come out in that order.
        ASSERT_TRUE(testsupport::Run("convert", {file, "-depth", "8", c.samples == 3 ? "bgr:-" : "gray:-"}, &out));
        ASSERT_EQ(size_t(out.size()), image.size());
        int worst = 0;
        for (size_t i = 0; i < image.size(); ++i)
            worst = std::max(worst, std::abs(int(image[i]) - int(uint8_t(out[int(i)]))));
        // Each byte may differ from libtiff's decoding by at most 1.
        EXPECT_LE(worst, 1);
    }
}

TEST(TiffJpegDecoder, ChecksAndErrors)
{
    const QString dir = testsupport::MakeTempDir("tiffjpeg2");
    QByteArray out;
    ASSERT_TRUE(testsupport::Run("convert", {"-size", "32x16", "gradient:red-blue", "-depth", "8", "-compress", "None",
                                             dir + "/rgb.tif"}, &out));
    // A 32x16 RGB image in one strip of 16 rows, RGB photometric, which props describes.
    ASSERT_TRUE(testsupport::Run("tiffcp", {"-c", "jpeg:r", "-r", "16", dir + "/rgb.tif", dir + "/j.tif"}, &out));
    TiffFile t = ParseTiff(dir + "/j.tif");
    // Gives properties that match the strip; each case below changes one field to make a single
    // check fail.
    auto props = [&] {
        TImageProperties p;
        p.PixelWidth = 32;
        p.PixelHeight = 16;
        p.Scheme = psRGB;
        p.SampleBits = 8;
        p.SampleCount = 3;
        p.PlaneLayout = 1;
        p.RowBytes = 96;
        p.StripRows = {16};
        p.JpegTableData = t.blobs[347];
        return p;
    };
    // The single strip's start and byte count, from tags 273 and 279.
    const uint8_t* strip = reinterpret_cast<const uint8_t*>(t.bytes.constData()) + t.values[273][0];
    const int32_t size = int32_t(t.values[279][0]);
    struct Case {
        const char* label;
        std::function<void(TImageProperties&)> change;
        int32_t unpacked;
        const char* text;
    } cases[] = {
        {"ten rows and one byte", [](TImageProperties&) {}, 96 * 10 + 1, "Fractional JPEG scanline unsupported."},
        {"wrong width", [](TImageProperties& p) { p.PixelWidth = 31; }, 96 * 16, "Improper JPEG strip/tile size."},
        {"wrong components", [](TImageProperties& p) { p.SampleCount = 1; }, 96 * 16, "Improper JPEG component count."},
        {"wrong precision", [](TImageProperties& p) { p.SampleBits = 12; }, 96 * 16, "Improper JPEG data precision."},
        {"wrong sampling", [](TImageProperties& p) { p.ChromaSubsampling = {2, 1}; }, 96 * 16,
         "Improper JPEG sampling factors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TImageProperties p = props();
        c.change(p);
        TTIFFJPEGDecoder d(p);
        d.BeginDecoding();
        // The buffer is at least one full image of 96 × 16 bytes, even when the size passed to the
        // decoder is 961.
        Bytes target(size_t(std::max(c.unpacked, 96 * 16)), 0xEE);
        const uint8_t* src = strip;
        uint8_t* dst = target.data();
        try {
            d.DecodeBlock(src, dst, size, c.unpacked);
            // Reaching this line means DecodeBlock returned without an error.
            FAIL();
        } catch (const EGraphicCompression& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        // The first byte is still 0xEE, so each check fails before any row is written.
        EXPECT_EQ(target[0], 0xEE) << "no row read";
        // EndDecoding is still called after the failed strip.
        d.EndDecoding();
    }
    // Tables that hold an image rather than tables only.
    {
        TImageProperties p = props();
        // The tables field holds the whole strip, image data included, which BeginDecoding
        // refuses.
        p.JpegTableData.assign(strip, strip + size);
        TTIFFJPEGDecoder d(p);
        try {
            d.BeginDecoding();
            FAIL();
        } catch (const EGraphicCompression& e) {
            EXPECT_STREQ(e.what(), "Bogus JPEG tables field.");
        }
    }
    // Bytes that are no JPEG data at all: libjpeg's error as "JPEG error #n".
    {
        TImageProperties p = props();
        p.JpegTableData = {1, 2, 3, 4};
        TTIFFJPEGDecoder d(p);
        try {
            d.BeginDecoding();
            FAIL();
        } catch (const EInvalidGraphic& e) {
            // rfind with position 0 checks that the message starts with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u) << e.what();
        }
    }
    // A strip cut short: the warning, and rows decoded as libjpeg pads them.
    {
        TImageProperties p = props();
        std::vector<std::string> warnings;
        // The callback gets each warning's text and caption; every caption must be "Warning".
        TTIFFJPEGDecoder d(p, [&](const std::string& text, const std::string& caption) {
            warnings.push_back(text);
            EXPECT_EQ(caption, "Warning");
        });
        d.BeginDecoding();
        Bytes target(96 * 16);
        const uint8_t* src = strip;
        uint8_t* dst = target.data();
        try {
            // Only half of the strip's bytes are given. An EInvalidGraphic is tolerated, since the
            // test checks only the warning.
            d.DecodeBlock(src, dst, size / 2, 96 * 16);
        } catch (const EInvalidGraphic&) {
        }
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0], "JPEG decompression error. Unexpected end of input.");
        d.EndDecoding();
    }
}

} // namespace
