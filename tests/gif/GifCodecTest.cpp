// The GIF codec through the codec host: pages are the composed frames,
// a photo saved as GIF is a valid 256-colour GIF, multi-page saves make an
// animation, and a failed save leaves the target as it was.
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/BuiltinCodecs.h"
#include "formats/TavixFormatManager.h"
#include "readers/GIFImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

QByteArray Tool(const QString& program, const QStringList& args)
{
    QByteArray out;
    EXPECT_TRUE(testsupport::Run(program, args, &out)) << program.toStdString() << " " << args.join(' ').toStdString();
    return out;
}

QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class GifCodec : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::HaveTool("gifsicle"));
        ASSERT_TRUE(testsupport::HaveTool("convert"));
        SetHostServices(&host_);
        dir_ = testsupport::MakeTempDir("gifcodec");
    }
    void TearDown() override { SetHostServices(nullptr); }
    QString P(const QString& n) const { return dir_ + "/" + n; }

    FakeHostServices host_;
    QString dir_;
};

// gifsicle builds a three-frame animation: a 30x20 red frame with no disposal, a 10x8 blue frame
// at 3,2 that is cleared to the background after showing, and a 6x6 lime frame at 20,10 with no
// disposal.
TEST_F(GifCodec, AnimationFramesArePages)
{
    Tool("convert", {"-size", "30x20", "xc:red", P("f0.gif")});
    Tool("convert", {"-size", "10x8", "xc:blue", P("f1.gif")});
    Tool("convert", {"-size", "6x6", "xc:lime", P("f2.gif")});
    Tool("gifsicle", {"--disposal=none", P("f0.gif"), "--disposal=background", "-p", "3,2", P("f1.gif"),
                      "--disposal=none", "-p", "20,10", P("f2.gif"), "-o", P("anim.gif")});
    const QString ref = P("anim.gif");
    const QByteArray before = ReadAll(ref);
    TFormatManager mgr;
    TBitmap page;
    // A path with no page suffix loads page 1, the first frame, so the size is the 30x20 screen
    // and the pixel is red.
    ASSERT_EQ(mgr.LoadGraphic(ref, &page), 0) << mgr.LastOpenError().toStdString();
    EXPECT_EQ(page.Width(), 30);
    EXPECT_EQ(page.Height(), 20);
    EXPECT_EQ(page.Pixel(5, 5), MakeColor(255, 0, 0));
    // The same bytes read straight into a TGIFImage give the screen background colour, which the
    // codec should paint where frame 1 is disposed.
    TGIFImage model;
    model.LoadFromBytes(reinterpret_cast<const uint8_t*>(before.constData()), size_t(before.size()));
    const TColor back = model.ScreenBackgroundColor();
    // Page n is frame n-1 composed over the earlier frames. Frame 1 covers x 3..12 and y 2..9, so
    // (5,5) is blue on page 2 and background on page 3. Frame 2 covers x 20..25 and y 10..15,
    // which holds (22,12), while (0,0) lies outside both rectangles.
    struct Want {
        int page;
        int x, y;
        TColor c;
    } wants[] = {
        {2, 5, 5, MakeColor(0, 0, 255)},   // frame 1 over frame 0
        {3, 5, 5, back},                   // frame 1's rectangle went to the background
        {3, 22, 12, MakeColor(0, 255, 0)}, // frame 2
        {3, 0, 0, MakeColor(255, 0, 0)},   // frame 0 stays outside that rectangle
    };
    for (const Want& w : wants) {
        TBitmap b;
        // The "?n" suffix picks the page, and every page keeps the full 30-pixel screen width
        // rather than the frame's own size.
        ASSERT_EQ(mgr.LoadGraphic(ref + "?" + QString::number(w.page), &b), 0);
        EXPECT_EQ(b.Width(), 30);
        EXPECT_EQ(b.Pixel(w.x, w.y), w.c) << "page " << w.page << " at " << w.x << "," << w.y;
    }
    // The file is compared with the bytes read before any load.
    EXPECT_EQ(ReadAll(ref), before) << "reading never changes the file";
}

