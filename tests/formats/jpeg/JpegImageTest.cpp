// TJPEGImage against the reference tools: decoded pixels equal djpeg's at
// every scale, encoded files carry the quality and progression asked for,
// and damaged or hostile files fail cleanly.
#include "JpegFixtures.h"
#include "TestSupport.h"

#include "formats/jpeg/tavix_jpeg.h"
#include "qel_jpeg_limits.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <set>

#include <jerror.h>

using namespace jpegtest;

namespace {

// Created once and shared by every test in this file, so each test must use file names of its own.
QString Dir()
{
    static const QString dir = testsupport::MakeTempDir("jpeg_image");
    return dir;
}

// Only loads the compressed bytes; the tests rely on decoding waiting until GetBitmap, as the
// scale test checks with CurrentBitmap.
std::unique_ptr<TJPEGImage> Load(const QString& path)
{
    auto image = std::make_unique<TJPEGImage>();
    image->LoadFromFile(path);
    return image;
}

// Offsets of the markers of a JPEG file (FF xx outside entropy data), by
// walking the segments; scans are skipped to their next marker.
struct Marker {
    // The byte that follows FF.
    int code;
    // Offset of the FF byte in the file.
    qsizetype pos;
};
// The walk starts after the start-of-image marker, skips FF fill bytes one at a time and steps
// over each segment by its length field; restart markers have no length. For FF E0 00 10 at offset
// 2, the next marker is looked for at 2 + 2 + 16 = 20.
std::vector<Marker> Markers(const QByteArray& d)
{
    std::vector<Marker> out;
    qsizetype p = 2;
    while (p + 4 <= d.size()) {
        if (uint8_t(d[p]) != 0xFF) {
            ++p;
            continue;
        }
        const int code = uint8_t(d[p + 1]);
        if (code == 0xFF) {
            ++p;
            continue;
        }
        out.push_back({code, p});
        // End of image: nothing after it is reported.
        if (code == 0xD9)
            break;
        if (code >= 0xD0 && code <= 0xD7) {
            p += 2;
            continue;
        }
        const int len = (uint8_t(d[p + 2]) << 8) | uint8_t(d[p + 3]);
        p += 2 + len;
        if (code == 0xDA) {
            // Entropy-coded data runs to the next marker that is not a
            // stuffed byte or a restart marker.
            while (p + 1 < d.size() &&
                   !(uint8_t(d[p]) == 0xFF && uint8_t(d[p + 1]) != 0 &&
                     !(uint8_t(d[p + 1]) >= 0xD0 && uint8_t(d[p + 1]) <= 0xD7)))
                ++p;
        }
    }
    return out;
}

// SOF2 (C2) is the frame marker of a progressive file.
bool IsProgressiveFile(const QByteArray& d)
{
    for (const Marker& m : Markers(d))
        if (m.code == 0xC2)
            return true;
    return false;
}

// ImageMagick's %Q estimates the quality from the quantisation tables; when there is no output,
// toInt answers 0, which no case expects.
int IdentifyQuality(const QString& path)
{
    QProcess p;
    p.start("identify", {"-format", "%Q", path});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().trimmed().toInt();
}

// A CMYK JPEG written without the Adobe marker, so its inks are stored the
// plain way (0 = no ink); each 16x16 block has one ink combination.
struct InkBlock {
    uint8_t c, m, y, k;
};
// One ink per 16-pixel column block; the fourth mixes all four inks, including black.
const InkBlock kInks[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 255, 0}, {40, 80, 120, 100}};

// Compresses into the buffer that jpeg_mem_dest allocates; the bytes are copied into the
// QByteArray before that buffer is freed.
QByteArray WritePlainCmyk(int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // Quality 100 keeps the inks within the 3-level tolerance of PlainCmykIsNotInverted.
    jpeg_set_quality(&cinfo, 100, TRUE);
    // Without the Adobe marker the inks are taken as stored, not inverted, which is what
    // PlainCmykIsNotInverted checks.
    cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            // Every row is the same; for example, x=20 lies in block 1, full cyan.
            const InkBlock& ink = kInks[(x / 16) % 4];
            row[4 * x] = ink.c;
            row[4 * x + 1] = ink.m;
            row[4 * x + 2] = ink.y;
            row[4 * x + 3] = ink.k;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char*>(mem), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

// The last scan of a progressive file, repeated: each copy is one more scan
// (libjpeg only warns about the bogus progression).
QByteArray RepeatLastScan(const QByteArray& file, int copies)
{
    // Offset of the last SOS marker; the copied scan runs from there to the end-of-image marker.
    qsizetype lastSos = -1;
    for (const Marker& m : Markers(file))
        if (m.code == 0xDA)
            lastSos = m.pos;
    const qsizetype eoi = file.lastIndexOf(QByteArray("\xFF\xD9", 2));
    if (lastSos < 0 || eoi < lastSos)
        return QByteArray();
    // The copy holds the SOS header and its entropy data. Pasting it copies times before EOI adds
    // copies scans, so a 10-scan file with copies 400 has 410.
    const QByteArray scan = file.mid(lastSos, eoi - lastSos);
    QByteArray out = file.left(eoi);
    for (int i = 0; i < copies; ++i)
        out += scan;
    out += QByteArray("\xFF\xD9", 2);
    return out;
}

} // namespace

// --- decoding against djpeg ------------------------------------------------

struct DecodeCase {
    // Used both as the file name in Dir and as the test name, so each must be unique.
    const char* name;
    int width, height, channels;
    // Arguments for cjpeg, placed before the output and source file.
    QStringList cjpeg;
};

class JpegDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(JpegDecode, MatchesDjpegAtEveryScale)
{
    // RequireTool already records a failure naming the missing tool; the assert only stops the
    // test.
    ASSERT_TRUE(RequireTool("cjpeg") && RequireTool("djpeg"));
    const DecodeCase& c = GetParam();
    const QString file = MakeJpeg(Dir(), c.name, c.width, c.height, c.channels, c.cjpeg);
    ASSERT_FALSE(file.isEmpty());
    // Scale s means 1/2^s, that is 1, 1/2, 1/4 and 1/8. Each is compared with djpeg -scale at the
    // same factor, on a freshly loaded image.
    for (int scale = 0; scale <= 3; ++scale) {
        SCOPED_TRACE(testing::Message() << "scale 1/" << (1 << scale));
        const Pnm ref = Djpeg(file, {"-scale", QStringLiteral("1/%1").arg(1 << scale)});
        auto image = Load(file);
        image->SetScale(TJPEGScale(scale));
        // The size comes from the header, without decoding.
        EXPECT_EQ(image->Width(), ref.width);
        EXPECT_EQ(image->Height(), ref.height);
        EXPECT_EQ(image->CurrentBitmap(), nullptr);
        const TBitmap& bmp = image->GetBitmap();
        EXPECT_EQ(CompareBitmap(bmp, ref).toStdString(), "");
        // A grey file must come back as 8 bits with a full 256-entry palette, not as 24-bit
        // colour.
        if (c.channels == 1) {
            EXPECT_EQ(bmp.BitsPerPixel(), 8);
            EXPECT_EQ(bmp.ColorCount(), 256);
            ASSERT_NE(bmp.Palette(), nullptr);
            EXPECT_EQ(bmp.Palette()->count, 256);
        }
    }
}

