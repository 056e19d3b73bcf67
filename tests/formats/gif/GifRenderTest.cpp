// Rendering frames to bitmaps and masks, the frame placement on a target,
// sorting tables by use, trimming transparent borders, hiding pixels that
// do not change and tidying whole animations (what they show stays).
#include "formats/gif/GIFImage.h"

#include <gtest/gtest.h>

namespace {

const TColor kRed = MakeColor(255, 0, 0), kGreen = MakeColor(0, 255, 0), kBlue = MakeColor(0, 0, 255);

std::unique_ptr<TGIFSubImage> MakeFrame(int x, int y, int w, int h, std::vector<uint8_t> px, int trans = -1)
{
    auto f = std::make_unique<TGIFSubImage>();
    f->left = x;
    f->top = y;
    f->width = w;
    f->height = h;
    f->pixels = std::move(px);
    if (trans >= 0) {
        auto* g = f->EnsureControl();
        g->SetTransparent(true);
        g->transparentIndex = uint8_t(trans);
        f->hasTransparency = true;
    }
    return f;
}

TGIFImage Screen(int w, int h, std::vector<TColor> table)
{
    TGIFImage image;
    image.screenWidth = w;
    image.screenHeight = h;
    for (TColor c : table)
        image.globalTable.AppendColour(c);
    return image;
}

// Every composed frame, for comparing an animation before and after tidying.
std::vector<std::vector<TColor>> Shown(const TGIFImage& image)
{
    std::vector<std::vector<TColor>> out;
    TGIFComposer composer(image);
    for (int i = 0; i < image.FrameCount(); ++i) {
        const TBitmap& b = composer.ComposeTo(i);
        std::vector<TColor> px;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                px.push_back(b.Pixel(x, y));
        out.push_back(px);
    }
    return out;
}

// Frame 0 covers the whole screen, and index 3 (black) is its transparent index. In row 0
// (0,1,2,3) that index sits at x=3; in row 1 (3,2,1,0) it sits at x=0.
TEST(GifRender, PlainBitmapAndMask)
{
    TGIFImage image = Screen(4, 2, {kRed, kGreen, kBlue, 0});
    image.frames.push_back(MakeFrame(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, 3));
    std::unique_ptr<TBitmap> mask;
    // Without dithering, the bitmap keeps the frame's indices and its table: 8 bits and 4 colours.
    // ScanLine returns the raw index, so row 1, x=1 holds 2.
    auto bmp = image.frames[0]->RenderedBitmap(image, false, &mask);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->BitsPerPixel(), 8);
    EXPECT_EQ(bmp->ColorCount(), 4);
    EXPECT_EQ(bmp->Pixel(1, 0), kGreen);
    EXPECT_EQ(bmp->ScanLine(1)[1], 2);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->BitsPerPixel(), 1);
    // The mask has one bit per transparent pixel, with the leftmost pixel in the high bit. Index 3
    // at x=3 in row 0 gives 0x10; at x=0 in row 1 it gives 0x80.
    EXPECT_EQ(mask->ScanLine(0)[0] & 0xF0, 0x10) << "only the last pixel of row 0";
    EXPECT_EQ(mask->ScanLine(1)[0] & 0xF0, 0x80);

    // A transparent index no pixel uses: no mask.
    image.frames[0]->control->transparentIndex = 3;
    // None of these pixels uses index 3, though the control still names it as transparent.
    image.frames[0]->pixels = {0, 1, 2, 0, 1, 2, 0, 1};
    // The same mask pointer is passed back in. It comes out empty, so the call resets it when no
    // pixel is transparent.
    image.frames[0]->RenderedBitmap(image, false, &mask);
    EXPECT_FALSE(mask);
}

TEST(GifRender, DitheredOntoTheCubeKeepsTransparentPixelsAtTheirColour)
{
    // A 16x4 screen of grey with one black pixel at (5,0); black is index 1, the transparent one.
    TGIFImage image = Screen(16, 4, {MakeColor(100, 100, 100), MakeColor(0, 0, 0)});
    std::vector<uint8_t> px(64, 0);
    px[5] = 1;
    image.frames.push_back(MakeFrame(0, 0, 16, 4, px, 1));
    // Passing true asks for a rendering dithered onto the 6x6x6 colour cube, hence the 216
    // colours.
    auto bmp = image.frames[0]->RenderedBitmap(image, true);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->ColorCount(), 216);
    // Grey 100 lies between cube levels 51 and 102: dithering mixes them.
    long sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            if (!(y == 0 && x == 5)) {
                const TColor c = bmp->Pixel(x, y);
                EXPECT_TRUE(ColorRed(c) == 51 || ColorRed(c) == 102) << x << "," << y;
                sum += ColorRed(c);
            }
    // The other 63 pixels must average within 6 of 100. A rendering that snapped every pixel to
    // one level would average 51 or 102.
    EXPECT_NEAR(double(sum) / 63, 100, 6);
    EXPECT_EQ(bmp->ScanLine(0)[5], 0) << "the cube index of the transparent colour (black)";
}

