// The Photo-CD, Dr. Halo CUT and GIF first-frame readers: Photo-CD and CUT
// files built here byte by byte, GIF files written by ImageMagick (pixels
// compared with ImageMagick's decoding of the first frame).
#include "TestSupport.h"
#include "ReaderTestTools.h"
#include "readers/cut/CUTReader.h"
#include "readers/gif/GIFReader.h"
#include "readers/pcd/PCDReader.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>

namespace {

using readertest::FirstDifference;
using readertest::Rgba;
using readertest::Tool;

using Bytes = std::vector<uint8_t>;


QByteArray Rgb(const TBitmap& b)
{
    QByteArray out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            out.append(char(ColorRed(c)));
            out.append(char(ColorGreen(c)));
            out.append(char(ColorBlue(c)));
        }
    return out;
}

void Write(const QString& path, const Bytes& b)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
}

// A Photo-CD pack: uniform luma and chroma planes; the left half of the
// luma brighter so that a turn shows.
Bytes Pcd(bool overview, uint8_t rotation, size_t cut = 0)
{
    const uint32_t W = overview ? 192 : 768, H = overview ? 128 : 512;
    Bytes f((overview ? 5 : 96) * 2048, 0);
    if (overview)
        std::memcpy(f.data(), "PCD_OPA", 7);
    else
        std::memcpy(f.data() + 2048, "PCD_IPI", 7);
    f[3586] = rotation;
    for (uint32_t g = 0; g < H / 2; ++g) {
        for (int r = 0; r < 2; ++r)
            for (uint32_t x = 0; x < W; ++x)
                f.push_back(x < W / 2 ? 200 : 50);
        f.insert(f.end(), W / 2, 156);
        f.insert(f.end(), W / 2, 137);
    }
    if (cut)
        f.resize(f.size() - cut);
    return f;
}

void PutLe16(Bytes& f, uint32_t v)
{
    f.push_back(uint8_t(v));
    f.push_back(uint8_t(v >> 8));
}

// A CUT file of 3 x 2: row 0 a run of three 5s, row 1 literal 1, 2, 3.
Bytes Cut()
{
    Bytes f;
    PutLe16(f, 3);
    PutLe16(f, 2);
    PutLe16(f, 0);
    f.insert(f.end(), {3, 0, 0x83, 5, 0});
    f.insert(f.end(), {5, 0, 0x03, 1, 2, 3, 0});
    return f;
}

} // namespace

TEST(PcdReader, BaseOverviewAndRotation)
{
    struct Case {
        bool overview;
        uint8_t rotation;
        int w, h;
    } cases[] = {{false, 0, 768, 512}, {false, 1, 512, 768}, {false, 2, 768, 512}, {false, 3, 512, 768},
                 {true, 0, 192, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotation) + (c.overview ? " overview" : " base"));
        const Bytes f = Pcd(c.overview, c.rotation);
        TExtMemoryStream s(f.data(), f.size());
        ASSERT_TRUE(TPCDGraphic::AcceptsStream(s));
        TPCDGraphic r;
        r.LoadFromStream(s);
        ASSERT_EQ(r.Width(), c.w);
        ASSERT_EQ(r.Height(), c.h);
        EXPECT_EQ(r.BitsPerPixel(), 24);
        // The bright half: the left for no turn, the bottom for a quarter
        // turn counter-clockwise (1), the top for clockwise (3).
        const TColor bright = c.rotation == 1 ? r.Pixel(c.w / 2, c.h - 10)
                              : c.rotation == 3 ? r.Pixel(c.w / 2, 10)
                                                : r.Pixel(10, c.h / 2);
        const TColor dark = c.rotation == 1 ? r.Pixel(c.w / 2, 10)
                            : c.rotation == 3 ? r.Pixel(c.w / 2, c.h - 10)
                                              : r.Pixel(c.w - 10, c.h / 2);
        EXPECT_GT(ColorGreen(bright), ColorGreen(dark) + 100);
        // Neutral chroma gives a grey.
        EXPECT_NEAR(ColorRed(bright), ColorBlue(bright), 30);
    }
    // Cut short: a read error; an abort during the load leaves no bitmap.
    const Bytes cut = Pcd(true, 0, 5000);
    TExtMemoryStream s(cut.data(), cut.size());
    TPCDGraphic r;
    EXPECT_THROW(r.LoadFromStream(s), EReadError);
    const Bytes f = Pcd(true, 0);
    TExtMemoryStream s2(f.data(), f.size());
    TPCDGraphic a;
    a.OnAbortQuery = [] { return true; };
    a.LoadFromStream(s2);
    EXPECT_TRUE(a.Empty());
    const Bytes shortFile(3000, 0);
    TExtMemoryStream s3(shortFile.data(), shortFile.size());
    EXPECT_FALSE(TPCDGraphic::AcceptsStream(s3));
    EXPECT_THROW(r.LoadFromStream(s3), EReadError);
}

