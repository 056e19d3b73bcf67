// The Photoshop reader on files written by ImageMagick (pixels compared
// with ImageMagick's decoding of the merged image) and on files built here
// byte by byte for the modes ImageMagick does not write.
#include "TestSupport.h"
#include "ReaderTestTools.h"
#include "readers/psd/PSDReader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using readertest::FirstDifference;
using readertest::Rgba;
using readertest::Tool;



void Be16(std::vector<uint8_t>& f, uint32_t v)
{
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v));
}
void Be32(std::vector<uint8_t>& f, uint32_t v)
{
    Be16(f, v >> 16);
    Be16(f, v & 0xFFFF);
}

// Header, empty sections (or the colour data given), compression word.
std::vector<uint8_t> Psd(uint16_t channels, uint32_t w, uint32_t h, uint16_t bits, uint16_t mode, uint16_t compression,
                         const std::vector<uint8_t>& colourData = {})
{
    std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Be16(f, channels);
    Be32(f, h);
    Be32(f, w);
    Be16(f, bits);
    Be16(f, mode);
    Be32(f, uint32_t(colourData.size()));
    f.insert(f.end(), colourData.begin(), colourData.end());
    Be32(f, 0);
    Be32(f, 0);
    Be16(f, compression);
    return f;
}

void Load(TPSDGraphic& r, const std::vector<uint8_t>& f)
{
    TExtMemoryStream s(f.data(), f.size());
    r.LoadFromStream(s);
}

} // namespace

TEST(PsdReader, FilesOfImageMagick)
{
    const QString dir = testsupport::MakeTempDir("psdfiles");
    Tool("convert", {"-seed", "7", "-size", "37x23", "plasma:fractal", "-depth", "8", dir + "/src.ppm"});
    Tool("convert", {"-size", "37x23", "gradient:red-blue", dir + "/other.ppm"});
    struct Case {
        const char* label;
        QStringList args;
        int bits;
        bool alpha;
        int tolerance;
        bool fromSource = false; // ImageMagick cannot read back what it wrote
    };
    // ImageMagick takes the colours of a merged image with alpha as matted
    // against white; opaque pixels are the same either way.
    const QStringList alpha = {"-alpha", "set", "-channel", "A", "-fx", "i<20?1:j/h", "+channel"};
    const std::vector<Case> cases = {
        {"rgb packbits", {"-compress", "RLE"}, 24, false, 0},
        {"rgb raw", {"-compress", "None"}, 24, false, 0},
        {"rgb 16 bits", {"-depth", "16", "-compress", "None"}, 24, false, 0},
        {"rgb 16 bits packbits", {"-depth", "16", "-compress", "RLE"}, 24, false, 0},
        {"rgba", alpha + QStringList{"-compress", "RLE"}, 32, true, 0},
        {"grey", {"-colorspace", "gray", "-compress", "RLE"}, 8, false, 0},
        {"grey 16 bits", {"-colorspace", "gray", "-depth", "16"}, 8, false, 0},
        {"indexed", {"-colors", "20", "-type", "Palette"}, 8, false, 1, true},
        {"cmyk", {"-colorspace", "CMYK", "-compress", "RLE"}, 24, false, 1},
        {"cmyk 16 bits", {"-colorspace", "CMYK", "-depth", "16"}, 24, false, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir + QString("/f%1.psd").arg(n++);
        Tool("convert", QStringList{dir + "/src.ppm"} + c.args + QStringList{file});
        const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(file.toStdString());
        ASSERT_TRUE(cls);
        EXPECT_STREQ(cls->Name, "TPSDGraphic");
        auto r = cls->Create();
        r->LoadFromFile(file.toStdString());
        EXPECT_EQ(r->BitsPerPixel(), c.bits);
        const QByteArray ref =
            c.fromSource ? Tool("convert", QStringList{dir + "/src.ppm"} + c.args + QStringList{"-depth", "8", "rgb:-"})
                         : Tool("convert", {file + "[0]", "-colorspace", "sRGB", "-depth", "8", c.alpha ? "rgba:-" : "rgb:-"});
        const QByteArray ours = Rgba(*r, c.alpha);
        ASSERT_EQ(ours.size(), ref.size());
        int first = -1;
        for (int i = 0; i < ours.size() && first < 0; ++i) {
            if (c.alpha && i % 4 != 3 && uint8_t(ref[i - i % 4 + 3]) != 255)
                continue;
            if (std::abs(int(uint8_t(ours[i])) - int(uint8_t(ref[i]))) > c.tolerance)
                first = i;
        }
        EXPECT_EQ(first, -1) << "differs from ImageMagick at byte " << first;
    }
    // A file with a layer shows the merged image, not the layer.
    const QString layered = dir + "/layered.psd";
    Tool("convert", {dir + "/src.ppm", dir + "/other.ppm", "-compress", "RLE", layered});
    TPSDGraphic r;
    r.LoadFromFile(layered.toStdString());
    EXPECT_EQ(Rgba(r, false), Tool("convert", {layered + "[0]", "-depth", "8", "rgb:-"}));
}

TEST(PsdReader, HandMadeModes)
{
    // Bitmap mode: rows of (width + 7) / 8 bytes, 0 shows white.
    {
        std::vector<uint8_t> f = Psd(1, 10, 2, 1, 0, 0);
        f.insert(f.end(), {0x80, 0x40, 0xFF, 0xC0});
        TPSDGraphic r;
        Load(r, f);
        EXPECT_EQ(r.BitsPerPixel(), 1);
        EXPECT_EQ(r.Pixel(0, 0), clBlack);
        EXPECT_EQ(r.Pixel(1, 0), clWhite);
        EXPECT_EQ(r.Pixel(9, 0), clBlack);
        EXPECT_EQ(r.Pixel(9, 1), clBlack);
    }
    // L*a*b*: full lightness without chroma is white, none is black.
    {
        std::vector<uint8_t> f = Psd(3, 2, 1, 8, 9, 0);
        f.insert(f.end(), {255, 0, 128, 128, 128, 128});
        TPSDGraphic r;
        Load(r, f);
        EXPECT_EQ(r.BitsPerPixel(), 24);
        EXPECT_EQ(r.Pixel(0, 0), clWhite);
        EXPECT_EQ(r.Pixel(1, 0), clBlack);
    }
    // CMYK of all-zero bytes (full ink after the inversion) shows black;
    // a fifth channel is not read.
    {
        std::vector<uint8_t> f = Psd(5, 2, 1, 8, 4, 0);
        f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0, 0, 9, 9});
        TPSDGraphic r;
        Load(r, f);
        EXPECT_EQ(r.Pixel(0, 0), clBlack);
        EXPECT_EQ(r.Pixel(1, 0), clBlack);
    }
    // Five-channel RGB (RGB, alpha, spot): the first four channels.
    {
        std::vector<uint8_t> f = Psd(5, 1, 1, 8, 3, 0);
        f.insert(f.end(), {10, 20, 30, 40, 50});
        TPSDGraphic r;
        Load(r, f);
        EXPECT_EQ(r.BitsPerPixel(), 32);
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(10, 20, 30));
        EXPECT_EQ(r.ScanLine(0)[3], 40);
    }
    // Multichannel with one or two channels shows the first as grey.
    {
        std::vector<uint8_t> f = Psd(2, 2, 1, 8, 7, 0);
        f.insert(f.end(), {70, 80, 1, 2});
        TPSDGraphic r;
        Load(r, f);
        EXPECT_EQ(r.BitsPerPixel(), 8);
        EXPECT_EQ(r.Pixel(1, 0), MakeColor(80, 80, 80));
    }
    // Indexed: three planes of red, green and blue.
    {
        std::vector<uint8_t> pal(768, 0);
        pal[5] = 200;
        pal[256 + 5] = 100;
        pal[512 + 5] = 50;
        std::vector<uint8_t> f = Psd(1, 1, 1, 8, 2, 0, pal);
        f.push_back(5);
        TPSDGraphic r;
        Load(r, f);
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(200, 100, 50));
    }
}

