// The DAT and C source array writers.
#include "formats/BuiltinCodecs.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "WinCodecTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace wctest;

namespace {

// Fills a 24-bit image in row-major order from RGB triples, with row i / w and column i % w. With
// w = 2, the third triple lands at row 1, column 0. Pixels with no triple keep whatever
// qelImageCreate put there.
QelImage* Image24(int w, int h, std::initializer_list<std::array<int, 3>> rgb)
{
    QelImage* img = qelImageCreate(w, h, 24);
    int i = 0;
    for (const auto& c : rgb) {
        uint8_t* p = qelImageRow(img, i / w) + 3 * (i % w);
        // The bytes are stored blue, green, red, so the triple's last value is written first.
        p[0] = uint8_t(c[2]);
        p[1] = uint8_t(c[1]);
        p[2] = uint8_t(c[0]);
        ++i;
    }
    return img;
}

// Each DAT line is "x,y," followed by either the colour as red, green, blue or the palette index,
// ending in CRLF. Pixels go row by row.
TEST(DatWriter, OneLinePerPixel)
{
    const QString dir = testsupport::MakeTempDir("dat");
    QelImage* img = Image24(2, 1, {{255, 0, 0}, {0, 0, 255}});
    ASSERT_EQ(WriteWithCodec(DatCodecHeader(), dir + "/a.dat", 0, img), 0);
    EXPECT_EQ(ReadFile(dir + "/a.dat"), QByteArray("0,0,255,0,0\r\n1,0,0,0,255\r\n"));
    qelImageFree(img);

    struct Case {
        int bits;
        const char* expected;
    } cases[] = {
        // Paletted depths give the index, the others the colour.
        {8, "0,0,7\r\n1,0,200\r\n0,1,0\r\n1,1,255\r\n"},
        {4, "0,0,7\r\n1,0,12\r\n0,1,0\r\n1,1,15\r\n"},
        {1, "0,0,1\r\n1,0,0\r\n0,1,0\r\n1,1,1\r\n"},
        {16, "0,0,255,0,0\r\n1,0,0,255,0\r\n0,1,0,0,0\r\n1,1,255,255,255\r\n"},
        {15, "0,0,255,0,0\r\n1,0,0,255,0\r\n0,1,0,0,0\r\n1,1,255,255,255\r\n"},
        {32, "0,0,255,0,0\r\n1,0,0,255,0\r\n0,1,0,0,0\r\n1,1,255,255,255\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        QelImage* m = qelImageCreate(2, 2, c.bits);
        uint8_t* r0 = qelImageRow(m, 0);
        uint8_t* r1 = qelImageRow(m, 1);
        switch (c.bits) {
        // At 8 bits each byte is one index, printed as it is.
        case 8: r0[0] = 7; r0[1] = 200; r1[0] = 0; r1[1] = 255; break;
        // At 4 bits the high nibble is the left pixel. 0x7C gives 7 and 12, and 0x0F gives 0 and
        // 15.
        case 4: r0[0] = 0x7C; r1[0] = 0x0F; break;
        // At 1 bit the top bit is the left pixel. 0x80 gives 1 then 0, and 0x40 gives 0 then 1.
        case 1: r0[0] = 0x80; r1[0] = 0x40; break;
        // Words are little-endian 5-6-5. 0xF800 is full red, 0x07E0 full green and 0xFFFF white,
        // each printed with its channels expanded to 255.
        case 16: r0[0] = 0x00; r0[1] = 0xF8; r0[2] = 0xE0; r0[3] = 0x07; r1[2] = 0xFF; r1[3] = 0xFF; break;
        // Words are 5-5-5 with the top bit unused. 0x7C00 is red, 0x03E0 green and 0x7FFF white.
        case 15: r0[0] = 0x00; r0[1] = 0x7C; r0[2] = 0xE0; r0[3] = 0x03; r1[2] = 0xFF; r1[3] = 0x7F; break;
        // Each pixel is 4 bytes, blue, green, red, then one unused byte. r0[2] is pixel 0's red,
        // r0[5] is pixel 1's green, and r1[4..6] make pixel 1 of row 1 white.
        case 32: r0[2] = 255; r0[5] = 255; r1[4] = r1[5] = r1[6] = 255; break;
        }
        const QString file = dir + QString("/d%1.dat").arg(c.bits);
        ASSERT_EQ(WriteWithCodec(DatCodecHeader(), file, 0, m), 0);
        EXPECT_EQ(ReadFile(file), QByteArray(c.expected));
        qelImageFree(m);
    }
}

// Returning nonzero on every poll asks the writer to stop at the first check.
int32_t CancelAlways() { return 1; }

// Each writer is tried three ways: cancelled, with a missing folder, and with a null image. All
// three must return 1. The cancelled write must not change the existing target, and listing hidden
// files too shows that no temporary file is left behind. Across both writers exactly two warnings
// come in, the DAT one first.
TEST(TextWriters, CancelledOrFailedWritesLeaveTheTargetAlone)
{
    FakeHostServices host;
    SetHostServices(&host);
    const QString dir = testsupport::MakeTempDir("textcancel");
    QelImage* img = Image24(3, 3, {});
    for (auto header : {DatCodecHeader, CSourceCodecHeader}) {
        SCOPED_TRACE(header().name);
        const QString target = dir + "/keep.txt";
        WriteFile(target, QByteArray("original"));
        EXPECT_EQ(WriteWithCodec(header(), target, 0, img, nullptr, CancelAlways), 1);
        EXPECT_EQ(ReadFile(target), QByteArray("original"));
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});
        EXPECT_EQ(WriteWithCodec(header(), dir + "/no/such/folder/x.txt", 0, img), 1);
        EXPECT_EQ(WriteWithCodec(header(), target, 0, nullptr), 1);
    }
    ASSERT_EQ(host.warnings.size(), 2);
    EXPECT_TRUE(host.warnings[0].startsWith("Error saving DAT file"));
    EXPECT_TRUE(host.warnings[1].startsWith("Error saving CPP file"));
    qelImageFree(img);
    SetHostServices(nullptr);
}