// Sizes such as 37x23 and 61x1 leave partial blocks at the right and bottom edges. -restart 1 puts
// restart markers after every MCU row and 3B after every three MCUs. The arithmetic, optimised and
// progressive files cover the other entropy paths.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegDecode,
    ::testing::Values(DecodeCase{"baseline444", 96, 64, 3, {"-quality", "90", "-sample", "1x1"}},
                      DecodeCase{"baseline422", 96, 64, 3, {"-quality", "80", "-sample", "2x1"}},
                      DecodeCase{"baseline420", 96, 64, 3, {"-quality", "75", "-sample", "2x2"}},
                      DecodeCase{"odd420", 37, 23, 3, {"-quality", "85", "-sample", "2x2"}},
                      DecodeCase{"odd422", 61, 1, 3, {"-sample", "2x1"}},
                      DecodeCase{"progressive420", 101, 67, 3, {"-progressive", "-sample", "2x2"}},
                      DecodeCase{"progressive444", 64, 48, 3, {"-progressive", "-sample", "1x1"}},
                      DecodeCase{"restart", 80, 72, 3, {"-restart", "1", "-sample", "2x2"}},
                      DecodeCase{"restartBlocks", 80, 40, 3, {"-restart", "3B", "-progressive"}},
                      DecodeCase{"optimized", 50, 50, 3, {"-optimize", "-quality", "60"}},
                      DecodeCase{"arithmetic", 50, 30, 3, {"-arithmetic"}},
                      DecodeCase{"grey", 77, 45, 1, {"-quality", "95"}},
                      DecodeCase{"greyProgressive", 64, 64, 1, {"-progressive"}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Each case sets one decode property, and the result must match djpeg run with the flag of the
// same meaning.
TEST(JpegImage, DecodeOptionsMatchDjpegFlags)
{
    ASSERT_TRUE(RequireTool("cjpeg") && RequireTool("djpeg"));
    const QString file = MakeJpeg(Dir(), "options", 90, 70, 3, {"-sample", "2x2"});
    struct Case {
        const char* name;
        bool smoothing;
        TJPEGPerformance speed;
        bool grey;
        QStringList djpeg;
    } cases[] = {
        {"no smoothing", false, jpBestQuality, false, {"-nosmooth"}},
        {"fast DCT", true, jpBestSpeed, false, {"-dct", "fast"}},
        {"greyscale output", true, jpBestQuality, true, {"-grayscale"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Load(file);
        image->Smoothing = c.smoothing;
        image->FastDecode = c.speed;
        image->Greyscale = c.grey;
        EXPECT_EQ(CompareBitmap(image->GetBitmap(), Djpeg(file, c.djpeg)).toStdString(), "");
    }
}

// ImageMagick's gradient runs top to bottom, so 8x256 rotated by -90 gives a picture 256 wide and
// 8 high whose columns step through the levels.
TEST(JpegImage, GreyKeepsAll256Levels)
{
    ASSERT_TRUE(RequireTool("convert"));
    // A horizontal ramp over all 256 levels.
    const QString file = QDir(Dir()).filePath("ramp.jpg");
    ASSERT_EQ(RunTool("convert", {"-size", "8x256", "gradient:black-white", "-rotate", "-90", "-colorspace", "Gray",
                                  "-quality", "100", file}),
              0);
    auto image = Load(file);
    EXPECT_TRUE(image->Data().greyscale);
    const TBitmap& bmp = image->GetBitmap();
    ASSERT_EQ(bmp.BitsPerPixel(), 8);
    std::set<int> levels;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            levels.insert(bmp.Colors()[bmp.ScanLine(y)[x]].red);
    // JPEG loss may merge a few neighbouring levels, so more than 240 distinct greys is enough.
    EXPECT_GT(levels.size(), 240u);
    // Each index maps to its own level, so the index is the grey value.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(bmp.Colors()[i].red, i);
}

TEST(JpegImage, AdobeCmykMatchesDjpeg)
{
    ASSERT_TRUE(RequireTool("convert") && RequireTool("djpeg"));
    const QString src = QDir(Dir()).filePath("cmyk_src.ppm");
    // The source is written as PPM and converted by ImageMagick, which stores CMYK JPEGs with an
    // Adobe marker.
    ASSERT_TRUE(WritePnm(src, MakePattern(70, 50, 3)));
    for (const char* sampling : {"1x1", "2x2"}) {
        SCOPED_TRACE(sampling);
        const QString file = QDir(Dir()).filePath(QStringLiteral("cmyk_%1.jpg").arg(sampling));
        ASSERT_EQ(RunTool("convert", {src, "-colorspace", "CMYK", "-sampling-factor", sampling, file}), 0);
        QByteArray bytes = ReadFile(file);
        ASSERT_TRUE(bytes.contains("Adobe")) << "ImageMagick writes an Adobe marker";
        // Scales 1/2 to 1/8 here; full size is checked below, together with the colours.
        for (int scale = 1; scale <= 3; ++scale) {
            auto scaled = Load(file);
            scaled->SetScale(TJPEGScale(scale));
            EXPECT_EQ(CompareBitmap(scaled->GetBitmap(), Djpeg(file, {"-scale", QStringLiteral("1/%1").arg(1 << scale)}))
                          .toStdString(),
                      "")
                << "scale 1/" << (1 << scale);
        }
        auto image = Load(file);
        EXPECT_EQ(CompareBitmap(image->GetBitmap(), Djpeg(file, {})).toStdString(), "");
        // And the colours come back close to the source.
        Pnm orig;
        ASSERT_TRUE(ReadPnm(src, orig));
        EXPECT_LT(MeanDifference(image->GetBitmap(), orig), 20.0); // 4:2:0 on sharp colour edges
    }
}

TEST(JpegImage, PlainCmykIsNotInverted)
{
    const QString file = QDir(Dir()).filePath("plain_cmyk.jpg");
    ASSERT_TRUE(WriteFile(file, WritePlainCmyk(64, 16)));
    auto image = Load(file);
    const TBitmap& bmp = image->GetBitmap();
    ASSERT_EQ(bmp.BitsPerPixel(), 24);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const InkBlock& ink = kInks[i];
        const TColor c = bmp.Pixel(i * 16 + 8, 8);
        // Plain inks give white minus ink, times white minus black. Ink 3 (C 40, K 100) gives red
        // 215*155/255 = 130. The sample point is the middle of each block, away from its edges.
        auto expect = [&](int a) { return (255 - a) * (255 - ink.k) / 255; };
        EXPECT_NEAR(ColorRed(c), expect(ink.c), 3);
        EXPECT_NEAR(ColorGreen(c), expect(ink.m), 3);
        EXPECT_NEAR(ColorBlue(c), expect(ink.y), 3);
    }
}

// IncrementalDisplay redraws the picture between scans, but the final bitmap must still equal
// djpeg's.
TEST(JpegImage, IncrementalDisplayShowsScansAndEndsLikeDjpeg)
{
    ASSERT_TRUE(RequireTool("cjpeg") && RequireTool("djpeg"));
    const QString file = MakeJpeg(Dir(), "incremental", 120, 80, 3, {"-progressive"});
    auto image = Load(file);
    EXPECT_TRUE(image->ProgressiveWrite) << "a multi-scan file sets progressive writing";
    image->IncrementalDisplay = true;
    int redraws = 0;
    image->OnProgress = [&](TJPEGImage& sender, TProgressStage, int, bool redraw, const QRect& r, const QString&) {
        // Only redraws that cover the full height of 80 rows count, that is, the whole picture
        // shown again.
        if (redraw && r.height() == 80) {
            ++redraws;
            EXPECT_NE(sender.CurrentBitmap(), nullptr);
        }
    };
    EXPECT_EQ(CompareBitmap(image->GetBitmap(), Djpeg(file, {})).toStdString(), "");
    EXPECT_GE(redraws, 5) << "cjpeg's progression has 10 scans";
}

TEST(JpegImage, EightBitOutputQuantisesToAFullPalette)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    // The source PPM stays in Dir as quantise.ppm and serves as the reference for the mean
    // difference.
    const QString file = MakeJpeg(Dir(), "quantise", 80, 60, 3, {"-quality", "95"});
    Pnm orig;
    ASSERT_TRUE(ReadPnm(QDir(Dir()).filePath("quantise.ppm"), orig));
    for (bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        auto image = Load(file);
        image->OutputDepth = jf8Bit;
        image->IncrementalDisplay = incremental;
        const TBitmap& bmp = image->GetBitmap();
        ASSERT_EQ(bmp.BitsPerPixel(), 8);
        // More than 236 colours shows that the quantiser filled most of its palette.
        EXPECT_GT(bmp.ColorCount(), 236);
        EXPECT_LE(bmp.ColorCount(), 256);
        EXPECT_LT(MeanDifference(bmp, orig), 20.0);
    }
}

// --- progress and abort ----------------------------------------------------

TEST(JpegImage, ProgressRunsFromStartToEnd)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    // 200 rows make many progress batches.
    const QString file = MakeJpeg(Dir(), "progress", 64, 200, 3, {});
    auto image = Load(file);
    std::vector<std::pair<TProgressStage, int>> events;
    QStringList texts;
    image->OnProgress = [&](TJPEGImage&, TProgressStage stage, int percent, bool, const QRect&, const QString& t) {
        events.push_back({stage, percent});
        if (stage == psRunning && !t.isEmpty())
            texts << t;
    };
    image->GetBitmap();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), std::make_pair(psStarting, 0));
    EXPECT_EQ(events.back(), std::make_pair(psEnding, 100));
    EXPECT_TRUE(texts.size() > 10 && texts.count("Reading JPEG") == texts.size());
    // Rows read x 100 / height after each batch, then 99 before the end.
    ASSERT_EQ(events[events.size() - 2], std::make_pair(psRunning, 99));
    // From the second event up to the 99, the percentages never go down.
    for (size_t i = 2; i + 2 < events.size(); ++i)
        EXPECT_GE(events[i].second, events[i - 1].second);
}

