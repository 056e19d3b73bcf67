// Bilevel strips coded with the one-dimensional CCITT codes of T.4: group 3
// with end-of-line codes (TIFF compression 3) and modified Huffman without
// them (compression 2, and 32771 with word-aligned rows). Output is one bit
// per pixel, rows on byte boundaries, most significant bit first, 0 white.
#pragma once

#include "readers/ExtCompression.h"

#include <array>
#include <cstdint>
#include <vector>

class TCCITTDecoder : public TDecoder {
public:
    // options: the file's T4 options (bit 0: two-dimensional coding, which
    // is refused); reverseBits: least significant bit first in each byte.
    TCCITTDecoder(uint32_t options, bool reverseBits, bool wordRows, uint32_t rowPixels);

    struct TStateEntry {
        int32_t child0 = 0, child1 = 0, value = 0;
    };
    using TStateArray = std::vector<TStateEntry>;

    const TStateArray& WhiteTree() const { return FWhiteTree; }
    const TStateArray& BlackTree() const { return FBlackTree; }

protected:
    // Sets up reading and writing for one strip (the source copied, and
    // bit-reversed when asked, so the caller's data stay as they are).
    void Start(const uint8_t* source, int32_t packedSize, uint8_t* target, int32_t unpackedSize);
    bool BytesLeft() const { return FBitsInByte > 0 || FBytesToFetch > 0; }
    bool CanFetch() const { return FBytesToFetch > 0; }
    int PeekBit();
    void ConsumeBit();
    int32_t DecodeRun(bool white);
    // Writes a run of the current colour; true when it completes the row.
    bool WriteRun(int32_t n, bool white);
    void EndRow();
    bool TargetFull() const { return FRowStart >= FTargetEnd; }
    void DropByteRest()
    {
        if (FBitsInByte < 8)
            FBitsInByte = 0;
    }
    void AlignSourceToWord();

    uint32_t FCodingOptions;
    bool FWhiteTurn = true;
    bool FReverseBits;
    TStateArray FWhiteTree, FBlackTree;
    uint32_t FRowPixels;
    uint8_t FBitsInByte = 0;
    uint8_t FBitProbe = 0;
    uint8_t FCurrentByte = 0;
    int32_t FBytesToFetch = 0;
    uint32_t FPixelsLeft = 0;
    const uint8_t* FReadPos = nullptr;
    const uint8_t* FReadStart = nullptr;
    uint8_t* FRowStart = nullptr;
    uint8_t* FTargetEnd = nullptr;
    uint32_t FRowPos = 0;
    bool FWordRows;
    std::vector<uint8_t> FCopy;
};

class TCCITTFax3Decoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
};

class TCCITTMHDecoder : public TCCITTDecoder {
public:
    using TCCITTDecoder::TCCITTDecoder;
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
};
