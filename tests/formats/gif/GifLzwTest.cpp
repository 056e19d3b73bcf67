// LZW coding of GIF image data: round trips over a table of edge cases,
// with the code stream checked by a small independent reader (widths, clear
// codes, table limit), hand-made code streams (deferred clear, damage) and
// bounded decoding of hostile codes.
#include "formats/gif/GIFLzw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <stdexcept>

namespace {

// Packs codes (value, width) LSB first into 255-byte sub-blocks, after the
// minimum code size; a terminator ends the data unless `terminate` is off.
std::vector<uint8_t> PackCodes(int minCodeSize, const std::vector<std::pair<int, int>>& codes, bool terminate = true)
{
    // Codes are first packed into one continuous bit stream here and only split into
    // length-prefixed sub-blocks further down.
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [code, width] : codes) {
        // Fewer than 8 bits are pending before each code is added, so a code of up to 13 bits (the
        // widest used here) still fits the 32-bit accumulator.
        acc |= uint32_t(code) << bits;
        bits += width;
        // Whole bytes leave as soon as they are complete, least significant bits first, which is
        // the order GIF readers take bits in.
        while (bits >= 8) {
            bytes.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    // A last partial byte keeps its unused high bits at zero.
    if (bits > 0)
        bytes.push_back(uint8_t(acc));
    // The first byte is the minimum code size exactly as given, so hostile sizes such as 0, 12 or
    // 255 can be written too.
    std::vector<uint8_t> out{uint8_t(minCodeSize)};
    // Example: 600 packed bytes become sub-blocks of 255, 255 and 90 bytes, each after its length
    // byte.
    for (size_t at = 0; at < bytes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, bytes.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
    if (terminate)
        out.push_back(0);
    return out;
}

// A plain LZW encoder with its own widths, for streams our encoder never
// makes: with `deferClear` the table stays full and codes stay 12 bits
// wide instead of a clear code being sent.
std::vector<std::pair<int, int>> ReferenceCodes(int m, const std::vector<uint8_t>& px, bool deferClear)
{
    // The clear code is 2^m, the end code is one above it, and the first free table code is clear
    // + 2.
    const int clear = 1 << m;
    std::vector<std::pair<int, int>> codes;
    // The table maps a pair (code of the current string, next pixel) to the code of the longer
    // string.
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2, width = m + 1;
    codes.emplace_back(clear, width);
    // Needs at least one pixel, as px[0] is read unchecked.
    int prefix = px[0];
    for (size_t i = 1; i < px.size(); ++i) {
        // Greedy longest match: the current string keeps growing while it is already in the table.
        auto it = table.find({prefix, px[i]});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        // The prefix goes out at the width in force before its new entry is added.
        codes.emplace_back(prefix, width);
        if (next < 4096) {
            table[{prefix, px[i]}] = next++;
            // Width grows once next passes 2^width: with m = 3, adding code 16 makes next 17 > 16,
            // so the following code is read at 5 bits. The reader below makes the same step one
            // code later.
            if (next > (1 << width) && width < 12)
                ++width;
        } else if (!deferClear) {
            codes.emplace_back(clear, width);
            table.clear();
            next = clear + 2;
            width = m + 1;
        }
        // The pixel that broke the match starts the next string.
        prefix = px[i];
    }
    // The final string and the end code both go out at the width reached.
    codes.emplace_back(prefix, width);
    codes.emplace_back(clear + 1, width);
    return codes;
}

// What an independent reader sees in our encoder's output.
struct StreamFacts {
    // Pixels in stream order, so interlaced rows come in pass order, not image order.
    std::vector<uint8_t> pixels;
    // Counts every clear code, including the first one.
    int clears = 0;
    int maxWidth = 0;
    int maxSubBlock = 0;
    bool endSeen = false;
    // True only if the zero-length block is the very last byte of the data.
    bool terminated = false;
    // Stays -1 when no whole code could be read.
    int firstCode = -1;
};

StreamFacts ReadStream(const std::vector<uint8_t>& data)
{
    StreamFacts f;
    size_t pos = 0;
    // at() throws std::out_of_range on empty data instead of reading past it.
    const int m = data.at(pos++);
    std::vector<uint8_t> bytes;
    while (pos < data.size()) {
        const int n = data[pos++];
        if (n == 0) {
            // Anything after the terminator, or no terminator at all, leaves this false.
            f.terminated = pos == data.size();
            break;
        }
        f.maxSubBlock = std::max(f.maxSubBlock, n);
        bytes.insert(bytes.end(), data.begin() + long(pos), data.begin() + long(pos + size_t(n)));
        pos += size_t(n);
    }
    const int clear = 1 << m;
    std::vector<std::vector<uint8_t>> table;
    auto reset = [&] {
        // Single-pixel strings for each colour plus two empty slots for clear and end, so
        // table.size() is always the next free code.
        table.assign(size_t(clear + 2), {});
        for (int i = 0; i < clear; ++i)
            table[size_t(i)] = {uint8_t(i)};
    };
    reset();
    int width = m + 1, old = -1;
    size_t bit = 0;
    // Stops once fewer bits are left than one code, so the padding bits of the last byte are never
    // read as a code.
    while (bit + size_t(width) <= bytes.size() * 8) {
        int code = 0;
        for (int b = 0; b < width; ++b, ++bit)
            code |= ((bytes[bit / 8] >> (bit % 8)) & 1) << b;
        f.maxWidth = std::max(f.maxWidth, width);
        if (f.firstCode < 0)
            f.firstCode = code;
        if (code == clear) {
            ++f.clears;
            reset();
            width = m + 1;
            old = -1;
            continue;
        }
        if (code == clear + 1) {
            f.endSeen = true;
            break;
        }
        std::vector<uint8_t> s;
        if (code < int(table.size()))
            s = table[size_t(code)];
        else if (code == int(table.size()) && old >= 0) {
            s = table[size_t(old)];
            s.push_back(s[0]);
        } else
            throw std::runtime_error("bad code in our own stream");
        f.pixels.insert(f.pixels.end(), s.begin(), s.end());
        // Entries stop at 4096 without a clear, which is how a deferred clear is followed.
        if (old >= 0 && table.size() < 4096) {
            std::vector<uint8_t> e = table[size_t(old)];
            e.push_back(s[0]);
            table.push_back(e);
        }
        // Same early width change as ReferenceCodes: with 4-bit codes and 16 entries, the next
        // code is read at 5 bits.
        if (int(table.size()) >= (1 << width) && width < 12)
            ++width;
        old = code;
    }
    return f;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& data, int w, int h, bool interlaced,
                            std::vector<std::string>* warnings = nullptr, size_t* endPos = nullptr, uint8_t fill = 0)
{
    // Canary bytes behind the pixels catch writes past the output.
    std::vector<uint8_t> buf(size_t(w) * size_t(h) + 64, 0xA5);
    // Only the frame is set to the fill value; the 64 bytes behind it keep 0xA5.
    std::fill(buf.begin(), buf.begin() + long(size_t(w) * size_t(h)), fill);
    // Reading starts at offset 0; in.pos afterwards tells how far the decoder read, terminator
    // included.
    gif::ByteReader in{data.data(), data.size(), 0};
    // Warnings are collected through the callback, or dropped when no vector is passed.
    gif::DecodePixels(in, buf.data(), w, h, interlaced, [&](const std::string& t) {
        if (warnings)
            warnings->push_back(t);
    });
    // Any canary byte that changed means the decoder wrote past w * h.
    for (size_t i = size_t(w) * size_t(h); i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xA5) << "write past the output at " << i;
    if (endPos)
        *endPos = in.pos;
    // The canaries are cut off so callers compare only the frame.
    buf.resize(size_t(w) * size_t(h));
    return buf;
}

// Rows of an interlaced frame in stream order.
std::vector<uint8_t> InterlaceOrder(const std::vector<uint8_t>& px, int w, int h)
{
    std::vector<uint8_t> out;
    // The four GIF passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd
    // from 1. With h = 3 the order is rows 0, 2, 1.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < h; y += step[p])
            out.insert(out.end(), px.begin() + long(y) * w, px.begin() + long(y + 1) * w);
    return out;
}

// One case for the encoder round trip, with what the written stream must show.
struct RoundTrip {
    const char* name;
    int minCodeSize;
    int colours;
    int width, height;
    bool interlaced;
    int pattern; // 0 one colour, 1 random, 2 gradient, 3 stripes
    // The code size the encoder must write. The two-colour case passes 1 and expects 2.
    int expectMinCode;
    // Whether the table fills up and the encoder sends a further clear.
    bool expectClearBeyondFirst;
};

std::vector<uint8_t> Pixels(const RoundTrip& c)
{
    std::vector<uint8_t> px(size_t(c.width) * size_t(c.height));
    // A fixed seed keeps the random cases the same on every run.
    std::mt19937 rng(1234);
    for (size_t i = 0; i < px.size(); ++i) {
        switch (c.pattern) {
        case 0: px[i] = uint8_t(c.colours - 1); break;
        case 1: px[i] = uint8_t(rng() % unsigned(c.colours)); break;
        // Horizontal gradient, x * colours / width: with 640 columns and 16 colours, x = 100 gives
        // colour 2.
        case 2: px[i] = uint8_t((i % size_t(c.width)) * size_t(c.colours) / size_t(c.width)); break;
        // Horizontal stripes: each row takes its row index modulo the colour count.
        default: px[i] = uint8_t((i / size_t(c.width)) % size_t(c.colours)); break;
        }
    }
    return px;
}

class LzwRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LzwRoundTrip, DecodesBackAndKeepsTheCodeRules)
{
    const RoundTrip& c = GetParam();
    const std::vector<uint8_t> px = Pixels(c);
    std::vector<uint8_t> data;
    // EncodeFrame appends to data, so data must start empty for data[0] to be the code size.
    gif::EncodeFrame(data, c.minCodeSize, c.width, c.height, c.interlaced, px.data(), c.colours);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0], c.expectMinCode);

