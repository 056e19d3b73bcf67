// The Huffman-coded residuals of the large Kodak Photo-CD resolutions,
// added to planes the reader has filled already. The tables and the coded
// data are read from the reader's stream.
#pragma once

#include "readers/ExtCompression.h"
#include "readers/ExtFormatGraphic.h"

#include <cstddef>
#include <cstdint>

// The planes DecodeBlock works on, passed in the source place. Rows are w
// bytes apart in every plane; the sizes bound every write.
struct TPCDPlanes {
    uint8_t* Plane[3];  // luma, chroma 1, chroma 2
    size_t Size[3];     // bytes of each plane
};

class TPCDDecoder : public TDecoder {
public:
    explicit TPCDDecoder(TExtStream* sourceStream) : FSourceStream(sourceStream) {}
    // source: a TPCDPlanes record; packedSize: the row width w; unpackedSize:
    // the luma row count h. Target is not used.
    void DecodeBlock(const uint8_t*& source, uint8_t*& target, int32_t packedSize, int32_t unpackedSize) override;

private:
    TExtStream* FSourceStream;
};
