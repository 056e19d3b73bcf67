// The GIF model against the reference tools: animations made by gifsicle
// and ImageMagick (every disposal, local tables, transparency, interlace)
// composed like ImageMagick's -coalesce, and files we write read back by
// gifsicle --info, giftext and ImageMagick.
#include "TestSupport.h"
#include "formats/gif/GIFImage.h"
#include "formats/gif/GIFLzw.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Runs a program and reports a failed run with its arguments and output. It returns the output
// either way, so callers can keep checking.
QByteArray Tool(const QString& program, const QStringList& args)
{
    QByteArray out;
    EXPECT_TRUE(testsupport::Run(program, args, &out)) << program.toStdString() << " " << args.join(' ').toStdString()
                                                       << "\n" << out.toStdString();
    return out;
}

class GifTools : public ::testing::Test {
protected:
    // Every test needs these tools on the path and stops here without one. Each test then gets its
    // own temporary directory.
    void SetUp() override
    {
        for (const char* t : {"gifsicle", "giftext", "convert"})
            ASSERT_TRUE(testsupport::HaveTool(t)) << t << " is needed (installed by ./dev)";
        dir_ = testsupport::MakeTempDir("gif");
    }
    QString P(const QString& name) const { return dir_ + "/" + name; }

    // Frames of differing sizes, palettes and transparency for the
    // animations.
    void MakeFrames()
    {
        // Five source frames: a 40x30 gradient, a 12x10 blue block with a white rectangle made
        // transparent, a 15x8 plasma cut to 20 colours, a 10x10 green square, and a 9x7 gradient
        // with a magenta line made transparent.
        Tool("convert", {"-size", "40x30", "gradient:red-yellow", P("f0.gif")});
        Tool("convert", {"-size", "12x10", "xc:blue", "-fill", "white", "-draw", "rectangle 1,1 4,3", "-transparent",
                         "white", P("f1.gif")});
        Tool("convert", {"-size", "15x8", "plasma:fractal", "-colors", "20", P("f2.gif")});
        Tool("convert", {"-size", "10x10", "xc:green", "-fill", "none", "-draw", "point 0,0", P("f3.gif")});
        Tool("convert", {"-size", "9x7", "gradient:white-black", "-fill", "magenta", "-draw", "line 0,0 8,6",
                         "-transparent", "magenta", P("f4.gif")});
    }

    // ImageMagick's composed frames (RGBA, screen-sized) against ours: where
    // ImageMagick shows nothing (alpha 0) we show the screen background.
    void ExpectCoalesced(const QString& file, int expectFrames)
    {
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        TGIFImage image;
        std::vector<std::string> warnings;
        image.OnGifWarning = [&](const std::string& t) { warnings.push_back(t); };
        // The file must load with no warning and with the expected frame count before any pixels
        // are compared.
        image.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        ASSERT_EQ(image.FrameCount(), expectFrames);
        // ImageMagick writes each composed frame as raw 8-bit RGBA, screen-sized, one frame after
        // another.
        const QByteArray ref = Tool("convert", {file, "-coalesce", "-depth", "8", "rgba:-"});
        const int w = image.screenWidth, h = image.screenHeight;
        // That makes exactly w*h*4 bytes per frame; a 40x30 screen over 7 frames, for example, is
        // 33600 bytes.
        ASSERT_EQ(ref.size(), qsizetype(w) * h * 4 * expectFrames);
        const TColor back = image.ScreenBackgroundColor();
        TGIFComposer composer(image);
        for (int i = 0; i < expectFrames; ++i) {
            const TBitmap& canvas = composer.ComposeTo(i);
            ASSERT_EQ(canvas.Width(), w);
            int bad = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The byte offset of pixel (x, y) in frame i is ((i*h + y)*w + x)*4, holding
                    // red, green, blue and alpha in that order.
                    const uint8_t* r = reinterpret_cast<const uint8_t*>(ref.constData()) + ((size_t(i) * h + y) * w + x) * 4;
                    const TColor want = r[3] == 0 ? back : MakeColor(r[0], r[1], r[2]);
                    // Every differing pixel is counted, but only the first three of each frame are
                    // reported in detail.
                    if (canvas.Pixel(x, y) != want && bad++ < 3)
                        ADD_FAILURE() << file.toStdString() << " frame " << i << " at " << x << "," << y << ": "
                                      << std::hex << canvas.Pixel(x, y) << " vs " << want;
                }
            EXPECT_EQ(bad, 0) << "frame " << i;
        }
    }

    QString dir_;
};

