// The first image of a GIF file as an 8-bit bitmap, de-interlaced; the
// program's full GIF support is the GIF object model.
#pragma once

#include "readers/ExtFormatGraphic.h"

class TGIFGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "GIF"; }

    // Reads up to the next image (",") or the trailer (";") and answers it.
    uint8_t SkipExtensions();

private:
    uint8_t ReadByte();
    void SkipSubBlocks();
};
