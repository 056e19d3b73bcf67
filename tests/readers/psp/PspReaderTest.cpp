// The Paint Shop Pro reader on files built here block by block (no common
// tool writes the format).
#include "readers/psp/PSPReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first; every multi-byte number these builders write uses this order.
void Le16(Bytes& f, uint32_t v)
{
    f.push_back(uint8_t(v));
    f.push_back(uint8_t(v >> 8));
}
// The low 16 bits go first, so 0x12345678 comes out as 78 56 34 12.
void Le32(Bytes& f, uint32_t v)
{
    Le16(f, v & 0xFFFF);
    Le16(f, v >> 16);
}
void Append(Bytes& f, const Bytes& b) { f.insert(f.end(), b.begin(), b.end()); }
// The left operand is taken by value, so its copy is extended and returned; the tests use it to
// put two layer blocks into one block's content.
Bytes operator+(Bytes a, const Bytes& b)
{
    Append(a, b);
    return a;
}

// Builds the parts of a file for the version in major: from version 4 on, the attribute, channel
// and layer data start with their own length word and names carry a 16-bit length; version 3 has
// neither and uses a fixed 256-byte name.
struct Psp {
    uint16_t major = 5;
    Bytes Block(uint16_t id, const Bytes& content) const
    {
        // Each block starts with this marker and a 16-bit id; the content length follows, written
        // twice for version 3.
        Bytes b = {'~', 'B', 'K', 0};
        Le16(b, id);
        if (major == 3)
            Le32(b, uint32_t(content.size()));
        Le32(b, uint32_t(content.size()));
        Append(b, content);
        return b;
    }
    Bytes Attributes(uint32_t w, uint32_t h, uint16_t compression, uint16_t depth, bool grey) const
    {
        Bytes a;
        // 46 counts this length word itself: 4 + width 4 + height 4 + resolution 8 + unit 1 + 2 +
        // 2 + 2 + 4 + 1 + 4 + 4 + 2 + 4.
        if (major >= 4)
            Le32(a, 46);
        Le32(a, w);
        Le32(a, h);
        const double res = 100.0;
        // The double's 8 bytes are copied as the host stores them.
        const uint8_t* r = reinterpret_cast<const uint8_t*>(&res);
        a.insert(a.end(), r, r + 8);
        // At 100 per centimetre, the test expects 254 dots per inch (100 × 2.54).
        a.push_back(2); // per centimetre
        Le16(a, compression);
        Le16(a, depth);
        Le16(a, 1);
        // 0 for 24 bits, otherwise 1 << depth, e.g. 256 for 8 bits.
        Le32(a, depth == 24 ? 0 : 1u << depth);
        a.push_back(grey ? 1 : 0);
        Le32(a, 0);
        Le32(a, 0);
        Le16(a, 1);
        Le32(a, 0);
        // The attributes travel in block id 0, which File puts before every other block.
        return Block(0, a);
    }
    Bytes Channel(uint16_t type, const Bytes& data, uint32_t uncompressed) const
    {
        Bytes c;
        // 16 counts this word, the two sizes and the two 16-bit words: 4 + 4 + 4 + 2 + 2.
        if (major >= 4)
            Le32(c, 16);
        Le32(c, uint32_t(data.size()));
        Le32(c, uncompressed);
        Le16(c, 0);
        // The tests use types 1, 2 and 3 for red, green and blue, and 0 for a grey or index plane
        // or, as a fourth channel, alpha.
        Le16(c, type);
        Append(c, data);
        return Block(5, c);
    }
    Bytes Layer(uint8_t type, const std::vector<Bytes>& channels) const
    {
        Bytes l;
        const Bytes name = {'L', '1'};
        if (major >= 4) {
            // 4 + 2 + 2 + 115 = 123: this word, the name's length word, the two-byte name and the
            // info bytes.
            Le32(l, uint32_t(4 + 2 + name.size() + 115));
            Le16(l, uint32_t(name.size()));
            Append(l, name);
        } else {
            Bytes n(256, 0);
            std::memcpy(n.data(), name.data(), name.size());
            Append(l, n);
        }
        Bytes info(115, 0);
        // Only the first info byte is set: 0 for a plain raster layer, 2 for a floating selection,
        // which the reader passes over.
        info[0] = type;
        Append(l, info);
        if (major >= 4)
            Le32(l, 8);
        Le16(l, 1);
        // The channel blocks (id 5) follow directly, and the whole layer is wrapped in block id 4.
        Le16(l, uint32_t(channels.size()));
        for (const Bytes& c : channels)
            Append(l, c);
        return Block(4, l);
    }
    Bytes File(const Bytes& attributes, const std::vector<Bytes>& blocks) const
    {
        // The signature fills the start of a 32-byte zero field; sizeof - 1 leaves out the
        // string's terminating zero.
        Bytes f(32, 0);
        const char sig[] = "Paint Shop Pro Image File\n\x1a";
        std::memcpy(f.data(), sig, sizeof sig - 1);
        Le16(f, major);
        Le16(f, 0);
        Append(f, attributes);
        for (const Bytes& b : blocks)
            Append(f, b);
        return f;
    }
};

