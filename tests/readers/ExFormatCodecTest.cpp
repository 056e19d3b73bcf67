// The extended-format wrapper codec: reading through the registry, writing
// Targa that ImageMagick reads back identically, and the host finding a
// Targa file by its content.
#include "../wincodecs/WinCodecTestSupport.h"
#include "Bitmap.h"
#include "TestSupport.h"
#include "formats/BuiltinCodecs.h"
#include "formats/TavixFormatManager.h"

#include <gtest/gtest.h>

using namespace wctest;

namespace {

// The codec number the host's format manager is expected to report for the wrapper, whether it
// finds it by a file's signature or through the wrapper's registry.
constexpr int kExCodec = 3;

TEST(ExFormatCodec, ReadsRegisteredFormatsThroughTheRegistry)
{
    const QString dir = testsupport::MakeTempDir("exread");
    // Colours change along the rows only, so the row order a writer chose
    // does not matter here (the reader tests check it).
    Tool("convert", {"-size", "30x40", "gradient:red-blue", "-rotate", "90", "-depth", "8", dir + "/src.ppm"});
    // Run-length Targa, so the reader's packet decoding is exercised and not only raw rows.
    Tool("convert", {dir + "/src.ppm", "-compress", "RLE", "TGA:" + dir + "/a.tga"});
    Tool("convert", {dir + "/src.ppm", "PCX:" + dir + "/a.pcx"});
    // Content decides, not the name.
    WriteFile(dir + "/targa.png", ReadFile(dir + "/a.tga"));
    // All four files hold the same picture in different containers, so each must give the same
    // size and the same sampled pixel.
    for (const char* name : {"a.tga", "a.pcx", "src.ppm", "targa.png"}) {
        SCOPED_TRACE(name);
        ReadResult r = ReadWithCodec(ExtFormatsCodecHeader(), dir + "/" + name);
        ASSERT_EQ(r.openResult, 0);
        ASSERT_EQ(r.readResult, 0);
        ASSERT_TRUE(r.image);
        // The 30x40 gradient rotated by 90 degrees becomes 40 wide and 30 tall.
        EXPECT_EQ(r.info.width, 40);
        EXPECT_EQ(r.info.height, 30);
        EXPECT_EQ(r.info.channels, 3);
        int w = 0, h = 0;
        // The reference is ImageMagick's RGBA decoding of the source PPM. Only red and blue are
        // compared, because the gradient runs from red to blue.
        const std::vector<uint8_t> ref = MagickRgba(dir + "/src.ppm", &w, &h);
        uint8_t px[4];
        PixelRgba(*r.image, 5, 7, px);
        // RGBA offset of pixel (5, 7): with w = 40 this is (7 * 40 + 5) * 4 = 1140.
        const size_t at = (size_t(7) * size_t(w) + 5) * 4;
        EXPECT_EQ(px[0], ref[at]);
        EXPECT_EQ(px[2], ref[at + 2]);
    }
    // Bytes no reader takes: failure without a message.
    WriteFile(dir + "/junk.tga", QByteArray(200, 'x'));
    // Cleared so that only a message from this one read can make the list non-empty.
    Messages().clear();
    ReadResult junk = ReadWithCodec(ExtFormatsCodecHeader(), dir + "/junk.tga");
    // An open result of 1 is the failure code. The check below requires that no message is left
    // behind.
    EXPECT_EQ(junk.openResult, 1);
    EXPECT_TRUE(Messages().empty());
}

TEST(ExFormatCodec, TruncatedFileShowsWhatWasDecodedWithAWarning)
{
    const QString dir = testsupport::MakeTempDir("extrunc");
    // Uncompressed and stored top-first, so cutting the file at half its size removes roughly the
    // lower half of the pixel rows while the header survives.
    Tool("convert", {"-size", "50x40", "gradient:white-black", "-compress", "None", "-orient", "TopLeft",
                     "TGA:" + dir + "/full.tga"});
    const QByteArray full = ReadFile(dir + "/full.tga");
    WriteFile(dir + "/cut.tga", full.left(full.size() / 2));
    Messages().clear();
    ReadResult r = ReadWithCodec(ExtFormatsCodecHeader(), dir + "/cut.tga");
    // A truncated file still opens and reads. The height comes from the intact header, and the
    // last message must name the truncation.
    ASSERT_EQ(r.openResult, 0);
    ASSERT_EQ(r.readResult, 0);
    EXPECT_EQ(r.info.height, 40);
    ASSERT_FALSE(Messages().empty());
    EXPECT_NE(Messages().back().find("truncated"), std::string::npos);
}

TEST(ExFormatCodec, EveryReaderSaysWhyThroughTheSession)
{
    const QString dir = testsupport::MakeTempDir("exreasons");
    Tool("convert", {"-size", "40x30", "plasma:", "-depth", "8", dir + "/src.ppm"});
    Tool("convert", {dir + "/src.ppm", "-compress", "None", "TGA:" + dir + "/raw.tga"});
    Tool("convert", {dir + "/src.ppm", "-compress", "RLE", "TGA:" + dir + "/rle.tga"});
    Tool("convert", {dir + "/src.ppm", "PCX:" + dir + "/a.pcx"});
    Tool("convert", {dir + "/src.ppm", "-colorspace", "gray", "PGM:" + dir + "/a.pgm"});
    // Keeps the first two thirds of each file, enough for the header and part of the pixel data.
    auto cut = [&](const char* from, const QString& to) {
        const QByteArray b = ReadFile(dir + "/" + from);
        WriteFile(dir + "/" + to, b.left(b.size() * 2 / 3));
    };
    cut("raw.tga", "raw-cut.tga");
    cut("rle.tga", "rle-cut.tga");
    cut("a.pcx", "cut.pcx");
    cut("a.pgm", "cut.pgm");
    QByteArray pcx = ReadFile(dir + "/a.pcx");
    QByteArray wrongLayout = pcx;
    wrongLayout[3] = 4; // two planes of four bits
    wrongLayout[65] = 2;
    WriteFile(dir + "/layout.pcx", wrongLayout);
    QByteArray noWindow = pcx;
    noWindow[8] = 0; // x max below x min
    noWindow[9] = 0;
    // The low byte of x min becomes 5 while x max becomes 0, so the window has no width.
    noWindow[4] = 5;
    WriteFile(dir + "/window.pcx", noWindow);
    QByteArray version = pcx;
    version[1] = 9; // no reader takes it, the first byte says PCX
    WriteFile(dir + "/version.pcx", version);
    // A header with negative dimensions, followed by 75 filler bytes.
    WriteFile(dir + "/negative.ppm", QByteArray("P6 -5 -5 255\n") + QByteArray(75, '\x20'));

    // Each case gives the expected open result and the exact single message the session reports
    // for that file.
    const struct {
        const char* file;
        int32_t open;
        const char* message;
    } cases[] = {
        {"raw-cut.tga", 0, "Damaged Targa file, the image may be incomplete: the file is truncated (Stream read error in Targa file.)"},
        {"rle-cut.tga", 0, "Damaged Targa file, the image may be incomplete: the file is truncated (Stream read error in Targa file.)"},
        {"cut.pcx", 0, "Damaged PCX or SCR file, the image may be incomplete: the file is truncated (Stream read error in PCX file.)"},
        {"cut.pgm", 0, "Damaged PBM, PGM or PPM file, the image may be incomplete: the file is truncated (Stream read error in PPM file.)"},
        {"layout.pcx", 1, "Error opening file: Invalid color format in PCX file."},
        {"window.pcx", 1, "Error opening file: Cannot load image. Invalid or unexpected PCX or SCR image format."},
        {"version.pcx", 1, "Error opening file: Cannot load image. Invalid or unexpected PCX or SCR image format."},
        {"negative.ppm", 1, "Error opening file: Cannot load image. Invalid or unexpected PBM, PGM or PPM image format."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Messages().clear();
        ReadResult r = ReadWithCodec(ExtFormatsCodecHeader(), dir + "/" + c.file);
        EXPECT_EQ(r.openResult, c.open);
        // Every case, whether it opened or failed, must produce exactly one message.
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], c.message);
        // Damaged files that still open must keep the 40x30 size stated in their headers.
        if (c.open == 0) {
            // The partial picture at its full size.
            EXPECT_EQ(r.readResult, 0);
            EXPECT_EQ(r.info.width, 40);
            EXPECT_EQ(r.info.height, 30);
        }
    }
}

