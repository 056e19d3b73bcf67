// Decoders of the packed pixel data of the extended readers. A reader
// creates the decoder its file's compression names, calls BeginDecoding
// once, DecodeBlock for every strip, row or block, then EndDecoding.
//
// Every decoder stops at the end of its input (packed size, in bytes) and
// of its output, whatever the data claim. Where a format's own rule counts
// the output in pixels (Targa) the unpacked size is pixels; everywhere else
// it is the bytes the target can take.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

class EGraphicCompression : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDecoder {
public:
    virtual ~TDecoder() = default;
    // What the last DecodeBlock produced, in its unpacked-size unit, where
    // a decoder counts it (Targa, PCX); readers tell a cut-off file by it.
    size_t Produced = 0;
    virtual void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) = 0;
    virtual void EndDecoding() {}
    virtual void BeginDecoding() {}
    // Packs `count` pixels; answers the bytes stored. Only Targa encodes.
    virtual void EncodeBlock(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t& bytesStored)
    {
        (void)source;
        (void)target;
        (void)count;
        bytesStored = 0;
    }
};

// Targa run-length packets; unpacked size in pixels. Moves the source
// past the last packet read. A packet longer than the block goes on in the
// next block (writers let packets run across rows): the rest of a run is
// kept here, the rest of a raw packet is read from the next source.
// BeginDecoding forgets it.
class TTargaRLEDecoder : public TDecoder {
public:
    explicit TTargaRLEDecoder(int pixelBits) : FPixelBits(pixelBits) {}
    void BeginDecoding() override { FPending = 0; }
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
    // The target must hold EncodeBound bytes: a one-pixel raw packet before
    // a two-pixel run costs more than the pixels themselves.
    void EncodeBlock(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t& bytesStored) override;
    static size_t EncodeBound(uint32_t count, int pixelBits)
    {
        return size_t(count) * size_t((pixelBits + 1) / 8 + 1) + 2;
    }
    // Pixels of a packet still to come in the next block.
    size_t Pending() const { return FPending; }

private:
    int FPixelBits;
    size_t FPending = 0;
    bool FPendingRun = false;
    uint8_t FRunPixel[4] = {};
};

class TTIFFLZWDecoder : public TDecoder {
public:
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
};

class TPackbitsRLEDecoder : public TDecoder {
public:
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
};

class TPCXRLEDecoder : public TDecoder {
public:
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
};

// SGI rows: 8 for byte samples, anything else for 16-bit samples.
class TSGIRLEDecoder : public TDecoder {
public:
    explicit TSGIRLEDecoder(int sampleBytes) : FSampleBytes(sampleBytes) {}
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;

private:
    int FSampleBytes;
};

// Dr. Halo lines; moves the source past the line's end byte.
class TCUTRLEDecoder : public TDecoder {
public:
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
};

class TPSPRLEDecoder : public TDecoder {
public:
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
};

class TRLADecoder : public TDecoder {
public:
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
};

class TGIFLZWDecoder : public TDecoder {
public:
    explicit TGIFLZWDecoder(int firstCodeBits) : FFirstCodeBits(firstCodeBits) {}
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;

private:
    int FFirstCodeBits;
};

// Deflate through zlib. FInflateResult: 0 more to come, 1 end of stream,
// negative an error. Both pointers move past what inflate used.
class TLZ77Decoder : public TDecoder {
public:
    TLZ77Decoder(int flushKind, bool resetEachBlock);
    ~TLZ77Decoder() override;
    void BeginDecoding() override;
    void EndDecoding() override;
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;
    int InflateResult() const { return FInflateResult; }
    uint32_t InputLeft() const { return FZStream.avail_in; }
    uint32_t OutputLeft() const { return FZStream.avail_out; }

private:
    z_stream FZStream{};
    bool FStarted = false;
    int FInflateResult = 0;
    int FFlushKind;
    bool FResetEachBlock;
};

// ThunderScan 4-bit data (TIFF compression 32809).
class TThunderDecoder : public TDecoder {
public:
    explicit TThunderDecoder(uint32_t lineBytes) : FLineBytes(lineBytes) {}
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;

private:
    uint32_t FLineBytes;
};
