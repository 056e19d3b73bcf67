// The GIF codec through the codec host: pages are the composed frames,
// a photo saved as GIF is a valid 256-colour GIF, multi-page saves make an
// animation, and a failed save leaves the target as it was.
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/BuiltinCodecs.h"
#include "formats/TavixFormatManager.h"
#include "formats/gif/GIFImage.h"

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
    ASSERT_EQ(mgr.LoadGraphic(ref, &page), 0) << mgr.LastOpenError().toStdString();
    EXPECT_EQ(page.Width(), 30);
    EXPECT_EQ(page.Height(), 20);
    EXPECT_EQ(page.Pixel(5, 5), MakeColor(255, 0, 0));
    TGIFImage model;
    model.LoadFromBytes(reinterpret_cast<const uint8_t*>(before.constData()), size_t(before.size()));
    const TColor back = model.ScreenBackgroundColor();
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
        ASSERT_EQ(mgr.LoadGraphic(ref + "?" + QString::number(w.page), &b), 0);
        EXPECT_EQ(b.Width(), 30);
        EXPECT_EQ(b.Pixel(w.x, w.y), w.c) << "page " << w.page << " at " << w.x << "," << w.y;
    }
    EXPECT_EQ(ReadAll(ref), before) << "reading never changes the file";
}

// A still GIF of our own writer, for gifsicle to make animations of: a
// w x h picture of `colours` colours (a pattern chosen by seed; noise for
// many colours, so that every one is used), with the
// index `transparent` marked transparent when it is 0 or more.
void WriteFrameGif(const QString& file, int w, int h, int colours, unsigned seed, int transparent = -1)
{
    TGIFImage image;
    TBitmap b(w, h, pf8bit);
    std::vector<QelRGBQuad> pal(static_cast<size_t>(colours));
    uint32_t r = seed * 2654435761u + 1;
    auto next = [&] { return r = r * 1103515245u + 12345u, (r >> 16) & 0x7FFF; };
    for (auto& q : pal)
        q = QelRGBQuad{uint8_t(next()), uint8_t(next()), uint8_t(next()), 0};
    b.SetColors(pal.data(), colours);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.ScanLine(y)[x] = uint8_t(colours > 64 ? int(next() % unsigned(colours)) : (x / 3 + y / 2 + int(next() % 3)) % colours);
    image.AddFrame(b, transparent);
    image.SaveToFile(file);
}

