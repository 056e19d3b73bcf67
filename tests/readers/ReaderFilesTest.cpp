// The readers on files made by the reference tools, pixels compared with
// ImageMagick's decoding of the same file.
#include "TestSupport.h"
#include "ReaderTestTools.h"
#include "readers/autodesk/AutodeskReader.h"
#include "readers/pcx/PCXReader.h"
#include "readers/ppm/PPMReader.h"
#include "readers/targa/TargaReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <array>
#include <cstdlib>
#include <functional>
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
    // Non-Targa files go to convert as they are; for a .tga file the netpbm decoding, written
    // beside it under the .ref.pam name, is what convert decodes instead.
    QString source = file;
    if (file.endsWith(".tga")) {
        source = file + ".ref.pam";
        QProcess p;
        // tgatoppm writes the picture to standard output, so standard output is sent into the file
        // that convert reads next.
        p.setStandardOutputFile(source);
        p.start("tgatoppm", {file});
        // A timeout is recorded as a failure, but the function goes on and convert then reads
        // whatever was written.
        EXPECT_TRUE(p.waitForFinished(60000));
    }
    // With alpha turned off, a 32-bit Targa also comes out as three bytes per pixel. rgb:- sends
    // raw R G B bytes to standard output, top row first, which is the layout RgbOf builds.
    return Tool("convert", {source, "-alpha", "off", "-depth", "8", "rgb:-"});
}

// Row by row from the top, three bytes per pixel; a 37x23 picture gives 2553 bytes. The alpha
// channel is dropped so the result can be compared with Reference.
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

// The registry picks the reader class for the file, and this returns null when none claims it.
// Errors thrown by LoadFromFile reach the calling test.
std::unique_ptr<TExtFormatGraphic> Load(const QString& file)
{
    const TGraphicClass* cls = GlobalFileFormatList().ClassForFile(file.toStdString());
    if (!cls)
        return nullptr;
    auto r = cls->Create();
    r->LoadFromFile(file.toStdString());
    return r;
}

// One generated file: the command that makes it, the reader class that must claim it, the depth
// the reader must report, and how far each byte may stray from ImageMagick's.
struct FileCase {
    const char* label;
    const char* file;
    QStringList command; // the tool and its arguments; "IN" the source, "OUT" the file
    const char* readerClass;
    int bits;          // -1: whatever the tool chose
    int tolerance = 0; // rounding of maximum values other than 255
};

// For each case: run the command, load its output, check the claiming class and the depth, then
// compare the picture byte by byte with the reference decoding.
void RunCases(const QString& dir, const std::vector<FileCase>& cases)
{
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString out = dir + "/" + c.file;
        // mid(1) drops the program name, leaving only the arguments to rewrite.
        QStringList args = c.command.mid(1);
        bool toStdout = true;
        for (QString& a : args) {
            // "IN" becomes the source stem, so "IN8.ppm" names dir/src8.ppm and "INg.pgm" names
            // dir/srcg.pgm, the files SetUp made.
            a.replace("IN", dir + "/src");
            // An argument that names the output means the tool writes the file itself. Otherwise
            // its standard output is captured into the file.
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
            // An ASSERT inside this helper returns from RunCases, so the cases after the failing
            // one are not run.
            ASSERT_TRUE(p.waitForFinished(60000));
            ASSERT_EQ(p.exitCode(), 0) << c.command[0].toStdString();
        } else {
            // Tool only records a failure, so a failed conversion shows up at the Load below.
            Tool(c.command[0], args);
        }
        auto r = Load(out);
        ASSERT_TRUE(r) << "no reader found";
        EXPECT_EQ(GlobalFileFormatList().ClassForFile(out.toStdString())->Name, std::string(c.readerClass));
        // A value of -1 skips the depth check for files whose layout the tool chooses.
        if (c.bits >= 0)
            EXPECT_EQ(r->BitsPerPixel(), c.bits);
        const QByteArray ref = Reference(out);
        const QByteArray ours = RgbOf(*r);
        // Different sizes mean a different width or height, and then no per-byte comparison makes
        // sense.
        ASSERT_EQ(ours.size(), ref.size());
        // Stops at the first byte whose gap exceeds the tolerance. With tolerance 1, 66 against 67
        // passes and 66 against 68 is reported.
        int first = -1;
        for (int i = 0; i < ours.size() && first < 0; ++i)
            if (std::abs(int(uint8_t(ours[i])) - int(uint8_t(ref[i]))) > c.tolerance)
                first = i;
        // gtest builds this message only when the check fails, so first is then a real index.
        // first / 3 turns a byte index into a pixel index: byte 7 is the green of pixel 2.
        EXPECT_EQ(first, -1) << "pixels differ from ImageMagick's at pixel " << first / 3 << ": ours "
                             << int(uint8_t(ours[first])) << ", ImageMagick's " << int(uint8_t(ref[first]));
    }
}

