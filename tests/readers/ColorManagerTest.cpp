// The colour manager: row routines, palettes and the errors of its setters.
#include "readers/ExtColor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs one ConvertPixels call into an outBytes buffer pre-filled with `fill` and returns the
// buffer. Output comes in bitmap order, so RGB 10, 20, 30 comes back as 30, 20, 10.
std::vector<uint8_t> Convert(TColorManager& m, std::vector<uint8_t> src, size_t outBytes, uint8_t mask = 0xFF,
                             uint32_t count = 1, uint8_t fill = 0)
{
    std::vector<uint8_t> out(outBytes, fill);
    m.ConvertPixels(src.data(), out.data(), count, mask);
    return out;
}

TEST(ColorManager, ColourRowsToBitmapOrder)
{
    // In the gamma case the order is reversed too: 1 becomes 21 in the last byte and 128 becomes
    // 186 in the first. In the YCbCr red case Cr 255 gives red 178 in the last byte, and green,
    // below 0, is clipped to 0.
    struct Case {
        const char* label;
        TPixelScheme in;
        uint8_t outFlags;
        std::vector<uint8_t> src;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"rgb to bgr", psRGB, 0, {10, 20, 30}, {30, 20, 10}},
        {"gamma: 1 becomes 21, 255 stays", psRGB, sfGamma, {1, 255, 128}, {186, 255, 21}},
        {"cmyk white", psCMYK, 0, {0, 0, 0, 0}, {255, 255, 255}},
        {"cmyk full inks", psCMYK, 0, {255, 255, 255, 0}, {0, 0, 0}},
        {"cmyk black", psCMYK, 0, {0, 0, 0, 255}, {0, 0, 0}},
        {"ycbcr grey", psYCbCr, 0, {128, 128, 128}, {128, 128, 128}},
        {"ycbcr red, green clipped", psYCbCr, 0, {0, 128, 255}, {0, 0, 178}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh manager per case, so one case's scheme, count and flags cannot carry over.
        TColorManager m;
        m.SetInScheme(c.in);
        // CMYK reads four samples per pixel, so the count is set to match.
        if (c.in == psCMYK)
            m.SetInSampleCount(4);
        m.OutFlags = c.outFlags;
        EXPECT_EQ(Convert(m, c.src, 3), c.expected);
    }
}

TEST(ColorManager, MaskConvertsOnlySelectedPixels)
{
    TColorManager m;
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> out(24, 0xEE);
    // Mask 0x80 selects only pixel 0 of the 8. Unselected pixels are not written, which the 0xEE
    // bytes past offset 3 show.
    m.ConvertPixels(src.data(), out.data(), 8, 0x80);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{3, 2, 1}));
    for (size_t i = 3; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << i;
    // Only one source pixel was read: a second pixel selected next reads 4, 5, 6.
    std::vector<uint8_t> out2(6, 0);
    // Pixel 0 is skipped and pixel 1 writes at offset 3. It reads 4, 5, 6 from the start of src+3,
    // so its first output byte is 6; a skipped pixel therefore does not consume source bytes.
    m.ConvertPixels(src.data() + 3, out2.data(), 2, 0x40);
    EXPECT_EQ(out2[3], 6);
}

TEST(ColorManager, IndexRepacking)
{
    TColorManager m;
    m.SetInScheme(psIndexed);
    m.SetOutScheme(psIndexed);
    m.SetInSampleCount(1);
    m.SetOutSampleCount(1);
    m.SetInSampleBits(4);
    m.SetOutSampleBits(8);
    // 0xF1 at 4 bits gives indices 15 and 1, scaled to 8 bits by repeating the nibble: 15 * 17 =
    // 255 and 1 * 17 = 17.
    EXPECT_EQ(Convert(m, {0xF1}, 2, 0xFF, 2), (std::vector<uint8_t>{255, 17}));
    m.SetInSampleBits(8);
    m.SetOutSampleBits(1);
    // To 1 bit, 255, 254, 255, 0 keep their low bits 1, 0, 1, 0, packed from the top bit: 0xA0.
    EXPECT_EQ(Convert(m, {255, 254, 255, 0}, 1, 0xFF, 4), (std::vector<uint8_t>{0xA0}));
}

