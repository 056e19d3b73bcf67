// Photoshop images: the merged image of bitmap, greyscale, duotone,
// indexed, RGB, multichannel, CMYK and L*a*b* files of 1, 8 or 16 bits per
// channel, raw or PackBits; layers and image resources are skipped.
#pragma once

#include "readers/ExtCompression.h"
#include "readers/ExtFormatGraphic.h"

class TPSDGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "PSD or PDD"; }

private:
    uint16_t FMode = 0;
};