// Each test gets a fresh temporary directory holding three sources made from the same picture:
// full colour, 30 colours, and grey.
class ReaderFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::MakeTempDir("readerfiles");
        // The fixed seed makes the plasma the same on every run. A 37-pixel row is 111 bytes,
        // which is neither even nor a multiple of four.
        Tool("convert", {"-seed", "7", "-size", "37x23", "plasma:fractal", "-depth", "8", dir + "/src.ppm"});
        // With 30 colours the picture fits an 8-bit palette, and equal neighbouring pixels occur,
        // which the run-length tests rely on.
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

// A file's bytes with `edit` applied, written beside it.
QString Edited(const QString& file, const QString& out, const std::function<void(QByteArray&)>& edit)
{
    // Open failures are only recorded, so a missing input still produces an output file, built
    // from the edit applied to empty bytes.
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray b = f.readAll();
    edit(b);
    QFile o(out);
    EXPECT_TRUE(o.open(QIODevice::WriteOnly));
    o.write(b);
    return out;
}

TEST_F(ReaderFiles, TargaRightToLeftRows)
{
    // The same files with descriptor bit 4 set show mirrored: netpbm's
    // decoding of the plain file, each row reversed.
    for (const bool rle : {false, true}) {
        SCOPED_TRACE(rle);
        // ppmtotga writes run-length data by default; -norle gives raw packets.
        const QString plain = dir + (rle ? "/plain-rle.tga" : "/plain.tga");
        QProcess p;
        p.setStandardOutputFile(plain);
        p.start("ppmtotga", rle ? QStringList{dir + "/src.ppm"} : QStringList{"-norle", dir + "/src.ppm"});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString mirrored =
            Edited(plain, plain + ".mirrored.tga", [](QByteArray& b) { b[17] = char(b[17] | 0x10); });
        const QByteArray ref = Reference(plain);
        QByteArray expected(ref.size(), '\0');
        const int w = 37, h = 23;
        // Confirms the reference holds 37x23 RGB bytes before it is indexed below.
        ASSERT_EQ(ref.size(), w * h * 3);
        // Each row is reversed: output pixel x takes reference pixel w - 1 - x, so x = 0 takes x =
        // 36.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    expected[(y * w + x) * 3 + k] = ref[(y * w + (w - 1 - x)) * 3 + k];
        auto r = Load(mirrored);
        ASSERT_TRUE(r);
        EXPECT_EQ(RgbOf(*r), expected);
    }
}