TEST(JpegImage, AbortAtFirstPollKeepsFirstBatchAtFullSize)
{
    ASSERT_TRUE(RequireTool("cjpeg") && RequireTool("djpeg"));
    // 1x1 sampling over 160 rows, so the first batch is far smaller than the picture.
    const QString file = MakeJpeg(Dir(), "abort", 48, 160, 3, {"-sample", "1x1"});
    const Pnm ref = Djpeg(file, {});
    auto image = Load(file);
    int polls = 0;
    // Answers yes on the first poll, so exactly one batch of rows is decoded before the stop.
    image->OnAbortQuery = [&](TJPEGImage*) { return ++polls >= 1; };
    const TBitmap& bmp = image->GetBitmap();
    EXPECT_EQ(polls, 1);
    ASSERT_EQ(bmp.Width(), 48);
    ASSERT_EQ(bmp.Height(), 160);
    const int rows = image->DecodedRows();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 160);
    // Only the rows decoded before the stop are compared with djpeg; all the others must stay
    // zero, that is black.
    EXPECT_EQ(CompareBitmap(bmp, ref, rows).toStdString(), "");
    for (int y = rows; y < 160; ++y)
        for (int x = 0; x < 48 * 3; ++x)
            ASSERT_EQ(bmp.ScanLine(y)[x], 0) << "row " << y;
}

// --- damaged and hostile files ---------------------------------------------

TEST(JpegImage, TruncatedFileShowsDecodedRowsWithAWarning)
{
    ASSERT_TRUE(RequireTool("cjpeg") && RequireTool("djpeg"));
    for (const char* kind : {"baseline", "progressive"}) {
        SCOPED_TRACE(kind);
        const bool progressive = std::string(kind) == "progressive";
        const QString full = MakeJpeg(Dir(), QStringLiteral("trunc_%1").arg(kind), 64, 128, 3,
                                      progressive ? QStringList{"-progressive"} : QStringList{});
        const QByteArray bytes = ReadFile(full);
        const QString cut = QDir(Dir()).filePath(QStringLiteral("trunc_%1_cut.jpg").arg(kind));
        // Keeps 55% of the bytes, which cuts the file inside its entropy data.
        ASSERT_TRUE(WriteFile(cut, bytes.left(bytes.size() * 55 / 100)));

        auto image = Load(cut);
        int warnings = 0;
        int code = 0;
        image->OnWarning = [&](TJPEGImage&, int c, const QString& text) {
            ++warnings;
            code = c;
            EXPECT_FALSE(text.isEmpty());
        };
        const TBitmap& bmp = image->GetBitmap();
        EXPECT_EQ(warnings, 1);
        // JWRN_JPEG_EOF is libjpeg's warning for data that ends early; it must be reported once,
        // not once per missing row.
        EXPECT_EQ(code, JWRN_JPEG_EOF);
        // Exactly what djpeg shows of the same file.
        EXPECT_EQ(CompareBitmap(bmp, Djpeg(cut, {}, true)).toStdString(), "");
        if (!progressive) { // the rows before the cut are those of the whole file
            // The first 40 of the 128 rows are compared with a decode of the whole file.
            EXPECT_EQ(CompareBitmap(bmp, Djpeg(full, {}), 40).toStdString(), "");
        }
    }
}

// The odd version must not reach OnWarning, and the picture must still decode at full width.
TEST(JpegImage, OddButHarmlessHeadersGiveNoWarning)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString file = MakeJpeg(Dir(), "jfif2", 32, 32, 3, {});
    QByteArray bytes = ReadFile(file);
    const qsizetype jfif = bytes.indexOf("JFIF");
    ASSERT_GT(jfif, 0);
    // Offset 5 after JFIF is the major version byte, which follows the NUL that ends the
    // identifier; 2 makes the version 2.01.
    bytes[jfif + 5] = char(2); // JFIF 2.01: libjpeg notes an unknown version
    TJPEGImage image;
    int warnings = 0;
    image.OnWarning = [&](TJPEGImage&, int, const QString&) { ++warnings; };
    image.LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    EXPECT_EQ(image.GetBitmap().Width(), 32);
    EXPECT_EQ(warnings, 0);
}

