// The GIF object model and its stream format on hand-made bytes: the
// version choice, table padding, tolerated damage, fatal damage, the loop
// and comment blocks byte for byte, and frame composition.
#include "formats/gif/GIFImage.h"
#include "formats/gif/GIFLzw.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Each value is cut to its low byte.
void Append(Bytes& b, std::initializer_list<int> v)
{
    for (int x : v)
        b.push_back(uint8_t(x));
}

// "GIF89a", a w x h screen with a global table of `count` grey entries
// (count a power of two, or 0).
Bytes Head(int w, int h, int count, const char* sig = "GIF89a")
{
    Bytes b(sig, sig + 6);
    int code = 0;
    // The size code is the smallest one whose table of 2 << code entries holds count: 4 gives code
    // 1, 8 gives code 2.
    while (count > 0 && (2 << code) < count)
        ++code;
    // The logical screen descriptor: width and height little-endian, the global-table flag with
    // the size code, background index 0 and aspect 0.
    Append(b, {w & 255, w >> 8, h & 255, h >> 8, count ? 0x80 | code : 0, 0, 0});
    for (int i = 0; i < count; ++i)
        Append(b, {i * 40, i * 40, i * 40});
    return b;
}

// An image descriptor and 2-bit LZW data of one colour index.
void Frame(Bytes& b, int x, int y, int w, int h, int index, int flags = 0)
{
    // The image descriptor: separator, left, top, width and height little-endian, then the flags
    // byte.
    Append(b, {0x2C, x & 255, x >> 8, y & 255, y >> 8, w & 255, w >> 8, h & 255, h >> 8, flags});
    // A width or height of 0 is still given one pixel of data, so the encoder never gets an empty
    // frame.
    std::vector<uint8_t> px(size_t(w > 0 ? w : 1) * size_t(h > 0 ? h : 1), uint8_t(index));
    std::vector<uint8_t> data;
    gif::EncodeFrame(data, 2, w > 0 ? w : 1, h > 0 ? h : 1, false, px.data(), 4);
    b.insert(b.end(), data.begin(), data.end());
}

struct Loaded {
    TGIFImage image;
    std::vector<std::string> warnings;
    std::string error;
};

std::unique_ptr<Loaded> Load(const Bytes& b)
{
    // Held by pointer so that the address captured by the warning callback stays valid after the
    // return.
    auto l = std::make_unique<Loaded>();
    l->image.OnGifWarning = [p = l.get()](const std::string& t) { p->warnings.push_back(t); };
    try {
        // Frames read before an exception stay in the image, which the fatal-damage test relies
        // on.
        l->image.LoadFromBytes(b.data(), b.size());
    } catch (const GIFException& e) {
        l->error = e.what();
    }
    return l;
}