TEST(ExFormatCodec, WritesTargaThatImageMagickReadsIdentically)
{
    const QString dir = testsupport::MakeTempDir("exwrite");
    struct Case {
        int bits;
        int type;
    } cases[] = {{24, 10}, {32, 10}, {8, 9}, {4, 9}, {1, 9}, {15, 10}, {16, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        QelImage* img = RandomImage(61, 17, c.bits, uint32_t(c.bits));
        const QString file = dir + QString("/w%1.tga").arg(c.bits);
        ASSERT_EQ(WriteWithCodec(ExtFormatsCodecHeader(), file, 0, img), 0);
        const QByteArray bytes = ReadFile(file);
        // The Targa header alone takes 18 bytes.
        ASSERT_GT(bytes.size(), 18);
        EXPECT_EQ(uint8_t(bytes[2]), c.type);
        // Byte 17 is the image descriptor. A value of 32 sets only the top-to-bottom bit and no
        // alpha bits, even for the 32-bit case.
        EXPECT_EQ(uint8_t(bytes[17]), 32);
        int w = 0, h = 0;
        const std::vector<uint8_t> ref = MagickRgba(file, &w, &h);
        ASSERT_EQ(w, 61);
        ASSERT_EQ(h, 17);
        int diffs = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t px[4];
                PixelRgba(*img, x, y, px);
                const uint8_t* m = &ref[(size_t(y) * size_t(w) + size_t(x)) * 4];
                // 15- and 16-bit pixels keep their 5 bits per channel.
                const int tol = c.bits == 15 || c.bits == 16 ? 8 : 0;
                for (int k = 0; k < 3; ++k)
                    diffs += std::abs(int(px[k]) - int(m[k])) > tol;
            }
        EXPECT_EQ(diffs, 0);
        qelImageFree(img);
    }
}

