// Dr. Halo CUT images: 8-bit run-length rows, the palette in a ".pal" file
// of the same name (a grey ramp without it). The format has no signature:
// the registry picks it by its extension.
#pragma once

#include "readers/ExtFormatGraphic.h"

class TCUTGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream&) { return false; }
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromFile(const std::string& path) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "CUT"; }

    std::string PaletteFileName;
};