Bytes Deflate(const Bytes& raw)
{
    // compressBound gives the worst-case size; compress sets n to the bytes it wrote, and the
    // resize drops the rest.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress(out.data(), &n, raw.data(), uLong(raw.size()));
    out.resize(n);
    return out;
}

void Load(TPSPGraphic& r, const Bytes& f)
{
    TExtMemoryStream s(f.data(), f.size());
    r.LoadFromStream(s);
}

} // namespace

TEST(PspReader, RasterLayers)
{
    Psp p;
    // 2 x 2 RGB, uncompressed.
    {
        // Each layer goes inside a block of id 3; a 2 × 2 plane is 4 bytes, so pixel (1, 1) takes
        // the last byte of every channel.
        const Bytes f = p.File(p.Attributes(2, 2, 0, 24, false),
                               {p.Block(3, p.Layer(0, {p.Channel(1, {10, 11, 12, 13}, 4), p.Channel(2, {20, 21, 22, 23}, 4),
                                                       p.Channel(3, {30, 31, 32, 33}, 4)}))});
        TExtMemoryStream s(f.data(), f.size());
        ASSERT_TRUE(TPSPGraphic::AcceptsStream(s));
        TPSPGraphic r;
        Load(r, f);
        EXPECT_EQ(r.BitsPerPixel(), 24);
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(10, 20, 30));
        EXPECT_EQ(r.Pixel(1, 1), MakeColor(13, 23, 33));
        EXPECT_NEAR(r.ImageHeader.DpiX, 254.0, 1e-3);
    }
    // Deflate, four channels (the composite is alpha): 32 bits. The first
    // layer is a floating selection and is passed over; a channel of an
    // unknown type between the others is skipped whole.
    {
        // Compression 2 with zlib data; the raw type-9 channel is never inflated, because it is
        // skipped.
        const Bytes f = p.File(
            p.Attributes(2, 1, 2, 24, false),
            {p.Block(3, p.Layer(2, {p.Channel(1, Deflate({99, 99}), 2)}) +
                            p.Layer(0, {p.Channel(1, Deflate({1, 2}), 2), p.Channel(9, {7, 7, 7}, 3),
                                        p.Channel(2, Deflate({3, 4}), 2), p.Channel(3, Deflate({5, 6}), 2),
                                        p.Channel(0, Deflate({200, 100}), 2)}))});
        TPSPGraphic r;
        Load(r, f);
        EXPECT_EQ(r.BitsPerPixel(), 32);
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(1, 3, 5));
        EXPECT_EQ(r.Pixel(1, 0), MakeColor(2, 4, 6));
        EXPECT_EQ(r.ScanLine(0)[3], 200);
    }
    // 8-bit indexed with a palette block, run-length data; a channel
    // shorter than the image leaves the rest of its plane 0.
    {
        // An 8-byte header (its own size and an entry count of 2), then 4 bytes per entry; the
        // expectations show entries read as blue, green, red, so index 0 is (70, 60, 50) and index
        // 1 is (3, 2, 1).
        Bytes pal;
        Le32(pal, 8);
        Le32(pal, 2);
        pal.insert(pal.end(), {50, 60, 70, 0, 1, 2, 3, 0});
        const Bytes f = p.File(p.Attributes(3, 2, 1, 8, false),
                               {p.Block(2, pal), p.Block(3, p.Layer(0, {p.Channel(0, {0x83, 1, 1, 0}, 6)}))});
        TPSPGraphic r;
        Load(r, f);
        EXPECT_EQ(r.BitsPerPixel(), 8);
        EXPECT_EQ(r.Pixel(0, 0), MakeColor(3, 2, 1));
        EXPECT_EQ(r.Pixel(2, 0), MakeColor(3, 2, 1));
        EXPECT_EQ(r.Pixel(1, 1), MakeColor(70, 60, 50));
    }
    // Version 3: 256-byte names and block headers with an initial length.
    {
        Psp v3;
        v3.major = 3;
        const Bytes f = v3.File(v3.Attributes(2, 1, 0, 8, true),
                                {v3.Block(3, v3.Layer(0, {v3.Channel(0, {0, 255}, 2)}))});
        TPSPGraphic r;
        Load(r, f);
        EXPECT_EQ(r.ImageHeader.FileVersion, 3u);
        EXPECT_EQ(r.Pixel(0, 0), clBlack);
        EXPECT_EQ(r.Pixel(1, 0), clWhite);
    }
}