TEST_F(GifTools, GifsicleAnimationsComposeLikeCoalesce)
{
    MakeFrames();
    // Seven frames, each preceded by its disposal and, from the second on, by its place on the
    // screen. f4 and f1 are each used twice, with different disposals.
    const QStringList frames = {"--disposal=none",     P("f0.gif"), "--disposal=background", "-p", "5,4", P("f1.gif"),
                                "--disposal=previous", "-p", "20,10", P("f2.gif"), "--disposal=background", "-p",
                                "30,20", P("f4.gif"), "--disposal=none", "-p", "8,15", P("f3.gif"),
                                "--disposal=previous", "-p", "2,2", P("f4.gif"), "--disposal=none", "-p", "25,1",
                                P("f1.gif")};
    // Loop count 3, and a delay of 10 hundredths on every frame.
    Tool("gifsicle", QStringList{"--loopcount=3", "-d", "10"} + frames + QStringList{"-o", P("sic.gif")});
    ExpectCoalesced(P("sic.gif"), 7);
    // Every frame gets a control block: ImageMagick carries a disposal over
    // to a frame without one, where GIF89a limits it to its own image.
    Tool("gifsicle", QStringList{"-i", "-d", "4", "--loopcount=forever"} + frames + QStringList{"-o", P("sic-i.gif")});
    // -i interlaces every frame of the same animation.
    ExpectCoalesced(P("sic-i.gif"), 7);
    // An optimized animation: frames cut to what changes, transparency for
    // what stays.
    Tool("convert", {"-delay", "5", "-size", "40x30", "gradient:red-yellow", "(", "+clone", "-fill", "blue", "-draw",
                     "rectangle 5,5 15,12", ")", "(", "+clone", "-fill", "green", "-draw", "rectangle 10,8 30,20", ")",
                     P("plain.gif")});
    // gifsicle optimises the three full frames of plain.gif into opt.gif.
    Tool("gifsicle", {"-O3", P("plain.gif"), "-o", P("opt.gif")});
    ExpectCoalesced(P("opt.gif"), 3);
}

TEST_F(GifTools, ImageMagickAnimationsComposeLikeCoalesce)
{
    MakeFrames();
    // Local tables (each frame keeps its palette), interlaced.
    const QStringList frames = {"-dispose", "none",     P("f0.gif"), "-dispose", "background", "-page", "+5+4",
                                P("f1.gif"), "-dispose", "previous", "-page", "+20+10", P("f2.gif"), "-dispose",
                                "background", "-page", "+30+20", P("f4.gif"), "-dispose", "none", "-page", "+8+15",
                                P("f3.gif"), "-dispose", "previous", "-page", "+2+2", P("f4.gif")};
    // Six frames, written twice: with -loop 0, then with -loop 2 and interlaced.
    Tool("convert", QStringList{"-loop", "0", "-delay", "7"} + frames + QStringList{P("im.gif")});
    Tool("convert", QStringList{"-loop", "2", "-delay", "7"} + frames + QStringList{"-interlace", "GIF", P("im-i.gif")});
    for (const QString& f : {P("im.gif"), P("im-i.gif")}) {
        // gifsicle's info must show a local table for each file before its composition is checked.
        const QByteArray info = Tool("gifsicle", {"--info", f});
        EXPECT_TRUE(info.contains("local color table")) << info.toStdString();
        ExpectCoalesced(f, 6);
    }
    EXPECT_TRUE(Tool("gifsicle", {"--info", P("im-i.gif")}).contains("interlaced"));
}

