/*
 * Decodes one-dimensional CCITT bilevel data into packed rows of one bit per pixel, leftmost pixel
 * in bit 0x80, where set bits are black on a target cleared to white. The constructor builds one
 * binary code tree per colour from the T.4 code strings. Start copies the packed data
 * (bit-reversed if asked) and resets the bit reader and row position. DecodeRun walks a tree one
 * bit at a time and adds make-up codes to the terminating code that follows them. The Fax3 decoder
 * hunts for end-of-line codes before each row, while the MH decoder starts each row on a fresh
 * byte, and on an even byte when rows are word-aligned.
 */
#include "CCITTDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

// A run length, or a negative marker, with its bits as a string of '0' and '1' in reading order.
struct Code {
    int32_t value;
    const char* bits;
};

// ITU-T T.4, table 2: terminating codes.
const Code kWhiteTerminating[64] = {
    {0, "00110101"}, {1, "000111"},   {2, "0111"},     {3, "1000"},     {4, "1011"},     {5, "1100"},
    {6, "1110"},     {7, "1111"},     {8, "10011"},    {9, "10100"},    {10, "00111"},   {11, "01000"},
    {12, "001000"},  {13, "000011"},  {14, "110100"},  {15, "110101"},  {16, "101010"},  {17, "101011"},
    {18, "0100111"}, {19, "0001100"}, {20, "0001000"}, {21, "0010111"}, {22, "0000011"}, {23, "0000100"},
    {24, "0101000"}, {25, "0101011"}, {26, "0010011"}, {27, "0100100"}, {28, "0011000"}, {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
    {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
    {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
    {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
};

const Code kBlackTerminating[64] = {
    {0, "0000110111"},   {1, "010"},          {2, "11"},           {3, "10"},           {4, "011"},
    {5, "0011"},         {6, "0010"},         {7, "00011"},        {8, "000101"},       {9, "000100"},
    {10, "0000100"},     {11, "0000101"},     {12, "0000111"},     {13, "00000100"},    {14, "00000111"},
    {15, "000011000"},   {16, "0000010111"},  {17, "0000011000"},  {18, "0000001000"},  {19, "00001100111"},
    {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"}, {23, "00000101000"}, {24, "00000010111"},
    {25, "00000011000"}, {26, "000011001010"}, {27, "000011001011"}, {28, "000011001100"},
    {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"}, {32, "000001101010"},
    {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"}, {36, "000011010100"},
    {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"}, {40, "000001101100"},
    {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"}, {44, "000001010100"},
    {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"}, {48, "000001100100"},
    {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"}, {52, "000000100100"},
    {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"}, {56, "000000101000"},
    {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"}, {60, "000000101100"},
    {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
};

// Table 3a: make-up codes.
const Code kWhiteMakeUp[27] = {
    {64, "11011"},        {128, "10010"},       {192, "010111"},      {256, "0110111"},
    {320, "00110110"},    {384, "00110111"},    {448, "01100100"},    {512, "01100101"},
    {576, "01101000"},    {640, "01100111"},    {704, "011001100"},   {768, "011001101"},
    {832, "011010010"},   {896, "011010011"},   {960, "011010100"},   {1024, "011010101"},
    {1088, "011010110"},  {1152, "011010111"},  {1216, "011011000"},  {1280, "011011001"},
    {1344, "011011010"},  {1408, "011011011"},  {1472, "010011000"},  {1536, "010011001"},
    {1600, "010011010"},  {1664, "011000"},     {1728, "010011011"},
};

const Code kBlackMakeUp[27] = {
    {64, "0000001111"},      {128, "000011001000"},   {192, "000011001001"},   {256, "000001011011"},
    {320, "000000110011"},   {384, "000000110100"},   {448, "000000110101"},   {512, "0000001101100"},
    {576, "0000001101101"},  {640, "0000001001010"},  {704, "0000001001011"},  {768, "0000001001100"},
    {832, "0000001001101"},  {896, "0000001110010"},  {960, "0000001110011"},  {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Table 3b: the extended make-up codes, the same for both colours.
const Code kExtendedMakeUp[13] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// DecodeRun returns these negative values as they are; the Fax3 decoder counts -1 as an end of
// line and stops the row on any other negative value.
const Code kSpecial[5] = {
    {-1, "000000000001"}, {-2, "000000001"}, {-2, "0000000001"}, {-2, "00000000001"}, {-2, "000000000000"},
};

// Walks from node 0 along the code's bits, adding nodes where a branch is missing, and stores the
// value at the last node. A child index of 0 means no child, which works because node 0, the root,
// is never a child.
void AddCode(TCCITTDecoder::TStateArray& tree, const Code& c)
{
    int32_t at = 0;
    for (const char* p = c.bits; *p; ++p) {
        int32_t& child = *p == '1' ? tree[size_t(at)].child1 : tree[size_t(at)].child0;
        if (child == 0) {
            tree.push_back({});
            // push_back may move the entries: look the child up again.
            (*p == '1' ? tree[size_t(at)].child1 : tree[size_t(at)].child0) = int32_t(tree.size() - 1);
        }
        at = *p == '1' ? tree[size_t(at)].child1 : tree[size_t(at)].child0;
    }
    tree[size_t(at)].value = c.value;
}

// Resets the tree to a lone root, then adds 64 terminating, 27 make-up, 13 extended make-up and 5
// special codes.
void BuildTree(TCCITTDecoder::TStateArray& tree, const Code* terminating, const Code* makeUp)
{
    tree.assign(1, {});
    for (int i = 0; i < 64; ++i)
        AddCode(tree, terminating[i]);
    for (int i = 0; i < 27; ++i)
        AddCode(tree, makeUp[i]);
    for (const Code& c : kExtendedMakeUp)
        AddCode(tree, c);
    for (const Code& c : kSpecial)
        AddCode(tree, c);
}

// Swaps nibbles, then bit pairs, then single bits, so 0x01 becomes 0x80 and 0x03 becomes 0xC0.
uint8_t Reverse(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

TCCITTDecoder::TCCITTDecoder(uint32_t options, bool reverseBits, bool wordRows, uint32_t rowPixels)
    : FCodingOptions(options), FReverseBits(reverseBits), FRowPixels(rowPixels), FWordRows(wordRows)
{
    BuildTree(FWhiteTree, kWhiteTerminating, kWhiteMakeUp);
    BuildTree(FBlackTree, kBlackTerminating, kBlackMakeUp);
}

void TCCITTDecoder::Start(const uint8_t* source, int32_t packedSize, uint8_t* target, int32_t unpackedSize)
{
    // Two-dimensional data read as one-dimensional would be garbage
    // reported as an image.
    if (FCodingOptions & 1)
        throw EGraphicCompression("Two-dimensional CCITT coding is not supported.");
    // A null pointer or a size of zero or less counts as empty; the target is cleared so that rows
    // start white.
    const size_t p = packedSize > 0 && source ? size_t(packedSize) : 0;
    const size_t u = unpackedSize > 0 && target ? size_t(unpackedSize) : 0;
    if (u)
        std::memset(target, 0, u);
    // Decoding reads this copy, so reversing bits leaves the caller's buffer untouched.
    FCopy.assign(source, source + p);
    if (FReverseBits)
        for (uint8_t& b : FCopy)
            b = Reverse(b);
    FReadStart = FReadPos = FCopy.data();
    FBytesToFetch = int32_t(p);
    FBitsInByte = 0;
    FBitProbe = 0;
    FCurrentByte = 0;
    FRowStart = target;
    FTargetEnd = target + u;
    FRowPos = 0;
    FPixelsLeft = FRowPixels;
    FWhiteTurn = true;
}

// Fetches the next byte, most significant bit first, only when the current byte is used up; past
// the end of the data the probe is zero and it returns 0.
int TCCITTDecoder::PeekBit()
{
    if (FBitsInByte == 0 && FBytesToFetch > 0) {
        FCurrentByte = *FReadPos++;
        --FBytesToFetch;
        FBitProbe = 0x80;
        FBitsInByte = 8;
    }
    return (FCurrentByte & FBitProbe) ? 1 : 0;
}

// Kept apart from PeekBit because DecodeRun looks at a bit before it knows whether the bit belongs
// to the current code.
void TCCITTDecoder::ConsumeBit()
{
    FBitProbe = uint8_t(FBitProbe >> 1);
    if (FBitsInByte)
        --FBitsInByte;
}

// The walk stops at a node with no child for the peeked bit and takes that node's value without
// consuming the bit. Values below 64, the negative markers included, end the run. Make-up values
// are added, and the walk restarts from the root with the peeked bit. White "11011" then "0111"
// returns 64 + 2 = 66.
int32_t TCCITTDecoder::DecodeRun(bool white)
{
    const TStateArray& tree = white ? FWhiteTree : FBlackTree;
    int32_t at = 0;
    int32_t sum = 0;
    for (;;) {
        if (FBitsInByte == 0 && FBytesToFetch <= 0) {
            // The data ends right after a complete code: a leaf is only
            // recognised by looking at the next bit, which is not there.
            if (at != 0 && !tree[size_t(at)].child0 && !tree[size_t(at)].child1)
                sum += tree[size_t(at)].value;
            return sum;
        }
        const int bit = PeekBit();
        const int32_t child = bit ? tree[size_t(at)].child1 : tree[size_t(at)].child0;
        if (child) {
            ConsumeBit();
            at = child;
            continue;
        }
        const int32_t v = tree[size_t(at)].value;
        sum += v;
        if (v < 64)
            return sum;
        // A make-up code: the bit looked at starts the next code.
        ConsumeBit();
        at = bit ? tree[0].child1 : tree[0].child0;
    }
}

bool TCCITTDecoder::WriteRun(int32_t n, bool white)
{
    if (n <= 0 || TargetFull())
        return FPixelsLeft == 0;
    // Clipped to the pixels left in the row, so an overlong run finishes the row without spilling
    // into the next.
    const uint32_t k = std::min<uint32_t>(uint32_t(n), FPixelsLeft);
    if (!white) {
        // Only black runs set bits, since the target starts white; the byte limit keeps a short
        // last row inside the target.
        const size_t rowBytes = (size_t(FRowPixels) + 7) / 8;
        const size_t room = std::min(rowBytes, size_t(FTargetEnd - FRowStart));
        for (uint32_t x = FRowPos; x < FRowPos + k; ++x) {
            const size_t byte = x / 8;
            if (byte >= room)
                break;
            FRowStart[byte] |= uint8_t(0x80 >> (x % 8));
        }
    }
    FRowPos += k;
    FPixelsLeft -= k;
    return FPixelsLeft == 0;
}

void TCCITTDecoder::EndRow()
{
    // Advances one row's bytes (1728 pixels make 216), but never past the target's end.
    const size_t rowBytes = (size_t(FRowPixels) + 7) / 8;
    FRowStart += std::min(rowBytes, size_t(FTargetEnd - FRowStart));
    FRowPos = 0;
    FPixelsLeft = FRowPixels;
}

void TCCITTDecoder::AlignSourceToWord()
{
    // Each row's codes start on an even byte of the packed data.
    if (((FReadPos - FReadStart) & 1) && FBytesToFetch > 0) {
        ++FReadPos;
        --FBytesToFetch;
    }
}

// Unless the previous row ended on an end-of-line code, bits are skipped until 11 zeros in a row;
// zeros are then dropped up to and including a 1. Runs alternate white and black until the row is
// full, a negative code comes, or the data ends, and the row is closed even when only partly
// filled.
void TCCITTFax3Decoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize,
                                    int32_t unpackedSize)
{
    Start(source, packedSize, target, unpackedSize);
    // With zero width a row takes no bytes, so the loop would never reach the target's end.
    if (FRowPixels == 0)
        return;
    // An end-of-line code found in the runs already supplied the zeros, so the next row skips the
    // hunt for 11 zeros.
    int eolCount = 0;
    while (FBytesToFetch > 0 && !TargetFull()) {
        if (eolCount == 0) {
            int zeros = 0;
            while (zeros < 11 && BytesLeft()) {
                const int bit = PeekBit();
                ConsumeBit();
                zeros = bit ? 0 : zeros + 1;
            }
        }
        while (BytesLeft()) {
            const int bit = PeekBit();
            ConsumeBit();
            if (bit)
                break;
        }
        eolCount = 0;
        bool white = true;
        while (BytesLeft()) {
            const int32_t run = DecodeRun(white);
            if (run == -1) {
                ++eolCount;
                break;
            }
            if (run < 0)
                break;
            if (WriteRun(run, white))
                break;
            white = !white;
            if (FBytesToFetch <= 0 && FBitsInByte == 0)
                break;
        }
        EndRow();
    }
}

// Rows have no end-of-line codes: a row ends when its runs fill it, and the rest of its last byte
// is dropped.
void TCCITTMHDecoder::DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize,
                                  int32_t unpackedSize)
{
    Start(source, packedSize, target, unpackedSize);
    if (FRowPixels == 0)
        return;
    bool white = true;
    while (BytesLeft() && !TargetFull()) {
        const int32_t run = DecodeRun(white);
        if (run > 0 && WriteRun(run, white)) {
            EndRow();
            DropByteRest();
            if (FWordRows)
                AlignSourceToWord();
            // Every row starts with a white run.
            white = true;
            continue;
        }
        // A zero run stops decoding only once the data is used up; otherwise the colour switches,
        // as it also does after a negative code.
        if (run == 0 && FBitsInByte == 0 && FBytesToFetch <= 0)
            break;
        white = !white;
    }
}