TEST(PspReader, BrokenFiles)
{
    Psp p;
    // One grey 2 × 1 layer shared by the cases below, which differ only in their attributes.
    const Bytes layer = p.Block(3, p.Layer(0, {p.Channel(0, {1, 2}, 2)}));
    struct Case {
        const char* label;
        Bytes bytes;
        const char* text; // null: a read error
    };
    std::vector<Case> cases = {
        {"jpeg", p.File(p.Attributes(2, 1, 3, 8, true), {layer}),
         "Cannot load image. The compression scheme is not supported for PSP files."},
        {"16 bits", p.File(p.Attributes(2, 1, 0, 16, true), {layer}), "Invalid color format in PSP file."},
        {"no layer", p.File(p.Attributes(2, 1, 0, 8, true), {}),
         "Cannot load image. Invalid or unexpected PSP image format."},
        {"zero width", p.File(p.Attributes(0, 1, 0, 8, true), {layer}),
         "Cannot load image. Invalid or unexpected PSP image format."},
        {"huge", p.File(p.Attributes(0x7FFFFFFF, 0x7FFFFFFF, 0, 8, true), {layer}),
         "Cannot load image. Invalid or unexpected PSP image format."},
    };
    {
        // The channel's data ends the file, so dropping one byte cuts it.
        Bytes f = p.File(p.Attributes(2, 1, 0, 8, true), {p.Block(3, p.Layer(0, {p.Channel(0, {1, 2}, 2)}))});
        f.resize(f.size() - 1); // the channel's data cut
        cases.push_back({"cut", f, nullptr});
    }
    {
        // Compression 2, but the four bytes are not a zlib stream.
        Bytes f = p.File(p.Attributes(2, 1, 2, 8, true), {p.Block(3, p.Layer(0, {p.Channel(0, {1, 2, 3, 4}, 2)}))});
        cases.push_back({"bad deflate", f, "LZ77 decompression error."});
    }
    // Handlers are tried in order, so a read error is caught as EReadError before the general
    // handler; any other failure must carry the case's exact text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TPSPGraphic r;
        try {
            Load(r, c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const EReadError&) {
            EXPECT_EQ(c.text, nullptr);
        } catch (const std::exception& e) {
            ASSERT_NE(c.text, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}