    const StreamFacts f = ReadStream(data);
    EXPECT_EQ(f.firstCode, 1 << c.expectMinCode) << "streams start with a clear code";
    EXPECT_TRUE(f.endSeen);
    EXPECT_TRUE(f.terminated) << "one terminator right after the last sub-block";
    EXPECT_LE(f.maxWidth, 12);
    EXPECT_LE(f.maxSubBlock, 255);
    // More than one clear means the 4096-entry table filled during the frame.
    EXPECT_EQ(f.clears > 1, c.expectClearBeyondFirst);
    if (c.expectClearBeyondFirst) {
        EXPECT_EQ(f.maxWidth, 12) << "a clear comes only once codes are 12 bits wide";
    }
    // The independent reader does not undo interlacing, so its pixels are compared with the rows
    // in pass order.
    EXPECT_EQ(f.pixels, c.interlaced ? InterlaceOrder(px, c.width, c.height) : px);

    std::vector<std::string> warnings;
    size_t end = 0;
    // Our decoder places rows at their image positions, so the result matches px directly.
    EXPECT_EQ(Decode(data, c.width, c.height, c.interlaced, &warnings, &end), px);
    EXPECT_TRUE(warnings.empty());
    // All input, terminator included, must be consumed.
    EXPECT_EQ(end, data.size());
}