TEST(GifRender, FitRectScalesAndRounds)
{
    // The screen is 100x100, and the frame is 30x40 of red at (10,20).
    TGIFImage image = Screen(100, 100, {0, kRed});
    image.frames.push_back(MakeFrame(10, 20, 30, 40, std::vector<uint8_t>(1200, 1)));
    // Into 200x200 the scale is 2 on both axes: place (20,40), size 60x80. Into (5,5,100,100) the
    // scale is 1, so only the offset of 5 is added: (15,25,30,40).
    EXPECT_EQ(image.frames[0]->FitRect(image, QRect(0, 0, 200, 200)), QRect(20, 40, 60, 80));
    EXPECT_EQ(image.frames[0]->FitRect(image, QRect(5, 5, 100, 100)), QRect(15, 25, 30, 40));
    // 10 x 33 / 100 = 3.3 and 40 x 33 / 100 = 13.2: rounded to 3 and 13.
    EXPECT_EQ(image.frames[0]->FitRect(image, QRect(0, 0, 33, 33)), QRect(QPoint(3, 7), QPoint(12, 19)));
}

TEST(GifRender, ComposedBitmapOfTheFirstFrame)
{
    TGIFImage image = Screen(3, 2, {kBlue, kRed});
    // Index 0 (blue) appears only at (2,1), in a frame that covers the whole 3x2 screen.
    image.frames.push_back(MakeFrame(0, 0, 3, 2, {1, 1, 1, 1, 1, 0}));
    auto whole = image.ComposedBitmap();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->BitsPerPixel(), 8) << "a frame covering the screen is its own rendering";
    EXPECT_EQ(whole->Pixel(2, 1), kBlue);
    // A one-pixel red frame at (1,1). The composed bitmap is still screen-sized, 3 wide.
    image.frames[0] = MakeFrame(1, 1, 1, 1, {1});
    auto part = image.ComposedBitmap();
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Width(), 3);
    EXPECT_EQ(part->Pixel(1, 1), kRed);
    EXPECT_EQ(part->Pixel(0, 0), kBlue) << "the rest shows the background colour";
    // An image without frames composes to nothing, a null pointer.
    EXPECT_FALSE(TGIFImage().ComposedBitmap());
}

