/*
 * Checks the helpers used by colour reduction and GIF-style streams: bits needed for a colour
 * count, padded row sizes, writing text as length-prefixed sub-blocks and reading them back,
 * turning palette entries into quads, and the exceptions for short streams and null handles.
 */
#include "readers/ColorReductionSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>

TEST(ColorReductionSupport, BitsForColours)
{
    // The result is the fewest bits whose power of two covers the count, so 17 gives 5 and 256
    // gives 8. One colour still takes 1 bit, and 0 colours take 0.
    const std::pair<int64_t, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {16, 4}, {17, 5}, {256, 8}, {257, 9}};
    for (auto [count, bits] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(BitsForColours(count), bits);
    }
}

TEST(ColorReductionSupport, AlignedRowBytes)
{
    struct Case {
        int64_t pixels;
        int bits, align;
        int64_t bytes;
    } cases[] = {{3, 8, 32, 4}, {3, 24, 32, 12}, {1, 1, 32, 4}, {33, 1, 32, 8}, {5, 4, 8, 3}, {4, 24, 32, 12},
                 {1000000, 32, 32, 4000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << "x" << c.bits);
        EXPECT_EQ(AlignedRowBytes(c.pixels, c.bits, c.align), c.bytes);
    }
}

TEST(ColorReductionSupport, TextBlocksAsSubBlocks)
{
    // A 300-byte line becomes blocks of 255 and 45 bytes; an empty line
    // writes nothing; one terminator ends the list.
    QByteArray longLine(300, 'x');
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    WriteTextBlocks(buf, {QByteArray("ab"), QByteArray(), longLine});
    const QByteArray bytes = buf.data();
    ASSERT_EQ(bytes.size(), 1 + 2 + 1 + 255 + 1 + 45 + 1);
    EXPECT_EQ(uint8_t(bytes[0]), 2);
    EXPECT_EQ(uint8_t(bytes[3]), 255);
    // Offset 259 is 1 + 2 + 1 + 255, the length byte that follows the first 255-byte block.
    EXPECT_EQ(uint8_t(bytes[259]), 45);
    EXPECT_EQ(bytes.back(), '\0');

    buf.seek(0);
    // Each sub-block reads back as its own entry, so the long line returns as two entries. The
    // empty line wrote nothing, so it does not come back.
    const QList<QByteArray> lines = ReadTextBlocks(buf);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[1], QByteArray(255, 'x'));
    EXPECT_EQ(lines[2], QByteArray(45, 'x'));
}

TEST(ColorReductionSupport, ShortStreamsRaisePrematureEnd)
{
    QByteArray data("\x05" "abc", 4); // a block of 5 bytes with only 3 present
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    try {
        ReadTextBlocks(buf);
        FAIL() << "no exception";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Premature end of data");
    }
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_THROW(StreamGetByte(empty), GIFException);
    char out[2];
    EXPECT_THROW(ReadExact(empty, out, 2), GIFException);
}

TEST(ColorReductionSupport, QuadsFromEntries)
{
    uint8_t e[8] = {10, 20, 30, 4, 1, 2, 3, 4};
    // Each four-byte entry swaps its first and third bytes and clears its fourth: {10, 20, 30, 4}
    // becomes {30, 20, 10, 0}.
    QuadsFromEntries(e, 2);
    const uint8_t want[8] = {30, 20, 10, 0, 3, 2, 1, 0};
    EXPECT_EQ(std::memcmp(e, want, 8), 0);
}

TEST(ColorReductionSupport, NullHandleRaisesOutOfResources)
{
    int x = 0;
    EXPECT_EQ(GdiHandleOrFail(&x), &x);
    EXPECT_THROW(GdiHandleOrFail(static_cast<int*>(nullptr)), EOutOfResources);
}