// OneColourFillsTheTable: a single colour makes strings of 1, 2, 3 ... pixels, and the 4090 free
// codes cover only about 8.37 million of the 9 million pixels, so a clear must follow. With 10000
// pixels, about 141 codes suffice and no clear comes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LzwRoundTrip,
    ::testing::Values(RoundTrip{"TwoColoursUseCodeSizeTwo", 1, 2, 17, 5, false, 1, 2, false},
                      RoundTrip{"OnePixel", 8, 256, 1, 1, false, 0, 8, false},
                      RoundTrip{"OneColourLongRuns", 8, 256, 10000, 1, false, 0, 8, false},
                      RoundTrip{"OneColourFillsTheTable", 2, 4, 3000, 3000, false, 0, 2, true},
                      RoundTrip{"RandomFillsTheTableManyTimes", 8, 256, 300, 200, false, 1, 8, true},
                      RoundTrip{"RandomSmallCodes", 2, 3, 200, 150, false, 1, 2, true},
                      RoundTrip{"GradientRows", 4, 16, 640, 48, false, 2, 4, false},
                      RoundTrip{"InterlacedOneRow", 3, 8, 40, 1, true, 2, 3, false},
                      RoundTrip{"InterlacedThreeRows", 3, 8, 13, 3, true, 3, 3, false},
                      RoundTrip{"InterlacedOddHeight", 8, 256, 31, 37, true, 3, 8, false},
                      RoundTrip{"InterlacedRandom", 5, 32, 120, 99, true, 1, 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The run-length coder: every kind of run (single pixels, runs that fit the
// table the decoder has built, runs far longer than a table can hold, runs
// that cross a clear) decodes back through the independent reader and ours,
// with codes never wider than 12 bits.
struct RunCase {
    const char* name;
    int minCodeSize;
    int colours;
    int width, height;
    bool interlaced;
    // A 0 entry stands for a random run of 1 to 40 pixels.
    std::vector<int> runs; // run lengths, colours taking turns; cycled to fill
};

std::vector<uint8_t> RunPixels(const RunCase& c)
{
    std::vector<uint8_t> px;
    const size_t total = size_t(c.width) * size_t(c.height);
    std::mt19937 rng(99);
    int colour = 0;
    for (size_t i = 0; px.size() < total; ++i) {
        int n = c.runs[i % c.runs.size()];
        if (n == 0) // a random run length
            n = 1 + int(rng() % 40);
        // The last run is cut short, so exactly width * height pixels are made.
        px.insert(px.end(), std::min<size_t>(size_t(n), total - px.size()), uint8_t(colour));
        // Adding 1 to colours - 1 more modulo colours means the next run always gets another
        // colour, whenever there are at least two.
        colour = (colour + 1 + int(rng() % unsigned(std::max(1, c.colours - 1)))) % c.colours;
    }
    return px;
}

class RleRoundTrip : public ::testing::TestWithParam<RunCase> {};

TEST_P(RleRoundTrip, DecodesBackWithCodesOfAtMostTwelveBits)
{
    const RunCase& c = GetParam();
    const std::vector<uint8_t> px = RunPixels(c);
    std::vector<uint8_t> data;
    // gifEncodeRLE selects the run-length coder instead of plain LZW.
    gif::EncodeFrame(data, c.minCodeSize, c.width, c.height, c.interlaced, px.data(), c.colours, gif::gifEncodeRLE);
    const StreamFacts f = ReadStream(data);
    // The code size written is never below 2, so a minimum code size of 1 still starts with clear
    // code 4.
    EXPECT_EQ(f.firstCode, 1 << std::max(c.minCodeSize, 2));
    EXPECT_TRUE(f.endSeen);
    EXPECT_TRUE(f.terminated);
    EXPECT_LE(f.maxWidth, 12);
    EXPECT_LE(f.maxSubBlock, 255);
    EXPECT_EQ(f.pixels, c.interlaced ? InterlaceOrder(px, c.width, c.height) : px);
    std::vector<std::string> warnings;
    size_t end = 0;
    EXPECT_EQ(Decode(data, c.width, c.height, c.interlaced, &warnings, &end), px);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(end, data.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RleRoundTrip,
    ::testing::Values(RunCase{"OneColourOf10000", 8, 256, 10000, 1, false, {10000}},
                      RunCase{"OneColourPastSeveralTables", 2, 4, 3000, 3000, false, {9000000}},
                      RunCase{"SinglePixels", 8, 256, 300, 200, false, {1}},
                      RunCase{"TwoColoursCodeSizeTwo", 1, 2, 97, 31, false, {3, 1, 7, 2, 40}},
                      RunCase{"RandomRunsSmallCodes", 3, 8, 640, 120, false, {0}},
                      RunCase{"RandomRunsWideCodes", 8, 200, 640, 120, false, {0, 0, 1, 300}},
                      RunCase{"RunsLongerThanTheTable", 4, 16, 1000, 400, false, {5000, 1, 20000, 2, 90000}},
                      RunCase{"InterlacedRuns", 5, 32, 123, 77, true, {0, 500}},
                      RunCase{"InterlacedOneRow", 3, 8, 40, 1, true, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RleCoding, TriangleCostAndIntSqrt)
{
    // IntSqrt must give the floor square root, r^2 <= x < (r + 1)^2. The products are taken in 64
    // bits so they cannot wrap.
    for (unsigned x : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 99u, 100u, 65535u, 65536u, 4000000000u}) {
        const unsigned r = gif::IntSqrt(x);
        EXPECT_LE(uint64_t(r) * r, x) << x;
        EXPECT_GT(uint64_t(r + 1) * (r + 1), x) << x;
    }
    // Runs of 1, 2, 3 ... after a clear: 1 code for 1 pixel, 2 for 3, 3 for
    // 6; past the table's n codes a new table starts.
    EXPECT_EQ(gif::TriangleCost(1, 100), 1);
    EXPECT_EQ(gif::TriangleCost(3, 100), 2);
    EXPECT_EQ(gif::TriangleCost(4, 100), 3);
    EXPECT_EQ(gif::TriangleCost(6, 100), 3);
    EXPECT_EQ(gif::TriangleCost(7, 100), 4);
    // Five codes of 1 to 5 pixels cover exactly 15 pixels; one more pixel needs a sixth code from
    // a new table.
    EXPECT_EQ(gif::TriangleCost(15, 5), 5);
    EXPECT_EQ(gif::TriangleCost(16, 5), 6);
    EXPECT_EQ(gif::TriangleCost(0, 5), 0);
}

TEST(RleCoding, FewCodesForLongRunsAndIndexesChecked)
{
    // One run of 10000 pixels of colour 7, coded both ways for comparison.
    std::vector<uint8_t> px(10000, 7), lzw, rle;
    gif::EncodeFrame(lzw, 8, 10000, 1, false, px.data(), 256);
    gif::EncodeFrame(rle, 8, 10000, 1, false, px.data(), 256, gif::gifEncodeRLE);
    // About the square root of twice the run in codes.
    EXPECT_LT(rle.size(), 250u);
    EXPECT_EQ(ReadStream(rle).pixels, px);
    EXPECT_EQ(ReadStream(lzw).pixels, px);
    // Index 9 lies outside an 8-colour table, so the run-length coder must throw.
    px[5000] = 9;
    std::vector<uint8_t> bad;
    EXPECT_THROW(gif::EncodeFrame(bad, 3, 10000, 1, false, px.data(), 8, gif::gifEncodeRLE), std::runtime_error);
}

TEST(LzwEncoder, RefusesAnIndexOutsideTheTable)
{
    const std::vector<uint8_t> px = {0, 1, 2, 3, 4};
    std::vector<uint8_t> data;
    try {
        // Only 0 to 3 are valid for 4 colours; the last pixel is 4.
        gif::EncodeFrame(data, 2, 5, 1, false, px.data(), 4);
        FAIL() << "index 4 of a 4-colour table was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Color not in color table");
    }
}

TEST(LzwEncoder, EmptyFrameIsClearlessEndCodeOnly)
{
    std::vector<uint8_t> data;
    // A 0 by 0 frame passes no pixels, and the reader must still find an end code and no pixel
    // data.
    gif::EncodeFrame(data, 8, 0, 0, false, nullptr, 256);
    const StreamFacts f = ReadStream(data);
    EXPECT_TRUE(f.endSeen);
    EXPECT_TRUE(f.pixels.empty());
}

TEST(LzwDecoder, DeferredClearKeepsTwelveBitCodes)
{
    // Random data fills the table; the stream then goes on with 12-bit codes
    // and no clear, as some encoders do.
    std::vector<uint8_t> px(60000);
    std::mt19937 rng(7);
    for (auto& p : px)
        p = uint8_t(rng() % 7);
    // 60000 pixels is exactly the 300 by 200 frame decoded below.
    const auto data = PackCodes(3, ReferenceCodes(3, px, true));
    std::vector<std::string> warnings;
    EXPECT_EQ(Decode(data, 300, 200, false, &warnings), px);
    EXPECT_TRUE(warnings.empty());
    // And the same pixels through clears.
    EXPECT_EQ(Decode(PackCodes(3, ReferenceCodes(3, px, false)), 300, 200, false), px);
}

TEST(LzwDecoder, ClearCodesAnywhereAndRepeated)
{
    // clear clear 1 2 clear 3 (KwK: 6 = "3 3") end
    const auto data = PackCodes(2, {{4, 3}, {4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {6, 3}, {5, 3}});
    // The second clear drops the entry "1 2", so code 6 after 3 is the KwK case and decodes to "3
    // 3".
    EXPECT_EQ(Decode(data, 5, 1, false), (std::vector<uint8_t>{1, 2, 3, 3, 3}));
}

TEST(LzwDecoder, DataWithoutEndCodeLeavesTheReaderAfterTheTerminator)
{
    // Clear and four codes for colour 1 fill the 2 by 2 frame, but no end code follows before the
    // terminator.
    auto data = PackCodes(2, {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}});
    data.push_back(0x3B); // what follows the image data
    size_t end = 0;
    EXPECT_EQ(Decode(data, 2, 2, false, nullptr, &end), (std::vector<uint8_t>{1, 1, 1, 1}));
    // The reader must stop right after the terminator, leaving the next byte of the file unread.
    EXPECT_EQ(end, data.size() - 1);
}

TEST(LzwDecoder, TruncatedDataWarnsAndKeepsTheFill)
{
    std::vector<uint8_t> px(400);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t((i * 7) % 5);
    std::vector<uint8_t> data;
    gif::EncodeFrame(data, 3, 20, 20, false, px.data(), 5);
    // Halving the data cuts it inside a sub-block, so the last length byte promises more than is
    // there.
    data.resize(data.size() / 2); // the stream ends inside a sub-block
    std::vector<std::string> warnings;
    // Fill 6 is not among the five colours used, so pixels the decoder never wrote can be told
    // apart.
    const auto out = Decode(data, 20, 20, false, &warnings, nullptr, 6);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "Premature end of data");
    EXPECT_EQ(out.back(), 6) << "pixels the data do not reach keep the fill value";
    EXPECT_EQ(out[0], px[0]);

    // A terminator too early: under-run.
    auto early = PackCodes(3, {{8, 4}, {1, 4}});
    warnings.clear();
    const auto out2 = Decode(early, 4, 1, false, &warnings, nullptr, 6);
    EXPECT_EQ(out2, (std::vector<uint8_t>{1, 6, 6, 6}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Decoder bit buffer under-run");
}

TEST(LzwDecoder, MissingMinimumCodeSizeReadsNothing)
{
    const std::vector<uint8_t> none;
    // Empty input yields the 3 by 3 frame still holding fill 9 everywhere.
    EXPECT_EQ(Decode(none, 3, 3, false, nullptr, nullptr, 9), std::vector<uint8_t>(9, 9));
}

struct Hostile {
    const char* name;
    std::vector<uint8_t> data;
    int w, h;
};

class LzwHostile : public ::testing::TestWithParam<Hostile> {};

// Each hostile stream is decoded both plain and interlaced, and the canary check in Decode catches
// any write past the frame.
TEST_P(LzwHostile, StaysInsideTheOutputAndFinishes)
{
    const Hostile& c = GetParam();
    std::vector<std::string> warnings;
    try {
        Decode(c.data, c.w, c.h, false, &warnings);
        Decode(c.data, c.w, c.h, true, &warnings);
    } catch (const std::runtime_error& e) {
        // The only exception accepted is this one; any other message fails the test.
        EXPECT_STREQ(e.what(), "Circular decoder table entry");
    }
}

std::vector<uint8_t> LongStringCodes()
{
    // One colour grows strings of 2, 3, 4... pixels; a 3x3 output overflows
    // on the fourth code.
    std::vector<std::pair<int, int>> codes{{256, 9}, {0, 9}};
    // Each code from 258 on equals the next free code, so each decodes as the previous string plus
    // one more 0: strings of 2, 3, 4 ... pixels.
    for (int c = 258; c < 300; ++c)
        codes.emplace_back(c, 9);
    return PackCodes(8, codes);
}

std::vector<uint8_t> RandomCodes(unsigned seed, int m)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> d{uint8_t(m)};
    // Forty full sub-blocks of random bytes, 10200 bytes in all, then a terminator.
    for (int b = 0; b < 40; ++b) {
        d.push_back(255);
        for (int i = 0; i < 255; ++i)
            d.push_back(uint8_t(rng()));
    }
    d.push_back(0);
    return d;
}

// The cases cover codes past the table, a KwK code with no previous string, code sizes 0, 12 and
// 255, a length byte longer than the data, and random streams.
INSTANTIATE_TEST_SUITE_P(
    Cases, LzwHostile,
    ::testing::Values(Hostile{"StringsLongerThanTheFrame", LongStringCodes(), 3, 3},
                      Hostile{"CodeBeyondNextFree", PackCodes(2, {{4, 3}, {1, 3}, {7, 3}, {7, 3}, {6, 3}, {7, 3}}), 8, 8},
                      Hostile{"StringCodeRightAfterClear", PackCodes(2, {{4, 3}, {6, 3}, {6, 3}, {1, 3}}), 4, 4},
                      Hostile{"MinimumCodeSizeTwelve", PackCodes(12, {{4096, 13}, {1, 13}}), 4, 4},
                      Hostile{"MinimumCodeSize255", PackCodes(255, {{1, 8}, {2, 8}}), 4, 4},
                      Hostile{"MinimumCodeSizeZero", PackCodes(0, {{1, 1}, {0, 1}, {1, 1}}), 4, 4},
                      Hostile{"LengthByteBeyondTheFile", std::vector<uint8_t>{8, 200, 0, 1, 2}, 4, 4},
                      Hostile{"Random8", RandomCodes(1, 8), 64, 64}, Hostile{"Random2", RandomCodes(2, 2), 64, 64},
                      Hostile{"Random11", RandomCodes(3, 11), 64, 64}, Hostile{"Random5Big", RandomCodes(4, 5), 500, 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LzwDecoder, CodeBeyondTheTableIsReportedAndStops)
{
    // After clear and "1", next free is 6: code 7 names nothing.
    const auto data = PackCodes(2, {{4, 3}, {1, 3}, {7, 3}, {2, 3}, {5, 3}});
    std::vector<std::string> warnings;
    const auto out = Decode(data, 4, 1, false, &warnings);
    // Decoding stops at code 7, so the three pixels after the first keep the fill value 0.
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0, 0}));
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "Invalid GIF data");
}

} // namespace