bool Contains(const Bytes& hay, const Bytes& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(GifStream, VersionFollowsWhatTheFramesNeed)
{
    TGIFImage image;
    image.screenWidth = image.screenHeight = 4;
    for (int i = 0; i < 4; ++i)
        image.globalTable.AppendColour(MakeColor(uint8_t(i), 0, 0));
    image.globalTable.SetSorted(true);
    image.aspect = 49;
    for (int i = 0; i < 2; ++i) {
        auto f = std::make_unique<TGIFSubImage>();
        f->width = f->height = 2;
        f->pixels.assign(4, uint8_t(i));
        image.frames.push_back(std::move(f));
    }
    Bytes b = image.SaveToBytes();
    // Four colours and two frames without extensions: nothing here calls for 89a.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF87a") << "a sorted global table and an aspect need no 89a";
    image.frames[1]->EnsureControl()->delay = 5;
    b = image.SaveToBytes();
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
    // Graphic control extension: label, block size 4, flags 0, delay 5 little-endian, transparent
    // index 0 and terminator.
    EXPECT_TRUE(Contains(b, {0x21, 0xF9, 4, 0, 5, 0, 0, 0}));

    // With no frames at all, saving throws rather than writing a file.
    TGIFImage empty;
    try {
        empty.SaveToBytes();
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Unsupported GIF version");
    }
}

TEST(GifStream, TablesArePaddedToAPowerOfTwo)
{
    TGIFImage image;
    image.screenWidth = image.screenHeight = 3;
    for (int i = 0; i < 5; ++i)
        image.globalTable.AppendColour(MakeColor(uint8_t(10 + i), 1, 2));
    auto f = std::make_unique<TGIFSubImage>();
    f->width = f->height = 3;
    f->pixels = {0, 1, 2, 3, 4, 4, 3, 2, 1};
    image.frames.push_back(std::move(f));
    const Bytes b = image.SaveToBytes();
    // 0x87 keeps the table flag and size bits; 0x82 means a table of 2 << 2 = 8 entries.
    EXPECT_EQ(b[10] & 0x87, 0x82) << "global table flag and size code 2";
    // 13 bytes of signature and screen descriptor, then five colours in 15 bytes, then three zero
    // triplets up to the image separator at 13 + 24.
    EXPECT_EQ(Bytes(b.begin() + 13 + 15, b.begin() + 13 + 24), Bytes(9, 0)) << "three zero triplets";
    EXPECT_EQ(b[13 + 24], 0x2C);
    auto l = Load(b);
    ASSERT_EQ(l->error, "");
    EXPECT_EQ(l->image.globalTable.Count(), 8);
    EXPECT_EQ(l->image.frames[0]->pixels, (Bytes{0, 1, 2, 3, 4, 4, 3, 2, 1}));
}

TEST(GifStream, SignatureAfterFourBytesAndInLowerCase)
{
    Bytes b = Head(2, 2, 4, "gif89a");
    Frame(b, 0, 0, 2, 2, 3);
    b.push_back(';');
    // Four bytes come before the signature, which is still found.
    Bytes prefixed{'J', 'U', 'N', 'K'};
    prefixed.insert(prefixed.end(), b.begin(), b.end());
    for (const Bytes& file : {b, prefixed}) {
        auto l = Load(file);
        EXPECT_EQ(l->error, "");
        ASSERT_EQ(l->image.FrameCount(), 1);
        EXPECT_EQ(l->image.frames[0]->pixels, Bytes(4, 3));
        EXPECT_TRUE(l->warnings.empty());
    }
    EXPECT_EQ(Load(Bytes{'J', 'U', 'N', 'K', 'X', 'I', 'F', '8', '9', 'a', 0, 0, 0})->error, "Invalid GIF signature");
    EXPECT_EQ(Load(Bytes{'G', 'I', 'F'})->error, "Premature end of data");
}

TEST(GifStream, ZeroSizedFrameTakesTheScreenWithOneWarning)
{
    Bytes b = Head(5, 3, 4);
    // A descriptor of width 0 and height 3; the frame takes the 5 x 3 screen, and its data encodes
    // 15 pixels.
    Append(b, {0x2C, 0, 0, 0, 0, 0, 0, 3, 0, 0});
    std::vector<uint8_t> px(15, 2), data;
    gif::EncodeFrame(data, 2, 5, 3, false, px.data(), 4);
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(';');
    auto l = Load(b);
    ASSERT_EQ(l->error, "");
    ASSERT_EQ(l->image.FrameCount(), 1);
    EXPECT_EQ(l->image.frames[0]->width, 5);
    EXPECT_EQ(l->image.frames[0]->height, 3);
    EXPECT_EQ(l->warnings, std::vector<std::string>{"Image exceeds Logical Screen size"});
    EXPECT_EQ(l->image.frames[0]->pixels, px);
}

TEST(GifStream, ApplicationBlockOfSizeTenIsWrittenBackWithEleven)
{
    Bytes b = Head(1, 1, 4);
    // The identifier block has 10 bytes instead of 11; on save it gets a zero byte appended and
    // size 11, and the data sub-block of 2 bytes follows unchanged.
    Append(b, {0x21, 0xFF, 10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2', 2, 7, 8, 0});
    Frame(b, 0, 0, 1, 1, 1);
    b.push_back(';');
    auto l = Load(b);
    ASSERT_EQ(l->error, "");
    ASSERT_EQ(l->image.FrameCount(), 1);
    const Bytes out = l->image.SaveToBytes();
    EXPECT_TRUE(Contains(out, {0x21, 0xFF, 11, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2', 0, 2, 7, 8, 0}));

    Bytes bad = Head(1, 1, 4);
    // A block size of 9 is not accepted and is fatal.
    Append(bad, {0x21, 0xFF, 9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', 0});
    EXPECT_EQ(Load(bad)->error, "Unsupported Application Extension block size");
}

TEST(GifStream, LoopExtensionBytes)
{
    Bytes b = Head(1, 1, 4);
    // Sub-block of 3 bytes: id 1, then a repeat count of 3 little-endian; the loop comes back as
    // the first extension of the frame after it.
    Append(b, {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 3, 0, 0});
    Frame(b, 0, 0, 1, 1, 1);
    b.push_back(';');
    auto l = Load(b);
    ASSERT_EQ(l->error, "");
    ASSERT_EQ(l->image.FrameCount(), 1);
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(l->image.frames[0]->extensions.at(0).get());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->repeatCount, 3);
    EXPECT_TRUE(Contains(l->image.SaveToBytes(),
                         {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 3, 0, 0}));

    // ANIMEXTS is read as a loop too; a short repeat sub-block is fatal.
    Bytes a = Head(1, 1, 4);
    // A 5-byte sub-block of id 1, a count of 9 and two further bytes.
    Append(a, {0x21, 0xFF, 11, 'A', 'N', 'I', 'M', 'E', 'X', 'T', 'S', '1', '.', '0', 5, 1, 9, 0, 0, 0, 0});
    Frame(a, 0, 0, 1, 1, 1);
    a.push_back(';');
    auto la = Load(a);
    ASSERT_EQ(la->error, "");
    auto* loop2 = dynamic_cast<TGIFAppExtNSLoop*>(la->image.frames[0]->extensions.at(0).get());
    ASSERT_NE(loop2, nullptr);
    EXPECT_EQ(loop2->repeatCount, 9);
    Bytes s = Head(1, 1, 4);
    // A 2-byte sub-block cannot hold an id and a 16-bit count.
    Append(s, {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 3, 0});
    EXPECT_EQ(Load(s)->error, "Invalid GIF data");
}

TEST(GifStream, LongCommentLineSplitsIntoSubBlocks)
{
    TGIFImage image;
    image.screenWidth = image.screenHeight = 1;
    image.globalTable.AppendColour(0);
    image.globalTable.AppendColour(0xFFFFFF);
    auto f = std::make_unique<TGIFSubImage>();
    f->width = f->height = 1;
    f->pixels = {1};
    auto c = std::make_unique<TGIFCommentExtension>();
    c->lines = {std::string(300, 'x'), "", "end"};
    f->extensions.push_back(std::move(c));
    image.frames.push_back(std::move(f));
    const Bytes b = image.SaveToBytes();
    // 300 characters split as 255 and 45; the empty line writes no sub-block, since a zero length
    // would end the extension.
    Bytes expect{0x21, 0xFE, 255};
    expect.insert(expect.end(), 255, 'x');
    expect.push_back(45);
    expect.insert(expect.end(), 45, 'x');
    Append(expect, {3, 'e', 'n', 'd', 0});
    EXPECT_TRUE(Contains(b, expect));
    auto l = Load(b);
    ASSERT_EQ(l->error, "");
    auto* back = dynamic_cast<TGIFCommentExtension*>(l->image.frames[0]->extensions.at(0).get());
    ASSERT_NE(back, nullptr);
    // On reading back each sub-block is one line, so the long line comes back as two and the empty
    // line is gone.
    EXPECT_EQ(back->lines, (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x'), "end"}));
}

TEST(GifStream, ToleratedDamage)
{
    // Zero bytes between blocks, a missing trailer: silent.
    Bytes b = Head(2, 1, 4);
    // Zero bytes between blocks are skipped without a warning.
    Append(b, {0, 0});
    Frame(b, 0, 0, 2, 1, 1);
    Append(b, {0, 0, 0});
    Frame(b, 0, 0, 2, 1, 2);
    auto l = Load(b);
    EXPECT_EQ(l->error, "");
    EXPECT_EQ(l->image.FrameCount(), 2);
    EXPECT_TRUE(l->warnings.empty());

    // An unknown block type ends the frames, then the trailer check warns.
    Bytes u = Head(2, 1, 4);
    Frame(u, 0, 0, 2, 1, 1);
    Append(u, {'X', ';'});
    auto lu = Load(u);
    EXPECT_EQ(lu->error, "");
    EXPECT_EQ(lu->image.FrameCount(), 1);
    EXPECT_EQ(lu->warnings, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));

    // A short graphic control block at the end of the file.
    Bytes g = Head(2, 1, 4);
    Frame(g, 0, 0, 2, 1, 1);
    // The control block claims 4 bytes but only 1 is there; the test expects two frames and a
    // single warning.
    Append(g, {0x21, 0xF9, 4, 1});
    auto lg = Load(g);
    EXPECT_EQ(lg->error, "");
    EXPECT_EQ(lg->image.FrameCount(), 2);
    EXPECT_EQ(lg->warnings, std::vector<std::string>{"Premature end of data"});

    // A sub-block length beyond the file: the bytes that exist are used.
    Bytes s = Head(2, 1, 4);
    // A 2 x 1 frame whose first data sub-block claims 200 bytes but has only 2.
    Append(s, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 200, 0x8C, 0x2D});
    auto ls = Load(s);
    EXPECT_EQ(ls->error, "");
    EXPECT_EQ(ls->image.FrameCount(), 1);
    ASSERT_FALSE(ls->warnings.empty());
    EXPECT_EQ(ls->warnings[0], "Premature end of data");
}

TEST(GifStream, FatalDamageKeepsFramesReadBefore)
{
    Bytes b = Head(2, 1, 4);
    Frame(b, 0, 0, 2, 1, 1);
    // An extension label that is not known stops reading with an error, yet the frame before it
    // stays.
    Append(b, {0x21, 0x77, 1, 0, 0}); // unknown extension label
    auto l = Load(b);
    EXPECT_EQ(l->error, "Unknown extension type");
    EXPECT_EQ(l->image.FrameCount(), 1);

    Bytes t = Head(2, 1, 4);
    Frame(t, 0, 0, 2, 1, 1);
    Append(t, {0x2C, 0, 0, 0}); // descriptor cut short
    EXPECT_EQ(Load(t)->error, "Premature end of data");

    Bytes c = Head(2, 1, 4);
    // The 4-entry table takes 12 bytes; its last entry is removed.
    c.resize(c.size() - 3); // global table cut short
    EXPECT_EQ(Load(c)->error, "Premature end of data");
}

TEST(GifStream, SaveToFileFailureLeavesTheTargetUntouched)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("keep.gif");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content");
    }
    TGIFImage image;
    image.screenWidth = image.screenHeight = 2;
    image.globalTable.AppendColour(0);
    image.globalTable.AppendColour(1);
    auto f = std::make_unique<TGIFSubImage>();
    f->width = f->height = 2;
    // Saving throws on this index; the test expects the earlier file untouched and no temporary
    // file left beside it.
    f->pixels = {0, 1, 5, 0}; // 5 is outside the 2-colour table (4 with the padding)
    image.frames.push_back(std::move(f));
    EXPECT_THROW(image.SaveToFile(target), GIFException);
    QFile back(target);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.gif"}) << "no temporary left";
}

// Builds a 4x4 screen of colour index 0 (black) with frames given as
// (x, y, w, h, index, disposal, transparent index or -1).
struct F {
    int x, y, w, h, index, disposal, trans;
};

// Index 0 is black, 1 red, 2 green and 3 blue, so a frame's index picks its colour.
TGIFImage MakeAnimation(const std::vector<F>& frames, int background = 0)
{
    TGIFImage image;
    image.screenWidth = image.screenHeight = 4;
    image.backgroundIndex = uint8_t(background);
    for (TColor c : {MakeColor(0, 0, 0), MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255)})
        image.globalTable.AppendColour(c);
    for (const F& d : frames) {
        auto f = std::make_unique<TGIFSubImage>();
        f->left = d.x;
        f->top = d.y;
        f->width = d.w;
        f->height = d.h;
        f->pixels.assign(size_t(d.w) * size_t(d.h), uint8_t(d.index));
        // A frame with a transparent index gets that index in its first pixel, so exactly one
        // pixel shows what lies below.
        if (d.trans >= 0 && !f->pixels.empty())
            f->pixels[0] = uint8_t(d.trans);
        auto* g = f->EnsureControl();
        g->SetDisposal(d.disposal);
        if (d.trans >= 0) {
            g->SetTransparent(true);
            g->transparentIndex = uint8_t(d.trans);
            f->hasTransparency = true;
        }
        image.frames.push_back(std::move(f));
    }
    return image;
}

std::string Row(const TBitmap& b, int y)
{
    std::string s;
    for (int x = 0; x < b.Width(); ++x) {
        const TColor c = b.Pixel(x, y);
        // '.' is black, the background of index 0; '?' is any colour outside the table.
        s += c == MakeColor(255, 0, 0) ? 'R' : c == MakeColor(0, 255, 0) ? 'G' : c == MakeColor(0, 0, 255) ? 'B' : c == 0 ? '.' : '?';
    }
    return s;
}

TEST(GifComposer, DisposalMethods)
{
    // Frame 0 red everywhere; frame 1 green 2x2 at (1,1) with its first
    // pixel transparent; frame 2 blue 1x1 at (3,3).
    struct Case {
        int disposal1;
        std::vector<std::string> frame2;
    };
    // Frame 1's first pixel, at (1, 1), is transparent and shows red. With disposal 0 or 1 frame 1
    // stays; with 2 its 2 x 2 rectangle turns black; with 3 the red beneath comes back.
    const Case cases[] = {
        {0, {"RRRR", "RRGR", "RGGR", "RRRB"}},
        {1, {"RRRR", "RRGR", "RGGR", "RRRB"}},
        {2, {"RRRR", "R..R", "R..R", "RRRB"}}, // the rectangle goes to the background
        {3, {"RRRR", "RRRR", "RRRR", "RRRB"}}, // what was there before comes back
    };
    for (const Case& c : cases) {
        TGIFImage image = MakeAnimation({{0, 0, 4, 4, 1, 0, -1}, {1, 1, 2, 2, 2, c.disposal1, 0}, {3, 3, 1, 1, 3, 0, -1}});
        TGIFComposer composer(image);
        const TBitmap& out = composer.ComposeTo(2);
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(Row(out, y), c.frame2[size_t(y)]) << "disposal " << c.disposal1 << " row " << y;
        // Going back starts over.
        const TBitmap& first = composer.ComposeTo(0);
        EXPECT_EQ(Row(first, 1), "RRRR");
    }
}

TEST(GifComposer, FramesOutsideTheScreenAreClipped)
{
    // Frame 0 at (2, 2) of 5 x 5 is clipped to 2 x 2, and frame 1 lies wholly off the screen. Page
    // 1 shows only the cleared rectangle of disposal 2, and there is no frame 2.
    TGIFImage image = MakeAnimation({{2, 2, 5, 5, 2, 2, -1}, {60000, 3, 3, 3, 1, 0, -1}});
    TGIFComposer composer(image);
    EXPECT_EQ(Row(composer.ComposeTo(0), 3), "..GG");
    EXPECT_EQ(Row(composer.ComposeTo(1), 3), "....");
    EXPECT_THROW(composer.ComposeTo(2), GIFException);
}

TEST(GifModel, AddFrameOfADeepBitmapUsesTheCube)
{
    TBitmap bmp(8, 2, pf24bit);
    for (int x = 0; x < 8; ++x) {
        bmp.SetPixel(x, 0, MakeColor(uint8_t(x * 36), 0, 0));
        bmp.SetPixel(x, 1, MakeColor(0, 0, 255));
    }
    TGIFImage image;
    EXPECT_EQ(image.AddFrame(bmp, 3), 0);
    EXPECT_EQ(image.screenWidth, 8);
    const TGIFSubImage& f = *image.frames[0];
    // A 24-bit frame is mapped to a 216-entry colour cube; pixels[8] is the first pixel of row 1,
    // and pure blue is found in the cube exactly.
    EXPECT_EQ(f.localTable.Count(), 216);
    EXPECT_EQ(f.TransparentIndex(), 3);
    EXPECT_EQ(f.localTable.ColourAt(f.pixels[8]), MakeColor(0, 0, 255));
    auto l = Load(image.SaveToBytes());
    ASSERT_EQ(l->error, "");
    EXPECT_EQ(l->image.frames[0]->pixels, f.pixels);
    EXPECT_EQ(l->image.frames[0]->TransparentIndex(), 3);
}

} // namespace
