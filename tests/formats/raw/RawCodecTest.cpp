// The RAW codec through the codec host: dumps made by ImageMagick read back
// pixel for pixel, our dumps read by ImageMagick, and the failures.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/TavixFormatManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QFileInfo>

using namespace testsupport;

namespace {

// Each test gets a fresh host, format manager and temporary directory. SetUp needs ImageMagick's
// convert and fails the test when it is absent.
class RawCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host is installed before any codec work. TearDown removes it because `host` is a
        // member destroyed along with the fixture.
        SetHostServices(&host);
        dir = MakeTempDir(QStringLiteral("raw"));
        ASSERT_TRUE(HaveTool(QStringLiteral("convert")));
        // A small colour picture with distinct channels: red across,
        // green down, blue constant.
        source = dir + QStringLiteral("/src.ppm");
        // The 7 x 5 size matches Layout. The noise makes neighbouring samples differ, so a
        // mixed-up channel or row changes the bytes.
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                        {QStringLiteral("-size"), QStringLiteral("7x5"), QStringLiteral("gradient:red-blue"),
                         QStringLiteral("-attenuate"), QStringLiteral("3"), QStringLiteral("+noise"),
                         QStringLiteral("Uniform"), QStringLiteral("-depth"), QStringLiteral("8"), source}));
    }
    void TearDown() override { SetHostServices(nullptr); }

    // Reads `file` as RAW with the given layout.
    int Read(const QString& file, TBitmap& bmp, const RawImageParams& layout)
    {
        // The dialog callback replaces the whole parameter set with `layout`. It restores the
        // fileSize and fileName the manager filled in, since `layout` carries neither.
        fm.SetRawDialog([&](RawImageParams& p) {
            const int64_t size = p.fileSize;
            const char* name = p.fileName;
            p = layout;
            p.fileSize = size;
            p.fileName = name;
            return true;
        });
        // Forcing RAW makes the manager ask the dialog instead of picking a codec from the file.
        // LoadGraphic returns 0 on success and 1 on failure in these tests.
        fm.ForceRawForNextRead();
        return fm.LoadGraphic(file, &bmp);
    }
    // The reference pixels as ImageMagick decodes the source: BGR rows.
    QByteArray ReferenceRgb(const QString& map)
    {
        QByteArray out;
        // The map:- target makes convert write the raw dump to standard output, which is captured
        // into `out`. A failed run is recorded, but the test continues with whatever was captured.
        EXPECT_TRUE(testsupport::Run(QStringLiteral("convert"), {source, QStringLiteral("-depth"), QStringLiteral("8"),
                                                      map + QStringLiteral(":-")},
                        &out));
        return out;
    }
    static QByteArray Pixels(const TBitmap& bmp, int bytesPerPixel)
    {
        QByteArray out;
        // Copies only Width x bytesPerPixel bytes of each scan line, leaving out any row padding.
        // Rows then compare against tightly packed dumps, for example 7 x 3 = 21 bytes a row.
        for (int y = 0; y < bmp.Height(); ++y)
            out.append(reinterpret_cast<const char*>(bmp.ScanLine(y)), bmp.Width() * bytesPerPixel);
        return out;
    }

    FakeHostServices host;
    TFormatManager fm;
    QString dir, source;
};

// The size is always 7 x 5, the size of the source, and the header defaults to 0.
RawImageParams Layout(int channels, int bits, int interleaved, int order, int header = 0)
{
    RawImageParams p;
    p.width = 7;
    p.height = 5;
    p.channels = channels;
    p.bits = bits;
    p.interleaved = interleaved;
    p.order = order;
    p.header = header;
    return p;
}

} // namespace

