// SGI images: one to four channels of 8 or 16 bits, verbatim or run-length
// encoded channel row by channel row, bottom row first, big-endian.
#pragma once

#include "readers/ExtCompression.h"
#include "readers/ExtFormatGraphic.h"

#include <memory>

class TSGIGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "sgi, bw or rgb(a)"; }

    TCardinalArray RowStarts;
    TCardinalArray RowSizes;
    std::unique_ptr<TSGIRLEDecoder> RowDecoder;

private:
    // Row `row` of channels 0 to 3 into the buffers given (null: skipped).
    void ReadChannelRows(uint32_t row, uint32_t bytesPerValue, uint8_t* const buffers[4]);
    uint32_t FChannels = 0;
    std::vector<uint8_t> FPacked;
};
