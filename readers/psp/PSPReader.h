// Paint Shop Pro images (format versions 3 and later): the first plain
// raster layer, its composite channel or its red, green and blue channels,
// uncompressed, run-length or deflate compressed.
#pragma once

#include "readers/ExtCompression.h"
#include "readers/ExtFormatGraphic.h"

class TPSPGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "PSP"; }

private:
    struct BlockHeader {
        bool valid = false;
        uint16_t id = 0;
        uint64_t end = 0; // where the next block starts
    };
    BlockHeader ReadBlockHeader();
    // Reads the layer block whose header was just read; false when its
    // layer is not one this reader shows.
    bool ReadLayer(const BlockHeader& layer, uint32_t rowBytes);
    uint32_t FMajor = 0;
    uint16_t FCompression = 0;
    uint16_t FBitDepth = 0;
    bool FGreyFlag = false;
    // The composite, red, green and blue planes.
    std::vector<uint8_t> FPlanes[4];
};
