// Portable bitmap, grey map and pixel map images (P1 to P6).
#pragma once

#include "readers/ExtFormatGraphic.h"

class TPPMGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "PBM, PGM or PPM"; }

    // The read buffer over SourceStream.
    uint8_t NextChar();
    uint8_t PeekChar();
    uint32_t ReadNumber();
    void ReadCommentLine();

private:
    void ResetBuffer() { CharIndex = sizeof CharBuffer; CharCount = 0; }
    bool Fill();
    void ReadBytes(uint8_t* dst, size_t n);
    uint8_t CharBuffer[4096] = {};
    uint32_t CharIndex = 4096;
    uint32_t CharCount = 0;
    uint32_t MaxValue = 255;
};
