// Autodesk CEL and PIC images: 8-bit pixels with a 256-colour palette of
// 6-bit components, uncompressed.
#pragma once

#include "readers/ExtFormatGraphic.h"

class TAutodeskGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "Autodesk"; }
};