TEST_F(RawCodecTest, DumpsOfImageMagickReadBackExactly)
{
    struct Case {
        const char* map;      // ImageMagick's raw map
        const char* extra;    // more options
        int channels, bits, interleaved, order;
    };
    const Case cases[] = {
        {"rgb", "", 3, 8, 1, 1},
        {"bgr", "", 3, 8, 1, 0},
        {"rgb", "-interlace plane", 3, 8, 0, 1},
        {"gray", "", 1, 8, 1, 1},
        {"rgba", "", 4, 8, 1, 1},
        {"rgba", "-interlace plane", 4, 8, 0, 1},
    };
    // The references are made once. The bitmap holds colour as BGR, so both rgb and bgr dumps must
    // reproduce the bgr reference, and RGBA dumps the bgra one.
    const QByteArray bgr = ReferenceRgb(QStringLiteral("bgr"));
    const QByteArray grey = ReferenceRgb(QStringLiteral("gray"));
    const QByteArray bgra = ReferenceRgb(QStringLiteral("bgra"));
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.map), QLatin1String(c.extra)).toStdString());
        // The file name includes the map and the interleave flag, so pixel and plane dumps of the
        // same map land in separate files.
        const QString dump = dir + QStringLiteral("/dump_%1_%2.raw").arg(QLatin1String(c.map)).arg(c.interleaved);
        QStringList args{source, QStringLiteral("-depth"), QStringLiteral("8")};
        // Extra options are split on spaces, so "-interlace plane" becomes two arguments.
        if (*c.extra)
            args += QString::fromLatin1(c.extra).split(QLatin1Char(' '));
        args << QStringLiteral("%1:%2").arg(QLatin1String(c.map), dump);
        ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), args));
        TBitmap bmp;
        ASSERT_EQ(Read(dump, bmp, Layout(c.channels, c.bits, c.interleaved, c.order)), 0);
        ASSERT_EQ(bmp.Width(), 7);
        ASSERT_EQ(bmp.Height(), 5);
        if (c.channels == 1) {
            EXPECT_EQ(bmp.BitsPerPixel(), 8);
            EXPECT_EQ(Pixels(bmp, 1), grey);
        } else if (c.channels == 3) {
            EXPECT_EQ(bmp.BitsPerPixel(), 24);
            EXPECT_EQ(Pixels(bmp, 3), bgr);
        } else {
            EXPECT_EQ(bmp.BitsPerPixel(), 32);
            EXPECT_EQ(Pixels(bmp, 4), bgra);
        }
    }
}

TEST_F(RawCodecTest, SixteenBitSamplesAreStretched)
{
    // Samples 1000..1255 map onto 0..255; equal samples use s / 257.
    QByteArray data;
    for (int i = 0; i < 35; ++i) {
        // i = 0 gives 1000 and i = 34 gives 1000 + 255 = 1255. Each sample is written low byte
        // first.
        const int v = 1000 + (i * 255) / 34;
        data.append(char(v & 255)).append(char(v >> 8));
    }
    const QString file = dir + QStringLiteral("/stretch.raw");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    TBitmap bmp;
    // The smallest sample, at row 0 column 0, maps to 0. The largest, at row 4 column 6 (index
    // 34), maps to 255.
    ASSERT_EQ(Read(file, bmp, Layout(1, 16, 1, 1)), 0);
    EXPECT_EQ(bmp.ScanLine(0)[0], 0);
    EXPECT_EQ(bmp.ScanLine(4)[6], 255);

    QByteArray flat;
    for (int i = 0; i < 35; ++i)
        flat.append(char(0x34)).append(char(0x12)); // 0x1234 = 4660, / 257 = 18.13
    QFile g(file);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
    g.write(flat);
    g.close();
    ASSERT_EQ(Read(file, bmp, Layout(1, 16, 1, 1)), 0);
    // Row 2 column 3 is sample 17; in this flat file every sample reads back as 18.
    EXPECT_EQ(bmp.ScanLine(2)[3], 18);
}

TEST_F(RawCodecTest, SixteenBitDumpsOfImageMagickMatchItsEightBitScale)
{
    // ImageMagick scales 8-bit values v to v * 257 in 16 bits; our stretch
    // then spreads them over the file's own range, so compare the order of
    // values rather than the levels: the smallest and largest land on 0 and 255.
    const QString dump = dir + QStringLiteral("/deep.raw");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"), {source, QStringLiteral("-depth"), QStringLiteral("16"),
                                                QStringLiteral("-endian"), QStringLiteral("LSB"),
                                                QStringLiteral("gray:") + dump}));
    // 35 samples at 2 bytes each make 70 bytes.
    EXPECT_EQ(QFileInfo(dump).size(), 7 * 5 * 2);
    TBitmap bmp;
    ASSERT_EQ(Read(dump, bmp, Layout(1, 16, 1, 1)), 0);
    const QByteArray got = Pixels(bmp, 1);
    const QByteArray ref = ReferenceRgb(QStringLiteral("gray"));
    ASSERT_EQ(got.size(), ref.size());
    // ImageMagick's own 8-bit values keep the order of the 16-bit samples.
    for (int i = 0; i < ref.size(); ++i)
        for (int j = 0; j < i; ++j) {
            // This checks every pair of the 35 samples: wherever the 8-bit reference is strictly
            // smaller, the value read back may not be larger.
            if (uint8_t(ref[j]) < uint8_t(ref[i])) {
                EXPECT_LE(uint8_t(got[j]), uint8_t(got[i]));
            }
        }
    const auto byValue = [](char a, char b) { return uint8_t(a) < uint8_t(b); };
    EXPECT_EQ(uint8_t(*std::min_element(got.begin(), got.end(), byValue)), 0);
    EXPECT_EQ(uint8_t(*std::max_element(got.begin(), got.end(), byValue)), 255);
}

