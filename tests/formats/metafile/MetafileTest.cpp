// Placeable and enhanced metafiles through the Windows-formats codec.
#include "formats/BuiltinCodecs.h"
#include "TestSupport.h"
#include "WinCodecTestSupport.h"

#include <gtest/gtest.h>

using namespace wctest;

namespace {

// Every test here reads through this same Windows-formats codec header, which it hands to
// ReadWithCodec.
const FormatHeader& Codec() { return WinFormatsCodecHeader(); }

// Writes the low 16 bits of v, low byte first. The masks keep negatives in two's complement, so -1
// becomes the bytes FF FF and -5 becomes FB FF.
void Add16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// Writes 32 bits little-endian as two Add16 halves, low half first.
void Add32(QByteArray& b, uint32_t v)
{
    Add16(b, int(v & 0xFFFF));
    Add16(b, int(v >> 16));
}

QByteArray WmfRecord(int function, std::initializer_list<int> params)
{
    QByteArray r;
    // The size counts 16-bit words and includes itself and the function: 2 words for the 32-bit
    // size plus 1 for the function. A record with two params is therefore 5 words, or 10 bytes.
    Add32(r, uint32_t(3 + params.size()));
    Add16(r, function);
    for (int p : params)
        Add16(r, p);
    return r;
}

// Builds a placeable file in three parts. First comes a 22-byte leading header with the frame (0,
// 0, right, bottom) in units and `inch` units per inch. Then comes an 18-byte standard header, and
// the records follow unchanged.
QByteArray Wmf(int right, int bottom, int inch, const QByteArray& records, int objects)
{
    QByteArray b;
    Add32(b, 0x9AC6CDD7);
    Add16(b, 0);
    for (int v : {0, 0, right, bottom})
        Add16(b, v);
    Add16(b, inch);
    Add32(b, 0);
    // The checksum is the XOR of the ten 16-bit words written so far, which are the first 20
    // bytes. It must therefore be computed after every other leading-header field is in place.
    uint16_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= uint16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8));
    Add16(b, sum);
    QByteArray body;
    Add16(body, 1);
    // 9 words is the standard header's own length, matching the 18 bytes written into body.
    Add16(body, 9);
    Add16(body, 0x300);
    // The size in words covers this 18-byte header plus the records, but not the 22-byte leading
    // header. The records are always a whole number of words, so the halving is exact.
    Add32(body, uint32_t((18 + records.size()) / 2));
    // The object count is written as given. The shapes select indices 0 to 2, so the files built
    // from them pass 3.
    Add16(body, objects);
    Add32(body, 16);
    Add16(body, 0);
    return b + body + records;
}

// Red rectangle and blue ellipse on a 1000 x 500 unit picture, 1000 units
// an inch (96 x 48 pixels).
QByteArray ShapesRecords()
{
    // At 1000 units an inch drawn at 96 pixels an inch, one pixel spans 1000 / 96, about 10.4
    // units. The pixel checks below rely on that scale.
    return WmfRecord(0x020B, {0, 0}) + WmfRecord(0x020C, {500, 1000}) +
           WmfRecord(0x02FC, {0, 0x00FF, 0x0000, 0}) + WmfRecord(0x012D, {0}) +
           WmfRecord(0x02FA, {5, 0, 0, 0, 0}) + WmfRecord(0x012D, {1}) +
           WmfRecord(0x041B, {400, 500, 100, 100}) + WmfRecord(0x02FC, {0, 0x0000, 0x00FF, 0}) +
           WmfRecord(0x012D, {2}) + WmfRecord(0x0418, {450, 950, 250, 600});
}

std::vector<int> Rgb(const QelImage& img, int x, int y)
{
    // Each pixel is three bytes stored blue, green, red. This helper only holds for the 24-bit
    // images the tests assert.
    const uint8_t* p = qelImageRow(&img, y) + 3 * x;
    return {p[2], p[1], p[0]};
}

const std::vector<int> kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0};