// Six damaged inputs: some are refused when the header is read, others only when decoding starts.
// Every one must throw EInvalidGraphic with the expected text and leave no bitmap.
TEST(JpegImage, CorruptFilesFailWithJpegError)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString good = MakeJpeg(Dir(), "corrupt_src", 64, 64, 3, {});
    const QByteArray bytes = ReadFile(good);
    qsizetype dht = -1, sof = -1;
    // The first DHT and the last baseline SOF0 are recorded.
    for (const Marker& m : Markers(bytes)) {
        if (m.code == 0xC4 && dht < 0)
            dht = m.pos;
        if (m.code == 0xC0)
            sof = m.pos;
    }
    ASSERT_GT(dht, 0);
    ASSERT_GT(sof, 0);

    // Table counts that add up to more than 256 codes: refused with the header.
    QByteArray badCounts = bytes;
    // Sixteen counts of 255 add up to 4080 codes, far more than a table may hold.
    for (int i = 0; i < 16; ++i)
        badCounts[dht + 5 + i] = char(0xFF);
    // Three 1-bit codes (same total): refused when decoding starts.
    const QByteArray overfull = OverfullHuffmanTable(bytes);
    // Dimensions no bitmap may have.
    QByteArray huge = bytes;
    // After FF C0, the length and the precision, SOF0 holds the height at +5,+6 and the width at
    // +7,+8; FF DC is 65500 for both.
    huge[sof + 5] = char(0xFF);
    huge[sof + 6] = char(0xDC);
    huge[sof + 7] = char(0xFF);
    huge[sof + 8] = char(0xDC);
    // A size a bitmap may have, but far more than a few kilobytes can hold.
    QByteArray claimed = bytes;
    // 46000 split into its high and low bytes, 179 and 176.
    claimed[sof + 5] = char(46000 >> 8);
    claimed[sof + 6] = char(46000 & 0xFF);
    claimed[sof + 7] = char(46000 >> 8);
    claimed[sof + 8] = char(46000 & 0xFF);

    struct Case {
        const char* name;
        QByteArray data;
        bool atLoad;
        const char* text;
    } cases[] = {
        {"not a JPEG", QByteArray("GIF89a not a jpeg at all"), true, "JPEG error #"},
        {"only the start marker", QByteArray("\xFF\xD8", 2), true, "JPEG error #"},
        {"Huffman counts", badCounts, true, "JPEG error #"},
        {"over-full Huffman table", overfull, false, "JPEG error #"},
        {"huge dimensions", huge, false, "JPEG image too large"},
        {"small file claiming 46000 x 46000", claimed, false, "JPEG image too large"},
    };
    // atLoad cases must throw from LoadFromMemory. The rest must be accepted there and then throw
    // from GetBitmap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage image;
        try {
            image.LoadFromMemory(reinterpret_cast<const uint8_t*>(c.data.constData()), size_t(c.data.size()));
            EXPECT_FALSE(c.atLoad) << "the header was accepted";
            image.GetBitmap();
            ADD_FAILURE() << "decoded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << e.what();
        }
        EXPECT_EQ(image.CurrentBitmap(), nullptr);
    }
}

TEST(JpegImage, EndlessProgressiveScansAreCapped)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    // With cjpeg's 10 scans, 400 copies give 410 scans, under the 500 cap, and 600 copies give
    // 610, over it; both decoding modes are tried.
    const QString file = MakeJpeg(Dir(), "scans", 40, 40, 3, {"-progressive"});
    const QByteArray bytes = ReadFile(file);
    for (bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        // Within the cap the file decodes (with a warning about the odd
        // progression); past it the decode stops with an error.
        const QByteArray many = RepeatLastScan(bytes, 400);
        TJPEGImage ok;
        ok.IncrementalDisplay = incremental;
        ok.LoadFromMemory(reinterpret_cast<const uint8_t*>(many.constData()), size_t(many.size()));
        EXPECT_EQ(ok.GetBitmap().Width(), 40);

        const QByteArray endless = RepeatLastScan(bytes, 600);
        TJPEGImage bad;
        bad.IncrementalDisplay = incremental;
        bad.LoadFromMemory(reinterpret_cast<const uint8_t*>(endless.constData()), size_t(endless.size()));
        try {
            bad.GetBitmap();
            ADD_FAILURE() << "600 scans decoded";
        } catch (const EJPEG& e) {
            // The cap raises EJPEG with code 1000 and a detail that names the cause.
            EXPECT_EQ(e.code(), 1000);
            EXPECT_NE(e.detail().find("Too many scans"), std::string::npos);
        }
    }
}

TEST(JpegImage, ScansPastTheCapAreRefusedBeforeAnyIsTakenIn)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString file = MakeJpeg(Dir(), "scans-first", 64, 48, 1, {"-progressive"});
    // 20000 copies give far more than 500 scans; the count is made on the raw bytes before any
    // scan is taken in.
    const QByteArray endless = RepeatLastScan(ReadFile(file), 20000);
    for (bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        TJPEGImage image;
        image.IncrementalDisplay = incremental;
        int polls = 0;
        // The library asks between scans once it takes them in: not one
        // question means not one scan was decoded.
        image.OnAbortQuery = [&](TJPEGImage*) {
            ++polls;
            return false;
        };
        image.LoadFromMemory(reinterpret_cast<const uint8_t*>(endless.constData()), size_t(endless.size()));
        try {
            image.GetBitmap();
            ADD_FAILURE() << "20000 scans decoded";
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.code(), 1000);
            EXPECT_NE(e.detail().find("more than 500"), std::string::npos) << e.detail();
        }
        EXPECT_EQ(polls, 0);
    }
}

TEST(JpegImage, AStopBetweenScansEndsTheDecodeBeforeAnyRow)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString file = MakeJpeg(Dir(), "scans-stop", 64, 48, 3, {"-progressive"});
    const QByteArray many = RepeatLastScan(ReadFile(file), 300);
    TJPEGImage image;
    int polls = 0;
    // Answers no four times, then yes on the fifth poll.
    image.OnAbortQuery = [&](TJPEGImage*) { return ++polls >= 5; };
    image.LoadFromMemory(reinterpret_cast<const uint8_t*>(many.constData()), size_t(many.size()));
    const TBitmap& bmp = image.GetBitmap();
    // Asked between scans 1 to 5 while the library takes them in: the
    // full-size picture comes back with no row decoded, as a stop does.
    EXPECT_EQ(polls, 5);
    EXPECT_TRUE(image.WasAborted());
    EXPECT_EQ(image.DecodedRows(), 0);
    EXPECT_EQ(bmp.Width(), 64);
    EXPECT_EQ(bmp.Height(), 48);

    // Left alone, the same file decodes whole.
    TJPEGImage whole;
    int asked = 0;
    // ++asked < 0 is never true, so this handler only counts the polls and never stops the decode.
    whole.OnAbortQuery = [&](TJPEGImage*) { return ++asked < 0; };
    whole.LoadFromMemory(reinterpret_cast<const uint8_t*>(many.constData()), size_t(many.size()));
    EXPECT_EQ(whole.GetBitmap().Height(), 48);
    EXPECT_FALSE(whole.WasAborted());
    EXPECT_EQ(whole.DecodedRows(), 48);
    EXPECT_GE(asked, 300) << "once between every two scans and after every batch of rows";
}