TEST_F(ReaderFiles, TargaRunsAcrossRows)
{
    // The whole picture packed as one stream of pixels, so that runs and
    // raw packets go on across row ends (as many writers store them).
    const QByteArray rgb = Tool("convert", {dir + "/src8.ppm", "-depth", "8", "rgb:-"});
    const int w = 37, h = 23;
    ASSERT_EQ(rgb.size(), w * h * 3);
    std::vector<std::array<uint8_t, 3>> px; // bottom row first, blue green red
    // Targa's default origin is bottom-left, so rows are taken from the bottom up, each pixel in
    // blue, green, red order.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const char* c = rgb.constData() + (size_t(y) * w + size_t(x)) * 3;
            px.push_back({uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
        }
    // An all-zero header with type 10 (run-length true colour), 24 bits per pixel, and descriptor
    // 0. A descriptor of 0 means a bottom-left origin, matching the order of px. Width and height
    // fit in their low bytes because both are below 256.
    QByteArray f(18, '\0');
    f[2] = 10;
    f[12] = char(w);
    f[14] = char(h);
    f[16] = 24;
    size_t crossing = 0;
    for (size_t i = 0; i < px.size();) {
        // Counts equal pixels from i, up to 128, the most one packet header can count.
        size_t run = 1;
        while (i + run < px.size() && run < 128 && px[i + run] == px[i])
            ++run;
        size_t n = run;
        if (run >= 2) {
            // A run packet is a header with the high bit set and a count of run - 1, followed by
            // one pixel. A run of 5 is 0x84.
            f.append(char(0x80 | (run - 1)));
            f.append(reinterpret_cast<const char*>(px[i].data()), 3);
        } else {
            n = 1;
            // A raw packet grows until the next two pixels are equal (where a run could start),
            // until it holds 128 pixels, or until the pixels run out.
            while (i + n < px.size() && n < 128 && !(i + n + 1 < px.size() && px[i + n] == px[i + n + 1]))
                ++n;
            // The raw header has no high bit; its value is the count minus 1.
            f.append(char(n - 1));
            for (size_t k = 0; k < n; ++k)
                f.append(reinterpret_cast<const char*>(px[i + k].data()), 3);
        }
        // Counts packets whose first and last pixels lie in different rows. With w = 37, i = 30
        // and n = 10, pixel 30 is in row 0 and pixel 39 is in row 1.
        crossing += i / w != (i + n - 1) / w;
        i += n;
    }
    // Makes sure the file really has packets that cross row ends.
    ASSERT_GT(crossing, 5u);
    const QString file = dir + "/across.tga";
    {
        QFile o(file);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(f);
    }
    auto r = Load(file);
    ASSERT_TRUE(r);
    EXPECT_EQ(RgbOf(*r), rgb);
    // Checks against both the source's own bytes and the netpbm-then-ImageMagick decoding of the
    // hand-made file.
    EXPECT_EQ(RgbOf(*r), Reference(file));

    // A run past the image's end is bounded by it.
    QByteArray over = f.left(18);
    // Each 0xFF packet is a run of 128 pixels with bytes 1, 2, 3. The eight packets claim 1024
    // pixels, while the 3x2 image set below has room for 6.
    over.append(char(0xFF)).append("\x01\x02\x03", 3);
    for (int k = 0; k < 7; ++k)
        over.append(char(0xFF)).append("\x01\x02\x03", 3);
    over[12] = 3;
    over[14] = 2;
    TExtMemoryStream s(over.constData(), size_t(over.size()));
    TTargaGraphic t;
    t.LoadFromStream(s);
    EXPECT_EQ(t.Width(), 3);
    // The bytes 1, 2, 3 are stored blue first, so the colour is (3, 2, 1). Pixel (2, 0) is the
    // last pixel of the top row.
    EXPECT_EQ(t.Pixel(2, 0), MakeColor(3, 2, 1));
}

TEST(TargaFiles, GreyImagesAreGreyAtEveryDepth)
{
    // Grey (types 3 and 11) with 16 bits: a level and an alpha byte per
    // pixel. ImageMagick 6 and netpbm read these as 15-bit colour, so the
    // levels are checked against the bytes themselves.
    const uint8_t levels[4] = {0, 100, 200, 255};
    const uint8_t alphas[4] = {255, 128, 0, 7};
    for (const uint8_t type : {uint8_t(3), uint8_t(11)}) {
        SCOPED_TRACE(int(type));
        // Width 2 at byte 12, height 2 at byte 14, 16 bits at byte 16. Descriptor 0x20 sets the
        // top-left origin, so levels[0..1] form the first row.
        std::vector<uint8_t> f = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 16, 0x20};
        if (type == 3) {
            for (int i = 0; i < 4; ++i)
                f.insert(f.end(), {levels[i], alphas[i]});
        } else {
            // A header of 0x01 is a raw packet of two pixels, so each row is one packet of level
            // and alpha pairs.
            f.insert(f.end(), {0x01, levels[0], alphas[0], levels[1], alphas[1]});
            f.insert(f.end(), {0x01, levels[2], alphas[2], levels[3], alphas[3]});
        }
        TExtMemoryStream s(f.data(), f.size());
        ASSERT_TRUE(TTargaGraphic::AcceptsStream(s));
        TTargaGraphic r;
        r.LoadFromStream(s);
        // The reader keeps only the level byte of each pair, giving an 8-bit grey image.
        ASSERT_EQ(r.BitsPerPixel(), 8);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.Pixel(i % 2, i / 2), MakeColor(levels[i], levels[i], levels[i])) << i;
    }
}