// Paging keeps the file's frames and canvas from one page to the next:
// every page, in any order, is ImageMagick's coalesced frame pixel for
// pixel (where ImageMagick shows nothing, the screen's background), for
// frames that share one table and for frames whose tables hold more
// colours together than one table can; a file changed on disk is read anew.
TEST_F(GifCodec, PagesInAnyOrderAreImageMagicksCoalescedFrames)
{
    WriteFrameGif(P("f0.gif"), 40, 30, 16, 1);
    WriteFrameGif(P("f1.gif"), 12, 10, 8, 2, 3);
    WriteFrameGif(P("f2.gif"), 15, 8, 20, 3);
    WriteFrameGif(P("f4.gif"), 9, 7, 5, 4, 0);
    WriteFrameGif(P("full.gif"), 40, 30, 4, 5);
    const QStringList frames = {"--disposal=none",       P("f0.gif"), "--disposal=background", "-p",   "5,4",
                                P("f1.gif"),             "--disposal=previous", "-p", "20,10", P("f2.gif"),
                                "--disposal=background", "-p",      "30,20",   P("f4.gif"),    "--disposal=none",
                                P("full.gif"),           "--disposal=previous", "-p",  "2,2",  P("f4.gif"),
                                "--disposal=none",       "-p",      "25,1",    P("f1.gif")};
    Tool("gifsicle", QStringList{"-d", "10"} + frames + QStringList{"-o", P("shared.gif")});
    // Four frames of 256 colours each, none like another: no one table.
    QStringList many{"-d", "10", "--disposal=none"};
    for (int i = 0; i < 4; ++i) {
        WriteFrameGif(P(QString("m%1.gif").arg(i)), 32, 24, 256, 10 + unsigned(i));
        many << "-p" << QString("%1,%2").arg(i * 3).arg(i * 2) << P(QString("m%1.gif").arg(i));
    }
    Tool("gifsicle", many + QStringList{"-o", P("many.gif")});

    auto expectPages = [&](const QString& file, bool oneTable, const std::vector<std::vector<int>>& orders) {
        SCOPED_TRACE(file.toStdString());
        TGIFImage model;
        const QByteArray bytes = ReadAll(file);
        model.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        EXPECT_EQ(TGIFComposer(model, true).Indexed(), oneTable);
        const int n = model.FrameCount();
        const int w = model.screenWidth, h = model.screenHeight;
        const QByteArray ref = Tool("convert", {file, "-coalesce", "-depth", "8", "rgba:-"});
        ASSERT_EQ(ref.size(), qsizetype(w) * h * 4 * n);
        const TColor back = model.ScreenBackgroundColor();
        TFormatManager mgr;
        for (const auto& order : orders)
            for (int page : order) {
                ASSERT_LT(page, n);
                TBitmap b;
                ASSERT_EQ(mgr.LoadGraphic(file + "?" + QString::number(page + 1), &b), 0) << "page " << page + 1;
                ASSERT_EQ(b.Width(), w);
                ASSERT_EQ(b.Height(), h);
                int bad = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* r =
                            reinterpret_cast<const uint8_t*>(ref.constData()) + ((size_t(page) * h + y) * w + x) * 4;
                        const TColor want = r[3] == 0 ? back : MakeColor(r[0], r[1], r[2]);
                        if (b.Pixel(x, y) != want && bad++ < 3)
                            ADD_FAILURE() << "page " << page + 1 << " at " << x << "," << y << ": " << std::hex
                                          << b.Pixel(x, y) << " vs " << want;
                    }
                EXPECT_EQ(bad, 0) << "page " << page + 1;
            }
    };
    const std::vector<int> forth = {0, 1, 2, 3, 4, 5, 6}, back = {6, 5, 4, 3, 2, 1, 0}, jumps = {3, 0, 6, 2, 5, 1, 4, 4};
    expectPages(P("shared.gif"), true, {forth, back, jumps});
    expectPages(P("many.gif"), false, {{0, 1, 2, 3, 2, 0, 3}});

    // The same name with other content: its pages, not the old file's.
    TBitmap before;
    ASSERT_EQ(TFormatManager().LoadGraphic(P("shared.gif?7"), &before), 0);
    Tool("gifsicle", QStringList{"-d", "10", "--flip-vertical"} + frames + QStringList{"-o", P("flipped.gif")});
    QFile target(P("shared.gif"));
    ASSERT_TRUE(target.open(QIODevice::ReadWrite)); // rewritten in place: same inode
    target.resize(0);
    target.write(ReadAll(P("flipped.gif")));
    target.close();
    expectPages(P("shared.gif"), true, {jumps, back});
}

// A cut animation: the pages before the cut read as they are; the page the
// cut falls in shows what was decoded and says the file is damaged.
TEST_F(GifCodec, APageOfACutAnimationSaysItIsDamaged)
{
    QStringList args{"-d", "10"};
    for (int i = 0; i < 3; ++i) {
        WriteFrameGif(P(QString("c%1.gif").arg(i)), 64, 48, 64, 30 + unsigned(i));
        args << P(QString("c%1.gif").arg(i));
    }
    Tool("gifsicle", args + QStringList{"-o", P("whole.gif")});
    const QByteArray whole = ReadAll(P("whole.gif"));
    QFile cut(P("cut.gif"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.left(whole.size() - 400));
    cut.close();
    TFormatManager mgr;
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        host_.warnings.clear();
        TBitmap b;
        ASSERT_EQ(mgr.LoadGraphic(P("cut.gif?") + QString::number(page), &b), 0);
        EXPECT_EQ(b.Width(), 64);
        const bool damaged = !host_.warnings.isEmpty() && host_.warnings.join(' ').contains("Damaged GIF file");
        EXPECT_EQ(damaged, page == 3) << host_.warnings.join('\n').toStdString();
    }
}