// The scan count of the cap: segments are walked by their lengths, so
// markers inside them (an EXIF thumbnail's own scan) are not scans of the
// file, and entropy data runs over stuffed bytes and restart markers.
TEST(JpegScanCount, CountsTheFilesOwnScansOnly)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QByteArray progressive = ReadFile(MakeJpeg(Dir(), "count-prog", 40, 40, 3, {"-progressive"}));
    const QByteArray restarts = ReadFile(MakeJpeg(Dir(), "count-rst", 40, 40, 3, {"-restart", "1"}));
    // Feeds the file in pieces of 1, 7 and 65536 bytes, so the counter must carry a marker or
    // length field that is split across two calls.
    auto count = [](const QByteArray& d, size_t piece) {
        QelJpegScanCounter c;
        qelJpegScanCounterInit(&c);
        for (qsizetype at = 0; at < d.size(); at += qsizetype(piece))
            qelJpegScanCounterFeed(&c, reinterpret_cast<const uint8_t*>(d.constData()) + at,
                                   size_t(std::min<qsizetype>(qsizetype(piece), d.size() - at)));
        return c.scans;
    };
    int sos = 0;
    for (const Marker& m : Markers(progressive))
        sos += m.code == 0xDA;
    ASSERT_GT(sos, 5);
    // A thumbnail of two scans inside an APP1 segment; fill bytes before a
    // marker; a tail after the end that must not count.
    QByteArray thumb = progressive.left(2);
    // Two fake SOS markers with length 2 each; inside the APP1 segment they are payload, not
    // scans.
    const QByteArray inner = QByteArray("\xFF\xDA\x00\x02\xFF\xDA\x00\x02", 8);
    // Length field (2) + Exif identifier (6) + the 8 inner bytes = 16.
    const int len = 2 + 6 + inner.size();
    thumb += QByteArray("\xFF\xE1", 2) + char(len >> 8) + char(len & 0xFF) + QByteArray("Exif\0\0", 6) + inner;
    // FF FF is fill before the next marker, and the SOS after the file's EOI is a tail that must
    // not count.
    thumb += QByteArray("\xFF\xFF", 2) + progressive.mid(2) + QByteArray("\xFF\xDA\x00\x02", 4);
    struct Case {
        const char* name;
        QByteArray bytes;
        int scans;
    } cases[] = {{"progressive", progressive, sos},
                 {"restart markers", restarts, 1},
                 {"thumbnail and tail", thumb, sos},
                 {"more scans", RepeatLastScan(progressive, 7), sos + 7},
                 {"cut inside a segment", progressive.left(100), 0}};
    // The cut case ends after 100 bytes, inside the header segments, so it counts no scan; each
    // case is fed in all three piece sizes.
    for (const Case& c : cases)
        for (size_t piece : {size_t(1), size_t(7), size_t(65536)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            EXPECT_EQ(count(c.bytes, piece), c.scans);
        }
    // sos + (501 - sos) = 501 scans, which is over a cap of 500 but not over a cap of 501.
    const QByteArray over = RepeatLastScan(progressive, 501 - sos);
    EXPECT_FALSE(qelJpegTooManyScans(reinterpret_cast<const uint8_t*>(over.constData()), size_t(over.size()), 501));
    EXPECT_TRUE(qelJpegTooManyScans(reinterpret_cast<const uint8_t*>(over.constData()), size_t(over.size()), 500));
}

// An empty stream loads without error into an empty image with no compressed data and width 0, and
// its bitmap is empty too.
TEST(JpegImage, EmptyStreamIsAnEmptyImage)
{
    TJPEGImage image;
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    image.LoadFromStream(empty);
    EXPECT_TRUE(image.Empty());
    EXPECT_FALSE(image.HasData());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_TRUE(image.GetBitmap().Empty());
    TJPEGImage fresh;
    EXPECT_TRUE(fresh.Empty());
}

// --- encoding ----------------------------------------------------------------

struct EncodeCase {
    int quality;
    bool progressive;
};

class JpegEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(JpegEncode, FileCarriesQualityAndProgression)
{
    ASSERT_TRUE(RequireTool("identify"));
    const EncodeCase c = GetParam();
    const Pnm src = MakePattern(70, 45, 3);
    // The bitmap is filled pixel by pixel from the pattern, so the encoder gets exactly the source
    // colours.
    TBitmap bmp(70, 45, pf24bit);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 70; ++x)
            bmp.SetPixel(x, y, MakeColor(src.Row(y)[3 * x], src.Row(y)[3 * x + 1], src.Row(y)[3 * x + 2]));
    TJPEGImage image;
    image.Assign(bmp);
    image.Quality = c.quality;
    image.ProgressiveWrite = c.progressive;
    const QString file = QDir(Dir()).filePath(QStringLiteral("enc_%1_%2.jpg").arg(c.quality).arg(c.progressive));
    image.SaveToFile(file);
    // identify estimates the quality from the quantisation tables, so it must equal the quality
    // asked for.
    EXPECT_EQ(IdentifyQuality(file), c.quality);
    EXPECT_EQ(IsProgressiveFile(ReadFile(file)), c.progressive);
    auto back = Load(file);
    // Loss rises as quality falls, so the lower qualities get the looser bound of 32.
    EXPECT_LT(MeanDifference(back->GetBitmap(), src), c.quality >= 90 ? 14.0 : 32.0); // cjpeg: 11 at quality 100
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegEncode,
                         ::testing::Values(EncodeCase{100, false}, EncodeCase{90, true}, EncodeCase{75, false},
                                           EncodeCase{44, true}, EncodeCase{10, false}),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) {
                             // Gives names such as q90_progressive and q10_baseline.
                             return "q" + std::to_string(info.param.quality) +
                                    (info.param.progressive ? "_progressive" : "_baseline");
                         });