TEST_F(GifCodec, PhotoSavedAsGifIsAValidGif)
{
    // A fixed seed makes the plasma the same on every run.
    Tool("convert", {"-seed", "3", "-size", "120x80", "plasma:fractal", P("photo.ppm")});
    TFormatManager mgr;
    TBitmap photo;
    ASSERT_EQ(mgr.LoadGraphic(P("photo.ppm"), &photo), 0);
    // A true 24-bit source means the save has to reduce the colours.
    ASSERT_EQ(photo.BitsPerPixel(), 24);
    ASSERT_EQ(mgr.SaveGraphic(P("photo.gif"), &photo), 0);
    const QByteArray info = Tool("gifsicle", {"--info", P("photo.gif")});
    EXPECT_TRUE(info.contains("1 image")) << info.toStdString();
    EXPECT_TRUE(info.contains("120x80")) << info.toStdString();
    TBitmap back;
    ASSERT_EQ(mgr.LoadGraphic(P("photo.gif"), &back), 0);
    EXPECT_EQ(back.Width(), 120);
    EXPECT_EQ(back.BitsPerPixel(), 8) << "a 24-bit image comes back with 256 colours";
    // Close to the photo: reduction to 256 colours only.
    long diff = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const TColor a = photo.Pixel(x, y), b = back.Pixel(x, y);
            diff += std::abs(ColorRed(a) - ColorRed(b)) + std::abs(ColorGreen(a) - ColorGreen(b)) +
                    std::abs(ColorBlue(a) - ColorBlue(b));
        }
    EXPECT_LT(diff / (120 * 80 * 3), 24);
    // The same pixels as ImageMagick reads them.
    const QByteArray rgb = Tool("convert", {P("photo.gif"), "-depth", "8", "rgb:-"});
    ASSERT_EQ(rgb.size(), 120 * 80 * 3);
    EXPECT_EQ(back.Pixel(17, 33), MakeColor(uint8_t(rgb[(33 * 120 + 17) * 3]), uint8_t(rgb[(33 * 120 + 17) * 3 + 1]),
                                            uint8_t(rgb[(33 * 120 + 17) * 3 + 2])));
}

TEST_F(GifCodec, MultiPageSaveMakesALoopingAnimation)
{
    // These are three 24x16 gradients from white at the top to a different colour at the bottom.
    QStringList names;
    const char* colours[] = {"red", "navy", "gold"};
    for (int i = 0; i < 3; ++i) {
        names << P(QString("p%1.ppm").arg(i));
        Tool("convert", {"-size", "24x16", QString("gradient:white-") + colours[i], names.back()});
    }
    TFormatManager mgr;
    // On failure, the warnings and popups the fake host collected are printed.
    ASSERT_EQ(mgr.SaveMultiPage(P("multi.gif"), names), 0) << host_.warnings.join("\n").toStdString() << host_.popups.join("\n").toStdString();
    const QByteArray info = Tool("gifsicle", {"--info", P("multi.gif")});
    EXPECT_TRUE(info.contains("3 images")) << info.toStdString();
    EXPECT_TRUE(info.contains("loop forever")) << info.toStdString();
    // Each of the three frames must carry background disposal and a one-second delay.
    EXPECT_EQ(info.count("disposal background"), 3) << info.toStdString();
    EXPECT_EQ(info.count("delay 1.00s"), 3) << info.toStdString();
    TBitmap last;
    // Page 3 is the last one. Pixel (12,15) is on the bottom row, where the gradient reaches gold,
    // so red and green are high and blue is low.
    ASSERT_EQ(mgr.LoadGraphic(P("multi.gif?3"), &last), 0);
    EXPECT_EQ(last.Width(), 24);
    const TColor c = last.Pixel(12, 15);
    EXPECT_GT(ColorRed(c), 150);
    EXPECT_GT(ColorGreen(c), 120);
    EXPECT_LT(ColorBlue(c), 80);

    // A page that cannot be read fails the save; the old file stays.
    const QByteArray before = ReadAll(P("multi.gif"));
    // The second page names a file that does not exist, so the save must return nonzero.
    EXPECT_NE(mgr.SaveMultiPage(P("multi.gif"), {names[0], P("missing.ppm")}), 0);
    EXPECT_EQ(ReadAll(P("multi.gif")), before);
    // The inputs are .ppm files, so any second .gif here would be a leftover from the failed save.
    EXPECT_EQ(QDir(dir_).entryList({"*.gif"}, QDir::Files), QStringList{"multi.gif"}) << "no temporary left";
}

