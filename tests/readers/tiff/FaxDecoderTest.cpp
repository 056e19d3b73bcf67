// The CCITT decoders: their code trees, byte streams with known rows, and
// group 3 strips written by libtiff compared with the same image stored
// uncompressed.
#include "TestSupport.h"
#include "readers/tiff/CCITTDecoder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Turns a string of '0' and '1' characters into bytes, first character in the high bit; any
// character other than '1' gives a zero bit and the last byte is padded with zero bits. For
// example, "10011" packs to the single byte 0x98.
Bytes Pack(const std::string& bits)
{
    // The byte count rounds up, so a 12-bit end-of-line code alone takes 2 bytes.
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
}

// Walks a tree and checks that every code ends at a leaf (no code is the
// start of another), answering the number of codes of each kind.
void CheckTree(const TCCITTDecoder::TStateArray& tree, int& runs, int& special)
{
    // Both counters are reset here, so the same variables serve for the white tree and then the
    // black one.
    runs = special = 0;
    for (const auto& e : tree) {
        // An entry with a non-zero value is a leaf and must have no children; positive values are
        // counted as run lengths and negative ones as special codes, while zero-valued entries are
        // not checked.
        if (e.value != 0) {
            EXPECT_EQ(e.child0, 0);
            EXPECT_EQ(e.child1, 0);
            (e.value > 0 ? runs : special) += 1;
        }
    }
}

TEST(FaxDecoders, CodeTreesArePrefixFree)
{
    // The fourth argument is the row width in pixels; the same decoder is used only to reach its
    // two trees.
    TCCITTFax3Decoder d(0, false, false, 8);
    int runs = 0, special = 0;
    // Run 0 has value 0 and is not counted: 63 terminating, 27 + 13 make-up.
    CheckTree(d.WhiteTree(), runs, special);
    EXPECT_EQ(runs, 63 + 40);
    EXPECT_EQ(special, 5);
    // The black tree must hold the same numbers of codes as the white one.
    CheckTree(d.BlackTree(), runs, special);
    EXPECT_EQ(runs, 63 + 40);
    EXPECT_EQ(special, 5);
}