TEST(JpegImage, EncodesEveryDepthAsColour)
{
    const Pnm src = MakePattern(33, 21, 3);
    TBitmap full(33, 21, pf24bit);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x)
            full.SetPixel(x, y, MakeColor(src.Row(y)[3 * x], src.Row(y)[3 * x + 1], src.Row(y)[3 * x + 2]));
    // Each depth is reached by converting a copy of the 24-bit picture; palette depths lose
    // colours before the encoder sees them.
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf32bit}) {
        SCOPED_TRACE(PixelFormatBits(pf));
        TBitmap bmp;
        bmp.Assign(full);
        ASSERT_TRUE(bmp.SetPixelFormat(pf));
        TJPEGImage image;
        image.Assign(bmp);
        image.Quality = 100;
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        image.SaveToStream(out);
        TJPEGImage back;
        back.LoadFromMemory(reinterpret_cast<const uint8_t*>(out.data().constData()), size_t(out.data().size()));
        // Every depth, even 1 bit, is written with colour components, not as grey.
        EXPECT_FALSE(back.Data().greyscale);
        const TBitmap& decoded = back.GetBitmap();
        ASSERT_EQ(decoded.BitsPerPixel(), 24);
        // Against the bitmap as it was handed over, in its own depth.
        Pnm handed;
        handed.width = 33;
        handed.height = 21;
        handed.channels = 3;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 33; ++x) {
                // Read back through Pixel, so the palette and 15/16-bit conversions are already
                // applied to the reference.
                const TColor c = bmp.Pixel(x, y);
                handed.pixels.insert(handed.pixels.end(), {ColorRed(c), ColorGreen(c), ColorBlue(c)});
            }
        EXPECT_LT(MeanDifference(decoded, handed), 24.0);
    }
}

TEST(JpegImage, GreyscaleWritesOneComponent)
{
    TBitmap bmp(40, 30, pf24bit);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            bmp.SetPixel(x, y, MakeColor(uint8_t(x * 6), uint8_t(y * 8), 100));
    TJPEGImage image;
    image.Assign(bmp);
    // Setting Greyscale before the save makes the encoder write one component, and the image's own
    // data is marked grey as well.
    image.Greyscale = true;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    image.SaveToStream(out);
    EXPECT_TRUE(image.Data().greyscale);
    TJPEGImage back;
    back.LoadFromMemory(reinterpret_cast<const uint8_t*>(out.data().constData()), size_t(out.data().size()));
    EXPECT_TRUE(back.Data().greyscale);
    EXPECT_EQ(back.GetBitmap().BitsPerPixel(), 8);
}

TEST(JpegImage, ProgressiveFileStaysProgressiveWhenSavedAgain)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString file = MakeJpeg(Dir(), "resave", 30, 30, 3, {"-progressive"});
    auto image = Load(file);
    TBitmap copy;
    image->AssignTo(copy);
    TJPEGImage again;
    // ProgressiveWrite was set by loading a multi-scan file; copying it to the new image keeps the
    // progression on save.
    again.ProgressiveWrite = image->ProgressiveWrite;
    again.Assign(copy);
    const QString out = QDir(Dir()).filePath("resaved.jpg");
    again.SaveToFile(out);
    EXPECT_TRUE(IsProgressiveFile(ReadFile(out)));
}

TEST(JpegImage, CancelledEncodeLeavesTargetUntouched)
{
    const QString dir = testsupport::MakeTempDir("jpeg_cancel");
    const QString target = QDir(dir).filePath("keep.jpg");
    ASSERT_TRUE(WriteFile(target, "old contents"));
    TBitmap bmp(64, 256, pf24bit);
    // The encode stops at the first poll, then in the second round at the fifth.
    for (int polls : {1, 5}) {
        SCOPED_TRACE(polls);
        TJPEGImage image;
        image.Assign(bmp);
        int n = 0;
        image.OnAbortQuery = [&](TJPEGImage*) { return ++n >= polls; };
        EXPECT_THROW(image.SaveToFile(target), EAbort);
        EXPECT_TRUE(image.WasAborted());
        // The target keeps its old bytes, and no temporary file is left in the folder.
        EXPECT_EQ(ReadFile(target), QByteArray("old contents"));
        EXPECT_EQ(FilesIn(dir), QStringList{"keep.jpg"});
        // Nothing of the cut-off data is kept for a later save.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // The handler still answers yes because n only grows, so this save stops too; the empty
        // stream shows that no cut-off bytes were kept to write out.
        EXPECT_THROW(image.SaveToStream(out), EAbort);
        EXPECT_EQ(out.size(), 0);
    }
}

TEST(JpegImage, FailedSaveCreatesNothing)
{
    TBitmap bmp(8, 8, pf24bit);
    TJPEGImage image;
    image.Assign(bmp);
    const QString dir = testsupport::MakeTempDir("jpeg_nofolder");
    // The missing subfolder makes the save fail with EInvalidGraphic, and the folder stays empty.
    EXPECT_THROW(image.SaveToFile(QDir(dir).filePath("missing/x.jpg")), EInvalidGraphic);
    EXPECT_TRUE(FilesIn(dir).isEmpty());
}