// An image of three frames with everything the writer handles.
TGIFImage MakeWritten()
{
    TGIFImage image;
    // a and c fill the 20x16 screen in 24 bits; b is a 7x5 indexed frame with a four-entry
    // palette.
    TBitmap a(20, 16, pf24bit), b(7, 5, pf8bit), c(20, 16, pf24bit);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            a.SetPixel(x, y, MakeColor(uint8_t(x * 12), uint8_t(y * 15), 128));
            c.SetPixel(x, y, (x + y) % 3 ? MakeColor(255, 255, 255) : MakeColor(0, 0, 0));
        }
    QelRGBQuad pal[4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {9, 9, 9, 0}};
    b.SetColors(pal, 4);
    // Each index of b is (x + 2y) mod 4, so all four palette entries appear, 3 included.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            b.ScanLine(y)[x] = uint8_t((x + 2 * y) % 4);
    image.AddFrame(a);
    // The checks below expect gifsicle to report this 3 as image #1's transparent index.
    image.AddFrame(b, 3);
    image.AddFrame(c);
    image.frames[1]->left = 6;
    image.frames[1]->top = 4;
    image.frames[1]->SetInterlaced(true);
    auto loop = std::make_unique<TGIFAppExtNSLoop>();
    loop->repeatCount = 3;
    // The loop extension goes first among frame 0's extensions.
    image.frames[0]->extensions.insert(image.frames[0]->extensions.begin(), std::move(loop));
    const int delays[3] = {10, 20, 30};
    const int disposals[3] = {1, 2, 3};
    // Delays of 10, 20 and 30 hundredths show in gifsicle as 0.10s, 0.20s and 0.30s. Disposals 1,
    // 2 and 3 show as asis, background and previous.
    for (int i = 0; i < 3; ++i) {
        auto* g = image.frames[size_t(i)]->EnsureControl();
        g->delay = uint16_t(delays[i]);
        g->SetDisposal(disposals[i]);
    }
    auto comment = std::make_unique<TGIFCommentExtension>();
    comment->lines = {"written by orvek5"};
    image.frames[2]->extensions.push_back(std::move(comment));
    return image;
}

TEST_F(GifTools, WrittenAnimationReadsBackInTheTools)
{
    const TGIFImage image = MakeWritten();
    const QString file = P("ours.gif");
    image.SaveToFile(file);

    const QString info = QString::fromUtf8(Tool("gifsicle", {"--info", "--color-info", file}));
    // Frame 0, from 24 bits, carries a 256-entry local table; frame 1 carries its four colours.
    for (const char* want : {"3 images", "logical screen 20x16", "loop count 3", "+ image #0 20x16",
                             "local color table [256]", "disposal asis delay 0.10s",
                             "+ image #1 7x5 at 6,4 interlaced transparent 3", "local color table [4]",
                             "disposal background delay 0.20s", "disposal previous delay 0.30s", "written by orvek5"})
        EXPECT_TRUE(info.contains(want)) << want << "\n" << info.toStdString();
    EXPECT_FALSE(info.contains("global color table")) << "the frames carry their own tables";

    const QString text = QString::fromUtf8(Tool("giftext", {file}));
    for (const char* want : {"Screen Size - Width = 20, Height = 16.", "Image Size - Left = 6, Top = 4, Width = 7, Height = 5.",
                             "Image is Interlaced,", "Disposal Mode: 3", "DelayTime: 30", "Transparent Index: 3",
                             "Image Has Color Map."})
        EXPECT_TRUE(text.contains(want)) << want << "\n" << text.toStdString();
    // giftext's dump must hold exactly three image records.
    EXPECT_EQ(text.count("Image #"), 3);

    // ImageMagick's pixels of what we wrote match our composition of what
    // we read back.
    ExpectCoalesced(file, 3);
}

// Frames our encoders write, decoded by giflib (gif2rgb) and by gifsicle
// (which must decode a frame to mirror it): the code size of two colours,
// LZW tables that fill and clear at code 4094, interlaced row order, and
// the run-length coder's runs of every kind.
struct EncodedFrame {
    // name labels the test instance and its files. encoding 0 is LZW and 1 the run-length coder,
    // as the instances and the gifEncodeRLE check use them.
    const char* name;
    int colours, width, height;
    bool interlaced;
    int encoding;
    int pattern; // 0 random, 1 rows of one colour each, 2 long runs, 3 one colour
};

