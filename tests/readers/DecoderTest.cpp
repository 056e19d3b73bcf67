// The decoders: a table of byte streams with their expected output, and
// streams that claim more than their buffers hold.
#include "readers/ExtCompression.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
    const char* label;
    // Builds a new decoder for each case, so no state is shared between streams.
    std::function<std::unique_ptr<TDecoder>()> make;
    Bytes packed;
    int32_t unpacked; // the unpacked-size argument
    size_t room;      // bytes of target (filled with 0xEE)
    Bytes expected;   // the first bytes of the target after decoding
};

// MSB-first packing of codes of the given widths.
Bytes PackMsb(const std::vector<std::pair<unsigned, unsigned>>& codes)
{
    Bytes out;
    uint32_t acc = 0;
    unsigned bits = 0;
    for (auto [code, width] : codes) {
        // Each new code goes in at the low end, and whole bytes are taken from the top of the
        // pending bits. Bits left above are cut off by the uint8_t cast. Example: 256 then 65,
        // both 9 bits wide, give the bytes 0x80 and 0x10.
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) {
            out.push_back(uint8_t(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    if (bits)
        out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

Bytes PackLsb(const std::vector<std::pair<unsigned, unsigned>>& codes)
{
    Bytes out;
    uint32_t acc = 0;
    unsigned bits = 0;
    for (auto [code, width] : codes) {
        // LSB-first, as GIF LZW reads codes: each code goes above the pending bits and bytes leave
        // from the bottom. Codes 4 and 1 at 3 bits make 0b001100.
        acc |= code << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits)
        out.push_back(uint8_t(acc));
    return out;
}

template <class T, class... A>
std::function<std::unique_ptr<TDecoder>()> Make(A... a)
{
    // Captures the constructor arguments by value, so every call of the returned function makes a
    // new decoder.
    return [=] { return std::unique_ptr<TDecoder>(new T(a...)); };
}

TEST(Decoders, ByteStreams)
{
    // In PackBits, 0x80 is a no-op, 0..127 copies n+1 bytes and 0xFE (-2) repeats the next byte
    // three times. In PCX, a byte with its top two bits set holds a count in its low six bits, so
    // 0xC3 repeats three times and 0xC0 writes nothing. In the LZW rows, 256 and 257 are TIFF's
    // clear and end codes, and 4 and 5 are GIF's for code size 2; the final 67 after the end code
    // is never written.
    const DecodeCase cases[] = {
        {"packbits: 0x80 skipped, 0x02 copies three", Make<TPackbitsRLEDecoder>(), {0x80, 0x02, 7, 8, 9}, 3, 4, {7, 8, 9, 0xEE}},
        {"packbits: 0xFE repeats three times", Make<TPackbitsRLEDecoder>(), {0xFE, 0x55}, 10, 10, {0x55, 0x55, 0x55, 0xEE}},
        {"packbits: run cut at the output", Make<TPackbitsRLEDecoder>(), {0xFE, 0x55}, 2, 3, {0x55, 0x55, 0xEE}},
        {"packbits: literal longer than the input", Make<TPackbitsRLEDecoder>(), {0x7F, 1, 2}, 100, 3, {1, 2, 0xEE}},
        {"pcx: 0xC3 0x07 repeats", Make<TPCXRLEDecoder>(), {0xC3, 0x07, 0x05}, 4, 5, {7, 7, 7, 5, 0xEE}},
        {"pcx: 0xC0 writes nothing", Make<TPCXRLEDecoder>(), {0xC0, 0x09, 0x04}, 1, 2, {4, 0xEE}},
        {"pcx: a run past the output end is cut", Make<TPCXRLEDecoder>(), {0xFF, 0x01}, 3, 4, {1, 1, 1, 0xEE}},
        {"pcx: data end before the output", Make<TPCXRLEDecoder>(), {0xC5}, 5, 2, {0xEE, 0xEE}},
        {"psp: 0x83 0x09 repeats, 0x00 copies none", Make<TPSPRLEDecoder>(), {0x83, 0x09, 0x00, 0x01, 0x04}, 0, 5, {9, 9, 9, 4, 0xEE}},
        {"psp: run bounded by the target", Make<TPSPRLEDecoder>(), {0xFF, 0x02}, 0, 3, {2, 2, 2}},
        {"rla: literal then run", Make<TRLADecoder>(), {0xFE, 1, 2, 0x02, 0x44}, 0, 6, {1, 2, 0x44, 0x44, 0x44, 0xEE}},
        {"rla: run bounded by the target", Make<TRLADecoder>(), {0x7F, 0x44}, 0, 2, {0x44, 0x44}},
        {"sgi 8: copy then run then end", Make<TSGIRLEDecoder>(8), {0x82, 1, 2, 0x03, 9, 0x00, 0x81, 7}, 0, 6, {1, 2, 9, 9, 9, 0xEE}},
        {"sgi 16: copies two samples", Make<TSGIRLEDecoder>(16), {0x00, 0x82, 1, 2, 3, 4, 0x00, 0x00, 0x00, 0x81, 9, 9}, 0, 6, {1, 2, 3, 4, 0xEE, 0xEE}},
        {"sgi: run bounded by the row", Make<TSGIRLEDecoder>(8), {0x7F, 5}, 0, 3, {5, 5, 5}},
        {"cut: count skipped, run and copy, end", Make<TCUTRLEDecoder>(), {9, 0, 0x83, 4, 0x02, 6, 7, 0, 0x81, 1}, 0, 6, {4, 4, 4, 6, 7, 0xEE}},
        {"cut: run bounded by the line", Make<TCUTRLEDecoder>(), {0, 0, 0xFF, 4}, 0, 2, {4, 4}},
        {"targa 24: run of two", Make<TTargaRLEDecoder>(24), {0x81, 1, 2, 3}, 2, 7, {1, 2, 3, 1, 2, 3, 0xEE}},
        {"targa 8: raw then run", Make<TTargaRLEDecoder>(8), {0x01, 5, 6, 0x81, 7}, 4, 5, {5, 6, 7, 7, 0xEE}},
        {"targa: packet cut at the row end", Make<TTargaRLEDecoder>(8), {0x85, 7}, 3, 4, {7, 7, 7, 0xEE}},
        {"targa: raw packet longer than the data", Make<TTargaRLEDecoder>(8), {0x7F, 1, 2}, 100, 3, {1, 2, 0xEE}},
        {"targa: depth 12 decodes nothing", Make<TTargaRLEDecoder>(12), {0x81, 1, 2}, 2, 2, {0xEE, 0xEE}},
        {"tiff lzw: 256 A B 258 257", Make<TTIFFLZWDecoder>(), PackMsb({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}, {67, 9}}), 10, 6, {0x41, 0x42, 0x41, 0x42, 0xEE, 0xEE}},
        {"tiff lzw: output bounded", Make<TTIFFLZWDecoder>(), PackMsb({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}), 3, 4, {0x41, 0x42, 0x41, 0xEE}},
        {"tiff lzw: a code above the next free one is dropped", Make<TTIFFLZWDecoder>(), PackMsb({{256, 9}, {65, 9}, {400, 9}}), 10, 3, {0x41, 0xEE, 0xEE}},
        {"gif lzw: 4 1 6 5 with size 2", Make<TGIFLZWDecoder>(2), PackLsb({{4, 3}, {1, 3}, {6, 3}, {5, 3}}), 10, 4, {1, 1, 1, 0xEE}},
        {"gif lzw: code above the next free one skipped", Make<TGIFLZWDecoder>(2), PackLsb({{4, 3}, {1, 3}, {7, 3}}), 10, 2, {1, 0xEE}},
        {"gif lzw: code size 12 decodes nothing", Make<TGIFLZWDecoder>(12), {0xFF, 0xFF, 0xFF}, 10, 2, {0xEE, 0xEE}},
        {"thunder: 0xC5 then a run of 3", Make<TThunderDecoder>(2), {0xC5, 0x03}, 2, 3, {0x55, 0x55, 0xEE}},
        {"thunder: 2-bit deltas after 4", Make<TThunderDecoder>(1), {0xC4, 0x49}, 1, 2, {0x44, 0xEE}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<TDecoder> d = c.make();
        // Filled with 0xEE so that any byte the decoder did not write stands out.
        Bytes target(c.room, 0xEE);
        const uint8_t* src = c.packed.data();
        uint8_t* dst = target.data();
        d->BeginDecoding();
        // Where the format's own rule ignores the unpacked size (0 in the
        // table), the target's room is still passed as the bound.
        d->DecodeBlock(src, dst, int32_t(c.packed.size()), c.unpacked ? c.unpacked : int32_t(c.room));
        d->EndDecoding();
        // Only as many leading bytes as expected lists are compared.
        EXPECT_EQ(Bytes(target.begin(), target.begin() + long(c.expected.size())), c.expected);
    }
}

TEST(Decoders, TargaMovesItsSourcePastThePacketsRead)
{
    TTargaRLEDecoder d(24);
    const Bytes packed = {0x81, 1, 2, 3, 0x00, 9, 9, 9};
    Bytes target(6);
    const uint8_t* src = packed.data();
    uint8_t* dst = target.data();
    // src is advanced by reference. The run packet of two 24-bit pixels uses 4 bytes, and the raw
    // packet after it is left unread once 2 pixels, the unpacked size given, are produced.
    d.DecodeBlock(src, dst, int32_t(packed.size()), 2);
    EXPECT_EQ(src - packed.data(), 4);
    EXPECT_EQ(d.Produced, 2u);
}

TEST(Decoders, TargaEncoderPacketsDecodeBack)
{
    // A header with bit 0x80 set is a run of (low bits + 1) copies of one pixel; otherwise (low
    // bits + 1) raw pixels follow. So 130 equal bytes need a 128-run (0xFF) plus a 2-run (0x81).
    struct Case {
        const char* label;
        Bytes row;
        Bytes expected;
    } cases[] = {
        {"5 5 5 7", {5, 5, 5, 7}, {0x82, 5, 0x00, 7}},
        {"two different", {1, 2}, {0x00, 1, 0x00, 2}},
        {"one pixel", {9}, {0x00, 9}},
        {"all equal", Bytes(130, 3), {0xFF, 3, 0x81, 3}},
        // The worst case: each pixel pair costs more than its bytes.
        {"one raw before each pair", {1, 2, 2, 3, 4, 4, 5, 6, 6}, {0x00, 1, 0x81, 2, 0x00, 3, 0x81, 4, 0x00, 5, 0x81, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TTargaRLEDecoder d(8);
        // EncodeBound sizes the buffer for the worst case; the ASSERT below checks the stored
        // count stays within it.
        Bytes out(TTargaRLEDecoder::EncodeBound(uint32_t(c.row.size()), 8));
        uint32_t stored = 0;
        d.EncodeBlock(c.row.data(), out.data(), uint32_t(c.row.size()), stored);
        ASSERT_LE(stored, out.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + stored), c.expected);
        Bytes back(c.row.size());
        const uint8_t* src = out.data();
        uint8_t* dst = back.data();
        d.DecodeBlock(src, dst, int32_t(stored), int32_t(c.row.size()));
        EXPECT_EQ(back, c.row);
    }
    // A noisy 24-bit row of 300 pixels round-trips.
    Bytes row(900);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = uint8_t((i * 7919) % 251 / (i % 9 < 4 ? 1 : 50));
    TTargaRLEDecoder d(24);
    Bytes out(TTargaRLEDecoder::EncodeBound(300, 24));
    uint32_t stored = 0;
    d.EncodeBlock(row.data(), out.data(), 300, stored);
    ASSERT_LE(stored, out.size());
    Bytes back(900);
    const uint8_t* src = out.data();
    uint8_t* dst = back.data();
    d.DecodeBlock(src, dst, int32_t(stored), 300);
    EXPECT_EQ(back, row);
}

TEST(Decoders, DeflateKeepsItsStreamAcrossBlocksAndStopsAtItsEnd)
{
    Bytes plain(5000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * i);
    uLongf packedLen = compressBound(uLong(plain.size()));
    Bytes packed(packedLen);
    ASSERT_EQ(compress(packed.data(), &packedLen, plain.data(), uLong(plain.size())), Z_OK);
    packed.resize(packedLen);

    // The decoder keeps its zlib stream between DecodeBlock calls.
    TLZ77Decoder d(Z_PARTIAL_FLUSH, false);
    d.BeginDecoding();
    Bytes out(plain.size());
    const uint8_t* src = packed.data();
    uint8_t* dst = out.data();
    // Fed in two halves, as a reader feeds chunks.
    const int32_t half = int32_t(packed.size() / 2);
    d.DecodeBlock(src, dst, half, int32_t(out.size()));
    // After half of the input the result is 0, zlib's Z_OK, meaning more input is wanted. After
    // the rest it is 1, Z_STREAM_END.
    EXPECT_EQ(d.InflateResult(), 0);
    // The remaining room is taken from where dst stopped, because the first call advanced it.
    d.DecodeBlock(src, dst, int32_t(packed.size()) - half, int32_t(out.data() + out.size() - dst));
    EXPECT_EQ(d.InflateResult(), 1);
    EXPECT_EQ(out, plain);
    // After the end further blocks leave both pointers where they are.
    const uint8_t* before = src;
    uint8_t* beforeDst = dst;
    // Once the stream has ended, later calls consume and write nothing.
    d.DecodeBlock(src, dst, 10, 10);
    EXPECT_EQ(src, before);
    EXPECT_EQ(dst, beforeDst);
    d.EndDecoding();

    // Garbage is an error kept for the reader, not a throw.
    TLZ77Decoder g(Z_PARTIAL_FLUSH, true);
    g.BeginDecoding();
    const Bytes junk = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t* js = junk.data();
    uint8_t* jd = out.data();
    // Four 0xFF bytes are not a valid stream; the negative zlib code is stored for InflateResult.
    g.DecodeBlock(js, jd, 4, 100);
    EXPECT_LT(g.InflateResult(), 0);
}

} // namespace