TEST(JpegImage, EncodingProgressAndEmptyBitmap)
{
    TBitmap bmp(16, 100, pf24bit);
    TJPEGImage image;
    image.Assign(bmp);
    QStringList texts;
    TProgressStage last = psStarting;
    image.OnProgress = [&](TJPEGImage&, TProgressStage stage, int, bool, const QRect&, const QString& t) {
        last = stage;
        if (!t.isEmpty())
            texts << t;
    };
    // Compress encodes without a target and drives progress through to psEnding, with only the
    // writing text.
    image.Compress();
    EXPECT_EQ(last, psEnding);
    EXPECT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.count("Writing JPEG"), texts.size());

    // No bitmap: empty compressed data, saved as 0 bytes.
    TJPEGImage none;
    none.Assign(TBitmap());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    none.SaveToStream(out);
    EXPECT_EQ(out.size(), 0);
    QBuffer rec;
    rec.open(QIODevice::WriteOnly);
    none.WriteData(rec);
    // WriteData still writes its 32-bit count, here zero, and nothing after it.
    EXPECT_EQ(rec.data(), QByteArray(4, '\0'));
}

// --- object behaviour ------------------------------------------------------

TEST(JpegImage, SizeCannotBeChanged)
{
    // Both size setters throw EInvalidGraphicOperation; the width setter is also checked for its
    // message.
    TJPEGImage image;
    try {
        image.SetWidth(10);
        ADD_FAILURE();
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot change the size of a JPEG image");
    }
    EXPECT_THROW(image.SetHeight(10), EInvalidGraphicOperation);
}

TEST(JpegImage, AssignSharesDataAndStreamsRoundTrip)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString file = MakeJpeg(Dir(), "share", 20, 10, 3, {});
    auto a = Load(file);
    TJPEGImage b;
    b.Assign(*a);
    // Assign shares the compressed data object, so both images point at the same Data.
    EXPECT_EQ(&a->Data(), &b.Data());
    EXPECT_TRUE(a->Equals(b));
    EXPECT_EQ(b.Width(), 20);

    // WriteData / ReadData: a 32-bit count, then the bytes.
    QBuffer rec;
    rec.open(QIODevice::ReadWrite);
    a->WriteData(rec);
    // WriteData writes a 4-byte count and then the whole file.
    EXPECT_EQ(rec.size(), 4 + ReadFile(file).size());
    rec.seek(0);
    TJPEGImage c;
    c.ReadData(rec);
    EXPECT_TRUE(c.Equals(*a));
    // ReadData makes a separate data object that holds equal bytes.
    EXPECT_NE(&c.Data(), &a->Data());
    EXPECT_EQ(c.Height(), 10);

    // A count larger than the stream is a read error, not a huge allocation.
    QByteArray bogus("\xFF\xFF\xFF\x7F\xFF\xD8\xFF", 7);
    QBuffer short_(&bogus);
    short_.open(QIODevice::ReadOnly);
    TJPEGImage d;
    EXPECT_THROW(d.ReadData(short_), EReadError);

    // Decoding one copy does not decode the other; a new read unshares.
    a->GetBitmap();
    // Decoding a leaves b with no bitmap, even while the data is shared.
    EXPECT_EQ(b.CurrentBitmap(), nullptr);
    b.LoadFromFile(file);
    EXPECT_NE(&a->Data(), &b.Data());
    EXPECT_TRUE(a->Equals(b));
}

TEST(JpegImage, DrawPaintsTheDecodedPicture)
{
    TBitmap bmp(8, 8, pf24bit);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            bmp.SetPixel(x, y, MakeColor(200, 30, 30));
    TJPEGImage image;
    image.Assign(bmp);
    image.Quality = 100;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    image.SaveToStream(out);
    TJPEGImage back;
    back.LoadFromMemory(reinterpret_cast<const uint8_t*>(out.data().constData()), size_t(out.data().size()));
    QImage canvas(16, 16, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        // Draw stretches the 8x8 picture over the 16x16 canvas. The sample at (8,8) lies inside
        // the flat red area, and 6 levels of JPEG loss are allowed.
        back.Draw(p, QRectF(0, 0, 16, 16));
    }
    const QColor c = canvas.pixelColor(8, 8);
    EXPECT_NEAR(c.red(), 200, 6);
    EXPECT_NEAR(c.green(), 30, 6);
}

TEST(JpegImage, ClipboardRoundTrip)
{
    TBitmap bmp(6, 4, pf24bit);
    bmp.SetPixel(2, 1, MakeColor(10, 200, 30));
    TJPEGImage image;
    image.Assign(bmp);
    image.SaveToClipboardFormat();
    TJPEGImage pasted;
    pasted.LoadFromClipboardFormat();
    EXPECT_FALSE(pasted.HasData()) << "a pasted picture is encoded on the next save";
    ASSERT_EQ(pasted.Width(), 6);
    // The pixel comes back exact because the pasted picture has not been through a JPEG encode.
    EXPECT_EQ(pasted.GetBitmap().Pixel(2, 1), MakeColor(10, 200, 30));
}

TEST(JpegImage, EightBitOutputUsesTheOwnersPalette)
{
    ASSERT_TRUE(RequireTool("cjpeg"));
    const QString file = MakeJpeg(Dir(), "ownpalette", 40, 30, 3, {});
    QelPalette* pal = qelPaletteCreate(8);
    for (int i = 0; i < 8; ++i)
        pal->entries[i] = QelRGBQuad{uint8_t((i & 1) * 255), uint8_t((i >> 1 & 1) * 255), uint8_t((i >> 2) * 255), 0};
    auto image = Load(file);
    image->OutputDepth = jf8Bit;
    // With jf8Bit and an owner palette set, the decode maps to those 8 colours instead of making a
    // palette of its own.
    image->SetPalette(pal);
    EXPECT_EQ(image->GetPalette()->count, 8);
    const TBitmap& bmp = image->GetBitmap();
    ASSERT_EQ(bmp.BitsPerPixel(), 8);
    ASSERT_EQ(bmp.ColorCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bmp.Colors()[i].blue, pal->entries[i].blue);
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            ASSERT_LT(bmp.ScanLine(y)[x], 8);
    qelPaletteFree(pal);
}