TEST_F(ReaderFiles, Pcx)
{
    // The extra sources, with 2, 16, 4 and 8 colours, are the IN1, IN16, IN4 and IN8c files of the
    // cases below.
    Tool("convert", {dir + "/src.ppm", "-colors", "2", "-type", "bilevel", dir + "/src1.pbm"});
    Tool("convert", {dir + "/src.ppm", "-colors", "16", dir + "/src16.ppm"});
    Tool("convert", {dir + "/src.ppm", "-colors", "4", dir + "/src4.ppm"});
    Tool("convert", {dir + "/src.ppm", "-colors", "8", dir + "/src8c.ppm"});
    RunCases(dir, {
        {"24-bit three planes", "a.pcx", {"convert", "IN.ppm", "PCX:OUT"}, "TPCXGraphic", 24},
        {"8-bit with palette", "b.pcx", {"convert", "IN8.ppm", "-type", "palette", "PCX:OUT"}, "TPCXGraphic", 8},
        {"bilevel", "c.pcx", {"convert", "IN1.pbm", "-type", "bilevel", "PCX:OUT"}, "TPCXGraphic", -1},
        {"netpbm 24-bit", "d.pcx", {"ppmtopcx", "-24bit", "IN.ppm"}, "TPCXGraphic", 24},
        {"netpbm 8-bit", "e.pcx", {"ppmtopcx", "-8bit", "IN8.ppm"}, "TPCXGraphic", 8},
        {"netpbm 16 colours in four planes", "f.pcx", {"ppmtopcx", "-planes", "4", "IN16.ppm"}, "TPCXGraphic", 4},
        {"netpbm 16 colours packed", "g.pcx", {"ppmtopcx", "-packed", "IN16.ppm"}, "TPCXGraphic", 4},
        {"netpbm 4 colours in two planes", "h.pcx", {"ppmtopcx", "IN4.ppm"}, "TPCXGraphic", 4},
        {"netpbm 8 colours in three planes", "i.pcx", {"ppmtopcx", "IN8c.ppm"}, "TPCXGraphic", 4},
    });
    // The last two are the layouts they stand for: planes of one bit.
    for (const auto& [file, planes] : {std::pair{"/h.pcx", 2}, std::pair{"/i.pcx", 3}}) {
        QFile f(dir + file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray h = f.read(128);
        EXPECT_EQ(int(h[65]), planes) << file;
        EXPECT_EQ(int(h[3]), 1) << file;
    }
}

TEST_F(ReaderFiles, PortableMaps)
{
    Tool("convert", {dir + "/src.ppm", "-colors", "2", "-type", "bilevel", dir + "/src1.pbm"});
    // Tolerance 1 covers rounding when samples are scaled to 0..255. Sample 500 of 1000 is 127.5,
    // which may be rounded to either 127 or 128.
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
        // The P6 case has one space after the maximum and then binary samples. In P1, 0 is white,
        // so the ten-wide case starts with white pixels.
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
    // The bitmap keeps its full size after the error. Row 0 holds the bytes 1 and 2, so its second
    // byte is 2.
    EXPECT_EQ(r2.Height(), 2);
    EXPECT_EQ(r2.ScanLine(0)[1], 2);
}

TEST(PortableMapText, MalformedNumbersAreRefused)
{
    // 75 bytes are enough samples for a 5x5 P6, so every refusal below comes from the header or
    // the text, not from missing data.
    const QByteArray pixels(75, '\x40');
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"negative sides", QByteArray("P6 -5 -5 255\n") + pixels},
        {"negative height", QByteArray("P6 5 -5 255\n") + pixels},
        {"a plus sign", QByteArray("P5 +5 5 255\n") + pixels},
        {"letters in a number", QByteArray("P6 5x 5 255\n") + pixels},
        {"letters before a number", QByteArray("P6 w5 5 255\n") + pixels},
        {"a maximum running into text", QByteArray("P6 5 5 255abc") + pixels},
        {"a width beyond 32 bits", QByteArray("P6 99999999999 1 255\n") + pixels},
        {"a negative text sample", "P2 2 1 255\n1 -2\n"},
        {"junk between text samples", "P3 1 1 255\n1 ; 2 3\n"},
        {"a bit that is not 0 or 1", "P1 2 1\n0 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TExtMemoryStream s(c.bytes.constData(), size_t(c.bytes.size()));
        TPPMGraphic r;
        try {
            r.LoadFromStream(s);
            // Loading without an exception is reported together with the size that was read. An
            // exception of another type leaves the test and fails it.
            ADD_FAILURE() << "read as " << r.Width() << "x" << r.Height();
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format.");
        }
    }
    // Comments may end a number, and white space of every kind separates.
    const QByteArray ok("P2\t2#w\n\v1\f255\r\n3\r4#last\n");
    TExtMemoryStream s(ok.constData(), size_t(ok.size()));
    TPPMGraphic r;
    r.LoadFromStream(s);
    ASSERT_EQ(r.Width(), 2);
    EXPECT_EQ(r.Pixel(1, 0), MakeColor(4, 4, 4));
}