TEST(Metafile, PlaceableWmfIsDrawnAtItsOwnSizeOnWhite)
{
    const QString dir = testsupport::MakeTempDir("wmf");
    // WmfRecord(0, {}) is a bare 3-word record that closes the list.
    WriteFile(dir + "/a.wmf", Wmf(1000, 500, 1000, ShapesRecords() + WmfRecord(0, {}), 3));
    ReadResult r = ReadWithCodec(Codec(), dir + "/a.wmf");
    ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
    ASSERT_EQ(r.readResult, 0);
    ASSERT_EQ(r.image->bitsPerPixel, 24);
    EXPECT_EQ(r.image->width, 96);
    EXPECT_EQ(r.image->height, 48);
    // Pixel (29, 24) lies at about unit (302, 250), inside the first shape. Pixel (74, 34) lies at
    // about (771, 354), inside the second. Pixel (60, 5) lies at about (625, 52), outside both.
    EXPECT_EQ(Rgb(*r.image, 29, 24), kRed);
    EXPECT_EQ(Rgb(*r.image, 74, 34), kBlue);
    EXPECT_EQ(Rgb(*r.image, 2, 2), kWhite);
    EXPECT_EQ(Rgb(*r.image, 60, 5), kWhite);
    EXPECT_EQ(r.info.width, 96);
    EXPECT_EQ(r.info.channels, 3);
    EXPECT_EQ(r.info.bitsPerSample, 8);
    EXPECT_EQ(r.info.resolutionUnit, 2);
    // The drawn image's own resolution: 96 pixels an inch of the picture.
    EXPECT_EQ(r.info.xResolution, 96.0);
    EXPECT_EQ(r.info.yResolution, 96.0);
    // 1 inch is 25.4 mm, rounded to 25. Half an inch is 12.7 mm, rounded to 13.
    EXPECT_EQ(r.comment, "Dpi: 1000\nWidth: 25mm\nHeight: 13mm");
}

TEST(Metafile, HugeFramesAreDrawnScaledDown)
{
    const QString dir = testsupport::MakeTempDir("wmfhuge");
    // 32000 x 16000 units at 100 an inch: 30720 x 15360 pixels at 96 dpi.
    // Records enough to fill a big canvas (background colours, 2 KB).
    QByteArray records;
    // 210 records of 5 words each make 2100 bytes.
    for (int i = 0; i < 210; ++i)
        records += WmfRecord(0x0201, {i, 0});
    WriteFile(dir + "/h.wmf", Wmf(32000, 16000, 100, records + WmfRecord(0, {}), 1));
    ReadResult r = ReadWithCodec(Codec(), dir + "/h.wmf");
    ASSERT_EQ(r.readResult, 0);
    // 30720 x 15360 is halved to 8192 x 4096, keeping the 2:1 proportion. The resolution shrinks
    // by the same factor: 96 * 8192 / 30720 = 25.6.
    EXPECT_EQ(r.image->width, 8192);
    EXPECT_EQ(r.image->height, 4096);
    EXPECT_EQ(r.info.xResolution, 96.0 * 8192 / 30720);
    // The millimetres follow the frame, not the canvas: 320 inches is 8128 mm and 160 inches is
    // 4064 mm.
    EXPECT_EQ(r.comment, "Dpi: 100\nWidth: 8128mm\nHeight: 4064mm");
}