TEST(CutReader, RowsPaletteFileAndExtension)
{
    const QString dir = testsupport::MakeTempDir("cutfiles");
    const QString file = dir + "/pic.cut";
    Write(file, Cut());
    // Picked by its extension through the registry; grey without a palette.
    const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(file.toStdString());
    ASSERT_TRUE(cls);
    EXPECT_STREQ(cls->Name, "TCUTGraphic");
    {
        auto r = cls->Create();
        r->LoadFromFile(file.toStdString());
        EXPECT_EQ(r->BitsPerPixel(), 8);
        EXPECT_EQ(r->Pixel(2, 0), MakeColor(5, 5, 5));
        EXPECT_EQ(r->Pixel(2, 1), MakeColor(3, 3, 3));
    }
    // The palette file: colours from byte 40, the block break after 506.
    Bytes pal(1024, 0);
    pal[12] = 99; // 100 colours
    auto colour = [&](size_t at, uint8_t r, uint8_t g, uint8_t b) {
        pal[at] = r;
        pal[at + 2] = g;
        pal[at + 4] = b;
    };
    colour(40 + 6 * 3, 10, 20, 30);  // colour 3
    colour(40 + 6 * 5, 40, 50, 60);  // colour 5
    colour(512 + 0, 70, 80, 90);     // colour 78: 40 + 78 * 6 = 508, past 506
    Write(dir + "/pic.pal", pal);
    TCUTGraphic r;
    r.LoadFromFile(file.toStdString());
    EXPECT_EQ(r.Pixel(0, 0), MakeColor(40, 50, 60));
    EXPECT_EQ(r.Pixel(2, 1), MakeColor(10, 20, 30));
    EXPECT_EQ(r.Colors()[78].red, 70);
    EXPECT_EQ(r.Colors()[78].blue, 90);
    // Runs that claim more than the width stop at the row's end; a file
    // that ends before its rows is a read error.
    Bytes wide = Cut();
    wide[8] = 0xFF;
    TExtMemoryStream s(wide.data(), wide.size());
    TCUTGraphic w;
    w.LoadFromStream(s);
    EXPECT_EQ(w.Pixel(2, 0), MakeColor(5, 5, 5));
    Bytes cut = Cut();
    cut.resize(9); // inside the first row
    TExtMemoryStream s2(cut.data(), cut.size());
    TCUTGraphic c;
    EXPECT_THROW(c.LoadFromStream(s2), EReadError);
    Bytes zero = Cut();
    zero[0] = 0;
    TExtMemoryStream s3(zero.data(), zero.size());
    EXPECT_THROW(c.LoadFromStream(s3), EInvalidGraphic);
}

