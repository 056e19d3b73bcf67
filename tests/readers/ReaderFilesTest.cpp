// The readers on files made by the reference tools, pixels compared with
// ImageMagick's decoding of the same file.
#include "TestSupport.h"
#include "ReaderTestTools.h"
#include "readers/AutodeskReader.h"
#include "readers/PCXReader.h"
#include "readers/PPMReader.h"
#include "readers/TargaReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <memory>

namespace {

using readertest::FirstDifference;
using readertest::Rgba;
using readertest::Tool;


// Decoded by the reference tools as 8-bit RGB bytes. Targa files go
// through netpbm first: ImageMagick takes the row order of a Targa it wrote
// from a source without orientation from that source, not from the file.
QByteArray Reference(const QString& file)
{
    QString source = file;
    if (file.endsWith(".tga")) {
        source = file + ".ref.pam";
        QProcess p;
        p.setStandardOutputFile(source);
        p.start("tgatoppm", {file});
        EXPECT_TRUE(p.waitForFinished(60000));
    }
    return Tool("convert", {source, "-alpha", "off", "-depth", "8", "rgb:-"});
}

QByteArray RgbOf(const TBitmap& b)
{
    QByteArray out;
    out.reserve(b.Width() * b.Height() * 3);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            out.append(char(ColorRed(c)));
            out.append(char(ColorGreen(c)));
            out.append(char(ColorBlue(c)));
        }
    return out;
}

std::unique_ptr<TExtFormatGraphic> Load(const QString& file)
{
    const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(file.toStdString());
    if (!cls)
        return nullptr;
    auto r = cls->Create();
    r->LoadFromFile(file.toStdString());
    return r;
}

struct FileCase {
    const char* label;
    const char* file;
    QStringList command; // the tool and its arguments; "IN" the source, "OUT" the file
    const char* readerClass;
    int bits;          // -1: whatever the tool chose
    int tolerance = 0; // rounding of maximum values other than 255
};

void RunCases(const QString& dir, const std::vector<FileCase>& cases)
{
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString out = dir + "/" + c.file;
        QStringList args = c.command.mid(1);
        bool toStdout = true;
        for (QString& a : args) {
            a.replace("IN", dir + "/src");
            if (a.contains("OUT")) {
                a.replace("OUT", out);
                toStdout = false;
            }
        }
        if (toStdout) {
            // netpbm tools write the image to standard output and their
            // notes to standard error: keep the two apart.
            QProcess p;
            p.setStandardOutputFile(out);
            p.start(c.command[0], args);
            ASSERT_TRUE(p.waitForFinished(60000));
            ASSERT_EQ(p.exitCode(), 0) << c.command[0].toStdString();
        } else {
            Tool(c.command[0], args);
        }
        auto r = Load(out);
        ASSERT_TRUE(r) << "no reader found";
        EXPECT_EQ(GlobalFileFormatList().ClassForFile(out.toStdString())->Name, std::string(c.readerClass));
        if (c.bits >= 0)
            EXPECT_EQ(r->BitsPerPixel(), c.bits);
        const QByteArray ref = Reference(out);
        const QByteArray ours = RgbOf(*r);
        ASSERT_EQ(ours.size(), ref.size());
        int first = -1;
        for (int i = 0; i < ours.size() && first < 0; ++i)
            if (std::abs(int(uint8_t(ours[i])) - int(uint8_t(ref[i]))) > c.tolerance)
                first = i;
        EXPECT_EQ(first, -1) << "pixels differ from ImageMagick's at pixel " << first / 3 << ": ours "
                             << int(uint8_t(ours[first])) << ", ImageMagick's " << int(uint8_t(ref[first]));
    }
}

class ReaderFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::MakeTempDir("readerfiles");
        Tool("convert", {"-seed", "7", "-size", "37x23", "plasma:fractal", "-depth", "8", dir + "/src.ppm"});
        Tool("convert", {dir + "/src.ppm", "-colors", "30", dir + "/src8.ppm"});
        Tool("convert", {dir + "/src.ppm", "-colorspace", "gray", dir + "/srcg.pgm"});
    }
    QString dir;
};

