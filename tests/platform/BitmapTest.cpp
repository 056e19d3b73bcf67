/*
 * Checks the bitmap class in several ways. It checks that colours survive changes of pixel depth
 * and that rows are padded to four bytes. It checks that the image handle can be handed out and
 * taken back, and that a QImage view shares the pixel memory. It also covers four-bit palette
 * drawing, deep copies that keep transparency, and the refusal of bad sizes and rows.
 */
#include "Bitmap.h"

#include <gtest/gtest.h>

#include <QImage>

TEST(Bitmap, DepthRoundTripKeepsColours)
{
    // Each depth that can hold pure primaries keeps them through a
    // conversion down and back up.
    struct Case {
        // Each case is a target depth; the bitmap starts at 24 bits and is converted back to 24
        // bits before reading.
        TPixelFormat pf;
    } cases[] = {{pf8bit}, {pf15bit}, {pf16bit}, {pf24bit}, {pf32bit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(PixelFormatBits(c.pf));
        TBitmap bmp(5, 3, pf24bit);
        bmp.SetPixel(0, 0, MakeColor(255, 0, 0));
        bmp.SetPixel(4, 2, MakeColor(0, 0, 255));
        bmp.SetPixel(2, 1, MakeColor(255, 255, 255));
        ASSERT_TRUE(bmp.SetPixelFormat(c.pf));
        EXPECT_EQ(bmp.BitsPerPixel(), PixelFormatBits(c.pf));
        ASSERT_TRUE(bmp.SetPixelFormat(pf24bit));
        EXPECT_EQ(bmp.Pixel(0, 0), MakeColor(255, 0, 0));
        EXPECT_EQ(bmp.Pixel(4, 2), MakeColor(0, 0, 255));
        EXPECT_EQ(bmp.Pixel(2, 1), MakeColor(255, 255, 255));
        // Pixel (1,1) is never set, so a new bitmap must start black and stay black through both
        // conversions.
        EXPECT_EQ(bmp.Pixel(1, 1), MakeColor(0, 0, 0));
    }
}

TEST(Bitmap, StrideIsPaddedToFourBytes)
{
    TBitmap bmp(3, 2, pf24bit);
    // Three 24-bit pixels take 9 bytes, which rounds up to the next multiple of four: 12.
    EXPECT_EQ(bmp.Stride(), 12);
    TBitmap mono(9, 1, pf1bit);
    // Nine one-bit pixels need 2 bytes, which pad to 4; nine four-bit pixels need 5 bytes, which
    // pad to 8.
    EXPECT_EQ(mono.Stride(), 4);
    TBitmap nib(9, 1, pf4bit);
    EXPECT_EQ(nib.Stride(), 8);
}

TEST(Bitmap, LendAndTakeBackHandles)
{
    TBitmap bmp(4, 4, pf8bit);
    // Releasing hands the image out and leaves the bitmap empty until it is attached again.
    QelImage* img = bmp.ReleaseHandle();
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(bmp.Empty());
    EXPECT_EQ(img->colorCount, 256);
    bmp.AttachHandles(img, nullptr);
    EXPECT_EQ(bmp.Width(), 4);
    EXPECT_EQ(bmp.Handle(), img);
}

TEST(Bitmap, ViewSharesMemoryAndFourBitDraws)
{
    TBitmap bmp(2, 2, pf24bit);
    bmp.SetPixel(1, 1, MakeColor(10, 20, 30));
    QImage v = bmp.View();
    // The view's bits are the bitmap's first scan line, so the two share one block of memory.
    EXPECT_EQ(v.constBits(), bmp.ScanLine(0));
    EXPECT_EQ(v.pixel(1, 1), qRgb(10, 20, 30));

    TBitmap nib(3, 1, pf4bit);
    // Entry {30, 20, 10, 0} draws as qRgb(10, 20, 30), so the quad holds blue, green, red, then a
    // spare byte.
    QelRGBQuad c[2] = {{0, 0, 0, 0}, {30, 20, 10, 0}};
    nib.SetColors(c, 2);
    // High nibble first: 0x01 gives pixels 0 and 1 the indices 0 and 1, and 0x10 gives pixel 2
    // index 1.
    nib.ScanLine(0)[0] = 0x01;
    nib.ScanLine(0)[1] = 0x10;
    QImage q = nib.ToQImage();
    EXPECT_EQ(q.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(q.pixel(1, 0), qRgb(10, 20, 30));
    EXPECT_EQ(q.pixel(2, 0), qRgb(10, 20, 30));
}

TEST(Bitmap, AssignIsDeep)
{
    TBitmap a(2, 2, pf24bit);
    a.SetPixel(0, 0, MakeColor(1, 2, 3));
    a.SetTransparentColor(MakeColor(1, 2, 3));
    a.SetTransparent(true);
    TBitmap b;
    b.Assign(a);
    // The source changes after the copy, so the copy's pixel shows it owns its memory.
    a.SetPixel(0, 0, MakeColor(9, 9, 9));
    EXPECT_EQ(b.Pixel(0, 0), MakeColor(1, 2, 3));
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.TransparentColor(), MakeColor(1, 2, 3));
    auto mask = b.CreateMask(MakeColor(1, 2, 3));
    EXPECT_EQ(mask->BitsPerPixel(), 1);
    // The top bit of the first mask byte stands for pixel (0,0), which has the mask colour.
    EXPECT_EQ(mask->ScanLine(0)[0] & 0x80, 0x80);
}

TEST(Bitmap, InvalidSizesAreRefused)
{
    TBitmap bmp;
    EXPECT_FALSE(bmp.SetSize(-1, 5));
    EXPECT_FALSE(bmp.SetSize(2000000, 2000000));
    EXPECT_TRUE(bmp.Empty());
}

TEST(Bitmap, ScanLineOutsideTheImageThrows)
{
    TBitmap bmp(2, 3, pf8bit);
    // Rows 0 through height minus one are valid; row 3 of a three-row bitmap is past the end.
    EXPECT_NO_THROW(bmp.ScanLine(2));
    EXPECT_THROW(bmp.ScanLine(3), std::out_of_range);
    EXPECT_THROW(bmp.ScanLine(-1), std::out_of_range);
    TBitmap empty;
    EXPECT_THROW(empty.ScanLine(0), std::out_of_range);
}