TEST(ColorManager, SetterAndRoutineErrors)
{
    TColorManager m;
    try {
        m.SetOutSampleBits(17);
        FAIL();
    } catch (const EColorConversionError& e) {
        EXPECT_STREQ(e.what(), "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.");
    }
    // A rejected setter leaves the previous value, 8.
    EXPECT_EQ(m.OutSampleBits(), 8);
    EXPECT_THROW(m.SetInSampleCount(5), EColorConversionError);
    uint8_t out[4];
    const uint8_t src[4] = {};
    // CMY input has no routine at all, and the grey input that follows fails with the
    // indexed/non-indexed error against the unchanged output settings.
    m.SetInScheme(psCMY);
    try {
        m.ConvertPixels(src, out, 1);
        FAIL();
    } catch (const EColorConversionError& e) {
        EXPECT_STREQ(e.what(), "Color conversion failed. Could not find a proper method.");
    }
    m.SetInScheme(psGrey);
    try {
        m.ConvertPixels(src, out, 1);
        FAIL();
    } catch (const EColorConversionError& e) {
        EXPECT_STREQ(e.what(), "Conversion between indexed and non-indexed pixel formats is not supported.");
    }
    // A depth no routine handles fails instead of leaving the row blank.
    m.SetInScheme(psRGB);
    // 12 bits passes the input setter, so the failure comes from ConvertPixels.
    m.SetInSampleBits(12);
    EXPECT_THROW(m.ConvertPixels(src, out, 1), EColorConversionError);
    const float w[3] = {0.3f, 0.6f, 0.1f};
    try {
        // A horizontal value of 3 is rejected. Then vertical 2 over horizontal 1 breaks vertical
        // <= horizontal.
        m.SetChromaParams(w, 3, 3, 1);
        FAIL();
    } catch (const EColorConversionError& e) {
        EXPECT_STREQ(e.what(), "Subsampling value is invalid. Allowed are 1, 2 and 4.");
    }
    try {
        m.SetChromaParams(w, 3, 1, 2);
        FAIL();
    } catch (const EColorConversionError& e) {
        EXPECT_STREQ(e.what(), "Vertical subsampling value must be <= horizontal subsampling value.");
    }
}

TEST(ColorManager, Palettes)
{
    TColorManager m;
    m.SetOutSampleCount(1);
    m.SetOutSampleBits(1);
    TExtPalette bw = m.GreyPalette(false);
    ASSERT_EQ(bw.size(), 2u);
    EXPECT_EQ(bw[0].red, 0);
    EXPECT_EQ(bw[1].red, 255);
    // Passing true reverses the ramp, so entry 0 is white and entry 1 black.
    TExtPalette wb = m.GreyPalette(true);
    EXPECT_EQ(wb[0].red, 255);
    EXPECT_EQ(wb[1].blue, 0);

    // A 2-bit palette shown at 4 bits: entry 5 is old entry 1.
    m.SetInSampleCount(1);
    m.SetInSampleBits(2);
    m.SetOutSampleBits(4);
    const uint8_t rgb[12] = {0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    const void* data = rgb;
    // Spreading 2-bit indices to 4 bits puts old index i at i * 5 (0, 5, 10, 15), so entry 15 is
    // old entry 3 with red 70.
    TExtPalette spread = m.PaletteFromData(&data, 1, plPacked8x3, 4, false);
    ASSERT_EQ(spread.size(), 16u);
    EXPECT_EQ(spread[5].red, 10);
    EXPECT_EQ(spread[5].blue, 30);
    EXPECT_EQ(spread[15].red, 70);

    // 16-bit indices look up nothing past the entries they have.
    m.SetInSampleBits(16);
    m.SetOutSampleBits(8);
    // The result has 256 entries, one per 8-bit output index, though the data gives only 4.
    TExtPalette big = m.PaletteFromData(&data, 1, plPacked8x3, 4, true);
    ASSERT_EQ(big.size(), 256u);
    EXPECT_EQ(big[0].blue, 0);
}

} // namespace

// 16-bit PhotoYCC reaches beyond the RGB cube; each channel is clipped to
// 0..65535, never wrapped round (a dark red pixel must not turn light).
TEST(ColorManager, SixteenBitPhotoYccClipsOutOfRangeChannels)
{
    // Packs each 16-bit word with memcpy, so the bytes are in the host's order, which is what the
    // converter reads.
    auto words = [](std::initializer_list<uint16_t> w) {
        std::vector<uint8_t> b(w.size() * 2);
        size_t i = 0;
        for (uint16_t v : w) {
            std::memcpy(&b[i], &v, 2);
            i += 2;
        }
        return b;
    };
    struct Case {
        const char* label;
        std::vector<uint8_t> ycc;
        std::vector<uint8_t> bgr;
    } cases[] = {
        // Y 0, neutral blue chroma, no red chroma: red and blue fall below 0.
        {"below zero", words({0, 40092, 0}), words({0, 32644, 0})},
        // Full luma with neutral chroma lies at 1.36 of white.
        {"above white", words({65535, 40092, 35209}), words({65535, 65535, 65535})},
        {"inside", words({20000, 40092, 35209}), words({27168, 27168, 27168})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TColorManager m;
        m.SetInScheme(psPhotoYCC);
        m.SetInSampleBits(16);
        m.SetOutSampleBits(16);
        // Three words in and three words out per pixel, the output in B, G, R order as in the
        // 8-bit routines.
        EXPECT_EQ(Convert(m, c.ycc, 6), c.bgr);
    }
}
