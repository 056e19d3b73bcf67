// The Photo-CD residual decoder on hand-made streams: tables, row headers,
// the end row and broken tables.
#include "readers/pcd/PCDDecoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One table of one entry: the 1-bit code 0 adds `value`.
Bytes OneEntryTable(int lengthByte, int8_t value) { return {0, uint8_t(lengthByte), 0x00, 0x00, uint8_t(value)}; }

// A row header: 23 one bits, a 0 bit, the plane type, the 13-bit row.
Bytes RowHeader(unsigned type, unsigned row)
{
    const unsigned field = (type << 14) | (row << 1);
    return {0xFF, 0xFF, 0xFE, uint8_t(field >> 8), uint8_t(field)};
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Decode(const Bytes& stream, uint32_t w, uint32_t h)
{
    Bytes luma(size_t(w) * h, 10), c1(size_t(w) * h / 2, 20), c2(size_t(w) * h / 2, 30);
    TPCDPlanes planes{{luma.data(), c1.data(), c2.data()}, {luma.size(), c1.size(), c2.size()}};
    TExtMemoryStream s(stream.data(), stream.size());
    TPCDDecoder d(&s);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(&planes);
    uint8_t* unused = nullptr;
    d.DecodeBlock(src, unused, int32_t(w), int32_t(h));
    return luma;
}

TEST(PcdDecoder, Streams)
{
    const Bytes pad(8, 0);
    struct Case {
        const char* label;
        Bytes stream;
        Bytes expected;
    } cases[] = {
        {"row 0 gets +5 on its four pixels, then the end row",
         Join({OneEntryTable(0, 5), RowHeader(0, 0), {0x00}, RowHeader(0, 2), pad}),
         {15, 15, 15, 15, 10, 10, 10, 10}},
        {"a negative residual clips at 0", Join({OneEntryTable(0, -100), RowHeader(0, 1), {0x00}, RowHeader(0, 2), pad}),
         {10, 10, 10, 10, 0, 0, 0, 0}},
        {"the end row stops even with data behind it",
         Join({OneEntryTable(0, 5), RowHeader(0, 2), RowHeader(0, 0), {0x00}, pad}), Bytes(8, 10)},
        {"a code length of 17 decodes nothing", Join({OneEntryTable(16, 5), RowHeader(0, 0), {0x00}, pad}),
         Bytes(8, 10)},
        {"a row beyond the plane is stored nowhere",
         Join({OneEntryTable(0, 5), RowHeader(0, 7), {0x00}, RowHeader(0, 2), pad}), Bytes(8, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Decode(c.stream, 4, 2), c.expected);
    }
    // A chroma row when only one table was read, and data that end early.
    EXPECT_THROW(Decode(Join({OneEntryTable(0, 5), RowHeader(2, 0), {0x00}, RowHeader(0, 2), pad}), 4, 2), EAbort);
    EXPECT_THROW(Decode(Join({OneEntryTable(0, 5), RowHeader(0, 0), {0x00}}), 4, 2), EReadError);
}

} // namespace