TEST(FaxDecoders, ByteStreams)
{
    // The end-of-line code: eleven zero bits and then a one.
    const std::string eol = "000000000001";
    // Room is the size of the target buffer, and expected is its whole content after decoding,
    // where a set bit is a black pixel (white 3, black 5 gives 0x1F).
    struct Case {
        const char* label;
        bool group3;
        uint32_t width;
        std::string bits;
        size_t room;
        Bytes expected;
    } cases[] = {
        {"g3: white 8", true, 8, eol + "10011", 1, {0x00}},
        {"g3: white 3, black 5", true, 8, eol + "1000" + "0011", 1, {0x1F}},
        {"g3: two rows", true, 8, eol + "1000" + "0011" + eol + "0111" + "11" + "0111", 2, {0x1F, 0x30}},
        {"g3: white 64 + 0, black 0", true, 64, eol + "11011" + "00110101", 8, Bytes(8, 0)},
        {"g3: black make-up 64", true, 72, eol + "00110101" + "0000001111" + "0000110111" + "1000", 9,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {"g3: an invalid code ends the row", true, 8, eol + "1000" + "000000001" + "0000000", 1, {0x00}},
        {"mh: width 10, rows at bytes 0, 2, 4", false, 10,
         // row 1: white 2, black 8 | row 2: white 10 | row 3: black from the start
         "0111" "000101" "000000" "00111" "000" "00110101" "0000100" "0", 6,
         {0x3F, 0xC0, 0x00, 0x00, 0xFF, 0xC0}},
        {"empty strip", true, 8, "", 2, {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes packed = Pack(c.bits);
        // A few zero bits after the data, as files pad their last byte.
        packed.push_back(0);
        // For the empty strip the padding byte is removed too, so the decoder gets no bytes at all
        // and must still clear its whole room to white.
        if (c.bits.empty())
            packed.clear();
        // Filling with 0xEE, which no expected buffer holds, makes every byte the decoder leaves
        // unwritten show up as a difference.
        Bytes target(c.room, 0xEE);
        const uint8_t* src = packed.data();
        uint8_t* dst = target.data();
        // Both decoders take the same arguments; only the group 3 cases begin with an end-of-line
        // code.
        if (c.group3) {
            TCCITTFax3Decoder d(0, false, false, c.width);
            d.DecodeBlock(src, dst, int32_t(packed.size()), int32_t(target.size()));
        } else {
            TCCITTMHDecoder d(0, false, false, c.width);
            d.DecodeBlock(src, dst, int32_t(packed.size()), int32_t(target.size()));
        }
        // The whole buffer is compared, so writing too few or wrong bytes both fail.
        EXPECT_EQ(target, c.expected);
    }
}

TEST(FaxDecoders, TheLastCodeMayEndWithTheData)
{
    // A strip whose final code ends on its last bit, with no padding and no
    // end-of-page codes after it (libtiff writes group 3 strips so).
    struct Case {
        const char* label;
        bool group3;
        std::string bits;
        Bytes expected;
    } cases[] = {
        {"g3 with EOL fill: white 3, black 5", true, "0000" "000000000001" "1000" "0011", {0x1F}},
        {"g3: white 1, black 7 after a full row", true,
         "0000" "000000000001" "10011" "000" "0" "000000000001" "000111" "00011", {0x00, 0x7F}},
        {"mh: white 2, black 6", false, "0111" "0010", {0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this check, Pack would pad the strip with zero bits and the final code would no
        // longer end on the data's last bit.
        ASSERT_EQ(c.bits.size() % 8, 0u);
        const Bytes packed = Pack(c.bits);
        // The target holds exactly the expected rows, so the last code fills the last byte of
        // room.
        Bytes target(c.expected.size(), 0xEE);
        const uint8_t* src = packed.data();
        uint8_t* dst = target.data();
        if (c.group3) {
            // Every case here is 8 pixels wide.
            TCCITTFax3Decoder d(0, false, false, 8);
            d.DecodeBlock(src, dst, int32_t(packed.size()), int32_t(target.size()));
        } else {
            TCCITTMHDecoder d(0, false, false, 8);
            d.DecodeBlock(src, dst, int32_t(packed.size()), int32_t(target.size()));
        }
        EXPECT_EQ(target, c.expected);
    }
}

TEST(FaxDecoders, ReversedBitsAndRefusedTwoDimensionalData)
{
    // End of line, then white 3 and black 5, which decodes to 0x1F; a zero byte follows as
    // padding.
    Bytes packed = Pack("000000000001" "1000" "0011");
    packed.push_back(0);
    Bytes reversed = packed;
    // Reverses the bit order of each byte, as in files with fill order 2: for example, 0x01
    // becomes 0x80.
    for (uint8_t& b : reversed) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
        b = r;
    }
    // This copy shows afterwards whether decoding with reversed bits changed the caller's buffer.
    const Bytes before = reversed;
    uint8_t out = 0xEE;
    const uint8_t* src = reversed.data();
    uint8_t* dst = &out;
    // The second argument set to true makes the decoder read each byte from its low bit first.
    TCCITTFax3Decoder d(0, true, false, 8);
    d.DecodeBlock(src, dst, int32_t(reversed.size()), 1);
    EXPECT_EQ(out, 0x1F);
    EXPECT_EQ(reversed, before) << "the caller's data are left as they were";

    // Options 1 sets the two-dimensional bit of the group 3 options, and DecodeBlock refuses such
    // data with EGraphicCompression.
    TCCITTFax3Decoder twoD(1, false, false, 8);
    EXPECT_THROW(twoD.DecodeBlock(src, dst, int32_t(reversed.size()), 1), EGraphicCompression);
}

// The strip of a single-strip little- or big-endian TIFF file.
struct Strip {
    Bytes data;
    // The defaults are the TIFF defaults that apply when the file has no fill order or group 3
    // options tag.
    uint32_t width = 0, height = 0, fillOrder = 1, options = 0;
};

// Reads only the first image directory and takes each tag's value from the entry's own value
// field, which holds a single strip's offset and byte count.
Strip ReadStrip(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    // A file starting with 'I' is little-endian; anything else is read as big-endian.
    const bool le = b[0] == 'I';
    auto u16 = [&](int o) {
        const uint8_t a = uint8_t(b[o]), c = uint8_t(b[o + 1]);
        return le ? uint32_t(a | c << 8) : uint32_t(a << 8 | c);
    };
    // Two 16-bit halves in file order; for example, the little-endian bytes 08 00 00 00 give 8.
    auto u32 = [&](int o) { return le ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2); };
    Strip s;
    // Bytes 4 to 7 of the header give the offset of the first directory.
    const int ifd = int(u32(4));
    const int n = int(u16(ifd));
    uint32_t offset = 0, count = 0;
    for (int i = 0; i < n; ++i) {
        // Each 12-byte entry follows the 2-byte entry count: tag, type, value count and value
        // field.
        const int e = ifd + 2 + 12 * i;
        const uint32_t tag = u16(e), type = u16(e + 2);
        // A SHORT value sits in the first two bytes of the value field in either byte order, so
        // type 3 reads 16 bits and any other type reads 32.
        const uint32_t v = type == 3 ? u16(e + 8) : u32(e + 8);
        // The tags are image width, image length, fill order, strip offsets, strip byte counts and
        // the group 3 options.
        switch (tag) {
        case 256: s.width = v; break;
        case 257: s.height = v; break;
        case 266: s.fillOrder = v; break;
        case 273: offset = v; break;
        case 279: count = v; break;
        case 292: s.options = v; break;
        }
    }
    s.data.assign(b.begin() + offset, b.begin() + offset + count);
    return s;
}

TEST(FaxDecoders, GroupThreeStripsFromLibtiff)
{
    // The seed makes the plasma image the same on every run, and the width of 203 pixels (25 bytes
    // and 3 bits) makes rows end inside a byte.
    const QString dir = testsupport::MakeTempDir("fax");
    QByteArray out;
    ASSERT_TRUE(testsupport::Run("convert", {"-seed", "7", "-size", "203x61", "plasma:fractal", "-monochrome", "-depth", "1", "-compress", "None",
                                             dir + "/plain.tif"}, &out));
    // Long runs of both colours, for the make-up and extended make-up codes.
    ASSERT_TRUE(testsupport::Run("convert", {"-size", "2600x6", "xc:white", "-fill", "black", "-draw",
                                             "rectangle 100,1 2450,3", "-draw", "rectangle 0,5 1800,5", "-monochrome",
                                             "-depth", "1", "-compress", "None", dir + "/wide.tif"}, &out));
    // Source names the uncompressed file to convert, and option is the compression argument given
    // to tiffcp.
    struct Case {
        const char* label;
        const char* source;
        const char* option;
    } cases[] = {{"one-dimensional", "plain", "g3:1d"},
                 {"rows padded to bytes", "plain", "g3:1d:fill"},
                 {"long runs", "wide", "g3:1d"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The uncompressed strip is the expected output of the decoder.
        const Strip plain = ReadStrip(dir + "/" + c.source + ".tif");
        const QString g3 = dir + "/" + c.source + c.option + ".tif";
        // At 1000 rows per strip, both 61-row and 6-row images fit in one strip, which is all that
        // ReadStrip reads.
        ASSERT_TRUE(testsupport::Run("tiffcp", {"-c", c.option, "-r", "1000", dir + "/" + c.source + ".tif", g3}, &out))
            << out.constData();
        const Strip s = ReadStrip(g3);
        ASSERT_EQ(s.height, plain.height);
        Bytes target(plain.data.size(), 0xEE);
        const uint8_t* src = s.data.data();
        uint8_t* dst = target.data();
        // The group 3 options and fill order come from the compressed file, so padded rows and
        // reversed bits are handled as tiffcp wrote them.
        TCCITTFax3Decoder d(s.options, s.fillOrder == 2, false, s.width);
        d.DecodeBlock(src, dst, int32_t(s.data.size()), int32_t(target.size()));
        EXPECT_EQ(target, plain.data);
    }
}

} // namespace