TEST_F(ReaderFiles, Targa)
{
    RunCases(dir, {
        {"true colour raw, bottom-up", "a.tga", {"convert", "IN.ppm", "-compress", "None", "TGA:OUT"}, "TTargaGraphic", 24},
        {"true colour rle", "b.tga", {"convert", "IN.ppm", "-compress", "RLE", "TGA:OUT"}, "TTargaGraphic", 24},
        {"top-left origin", "c.tga", {"convert", "IN.ppm", "-orient", "TopLeft", "-compress", "None", "TGA:OUT"}, "TTargaGraphic", 24},
        {"32 bits with alpha", "d.tga", {"convert", "IN.ppm", "-alpha", "set", "-compress", "RLE", "TGA:OUT"}, "TTargaGraphic", 32},
        {"colour-mapped raw", "e.tga", {"convert", "IN8.ppm", "-type", "palette", "-compress", "None", "TGA:OUT"}, "TTargaGraphic", 8},
        {"colour-mapped rle", "f.tga", {"convert", "IN8.ppm", "-type", "palette", "-compress", "RLE", "TGA:OUT"}, "TTargaGraphic", 8},
        {"grey raw", "g.tga", {"convert", "INg.pgm", "-compress", "None", "TGA:OUT"}, "TTargaGraphic", 8},
        {"netpbm rle", "h.tga", {"ppmtotga", "IN.ppm"}, "TTargaGraphic", 24},
        {"netpbm raw", "i.tga", {"ppmtotga", "-norle", "IN.ppm"}, "TTargaGraphic", 24},
        {"netpbm mapped", "j.tga", {"ppmtotga", "-cmap", "IN8.ppm"}, "TTargaGraphic", 8},
        {"netpbm grey", "k.tga", {"ppmtotga", "-mono", "INg.pgm"}, "TTargaGraphic", 8},
    });
}

TEST_F(ReaderFiles, Pcx)
{
    Tool("convert", {dir + "/src.ppm", "-colors", "2", "-type", "bilevel", dir + "/src1.pbm"});
    Tool("convert", {dir + "/src.ppm", "-colors", "16", dir + "/src16.ppm"});
    RunCases(dir, {
        {"24-bit three planes", "a.pcx", {"convert", "IN.ppm", "PCX:OUT"}, "TPCXGraphic", 24},
        {"8-bit with palette", "b.pcx", {"convert", "IN8.ppm", "-type", "palette", "PCX:OUT"}, "TPCXGraphic", 8},
        {"bilevel", "c.pcx", {"convert", "IN1.pbm", "-type", "bilevel", "PCX:OUT"}, "TPCXGraphic", -1},
        {"netpbm 24-bit", "d.pcx", {"ppmtopcx", "-24bit", "IN.ppm"}, "TPCXGraphic", 24},
        {"netpbm 8-bit", "e.pcx", {"ppmtopcx", "-8bit", "IN8.ppm"}, "TPCXGraphic", 8},
        {"netpbm 16 colours in four planes", "f.pcx", {"ppmtopcx", "-planes", "4", "IN16.ppm"}, "TPCXGraphic", 4},
        {"netpbm 16 colours packed", "g.pcx", {"ppmtopcx", "-packed", "IN16.ppm"}, "TPCXGraphic", 4},
    });
}

TEST_F(ReaderFiles, PortableMaps)
{
    Tool("convert", {dir + "/src.ppm", "-colors", "2", "-type", "bilevel", dir + "/src1.pbm"});
    RunCases(dir, {
        {"P1", "a.pbm", {"convert", "IN1.pbm", "-compress", "None", "PBM:OUT"}, "TPPMGraphic", 1},
        {"P4", "b.pbm", {"convert", "IN1.pbm", "PBM:OUT"}, "TPPMGraphic", 1},
        {"P2", "c.pgm", {"convert", "INg.pgm", "-compress", "None", "PGM:OUT"}, "TPPMGraphic", 8},
        {"P5", "d.pgm", {"convert", "INg.pgm", "PGM:OUT"}, "TPPMGraphic", 8},
        {"P3", "e.ppm", {"convert", "IN.ppm", "-compress", "None", "PPM:OUT"}, "TPPMGraphic", 24},
        {"P6", "f.ppm", {"convert", "IN.ppm", "PPM:OUT"}, "TPPMGraphic", 24},
        {"P6 16-bit", "g.ppm", {"convert", "IN.ppm", "-depth", "16", "PPM:OUT"}, "TPPMGraphic", 24},
        {"P5 maximum 15", "h.pgm", {"pnmdepth", "15", "INg.pgm"}, "TPPMGraphic", 8, 1},
        {"P3 maximum 1000", "i.ppm", {"pnmdepth", "-plain", "1000", "IN.ppm"}, "TPPMGraphic", 24, 1},
    });
}