TEST(Metafile, TinyFilesClaimingHugeFramesGetASmallCanvas)
{
    const QString dir = testsupport::MakeTempDir("wmftiny");
    // The square case is 32000 / 375, about 85.3 inches, or 8192 pixels a side. The wide case is
    // 30720 x 15360 pixels and the tall case 960 x 30720.
    struct Case {
        const char* name;
        int right, bottom, inch;
    } cases[] = {
        {"square 8192", 32000, 32000, 375},
        {"wide", 32000, 16000, 100},
        {"tall", 1000, 32000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = Wmf(c.right, c.bottom, c.inch, WmfRecord(0, {}), 1);
        // Each file is 22 + 18 + 6 = 46 bytes, far too small for the frame it claims.
        ASSERT_LT(file.size(), 100);
        WriteFile(dir + "/t.wmf", file);
        ReadResult r = ReadWithCodec(Codec(), dir + "/t.wmf");
        ASSERT_EQ(r.readResult, 0);
        // The pixel count stays within 2048 x 2048 whatever frame the header claims.
        EXPECT_LE(int64_t(r.image->width) * r.image->height, int64_t(2048) * 2048);
        // The proportions are kept.
        EXPECT_NEAR(double(r.image->width) / r.image->height, double(c.right) / c.bottom, 0.01 * c.right / c.bottom);
    }
}

TEST(Metafile, DamagedRecordsKeepWhatWasDrawn)
{
    const QString dir = testsupport::MakeTempDir("wmfbad");
    QByteArray broken = ShapesRecords();
    // Chopping the last record's 14 bytes removes the second shape's drawing record.
    broken.chop(WmfRecord(0x0418, {450, 950, 250, 600}).size());
    QByteArray runaway;
    // This record claims 100000 words, far past the end of the file, and only its function word
    // follows. The rectangle drawn before it must survive, and the second shape's area stays
    // white.
    Add32(runaway, 100000);
    Add16(runaway, 0x0418);
    WriteFile(dir + "/b.wmf", Wmf(1000, 500, 1000, broken + runaway, 3));
    ReadResult r = ReadWithCodec(Codec(), dir + "/b.wmf");
    ASSERT_EQ(r.readResult, 0);
    EXPECT_EQ(Rgb(*r.image, 29, 24), kRed);
    EXPECT_EQ(Rgb(*r.image, 74, 34), kWhite);

    // Objects selected outside the table and zero extents draw nothing and
    // do not fail.
    QByteArray odd = WmfRecord(0x012D, {900}) + WmfRecord(0x01F0, {-1}) + WmfRecord(0x020C, {0, 0}) +
                     WmfRecord(0x041B, {400, 500, 100, 100}) + WmfRecord(0x0127, {-5}) + WmfRecord(0, {});
    // Only 1 object is declared, so selecting index 900 falls outside the table.
    WriteFile(dir + "/c.wmf", Wmf(1000, 500, 1000, odd, 1));
    ReadResult c = ReadWithCodec(Codec(), dir + "/c.wmf");
    EXPECT_EQ(c.readResult, 0);

    // Clearing first means the count below covers only the messages of this read.
    Messages().clear();
    // Keeping 30 bytes leaves the 22-byte leading header and only 8 of the 18-byte standard
    // header. Open therefore fails and reports truncation.
    WriteFile(dir + "/d.wmf", Wmf(1000, 500, 1000, {}, 1).left(30));
    ReadResult d = ReadWithCodec(Codec(), dir + "/d.wmf");
    EXPECT_EQ(d.openResult, 1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("truncated"), std::string::npos);

    Messages().clear();
    // A right edge of 0 gives a frame zero units wide. It is refused at open with exactly one
    // message.
    WriteFile(dir + "/e.wmf", Wmf(0, 500, 1000, WmfRecord(0, {}), 1));
    EXPECT_EQ(ReadWithCodec(Codec(), dir + "/e.wmf").openResult, 1);
    EXPECT_EQ(Messages().size(), 1u);
}

// Builds a record with a 32-bit type and a 32-bit byte size that includes the 8-byte type and
// size. The words and tail follow, padded with zeros to a multiple of 4; for example, words {1}
// give a 12-byte record.
QByteArray EmfRecord(uint32_t type, std::initializer_list<uint32_t> words, const QByteArray& tail = {})
{
    QByteArray r;
    Add32(r, type);
    QByteArray body;
    for (uint32_t w : words)
        Add32(body, w);
    body += tail;
    while (body.size() % 4)
        body.append('\0');
    Add32(r, uint32_t(8 + body.size()));
    return r + body;
}

// Writes little-endian UTF-16 code units with no terminator. Embedded QChar(0) values become zero
// units.
QByteArray Utf16(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        Add16(b, c.unicode());
    return b;
}

// A 100 x 50 pixel picture (frame 26.45 x 13.22 mm at 96 per inch).
QByteArray Emf(const QByteArray& records, const QString& description, int handles)
{
    // The fixed header fields come to 88 bytes. A description placed right after them therefore
    // starts at offset 88, the offset written below.
    QByteArray desc = Utf16(description);
    QByteArray h;
    Add32(h, 1);
    Add32(h, 0); // size, set below
    // Bounds 0..99 x 0..49 are inclusive and make 100 x 50 pixels. The frame is in hundredths of a
    // millimetre.
    for (uint32_t v : {0u, 0u, 99u, 49u, 0u, 0u, 2645u, 1322u})
        Add32(h, v);
    Add32(h, 0x464D4520);
    Add32(h, 0x10000);
    Add32(h, 0); // bytes
    Add32(h, 0); // records
    Add16(h, handles);
    Add16(h, 0);
    // The length is counted in UTF-16 units, including embedded zeros: "Maker\0Title\0\0" is 13.
    Add32(h, uint32_t(description.size()));
    Add32(h, description.isEmpty() ? 0u : 88u);
    Add32(h, 0);
    // 1920 pixels across 508 mm works out to 96 per inch.
    for (uint32_t v : {1920u, 1080u, 508u, 286u})
        Add32(h, v);
    h += desc;
    while (h.size() % 4)
        h.append('\0');
    // The header size is patched into bytes 4..7, little-endian, once the padded description is in
    // place.
    uint32_t size = uint32_t(h.size());
    for (int i = 0; i < 4; ++i)
        h[4 + i] = char((size >> (8 * i)) & 0xFF);
    // An end record of 8 + 3 * 4 = 20 bytes is always appended after the caller's records.
    QByteArray all = h + records + EmfRecord(14, {0, 16, 20});
    uint32_t bytes = uint32_t(all.size());
    // The total file size goes at byte offset 48. The record count is left at 0.
    for (int i = 0; i < 4; ++i)
        all[48 + i] = char((bytes >> (8 * i)) & 0xFF);
    return all;
}

TEST(Metafile, EnhancedMetafileWithDescriptionAndText)
{
    const QString dir = testsupport::MakeTempDir("emf");
    QByteArray text = Utf16("HHHH");
    QByteArray font = Utf16("DejaVu Sans");
    // "DejaVu Sans" is 11 units, or 22 bytes, padded with 42 zeros to the 64-byte face-name field.
    font.append(QByteArray(64 - font.size(), '\0'));
    QByteArray logfont;
    // The font has height -30 and weight 700; the remaining fields are zero.
    for (uint32_t v : {uint32_t(-30), 0u, 0u, 0u, 700u})
        Add32(logfont, v);
    logfont.append(QByteArray(8, '\0'));
    logfont += font;
    // In the text record, offset 76 equals the 8-byte record header plus 17 words of 4 bytes, so
    // the four characters start right after the words. The reference point (62, 2) is the area the
    // darkness scan checks.
    QByteArray records = EmfRecord(39, {1, 0, 0x0000FF00, 0}) + EmfRecord(37, {1}) + EmfRecord(37, {0x80000008}) +
                         EmfRecord(43, {10, 10, 60, 40}) + EmfRecord(82, {2}, logfont) + EmfRecord(37, {2}) +
                         EmfRecord(18, {1}) +
                         EmfRecord(84, {0, 0, 0, 0, 1, 0, 0, 62, 2, 4, 76, 0, 0, 0, 0, 0, 0}, text);
    WriteFile(dir + "/a.emf", Emf(records, QString("Maker") + QChar(0) + "Title" + QChar(0) + QChar(0), 3));
    ReadResult r = ReadWithCodec(Codec(), dir + "/a.emf");
    ASSERT_EQ(r.openResult, 0) << (Messages().empty() ? "" : Messages().back());
    ASSERT_EQ(r.readResult, 0);
    EXPECT_EQ(r.image->width, 100);
    EXPECT_EQ(r.image->height, 50);
    // (35, 25) lies inside the rectangle 10..60 x 10..40.
    EXPECT_EQ(Rgb(*r.image, 35, 25), kGreen);
    EXPECT_EQ(Rgb(*r.image, 90, 45), kWhite);
    // The text's strokes lie right of x 62, from y 2 down.
    int dark = 0;
    // Columns from 62 lie right of the rectangle, so only the text can darken them.
    for (int y = 2; y < 32; ++y)
        for (int x = 62; x < 100; ++x)
            dark += Rgb(*r.image, x, y)[0] < 100;
    EXPECT_GT(dark, 20);
    // The two zero-separated description strings become the Creator and Description sections. The
    // 26.45 mm frame width rounds to 26.
    EXPECT_EQ(r.comment, "[ Creator ]\nMaker\n[ Description ]\nTitle\nDpi: 96\nWidth: 26mm\nHeight: 13mm");
    EXPECT_EQ(r.info.xResolution, 96.0);
}

TEST(Metafile, EnhancedMetafileCommentWithoutDescriptionStartsWithDpi)
{
    const QString dir = testsupport::MakeTempDir("emf2");
    // With an empty description, both the length and the offset are written as 0.
    WriteFile(dir + "/b.emf", Emf(EmfRecord(43, {10, 10, 60, 40}), QString(), 1));
    ReadResult r = ReadWithCodec(Codec(), dir + "/b.emf");
    ASSERT_EQ(r.readResult, 0);
    EXPECT_EQ(r.comment, "Dpi: 96\nWidth: 26mm\nHeight: 13mm");
    // The default brush is white, the default pen black.
    EXPECT_EQ(Rgb(*r.image, 35, 25), kWhite);
    // Column 10 is the rectangle's left edge, where the pen draws.
    EXPECT_EQ(Rgb(*r.image, 10, 25)[0], 0);
}

} // namespace