TEST_F(GifCodec, PhotoSavedAsGifIsAValidGif)
{
    Tool("convert", {"-seed", "3", "-size", "120x80", "plasma:fractal", P("photo.ppm")});
    TFormatManager mgr;
    TBitmap photo;
    ASSERT_EQ(mgr.LoadGraphic(P("photo.ppm"), &photo), 0);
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
    QStringList names;
    const char* colours[] = {"red", "navy", "gold"};
    for (int i = 0; i < 3; ++i) {
        names << P(QString("p%1.ppm").arg(i));
        Tool("convert", {"-size", "24x16", QString("gradient:white-") + colours[i], names.back()});
    }
    TFormatManager mgr;
    ASSERT_EQ(mgr.SaveMultiPage(P("multi.gif"), names), 0) << host_.warnings.join("\n").toStdString() << host_.popups.join("\n").toStdString();
    const QByteArray info = Tool("gifsicle", {"--info", P("multi.gif")});
    EXPECT_TRUE(info.contains("3 images")) << info.toStdString();
    EXPECT_TRUE(info.contains("loop forever")) << info.toStdString();
    EXPECT_EQ(info.count("disposal background"), 3) << info.toStdString();
    EXPECT_EQ(info.count("delay 1.00s"), 3) << info.toStdString();
    TBitmap last;
    ASSERT_EQ(mgr.LoadGraphic(P("multi.gif?3"), &last), 0);
    EXPECT_EQ(last.Width(), 24);
    const TColor c = last.Pixel(12, 15);
    EXPECT_GT(ColorRed(c), 150);
    EXPECT_GT(ColorGreen(c), 120);
    EXPECT_LT(ColorBlue(c), 80);

    // A page that cannot be read fails the save; the old file stays.
    const QByteArray before = ReadAll(P("multi.gif"));
    EXPECT_NE(mgr.SaveMultiPage(P("multi.gif"), {names[0], P("missing.ppm")}), 0);
    EXPECT_EQ(ReadAll(P("multi.gif")), before);
    EXPECT_EQ(QDir(dir_).entryList({"*.gif"}, QDir::Files), QStringList{"multi.gif"}) << "no temporary left";
}

TEST_F(GifCodec, TwoAndSixteenColourGifsGiveOneAndFourBitPages)
{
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
    for (int i : {0, 37, 127})
        EXPECT_EQ(sixteen.Pixel(i % 16, i / 16),
                  MakeColor(uint8_t(rgb[i * 3]), uint8_t(rgb[i * 3 + 1]), uint8_t(rgb[i * 3 + 2])));
}

TEST_F(GifCodec, TransparentColourAndInterlaceFromTheOptions)
{
    Tool("convert", {"-size", "20x10", "gradient:white-black", "-colors", "8", "-type", "palette", P("g.bmp")});
    TFormatManager mgr;
    TBitmap b;
    ASSERT_EQ(mgr.LoadGraphic(P("g.bmp"), &b), 0);
    // The options of the GIF codec's save template.
    int gifCodec = -1;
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
    const int rc = mgr.SaveGraphic(P("t.gif"), &b);
    t->pageInfo->transparent = 0; // the record outlives this test
    t->pageInfo->transparentIndex = 0;
    t->options[FMT_OPT_GIF_INTERLACED] = 0;
    ASSERT_EQ(rc, 0);
    const QByteArray info = Tool("gifsicle", {"--info", P("t.gif")});
    EXPECT_TRUE(info.contains("interlaced transparent 2")) << info.toStdString();
}

TEST_F(GifCodec, DamagedGifFailsToOpen)
{
    QFile f(P("bad.gif"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("GIF89a\x05\x00\x05\x00\x80\x00\x00", 13)); // the global table is missing
    f.close();
    TFormatManager mgr;
    TBitmap b;
    EXPECT_NE(mgr.LoadGraphic(P("bad.gif"), &b), 0);
}

} // namespace
