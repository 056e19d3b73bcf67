// Kodak Photo-CD: the base image (768 x 512) of an image pack, or the first
// small image (192 x 128) of an overview pack, Photo YCC turned into 24-bit
// colour, with the pack's quarter turn.
#pragma once

#include "readers/ExtFormatGraphic.h"

class TPCDGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "PCD"; }
};
