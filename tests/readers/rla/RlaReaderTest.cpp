// The RLA reader on files built byte by byte (no common tool writes RLA).
#include "readers/rla/RLAReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void PutBe16(std::vector<uint8_t>& f, size_t at, int v)
{
    f[at] = uint8_t(unsigned(v) >> 8);
    f[at + 1] = uint8_t(v);
}

// A 740-byte header: active window left 0, right width - 1, the given
// bottom and top; 8 bits per channel.
std::vector<uint8_t> Header(int width, int bottom, int top, bool matte, const char* kind = "rgb",
                            const char* gamma = "")
{
    std::vector<uint8_t> f(740, 0);
    PutBe16(f, 10, width - 1);
    PutBe16(f, 12, bottom);
    PutBe16(f, 14, top);
    PutBe16(f, 20, 3);
    PutBe16(f, 22, matte ? 1 : 0);
    PutBe16(f, 26, 0xFFFE);
    std::memcpy(f.data() + 28, gamma, std::strlen(gamma));
    std::memcpy(f.data() + 580, kind, std::strlen(kind));
    PutBe16(f, 658, 8);
    return f;
}

// Rows of `channels` channels, each one run of `value + channel` over the
// whole width; the offset table is filled in.
void AddRows(std::vector<uint8_t>& f, int height, int width, int channels, int value)
{
    const size_t table = f.size();
    f.resize(table + 4 * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const size_t at = f.size();
        f[table + 4 * y] = uint8_t(at >> 24);
        f[table + 4 * y + 1] = uint8_t(at >> 16);
        f[table + 4 * y + 2] = uint8_t(at >> 8);
        f[table + 4 * y + 3] = uint8_t(at);
        for (int c = 0; c < channels; ++c) {
            f.push_back(0);
            f.push_back(2);
            f.push_back(uint8_t(width - 1)); // a run of width values
            f.push_back(uint8_t(value + 10 * y + c));
        }
    }
}

TEST(RlaReader, RowsChannelsAndOrder)
{
    struct Case {
        const char* label;
        int bottom, top;
        bool matte;
    };
    for (const Case& c : std::vector<Case>{{"bottom row first", 0, 2, false},
                                           {"top row first", 2, 0, false},
                                           {"with matte", 0, 2, true}}) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> f = Header(4, c.bottom, c.top, c.matte);
        AddRows(f, 3, 4, c.matte ? 4 : 3, 100);
        TExtMemoryStream s(f.data(), f.size());
        ASSERT_TRUE(TRLAGraphic::AcceptsStream(s));
        const TGraphicClass* cls = GlobalFileFormatList().ClassForStream(s);
        ASSERT_TRUE(cls);
        EXPECT_STREQ(cls->Name, "TRLAGraphic");
        TRLAGraphic r;
        r.LoadFromStream(s);
        ASSERT_EQ(r.Width(), 4);
        ASSERT_EQ(r.Height(), 3);
        EXPECT_EQ(r.BitsPerPixel(), c.matte ? 32 : 24);
        const bool bottomUp = c.bottom < c.top;
        const int line0 = bottomUp ? 2 : 0; // where the file's first row lands
        EXPECT_EQ(r.Pixel(3, line0), MakeColor(100, 101, 102));
        EXPECT_EQ(r.Pixel(0, 2 - line0), MakeColor(120, 121, 122));
        if (c.matte)
            EXPECT_EQ(r.ScanLine(line0)[3], 103);
    }
}

TEST(RlaReader, GammaText)
{
    // "." is the decimal point; a comma does not convert.
    struct Case {
        const char* text;
        float gamma;
    };
    for (const Case& c : std::vector<Case>{{"", 1.0f}, {"abc", 1.0f}, {"2,2", 1.0f}, {" 1.8 ", 1.8f}, {"-3", 1.0f}}) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(RlaGammaFromText(c.text, std::strlen(c.text)), c.gamma);
    }

    for (const char* gamma : {"2.2", "", "bad"}) {
        SCOPED_TRACE(gamma);
        std::vector<uint8_t> f = Header(2, 0, 0, false, "rgb", gamma);
        AddRows(f, 1, 2, 3, 128);
        TExtMemoryStream s(f.data(), f.size());
        TRLAGraphic r;
        r.LoadFromStream(s);
        const bool applied = std::string(gamma) == "2.2";
        EXPECT_EQ((r.ImageHeader.LayoutFlags & lfGammaApplied) != 0, applied);
        if (applied)
            EXPECT_GT(ColorRed(r.Pixel(0, 0)), 128);
        else
            EXPECT_EQ(ColorRed(r.Pixel(0, 0)), 128);
    }
}

TEST(RlaReader, BrokenFiles)
{
    // An "xyz" file is taken and left empty.
    {
        std::vector<uint8_t> f = Header(2, 0, 0, false, "XYZ");
        AddRows(f, 1, 2, 3, 1);
        TExtMemoryStream s(f.data(), f.size());
        EXPECT_TRUE(TRLAGraphic::AcceptsStream(s));
        TRLAGraphic r;
        r.LoadFromStream(s);
        EXPECT_TRUE(r.Empty());
    }
    // Wrong revision or kind: not RLA.
    {
        std::vector<uint8_t> f = Header(2, 0, 0, false, "cmy");
        f.resize(800);
        TExtMemoryStream s(f.data(), f.size());
        EXPECT_FALSE(TRLAGraphic::AcceptsStream(s));
        f = Header(2, 0, 0, false);
        f[27] = 0xFD;
        f.resize(800);
        TExtMemoryStream s2(f.data(), f.size());
        EXPECT_FALSE(TRLAGraphic::AcceptsStream(s2));
    }
    // A row offset past the end, a channel length past the end, a table
    // longer than the file, a right edge left of the left one.
    {
        std::vector<uint8_t> f = Header(2, 0, 1, false);
        AddRows(f, 2, 2, 3, 1);
        f[740] = 0x10;
        TExtMemoryStream s(f.data(), f.size());
        TRLAGraphic r;
        EXPECT_THROW(r.LoadFromStream(s), EReadError);
    }
    {
        std::vector<uint8_t> f = Header(2, 0, 0, false);
        AddRows(f, 1, 2, 3, 1);
        f[744] = 0xFF;
        TExtMemoryStream s(f.data(), f.size());
        TRLAGraphic r;
        EXPECT_THROW(r.LoadFromStream(s), EReadError);
    }
    {
        std::vector<uint8_t> f = Header(2, 0, 30000, false);
        f.resize(f.size() + 16);
        TExtMemoryStream s(f.data(), f.size());
        TRLAGraphic r;
        EXPECT_THROW(r.LoadFromStream(s), EReadError);
    }
    {
        std::vector<uint8_t> f = Header(-5, 0, 0, false);
        AddRows(f, 1, 2, 3, 1);
        TExtMemoryStream s(f.data(), f.size());
        TRLAGraphic r;
        EXPECT_THROW(r.LoadFromStream(s), EInvalidGraphic);
    }
    // A run longer than the row stops at the row's end.
    {
        std::vector<uint8_t> f = Header(2, 0, 0, false);
        AddRows(f, 1, 127, 3, 9);
        f[0] = 0;
        PutBe16(f, 10, 1); // width 2, runs of 127
        TExtMemoryStream s(f.data(), f.size());
        TRLAGraphic r;
        r.LoadFromStream(s);
        EXPECT_EQ(r.Pixel(1, 0), MakeColor(9, 10, 11));
    }
}

} // namespace