TEST_F(GifCodec, TwoAndSixteenColourGifsGiveOneAndFourBitPages)
{
    // The checkerboard is reduced to 2 colours and the gradient to 16, to test both small palette
    // depths.
    Tool("convert", {"-size", "16x8", "pattern:checkerboard", "-colors", "2", P("two.gif")});
    Tool("convert", {"-size", "16x8", "gradient:red-blue", "-colors", "16", P("sixteen.gif")});
    TFormatManager mgr;
    TBitmap two, sixteen;
    ASSERT_EQ(mgr.LoadGraphic(P("two.gif"), &two), 0);
    ASSERT_EQ(mgr.LoadGraphic(P("sixteen.gif"), &sixteen), 0);
    EXPECT_EQ(two.BitsPerPixel(), 1);
    EXPECT_EQ(sixteen.BitsPerPixel(), 4);
    const QByteArray rgb = Tool("convert", {P("sixteen.gif"), "-depth", "8", "rgb:-"});
    ASSERT_EQ(rgb.size(), 16 * 8 * 3);
    // Index i maps to pixel (i%16, i/16): 37 is (5,2) and 127 is the last pixel, (15,7). It is
    // compared with the raw bytes at i×3.
    for (int i : {0, 37, 127})
        EXPECT_EQ(sixteen.Pixel(i % 16, i / 16),
                  MakeColor(uint8_t(rgb[i * 3]), uint8_t(rgb[i * 3 + 1]), uint8_t(rgb[i * 3 + 2])));
}

TEST_F(GifCodec, TransparentColourAndInterlaceFromTheOptions)
{
    // The source is a paletted BMP with 8 colours, so transparent index 2 names a real palette
    // entry.
    Tool("convert", {"-size", "20x10", "gradient:white-black", "-colors", "8", "-type", "palette", P("g.bmp")});
    TFormatManager mgr;
    TBitmap b;
    ASSERT_EQ(mgr.LoadGraphic(P("g.bmp"), &b), 0);
    // The options of the GIF codec's save template.
    int gifCodec = -1;
    // The codec is found by its header name; if the name occurs twice, the last match wins.
    for (int i = 0; i < mgr.CodecCount(); ++i)
        if (QByteArray(mgr.Codec(i).header.name) == "TAVIX GIF CODEC")
            gifCodec = i;
    ASSERT_GE(gifCodec, 0);
    FormatSession* t = mgr.FormatTemplate(gifCodec, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pageInfo, nullptr);
    t->pageInfo->transparent = 1;
    t->pageInfo->transparentIndex = 2;
    t->options[FMT_OPT_GIF_INTERLACED] = 1;
    // The result is kept and checked only after the template is reset, so a failed save still
    // leaves the shared record clean.
    const int rc = mgr.SaveGraphic(P("t.gif"), &b);
    t->pageInfo->transparent = 0; // the record outlives this test
    t->pageInfo->transparentIndex = 0;
    t->options[FMT_OPT_GIF_INTERLACED] = 0;
    ASSERT_EQ(rc, 0);
    const QByteArray info = Tool("gifsicle", {"--info", P("t.gif")});
    // gifsicle reports both flags and the index on one line.
    EXPECT_TRUE(info.contains("interlaced transparent 2")) << info.toStdString();
}

TEST_F(GifCodec, DamagedGifFailsToOpen)
{
    QFile f(P("bad.gif"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only this 13-byte header is written; the open must return an error and not succeed.
    f.write(QByteArray("GIF89a\x05\x00\x05\x00\x80\x00\x00", 13)); // the global table is missing
    f.close();
    TFormatManager mgr;
    TBitmap b;
    EXPECT_NE(mgr.LoadGraphic(P("bad.gif"), &b), 0);
}

} // namespace
