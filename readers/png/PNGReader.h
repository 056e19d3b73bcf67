// PNG images on zlib alone: every colour type and bit depth, plain or
// Adam7-interlaced, the five row filters, every chunk read checked against
// its CRC-32, with the palette, the file gamma, the background colour and
// a transparent colour.
#pragma once

#include "readers/ExtCompression.h"
#include "readers/ExtFormatGraphic.h"

#include <memory>

class TPNGGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "PNG"; }

    std::unique_ptr<TLZ77Decoder> Inflater;
    // Image data not yet handed to the decoder: what the input buffer still
    // holds (from ChunkCursor on) and what the current image data chunk
    // still has in the file. Image data chunks are read piece by piece
    // through ChunkData, so no chunk's length decides the memory used.
    uint32_t ChunkLeft = 0;
    std::vector<uint8_t> ChunkData;
    const uint8_t* ChunkCursor = nullptr;
    uint32_t ChunkLength = 0;
    uint8_t ChunkType[4] = {};
    uint32_t RunningCrc = 0;
    uint32_t PixelStride = 1;
    TExtPalette PendingPalette;
    bool HasKeyColour = false;
    TColor KeyColour = clBlack;
    TColor FillColour = clWhite;

private:
    struct Ihdr {
        uint32_t width = 0, height = 0;
        uint8_t depth = 0, colourType = 0, compression = 0, filter = 0, interlace = 0;
    };

    void ReadChunkHeader();
    void ReadChunkData();
    void SkipChunk();
    bool IsChunk(const char* type) const;
    Ihdr ParseIhdr() const;
    uint32_t SetUpPixelFormat(uint8_t colourType, uint8_t depth);
    // Reads the image data; false when the load was stopped by the abort query.
    bool ReadImageData(const Ihdr& h);
    // One filtered row into `row`; false when the image data ended first.
    bool InflateRow(uint8_t* row, size_t size);
    // The current chunk (its header read) as image data; false when it is
    // none or the file ended.
    bool BeginImageChunk();
    // More image data into the input buffer; false when there is none.
    bool NextImageInput();
    // The rest of the image data read, checked and dropped.
    void DropImageData();
    void ConvertRow(const uint8_t* row, uint32_t y, uint32_t startX, uint32_t stepX, uint32_t count);
    // Rows first .. last-1 in the fill colour.
    void FillRows(uint32_t first, uint32_t last);
    TColor SampleColour(const uint8_t* data, size_t size) const;

    Ihdr FHeader;
    uint32_t FInputLeft = 0;   // bytes from ChunkCursor on
    uint32_t FChunkUnread = 0; // bytes of the current image data chunk still in the file
    bool FInChunk = false;     // inside an image data chunk whose CRC is not checked yet
    bool FStreamEnded = false; // the decoder met the end of the deflate stream
    bool FFormatSet = false;
    bool FAtEnd = false; // the file ended after the image data
    int FTargetBits = 0;
    uint32_t FStride = 1;
    bool FGamma = false;
    uint8_t FGammaMap[256] = {};
    TExtPalette FFilePalette; // PLTE as read, for bKGD of indexed images
};
