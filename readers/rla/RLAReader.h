// Alias/Wavefront RLA images: red, green, blue and an optional matte
// channel, each row and channel run-length encoded, found through a table
// of row offsets.
#pragma once

#include "readers/ExtFormatGraphic.h"

class TRLAGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    // False for an "xyz" file, which is left empty.
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "RLA"; }
};

// The gamma text of an RLA header as a number ("." is the decimal point
// whatever the locale); 1.0 when it does not convert.
float RlaGammaFromText(const char* text, size_t size);