TEST(Autodesk, PaletteAndRows)
{
    // 32 header bytes, then 768 palette bytes (256 entries of three), then the six index bytes of
    // a 3x2 picture from offset 800.
    std::vector<uint8_t> f(32 + 768 + 6, 0);
    f[0] = 0x19;
    f[1] = 0x91;
    f[2] = 3;
    f[4] = 2;
    f[10] = 8;
    // Entry 1 at bytes 35 to 37 holds 63, 10 and 1. The expected colour 252, 40, 4 is each value
    // times 4.
    f[32 + 3] = 63; // entry 1: red 63
    f[32 + 4] = 10;
    f[32 + 5] = 1;
    // The indices alternate 0 1 0 / 1 0 1, so (1, 0) and (0, 1) use entry 1, and (0, 0) uses the
    // all-zero entry 0, which is black.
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
    // The map entry is stored blue first, hence (30, 20, 10).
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

    // A 1-pixel-wide file whose raw packet holds two pixels goes on with
    // it in the next row; one whose raw packet claims 128 pixels reads
    // nothing past its buffer and stops at the image's end.
    std::vector<uint8_t> n = {0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 8, 0x20, 0x01, 5, 6};
    TExtMemoryStream s3(n.data(), n.size());
    TTargaGraphic r3;
    r3.LoadFromStream(s3);
    EXPECT_EQ(r3.ScanLine(0)[0], 5);
    EXPECT_EQ(r3.ScanLine(1)[0], 6);
    // 0x7F claims 128 pixels while only three bytes follow; the image keeps its two.
    n[18] = 0x7F;
    n.push_back(7);
    TExtMemoryStream s3b(n.data(), n.size());
    TTargaGraphic r3b;
    r3b.LoadFromStream(s3b);
    EXPECT_EQ(r3b.ScanLine(1)[0], 6);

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