TEST(GifTidy, SortByUseRemapsAndDropsUnused)
{
    TGIFImage image = Screen(4, 1, {kRed, kGreen, kBlue, 0});
    // Across both frames, blue is used 6 times and green twice; red and black are never used.
    image.frames.push_back(MakeFrame(0, 0, 4, 1, {2, 2, 1, 2}));
    image.frames.push_back(MakeFrame(0, 0, 4, 1, {1, 2, 2, 2}));
    const auto before = Shown(image);
    // Sorted by use, the table keeps blue then green and drops the unused entries. The pixels are
    // remapped (frame 0's 2,2,1,2 becomes 0,0,1,0), and every composed frame stays the same.
    EXPECT_TRUE(image.SortByUse(image.globalTable));
    EXPECT_TRUE(image.globalTable.Sorted());
    EXPECT_EQ(image.globalTable.Colours(), (std::vector<TColor>{kBlue, kGreen}));
    EXPECT_EQ(image.frames[0]->pixels, (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(Shown(image), before);

    TGIFColorMap one;
    one.AppendColour(kRed);
    // A separate one-entry table of red, which no frame's pixels refer to, gives false.
    EXPECT_FALSE(image.SortByUse(one));
}

TEST(GifTidy, TrimTransparent)
{
    // The rows are 9 9 9 9 / 9 1 2 9 / 9 9 3 9, with 9 transparent. The other pixels lie in
    // columns 1-2 of rows 1-2, so the frame becomes 2x2 at (11,11), keeping the transparent 9
    // inside that box.
    auto f = MakeFrame(10, 10, 4, 3, {9, 9, 9, 9, 9, 1, 2, 9, 9, 9, 3, 9}, 9);
    EXPECT_TRUE(f->TrimTransparent());
    EXPECT_EQ(f->PlacementRect(), QRect(11, 11, 2, 2));
    EXPECT_EQ(f->pixels, (std::vector<uint8_t>{1, 2, 9, 3}));
    // There is no transparent border left to cut, so a second trim returns false.
    EXPECT_FALSE(f->TrimTransparent());
    auto empty = MakeFrame(0, 0, 2, 2, {9, 9, 9, 9}, 9);
    // When every pixel is transparent, the trim reports a change and leaves an empty frame.
    EXPECT_TRUE(empty->TrimTransparent());
    EXPECT_TRUE(empty->IsEmptyFrame());
    // With no transparent index the 9s are ordinary pixels, so nothing is trimmed.
    auto opaque = MakeFrame(0, 0, 2, 1, {9, 9});
    EXPECT_FALSE(opaque->TrimTransparent());
}

TEST(GifTidy, HideUnchangedMakesEqualPixelsTransparent)
{
    TGIFImage image = Screen(4, 1, {kRed, kGreen, kBlue});
    image.frames.push_back(MakeFrame(0, 0, 4, 1, {0, 1, 2, 0}));
    // Frame 1 equals frame 0 at x=0 (red) and at x=2 (blue).
    image.frames.push_back(MakeFrame(0, 0, 4, 1, {0, 2, 2, 1}));
    const auto before = Shown(image);
    // The pixels equal to the previous frame get a new transparent index, black appended at 3. So
    // 0,2,2,1 becomes 3,2,3,1, and frame 0 shows through with the same colours.
    image.HideUnchanged(*image.frames[1], *image.frames[0]);
    EXPECT_EQ(image.globalTable.Count(), 4) << "black appended as the transparent colour";
    EXPECT_EQ(image.frames[1]->TransparentIndex(), 3);
    EXPECT_EQ(image.frames[1]->pixels, (std::vector<uint8_t>{3, 2, 3, 1}));
    EXPECT_EQ(Shown(image), before);

    // No room for a transparent colour: nothing changes.
    std::vector<TColor> full(256);
    for (int i = 0; i < 256; ++i)
        full[size_t(i)] = MakeColor(uint8_t(i), 0, 0);
    // With all 256 entries taken there is no index left to mark transparent. HideUnchanged
    // therefore leaves the pixels as they were, though x=0 matches.
    TGIFImage crowded = Screen(2, 1, full);
    crowded.frames.push_back(MakeFrame(0, 0, 2, 1, {5, 6}));
    crowded.frames.push_back(MakeFrame(0, 0, 2, 1, {5, 7}));
    crowded.HideUnchanged(*crowded.frames[1], *crowded.frames[0]);
    EXPECT_EQ(crowded.frames[1]->pixels, (std::vector<uint8_t>{5, 7}));
}

TEST(GifTidy, TidyFramesKeepsWhatTheAnimationShows)
{
    // A six-by-four screen with four colours; index 3 is the transparent one of frame 2.
    TGIFImage image = Screen(6, 4, {kRed, kGreen, kBlue, MakeColor(9, 9, 9)});
    std::vector<uint8_t> base(24, 0);
    image.frames.push_back(MakeFrame(0, 0, 6, 4, base));
    // Mostly the same as frame 0, two pixels changed.
    std::vector<uint8_t> next = base;
    // Indices 7 and 8 of a 6-wide frame are the pixels (1,1) and (2,1).
    next[7] = 1;
    next[8] = 2;
    image.frames.push_back(MakeFrame(0, 0, 6, 4, next));
    // A fully transparent frame with a delay: cropped away.
    image.frames.push_back(MakeFrame(2, 2, 2, 2, {3, 3, 3, 3}, 3));
    // These 40 hundredths are added to frame 1's 10 when frame 2 is dropped, giving 50.
    image.frames[2]->control->delay = 40;
    image.frames[1]->EnsureControl()->delay = 10;
    // A frame with disposal 2 wholly covered by the next opaque one.
    image.frames.push_back(MakeFrame(1, 1, 2, 2, {2, 2, 2, 2}));
    image.frames[3]->EnsureControl()->SetDisposal(2);
    // Frame 4 covers the whole screen and is opaque, so it hides frame 3 whatever that frame's
    // disposal. It also carries a comment for the tidy to strip.
    image.frames.push_back(MakeFrame(0, 0, 6, 4, std::vector<uint8_t>(24, 1)));
    auto comment = std::make_unique<TGIFCommentExtension>();
    comment->lines = {"x"};
    image.frames[4]->extensions.push_back(std::move(comment));

    auto shown = Shown(image);
    shown.erase(shown.begin() + 2); // the empty frame shows what frame 1 showed
    image.TidyFrames(tidyAll);
    // Frame 2 is gone, so the old frames 3 and 4 are now frames 2 and 3.
    ASSERT_EQ(image.FrameCount(), 4);
    EXPECT_EQ(image.frames[1]->control->delay, 50) << "the dropped frame's time stays on screen";
    EXPECT_EQ(image.frames[2]->Disposal(), 0);
    EXPECT_TRUE(image.frames[3]->extensions.empty() || !dynamic_cast<TGIFCommentExtension*>(image.frames[3]->extensions[0].get()));
    EXPECT_LT(image.frames[1]->width * image.frames[1]->height, 24) << "frame 1 cut to what changed";
    EXPECT_EQ(Shown(image), shown);
    // It still saves and loads.
    const auto bytes = image.SaveToBytes();
    TGIFImage back;
    back.LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(Shown(back), shown);
}

} // namespace

namespace {

TEST(GifModel, WarningsAndErrorsOfTheSetters)
{
    TGIFImage image;
    std::vector<std::string> warnings;
    image.OnGifWarning = [&](const std::string& t) { warnings.push_back(t); };
    // A 16-entry global table, so the valid indices are 0 to 15.
    for (int i = 0; i < 16; ++i)
        image.globalTable.AppendColour(MakeColor(uint8_t(i), 0, 0));
    auto f = std::make_unique<TGIFSubImage>();
    // On an empty screen, placing the first frame at 120x80 sets the screen to that size without
    // warnings. The frame's pixels are sized to 120*80 = 9600.
    image.Reposition(*f, 0, 0, 120, 80);
    EXPECT_TRUE(warnings.empty()) << "the first frame sets an empty screen silently";
    EXPECT_EQ(image.screenWidth, 120);
    EXPECT_EQ(f->pixels.size(), 9600u);
    image.frames.push_back(std::move(f));
    auto g = std::make_unique<TGIFSubImage>();
    // This frame reaches x = 100 + 40 = 140, past the 120-wide screen. The screen widens to 140,
    // and two warnings are raised in this order.
    image.Reposition(*g, 100, 0, 40, 10);
    EXPECT_EQ(image.screenWidth, 140);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                  "Image exceeds Logical Screen size"}));
    warnings.clear();
    // Index 20 is outside the 16-entry table, so 0 is stored instead and a warning is raised.
    image.SetTransparentIndex(*g, 20);
    EXPECT_EQ(g->control->transparentIndex, 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
    image.SetScreenBackground(15);
    EXPECT_EQ(image.backgroundIndex, 15);
    // 16 is out of range as well, so the background falls back to 0.
    image.SetScreenBackground(16);
    EXPECT_EQ(image.backgroundIndex, 0);
    image.frames.push_back(std::move(g));
    // The second frame, now in the list, ends at x=140, so a width of 139 throws. A size that
    // covers both frames is accepted.
    EXPECT_THROW(image.SetScreenSize(139, 80), GIFException);
    image.SetScreenSize(200, 90);
    EXPECT_EQ(image.screenWidth, 200);

    TGIFColorMap full;
    for (int i = 0; i < 256; ++i)
        full.AppendColour(MakeColor(uint8_t(i), 1, 2));
    // The 256-entry table is full: appending throws, and the count stays at 256.
    EXPECT_THROW(full.AppendColour(0), GIFException);
    EXPECT_EQ(full.Count(), 256);
}

TEST(GifModel, FindColourDirectionAndDisposalBits)
{
    // Red appears twice, at 0 and 2, so which one FindColour returns depends on the sorted flag.
    TGIFColorMap t;
    t.AppendColour(kRed);
    t.AppendColour(kGreen);
    t.AppendColour(kRed);
    EXPECT_EQ(t.FindColour(kRed), 2) << "unsorted: the later entry";
    t.SetSorted(true);
    EXPECT_EQ(t.FindColour(kRed), 0) << "sorted: the earlier one";
    TGIFGraphicControlExtension g;
    // Disposal lives in bits 2 to 4 of the flags. Setting 2 gives 2 << 2 = 0x08, plus the kept bit
    // 0x01, so 0x09; reading 0x0D gives (0x0D >> 2) & 7 = 3.
    g.flags = 0x01;
    g.SetDisposal(2);
    EXPECT_EQ(g.flags, 0x09);
    g.flags = 0x0D;
    EXPECT_EQ(g.Disposal(), 3);
}

} // namespace