// Returns the text after the first "{\r\n", which is the value lines plus the closing "};\r\n".
QString ValueLines(const QByteArray& file)
{
    int start = file.indexOf("{\r\n") + 3;
    return QString::fromLatin1(file.mid(start));
}

TEST(CppWriter, HeaderAndRowBytes)
{
    const QString dir = testsupport::MakeTempDir("cpp");
    QelImage* img = qelImageCreate(3, 2, 8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            qelImageRow(img, y)[x] = uint8_t(y * 3 + x + 0xA8);
    ASSERT_EQ(WriteWithCodec(CSourceCodecHeader(), dir + "/pic.cpp", 0, img), 0);
    // The identifiers come from the file's base name "pic". All six bytes fit on one line, and
    // "};" follows the last value directly.
    EXPECT_EQ(ReadFile(dir + "/pic.cpp"), QByteArray("// pixels\r\n"
                                                     "#define WIDTH_pic 3\r\n"
                                                     "#define HEIGHT_pic 2\r\n"
                                                     "// bits\r\n"
                                                     "#define DEPTH_pic 8\r\n"
                                                     "// Alignment to byte for each line\r\n"
                                                     "\r\n"
                                                     "static unsigned char bits_pic[] = {\r\n"
                                                     "0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD};\r\n"));
    qelImageFree(img);

    struct Case {
        const char* label;
        int width, height, bits;
        // These are bytes per row rounded up to a whole byte, not the stride. For example, 9
        // one-bit pixels take 2 bytes, 5 four-bit pixels take 3, and 3 pixels at 15 or 16 bits
        // take 6.
        int bytesPerRow;
    } cases[] = {
        {"1 bit, 9 wide", 9, 2, 1, 2}, {"4 bit, 5 wide", 5, 1, 4, 3},   {"24 bit", 5, 5, 24, 15},
        {"15 bit", 3, 1, 15, 6},       {"16 bit", 3, 1, 16, 6},        {"32 bit", 3, 2, 32, 12},
        {"8 bit, 25 bytes", 5, 5, 8, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QelImage* m = RandomImage(c.width, c.height, c.bits, 9);
        const QString file = dir + "/p.cpp";
        ASSERT_EQ(WriteWithCodec(CSourceCodecHeader(), file, 0, m), 0);
        QByteArray bytes = ReadFile(file);
        EXPECT_TRUE(bytes.contains(QString("#define DEPTH_p %1\r\n").arg(c.bits).toLatin1()));
        QString values = ValueLines(bytes);
        ASSERT_TRUE(values.endsWith("};\r\n"));
        // The 4 characters of "};\r\n" are cut off before splitting. A trailing empty piece
        // appears only if the values ended with CRLF before the brace, and it is dropped.
        QStringList lines = values.left(values.size() - 4).split("\r\n");
        if (lines.last().isEmpty())
            lines.removeLast();
        const int total = c.bytesPerRow * c.height;
        // This is the line count rounded up, ten values per line. A total of 25 gives 3 lines.
        EXPECT_EQ(lines.size(), (total + 9) / 10);
        // Every value in row order, upper-case hex, ten to a line.
        QStringList all;
        for (int i = 0; i < lines.size(); ++i) {
            QStringList items = lines[i].split(", ", Qt::SkipEmptyParts);
            // Every line but the last holds 10 values, and the last holds the rest, so 25 splits
            // as 10, 10, 5.
            EXPECT_EQ(items.size(), i + 1 < lines.size() ? 10 : total - 10 * i) << i;
            all += items;
        }
        ASSERT_EQ(all.size(), total);
        for (int y = 0; y < c.height; ++y) {
            for (int i = 0; i < c.bytesPerRow; ++i) {
                // Comparing against the first bytesPerRow bytes of each row shows the stride
                // padding is never written.
                EXPECT_EQ(all[y * c.bytesPerRow + i], QString::asprintf("0x%02X", qelImageRow(m, y)[i]));
            }
        }
        // Since 25 is not a multiple of ten, this checks that the closing brace sits on the same
        // line as the last value.
        if (total == 25) {
            EXPECT_TRUE(values.endsWith(all.last() + "};\r\n"));
        }
        qelImageFree(m);
    }
}

} // namespace
