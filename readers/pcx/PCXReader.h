// ZSoft PCX images and Word screen captures: 1 to 8 bits per plane, the
// 16-colour four-plane layout and 24-bit three-plane images.
#pragma once

#include "readers/ExtFormatGraphic.h"

class TPCXGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "PCX or SCR"; }
};