// The tool fixture, with its temporary directory, run once per EncodedFrame instance.
class GifEncodedFrames : public GifTools, public ::testing::WithParamInterface<EncodedFrame> {};

TEST_P(GifEncodedFrames, DecodeWithGiflibAndGifsicle)
{
    for (const char* t : {"gif2rgb"})
        ASSERT_TRUE(testsupport::HaveTool(t));
    const EncodedFrame& c = GetParam();
    TGIFImage image;
    // The coder is chosen on the image before it is saved.
    image.FEncoding = uint8_t(c.encoding);
    for (int i = 0; i < c.colours; ++i)
        image.globalTable.AppendColour(MakeColor(uint8_t(i * 37 + 11), uint8_t(i * 91 + 3), uint8_t(255 - i)));
    auto f = std::make_unique<TGIFSubImage>();
    f->width = c.width;
    f->height = c.height;
    f->SetInterlaced(c.interlaced);
    f->pixels.resize(size_t(c.width) * size_t(c.height));
    uint32_t seed = 4321;
    // A fixed seed gives the same random pixels on every run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int colour = 0, left = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            uint8_t& p = f->pixels[size_t(y) * size_t(c.width) + size_t(x)];
            switch (c.pattern) {
            case 0: p = uint8_t(next() % unsigned(c.colours)); break;
            // Pattern 1 gives one colour per row, (7y) mod colours, so rows out of interlace order
            // show as wrong rows.
            case 1: p = uint8_t((y * 7) % c.colours); break;
            case 2:
                // Pattern 2 holds a random colour for a random run of up to 2999 pixels. The
                // counter carries across rows, so runs span row ends.
                if (left-- <= 0) {
                    colour = int(next() % unsigned(c.colours));
                    left = int(next() % 3000);
                }
                p = uint8_t(colour);
                break;
            default: p = uint8_t(c.colours - 1); break;
            }
        }
    image.screenWidth = c.width;
    image.screenHeight = c.height;
    image.frames.push_back(std::move(f));
    const QString file = P(QString("enc-%1.gif").arg(c.name));
    image.SaveToFile(file);
    // (One colour alone comes out the same from both coders.)
    if (c.encoding == gif::gifEncodeRLE && c.pattern != 3) {
        // A copy with the same pixels and flags, saved with the default coder, must give other
        // bytes.
        TGIFImage lzw;
        lzw.globalTable = image.globalTable;
        lzw.screenWidth = c.width;
        lzw.screenHeight = c.height;
        auto copy = std::make_unique<TGIFSubImage>();
        copy->width = c.width;
        copy->height = c.height;
        copy->flags = image.frames[0]->flags;
        copy->pixels = image.frames[0]->pixels;
        lzw.frames.push_back(std::move(copy));
        EXPECT_NE(lzw.SaveToBytes(), image.SaveToBytes()) << "the run-length coder was used";
    }

    // The minimum code size byte: never below 2.
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // The image descriptor follows the 6-byte header, the 7-byte screen descriptor and a global
    // table of 3 bytes for each of 2^DepthBits entries. For 16 colours (depth 4) that is 13 + 48 =
    // 61.
    const qsizetype desc = 13 + 3 * (qsizetype(1) << image.globalTable.DepthBits());
    ASSERT_EQ(bytes[desc], ',');
    // Nine descriptor bytes follow the ',' (left, top, width, height, flags), so desc + 10 is the
    // code size. Two colours (depth 1) must still write 2.
    EXPECT_EQ(int(bytes[desc + 10]), std::max(2, image.globalTable.DepthBits()));

    // The expected RGB of a frame is its indices looked up in the global table, row by row.
    // mirrored reads each row from the right, as a horizontal flip would.
    auto rgbOf = [&](const TGIFSubImage& frame, bool mirrored) {
        QByteArray rgb;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const int sx = mirrored ? frame.width - 1 - x : x;
                const TColor col = image.globalTable.ColourAt(frame.pixels[size_t(y) * size_t(frame.width) + size_t(sx)]);
                rgb += char(ColorRed(col));
                rgb += char(ColorGreen(col));
                rgb += char(ColorBlue(col));
            }
        return rgb;
    };
    auto giflibPixels = [&](const QString& gif) {
        const QString out = gif + ".rgb";
        // The old output is removed first, so a failed run reads as empty bytes and not as a stale
        // file.
        QFile::remove(out);
        Tool("gif2rgb", {"-1", "-o", out, gif});
        QFile r(out);
        return r.open(QIODevice::ReadOnly) ? r.readAll() : QByteArray();
    };
    const TGIFSubImage& frame = *image.frames[0];
    EXPECT_TRUE(giflibPixels(file) == rgbOf(frame, false)) << "giflib reads other pixels";

    // gifsicle mirrors the frame (so it decodes it) and must not complain.
    const QString flipped = P(QString("enc-%1-flip.gif").arg(c.name));
    // Any message gifsicle prints counts as a complaint.
    const QByteArray said = Tool("gifsicle", {"--flip-horizontal", file, "-o", flipped});
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
    EXPECT_TRUE(giflibPixels(flipped) == rgbOf(frame, true)) << "gifsicle read other pixels";
}