TEST_F(RawCodecTest, WrittenDumpsReadByImageMagick)
{
    const QString bmpFile = dir + QStringLiteral("/src.bmp");
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {source, QStringLiteral("-type"), QStringLiteral("TrueColor"),
                                  QStringLiteral("BMP3:") + bmpFile}));
    TBitmap bmp;
    // BMP3 TrueColor gives a 24-bit bitmap whose rows serve as both the source and the expected
    // pixels.
    ASSERT_EQ(fm.LoadGraphic(bmpFile, &bmp), 0) << host.warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(bmp.BitsPerPixel(), 24);
    for (int order : {1, 0}) {
        SCOPED_TRACE(order);
        // The order set on the manager's RAW parameters picks the channel order written: 1 is
        // compared with rgb, 0 with bgr.
        fm.RawParams().order = order;
        const QString out = dir + QStringLiteral("/out%1.raw").arg(order);
        ASSERT_EQ(fm.SaveGraphic(out, &bmp), 0);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        EXPECT_EQ(written, ReferenceRgb(order == 1 ? QStringLiteral("rgb") : QStringLiteral("bgr")));
        // And back through the codec with the same layout.
        TBitmap again;
        // Read's layout overrides the manager's parameters, so the file reads back with the same
        // order it was saved with.
        ASSERT_EQ(Read(out, again, Layout(3, 8, 1, order)), 0);
        EXPECT_EQ(Pixels(again, 3), Pixels(bmp, 3));
    }
}

TEST_F(RawCodecTest, ShortFilesAndBadLayoutsFail)
{
    const QString file = dir + QStringLiteral("/short.raw");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A 10-byte header plus 7 x 5 x 3 pixel bytes needs 115 bytes; the file has 114.
    f.write(QByteArray(7 * 5 * 3 + 10 - 1, 'x'));
    f.close();
    TBitmap bmp;
    EXPECT_EQ(Read(file, bmp, Layout(3, 8, 1, 1, 10)), 1);
    EXPECT_TRUE(host.warnings.join(QLatin1Char('\n')).contains(QStringLiteral("RAW: File is smaller then needed!")));
    EXPECT_TRUE(bmp.Empty());

    // A layout whose size wraps in 32 bits must not pass the size check.
    RawImageParams huge = Layout(4, 16, 1, 1);
    // 65536 x 32768 x 4 channels x 2 bytes = 2^34, which is 0 modulo 2^32. A 32-bit product would
    // therefore pass against the 114-byte file.
    huge.width = 65536;
    huge.height = 32768;
    host.warnings.clear();
    EXPECT_EQ(Read(file, bmp, huge), 1);
    EXPECT_TRUE(host.warnings.join(QLatin1Char('\n')).contains(QStringLiteral("smaller then needed")));

    // Channel counts and depths the dialog never offers are refused.
    RawImageParams two = Layout(2, 8, 1, 1);
    // Both refused layouts need at most 7 x 5 x 2 = 70 bytes, which fits in 114. The refusal
    // therefore comes from the channel count and depth themselves.
    EXPECT_EQ(Read(file, bmp, two), 1);
    RawImageParams twelve = Layout(1, 12, 1, 1);
    EXPECT_EQ(Read(file, bmp, twelve), 1);
    EXPECT_TRUE(bmp.Empty());
}

TEST_F(RawCodecTest, CancelledDialogReadsNothingAndCancelledReadLeavesNoImage)
{
    // Large enough for the host to pass its cancel query (200000 bytes).
    const QString file = dir + QStringLiteral("/ok.raw");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 500 x 400 single 8-bit samples make exactly 200000 bytes.
    f.write(QByteArray(500 * 400, 'x'));
    f.close();
    RawImageParams big = Layout(1, 8, 1, 1);
    big.width = 500;
    big.height = 400;
    TBitmap bmp;
    // A dialog returning false cancels the read. The forced RAW choice must not linger for the
    // next read, so ForcedCodec is back to -1.
    fm.SetRawDialog([](RawImageParams&) { return false; });
    fm.ForceRawForNextRead();
    EXPECT_EQ(fm.LoadGraphic(file, &bmp), 1);
    EXPECT_EQ(fm.ForcedCodec(), -1);
    EXPECT_TRUE(bmp.Empty());

    // With cancelNow set, the host reports a cancel during the read, and the failed read leaves
    // the bitmap empty. Clearing the flag lets the same read succeed.
    host.cancelNow = true;
    EXPECT_EQ(Read(file, bmp, big), 1);
    EXPECT_TRUE(bmp.Empty());
    host.cancelNow = false;
    EXPECT_EQ(Read(file, bmp, big), 0);
    EXPECT_EQ(bmp.Width(), 500);
    // The last pixel of the last row holds the file's byte unchanged.
    EXPECT_EQ(bmp.ScanLine(399)[499], 'x');
}
