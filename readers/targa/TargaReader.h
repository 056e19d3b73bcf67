// Targa images: read (types 1-3 and 9-11, 8/15/16/24/32 bits, colour maps,
// both row orders) and written back raw or run-length encoded.
#pragma once

#include "readers/ExtFormatGraphic.h"

class TTargaGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    // Writes compressed.
    void SaveToStream(TExtOutput& out) override;
    std::string FormatName() const override { return "Targa"; }

    // Writes `bitmap` as Targa. False when the abort query stopped it (the
    // output is then incomplete and must be thrown away).
    bool WriteTarga(TExtOutput& out, bool compressed) { return WriteTarga(*this, out, compressed); }
    bool WriteTarga(const TBitmap& bitmap, TExtOutput& out, bool compressed);
};