// LzwClearsAt4094 has 256 colours over 60000 random pixels, enough to fill the code table.
// LzwInterlacedThreeRows uses a 13x3 frame, so some interlace passes have few or no rows.
// RleOneColour is a single 10000-pixel run.
INSTANTIATE_TEST_SUITE_P(
    Frames, GifEncodedFrames,
    ::testing::Values(EncodedFrame{"LzwTwoColours", 2, 61, 23, false, 0, 0},
                      EncodedFrame{"LzwClearsAt4094", 256, 300, 200, false, 0, 0},
                      EncodedFrame{"LzwSmallCodesClear", 3, 200, 150, false, 0, 0},
                      EncodedFrame{"LzwInterlacedRows", 16, 31, 37, true, 0, 1},
                      EncodedFrame{"LzwInterlacedThreeRows", 8, 13, 3, true, 0, 1},
                      EncodedFrame{"RleOneColour", 256, 10000, 1, false, 1, 3},
                      EncodedFrame{"RleTwoColours", 2, 97, 31, false, 1, 0},
                      EncodedFrame{"RleRandom", 256, 160, 90, false, 1, 0},
                      EncodedFrame{"RleLongRuns", 32, 800, 600, false, 1, 2},
                      EncodedFrame{"RleInterlacedRows", 16, 31, 37, true, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GifTools, StillImageAndGiflibRoundTrip)
{
    // A still 87a image: no extensions.
    TGIFImage image;
    TBitmap b(33, 21, pf24bit);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x)
            b.SetPixel(x, y, MakeColor(uint8_t(x * 7), uint8_t(255 - y * 9), uint8_t((x * y) & 255)));
    image.AddFrame(b);
    const QString file = P("still.gif");
    image.SaveToFile(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(6), QByteArray("GIF87a"));
    const QByteArray info = Tool("gifsicle", {"--info", file});
    EXPECT_TRUE(info.contains("1 image")) << info.toStdString();
    EXPECT_TRUE(info.contains("33x21")) << info.toStdString();
    // giflib's own decoder and encoder: gifbuild dumps and rebuilds it.
    const QByteArray dump = Tool("gifbuild", {"-d", file});
    {
        QFile d(P("still.txt"));
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        d.write(dump);
    }
    QByteArray rebuilt;
    // gifbuild writes the rebuilt file to its output, so the shell redirects it into rebuilt.gif.
    ASSERT_TRUE(testsupport::Run("sh", {"-c", "gifbuild " + P("still.txt") + " > " + P("rebuilt.gif")}, &rebuilt));
    // The rebuilt file must compose the way ImageMagick reads it and must load back to the very
    // indices that were written.
    ExpectCoalesced(P("rebuilt.gif"), 1);
    QFile r(P("rebuilt.gif"));
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    const QByteArray rb = r.readAll();
    TGIFImage back;
    back.LoadFromBytes(reinterpret_cast<const uint8_t*>(rb.constData()), size_t(rb.size()));
    ASSERT_EQ(back.FrameCount(), 1);
    EXPECT_EQ(back.frames[0]->pixels, image.frames[0]->pixels);
}

} // namespace
