// LZW coding of GIF image data: decoding from data sub-blocks and encoding
// into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gif {

using WarningFn = std::function<void(const std::string&)>;

// A bounded reader over the bytes of a GIF stream.
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool AtEnd() const { return pos >= size; }
    size_t Left() const { return pos < size ? size - pos : 0; }
    int Get() { return pos < size ? data[pos++] : -1; }
    int Peek() const { return pos < size ? data[pos] : -1; }
};

// Fills `pixels` (width x height, already holding the fill value) from the
// image data at the reader's position: the minimum code size, then data
// sub-blocks up to their terminator, which the reader is left after. Damage
// gives warnings; pixels the data do not reach keep the fill value.
// Throws std::runtime_error("Circular decoder table entry") on a self-
// referencing table entry.
void DecodePixels(ByteReader& in, uint8_t* pixels, int width, int height, bool interlaced,
                  const WarningFn& warn);

// The pixel coding of image data on save.
enum TGIFEncoding { gifEncodeLZW = 0, gifEncodeRLE = 1 };

// Steps over image data (the minimum code size and the data sub-blocks up
// to their terminator) without decoding it.
void SkipImageData(ByteReader& in);

// Writes the minimum code size, the coded pixels in 255-byte sub-blocks and
// the terminator: LZW, or with gifEncodeRLE codes that any LZW decoder
// reads as runs of one colour. Throws std::runtime_error("Color not in
// color table") for a pixel index at or above colourCount.
void EncodeFrame(std::vector<uint8_t>& out, int minCodeSize, int width, int height, bool interlaced,
                 const uint8_t* pixels, int colourCount, int encoding = gifEncodeLZW);

// 2^bits - 1.
unsigned CodeMaskFor(int bits);

// Cuts the bytes it is given into data sub-blocks of at most 255 bytes; the
// last, shorter one is written when the writer goes.
class TGIFWriter {
public:
    explicit TGIFWriter(std::vector<uint8_t>& target);
    ~TGIFWriter();
    TGIFWriter(const TGIFWriter&) = delete;
    TGIFWriter& operator=(const TGIFWriter&) = delete;
    void PutByte(uint8_t b);
    void FlushChunk();

private:
    std::vector<uint8_t>& target_;
    uint8_t chunk_[256]; // byte 0 takes the length
    int fill_ = 1;
};

// What both encoders share: the code packing (least significant bit
// first) and the walk over the pixels in row order or interlaced order.
class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;
    void EncodeFrame(std::vector<uint8_t>& out, int minCodeSize, int width, int height, bool interlaced,
                     const uint8_t* pixels, int colourCount);

protected:
    virtual void EmitCode(int code);
    virtual void EmitClear();
    virtual void EncodeAll() = 0;
    // The pixel under the cursor (checked against the colour count), and
    // the step to the next one; false after the last.
    int Pixel() const;
    bool StepPixel();

    int FColourCount = 0;
    int FMinCodeSize = 2;
    int FWidth = 0;
    int FHeight = 0;
    bool FInterlaced = false;
    const uint8_t* FSource = nullptr;
    TGIFWriter* FWriter = nullptr;
    uint32_t FBitBucket = 0;
    int FBitCount = 0;
    bool FJustCleared = false;
    int FCodeSize = 3;
    int FStartCodeSize = 3;
    unsigned FCodeLimit = 0;
    int FClearCode = 4;
    int FEndCode = 5;
    int FFirstFree = 6;
    const uint8_t* FCursor = nullptr;
    int64_t FLeftInRow = 0;
    int FRow = 0;
    int FPass = 0;
};

// An open hash table of strings (prefix code x 256 + index) to codes.
class THashTable {
public:
    THashTable();
    static int HashOf(uint32_t key);
    static int NextProbe(int slot);
    void Store(uint32_t key, int code);
    int Find(uint32_t key) const; // -1 when absent
    void Reset();

private:
    std::vector<uint32_t> FSlots; // key << 12 | code; all ones when free
};

class TLZWEncoder : public TGIFEncoder {
protected:
    void EmitCode(int code) override;
    void EmitClear() override;
    void EncodeAll() override;

private:
    int FPrefixCode = 0;
    uint16_t FNextFree = 0;
    THashTable FHashTable;
};

// Runs of one colour as codes of a table the decoder builds itself; the
// table is cleared before the codes would outgrow 12 bits, and a run is
// sent through the table or as repeats, whichever costs fewer codes.
class TRLEEncoder : public TGIFEncoder {
protected:
    void EmitClear() override;
    void EncodeAll() override;

private:
    void EmitPlain(int code);
    void OpenClearLimit();
    void RestoreClearLimit();
    void FlushRun(int64_t count);
    void FlushAfterClear(int64_t count);
    void FlushByRepeats(int64_t count);
    void FlushByTable(int64_t count);

    int FRunCodeRoom = 0; // codes between two clears
    int FBumpAtInit = 0;
    int FClearLimitInit = 0;
    int FRunIndex = -1;   // colour of the run being gathered
    int FTableMaxRun = 0; // longest run the decoder's table holds
    int FTableIndex = -1; // colour of the runs in the table
    int FCodesOut = 0;    // codes since the last clear
    int FClearLimit = 0;
    int FBumpAt = 0;
};

// The integer square root (rounded down), and the number of codes that
// send `count` pixels of one colour right after a clear, when each code
// may be one pixel longer than the one before and n codes fill the table.
unsigned IntSqrt(unsigned x);
int64_t TriangleCost(int64_t count, int64_t n);

} // namespace gif