TEST(PortableMapText, HeaderForms)
{
    struct Case {
        const char* label;
        QByteArray bytes;
        int width, height;
        std::vector<TColor> pixels; // first pixels
    } cases[] = {
        {"P6 on one line", QByteArray("P6 2 1 255 ") + QByteArray("\x01\x02\x03\x04\x05\x06", 6), 2, 1,
         {MakeColor(1, 2, 3), MakeColor(4, 5, 6)}},
        {"two comment lines before the maximum", "P2\n2 1\n# one\n# two\n255\n7 9\n", 2, 1,
         {MakeColor(7, 7, 7), MakeColor(9, 9, 9)}},
        {"carriage return and line feed", "P2\r\n1 1\r\n255\r\n200\r\n", 1, 1, {MakeColor(200, 200, 200)}},
        {"P1 ten wide", "P1\n10 1\n0 0 0 0 0 0 0 0 1 1\n", 10, 1, {clWhite, clWhite}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TExtMemoryStream s(c.bytes.constData(), size_t(c.bytes.size()));
        TPPMGraphic r;
        r.LoadFromStream(s);
        ASSERT_EQ(r.Width(), c.width);
        ASSERT_EQ(r.Height(), c.height);
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(r.Pixel(int(i), 0), c.pixels[i]) << i;
    }
    // The last two pixels of a ten-pixel P1 row sit in the top bits of byte 1.
    const QByteArray p1("P1\n10 1\n0 0 0 0 0 0 0 0 1 1\n");
    TExtMemoryStream s(p1.constData(), size_t(p1.size()));
    TPPMGraphic r;
    r.LoadFromStream(s);
    EXPECT_EQ(r.ScanLine(0)[1], 0xC0);
    // One byte short: the stream read error, with the rows read so far kept.
    const QByteArray cut = QByteArray("P5 2 2 255\n") + QByteArray("\x01\x02\x03", 3);
    TExtMemoryStream s2(cut.constData(), size_t(cut.size()));
    TPPMGraphic r2;
    try {
        r2.LoadFromStream(s2);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error in PPM file.");
    }
    EXPECT_EQ(r2.Height(), 2);
    EXPECT_EQ(r2.ScanLine(0)[1], 2);
}

TEST(Autodesk, PaletteAndRows)
{
    std::vector<uint8_t> f(32 + 768 + 6, 0);
    f[0] = 0x19;
    f[1] = 0x91;
    f[2] = 3;
    f[4] = 2;
    f[10] = 8;
    f[32 + 3] = 63; // entry 1: red 63
    f[32 + 4] = 10;
    f[32 + 5] = 1;
    for (int i = 0; i < 6; ++i)
        f[800 + size_t(i)] = uint8_t(i % 2);
    TExtMemoryStream s(f.data(), f.size());
    TAutodeskGraphic r;
    r.LoadFromStream(s);
    ASSERT_EQ(r.Width(), 3);
    ASSERT_EQ(r.Height(), 2);
    EXPECT_EQ(r.Pixel(1, 0), MakeColor(252, 40, 4));
    EXPECT_EQ(r.Pixel(0, 1), MakeColor(252, 40, 4));
    EXPECT_EQ(r.Pixel(0, 0), clBlack);
}

TEST(TargaFiles, BrokenAndHandMadeFiles)
{
    // Colour map starting at entry 2: pixel value 2 takes map entry 0.
    std::vector<uint8_t> t = {0, 1, 1, 2, 0, 1, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0x20, 10, 20, 30, 2};
    TExtMemoryStream s(t.data(), t.size());
    ASSERT_TRUE(TTargaGraphic::AcceptsStream(s));
    TTargaGraphic r;
    r.LoadFromStream(s);
    EXPECT_EQ(r.Pixel(0, 0), MakeColor(30, 20, 10));

    // A run-length file cut in its third row: two rows kept, then the error.
    std::vector<uint8_t> c = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0, 24, 0x20,
                              0x81, 1, 2, 3, 0x81, 4, 5, 6, 0x80};
    TExtMemoryStream s2(c.data(), c.size());
    TTargaGraphic r2;
    EXPECT_THROW(r2.LoadFromStream(s2), EReadError);
    ASSERT_EQ(r2.Height(), 3);
    EXPECT_EQ(r2.Pixel(1, 0), MakeColor(3, 2, 1));
    EXPECT_EQ(r2.Pixel(1, 1), MakeColor(6, 5, 4));

    // A 1-pixel-wide file whose raw packet claims 128 pixels reads nothing
    // past its buffer and goes on with the following packet.
    std::vector<uint8_t> n = {0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 8, 0x20, 0x01, 5, 6};
    n[1] = 0;
    TExtMemoryStream s3(n.data(), n.size());
    TTargaGraphic r3;
    EXPECT_THROW(r3.LoadFromStream(s3), EReadError);
    EXPECT_EQ(r3.ScanLine(0)[0], 5);

    // A colour map of no entries is read as nothing (an empty buffer is
    // never handed to a copy), and the pixel still comes.
    std::vector<uint8_t> e = {0, 1, 1, 0, 0, 0, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0x20, 7};
    TExtMemoryStream s4(e.data(), e.size());
    TTargaGraphic r4;
    r4.LoadFromStream(s4);
    ASSERT_EQ(r4.Height(), 1);
    EXPECT_EQ(r4.ScanLine(0)[0], 7);
}

} // namespace