TEST(PsdReader, BrokenFiles)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        bool readError;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({"CMYK of three channels", Psd(3, 1, 1, 8, 4, 0), false, "Invalid color format in PSD or PDD file."});
    cases.push_back({"RGB of two channels", Psd(2, 1, 1, 8, 3, 0), false, "Invalid color format in PSD or PDD file."});
    cases.push_back({"Lab of one channel", Psd(1, 1, 1, 8, 9, 0), false, "Invalid color format in PSD or PDD file."});
    cases.push_back({"32 bits", Psd(3, 1, 1, 32, 3, 0), false, "Invalid color format in PSD or PDD file."});
    cases.push_back({"no channels", Psd(0, 1, 1, 8, 3, 0), false,
                     "Cannot load image. Invalid or unexpected PSD or PDD image format."});
    cases.push_back({"zip compression", Psd(3, 1, 1, 8, 3, 2), false,
                     "Cannot load image. The compression scheme is not supported for PSD or PDD files."});
    cases.push_back({"palette too long", Psd(1, 1, 1, 8, 2, 0, std::vector<uint8_t>(771, 0)), false,
                     "Cannot load image. Invalid or unexpected PSD or PDD image format."});
    cases.push_back({"huge size", Psd(3, 0x7FFFFFFF, 0x7FFFFFFF, 8, 3, 1), false,
                     "Cannot load image. Invalid or unexpected PSD or PDD image format."});
    {
        std::vector<uint8_t> f = Psd(3, 1, 1, 8, 3, 0);
        f[26 + 3] = 0xF0; // a colour data length past the file
        cases.push_back({"section past the end", f, true, nullptr});
    }
    {
        std::vector<uint8_t> f = Psd(3, 4, 2, 8, 3, 0);
        f.insert(f.end(), {1, 2, 3, 4, 5});
        cases.push_back({"raw data cut", f, true, nullptr});
    }
    {
        // Row counts that claim more than the file holds.
        std::vector<uint8_t> f = Psd(1, 4, 2, 8, 1, 1);
        Be16(f, 0xFFFF);
        Be16(f, 2);
        f.insert(f.end(), {0xFD, 7});
        cases.push_back({"packed rows past the end", f, true, nullptr});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TPSDGraphic r;
        try {
            Load(r, c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const EReadError&) {
            EXPECT_TRUE(c.readError);
        } catch (const EInvalidGraphic& e) {
            ASSERT_FALSE(c.readError) << e.what();
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // Packed rows whose runs claim more than a row stop at the row's end.
    std::vector<uint8_t> f = Psd(1, 3, 1, 8, 1, 1);
    Be16(f, 2);
    f.insert(f.end(), {0x81, 9}); // 128 copies of 9
    TPSDGraphic r;
    Load(r, f);
    EXPECT_EQ(r.ScanLine(0)[2], 9);
}