TEST(GifReader, FirstFrameAgainstImageMagick)
{
    const QString dir = testsupport::MakeTempDir("giffiles");
    Tool("convert", {"-seed", "7", "-size", "37x23", "plasma:fractal", dir + "/a.ppm"});
    Tool("convert", {"-size", "37x23", "gradient:red-blue", dir + "/b.ppm"});
    struct Case {
        const char* label;
        QStringList args;
    } cases[] = {
        {"plain", {dir + "/a.ppm"}},
        {"interlaced", {dir + "/a.ppm", "-interlace", "GIF"}},
        {"animation", {dir + "/a.ppm", dir + "/b.ppm", "-loop", "0"}},
        {"few colours", {dir + "/a.ppm", "-colors", "5"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir + QString("/f%1.gif").arg(n++);
        Tool("convert", c.args + QStringList{file});
        const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(file.toStdString());
        ASSERT_TRUE(cls);
        EXPECT_STREQ(cls->Name, "TGIFGraphic");
        auto r = cls->Create();
        r->LoadFromFile(file.toStdString());
        EXPECT_EQ(r->BitsPerPixel(), 8);
        EXPECT_EQ(Rgb(*r), Tool("convert", {file + "[0]", "-depth", "8", "rgb:-"}));
    }
    // gifsicle's interlaced writer.
    const QString g = dir + "/gifsicle.gif";
    Tool("gifsicle", {"--no-warnings", "--interlace", dir + "/f0.gif", "-o", g});
    TGIFGraphic l;
    l.LoadFromFile(g.toStdString());
    EXPECT_EQ(Rgb(l), Tool("convert", {g + "[0]", "-depth", "8", "rgb:-"}));
}

TEST(GifReader, HandMadeFiles)
{
    auto header = [](uint16_t w, uint16_t h) {
        Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
        PutLe16(f, w);
        PutLe16(f, h);
        f.insert(f.end(), {0x80, 0, 0}); // global table of 2
        f.insert(f.end(), {0, 0, 0, 255, 255, 255});
        return f;
    };
    // Extensions only, then the trailer: an empty bitmap, no error; an
    // unknown extension label is passed over by its sub-blocks.
    {
        Bytes f = header(4, 4);
        f.insert(f.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});
        f.insert(f.end(), {0x21, 0x77, 2, ',', ';', 0});
        f.insert(f.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
        f.insert(f.end(), 20, 0);
        f.push_back(0x3B);
        TExtMemoryStream s(f.data(), f.size());
        TGIFGraphic r;
        r.LoadFromStream(s);
        EXPECT_TRUE(r.Empty());
    }
    // Width 0 in the descriptor takes the screen's; 10 interlaced rows; a
    // local colour table replaces the global one.
    {
        Bytes f = header(2, 10);
        f.insert(f.end(), {0x21, 0x42, 1, ',', 0});
        f.insert(f.end(), {0x2C, 0, 0, 0, 0, 0, 0, 10, 0, 0xC0, 255, 0, 0, 0, 255, 0});
        // Code size 2: clear (4), then rows of 1 1 and 0 0 alternately
        // as literal codes of 3 bits, end (5).
        std::vector<unsigned> codes = {4};
        for (int row = 0; row < 10; ++row) {
            codes.push_back(row % 2);
            codes.push_back(row % 2);
            codes.push_back(4); // clear again keeps every code 3 bits wide
        }
        codes.push_back(5);
        Bytes packed;
        uint32_t acc = 0;
        int bits = 0;
        for (unsigned c : codes) {
            acc |= c << bits;
            bits += 3;
            while (bits >= 8) {
                packed.push_back(uint8_t(acc));
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits)
            packed.push_back(uint8_t(acc));
        f.push_back(2);
        f.push_back(uint8_t(packed.size()));
        f.insert(f.end(), packed.begin(), packed.end());
        f.insert(f.end(), {0, 0x3B});
        TExtMemoryStream s(f.data(), f.size());
        TGIFGraphic r;
        r.LoadFromStream(s);
        ASSERT_EQ(r.Width(), 2);
        ASSERT_EQ(r.Height(), 10);
        // Decoded rows 0..9 land on rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        const int place[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(r.ScanLine(place[k])[1], k % 2) << k;
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(255, 0, 0));
        EXPECT_EQ(r.Pixel(0, 8), MakeColor(0, 255, 0));
    }
    // A version that is not two digits, and a file cut inside the header.
    {
        Bytes f = header(1, 1);
        f[3] = 'x';
        f.resize(40, 0);
        TExtMemoryStream s(f.data(), f.size());
        TGIFGraphic r;
        EXPECT_THROW(r.LoadFromStream(s), EInvalidGraphic);
        Bytes c = header(1, 1);
        c.resize(24, 0x21);
        TExtMemoryStream s2(c.data(), c.size());
        EXPECT_ANY_THROW(r.LoadFromStream(s2));
    }
}