TEST(ExFormatCodec, CancelledWriteLeavesTheTargetUntouched)
{
    const QString dir = testsupport::MakeTempDir("excancel");
    const QString file = dir + "/keep.tga";
    WriteFile(file, "original");
    QelImage* img = RandomImage(20, 20, 24, 3);
    // The cancel callback always asks to stop, so the write must return 1.
    CancelProc cancel = [] { return int32_t(1); };
    EXPECT_EQ(WriteWithCodec(ExtFormatsCodecHeader(), file, 0, img, nullptr, cancel), 1);
    // After a cancelled write, the existing target must still hold its earlier bytes.
    EXPECT_EQ(ReadFile(file), QByteArray("original"));
    qelImageFree(img);
}

TEST(ExFormatCodec, HostFindsATargaByItsHeader)
{
    const QString dir = testsupport::MakeTempDir("exhost");
    const QString tga = dir + "/a.tga";
    Tool("convert", {"-size", "64x48", "gradient:red-blue", "-compress", "RLE", "TGA:" + tga});
    TFormatManager mgr;
    // Loads the file's leading bytes, which DetectBySignature then inspects. It must therefore be
    // called first.
    ASSERT_TRUE(mgr.ReadSignatureBytes(tga));
    EXPECT_EQ(mgr.DetectBySignature(), kExCodec);
    TBitmap bmp;
    ASSERT_EQ(mgr.LoadGraphic(tga, &bmp), 0);
    EXPECT_EQ(bmp.Width(), 64);
    EXPECT_EQ(bmp.Height(), 48);
    // Saved by its extension as a run-length Targa, as the save command does.
    const QString saved = dir + "/saved.tga";
    // The format is chosen from the .tga extension. Byte 2 must then be 10, run-length true
    // colour.
    ASSERT_EQ(mgr.SaveGraphic(saved, &bmp), 0);
    const QByteArray bytes = ReadFile(saved);
    ASSERT_GT(bytes.size(), 18);
    EXPECT_EQ(uint8_t(bytes[2]), 10);
    // ImageMagick reads back the image that was saved.
    const std::vector<uint8_t> back = MagickRgba(saved);
    // 64 * 48 pixels at 4 bytes each is 12288 bytes.
    ASSERT_EQ(back.size(), size_t(64 * 48 * 4));
    int diffs = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const TColor c = bmp.Pixel(x, y);
            const uint8_t* m = &back[(size_t(y) * 64 + size_t(x)) * 4];
            // A pixel counts as different if any of red, green or blue differs from the bitmap.
            diffs += m[0] != ColorRed(c) || m[1] != ColorGreen(c) || m[2] != ColorBlue(c);
        }
    EXPECT_EQ(diffs, 0);
}

TEST(ExFormatCodec, HostTakesFilesWithoutASignatureFromTheRegistry)
{
    // A Dr. Halo file has no signature: the host asks the wrapper's
    // registry, which picks the reader by the extension. A file of unknown
    // bytes under another name stays unread.
    const QString dir = testsupport::MakeTempDir("excut");
    const QString cut = dir + "/a.cut";
    // A 3x2 image with no palette, stored as rows that each have a byte count. Row 0 is a run of
    // three 5s, made from 0x83 followed by 5. Row 1 is the literal values 1, 2, 3. Each row ends
    // with a 0.
    const char bytes[] = {3, 0, 2, 0, 0, 0, 3, 0, char(0x83), 5, 0, 5, 0, 3, 1, 2, 3, 0};
    WriteFile(cut, QByteArray(bytes, sizeof bytes));
    TFormatManager mgr;
    ASSERT_TRUE(mgr.ReadSignatureBytes(cut));
    // -1 means no built-in signature matched.
    EXPECT_EQ(mgr.DetectBySignature(), -1);
    EXPECT_EQ(mgr.ExtRegistryCodecFor(cut), kExCodec);
    TBitmap bmp;
    ASSERT_EQ(mgr.LoadGraphic(cut, &bmp), 0);
    EXPECT_EQ(bmp.Width(), 3);
    EXPECT_EQ(bmp.Height(), 2);
    // Without a palette file, index 2 reads as the grey (2, 2, 2).
    EXPECT_EQ(bmp.Pixel(1, 1), MakeColor(2, 2, 2));
    const QString other = dir + "/a.xyz";
    WriteFile(other, QByteArray(bytes, sizeof bytes));
    // The same bytes under an extension the registry does not know give no codec, and loading them
    // fails.
    EXPECT_EQ(mgr.ExtRegistryCodecFor(other), -1);
    EXPECT_NE(mgr.LoadGraphic(other, &bmp), 0);
    // A TIFF file (no built-in codec's signature) opens through the wrapper.
    const QString tif = dir + "/a.tif";
    // An LZW-compressed TIFF, which none of the built-in signatures match.
    Tool("convert", {"-size", "8x6", "gradient:red-blue", "-compress", "LZW", tif});
    TBitmap t;
    ASSERT_EQ(mgr.LoadGraphic(tif, &t), 0);
    EXPECT_EQ(t.Width(), 8);
}

} // namespace
