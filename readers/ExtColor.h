// TColorManager: turns one row of samples as a file stores them into one
// row of a bitmap, and builds the palettes of indexed and grey images.
// Every extended reader owns one; it knows nothing of files.
#pragma once

#include "qel_contract.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

// The numbers are stored in the readers' image properties: keep the order.
enum TPixelScheme : uint8_t {
    psUnknown,
    psIndexed,
    psGrey,
    psGreyAlpha,
    psRGB,
    psRGBAlpha,
    psBGR,
    psBGRAlpha,
    psCMY,
    psCMYK,
    psLab,
    psYCbCr,
    psPhotoYCC
};

using TSampleFlags = uint8_t;
enum : uint8_t { sfAlpha = 1, sfGamma = 2, sfSwapBytes = 4, sfLabScaledL = 8, sfLabBiasedAB = 16 };

enum TPaletteLayout : uint8_t {
    plPacked8x3,
    plPacked8x4,
    plPlanes8x3,
    plPlanes8x4,
    plPacked16x3,
    plPacked16x4,
    plPlanes16x3,
    plPlanes16x4
};

// Bitmap pixel formats the manager names (bits per pixel; 0 is custom).
enum TExtPixelFormat { epfCustom = 0, epf1bit = 1, epf4bit = 4, epf8bit = 8, epf15bit = 15, epf24bit = 24, epf32bit = 32 };

class EColorConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A palette: the entries in bitmap order (blue, green, red, flags).
using TExtPalette = std::vector<QelRGBQuad>;

class TColorManager {
public:
    TColorManager();

    uint8_t InSampleBits() const { return FInSampleBits; }
    uint8_t OutSampleBits() const { return FOutSampleBits; }
    uint8_t InSampleCount() const { return FInSampleCount; }
    uint8_t OutSampleCount() const { return FOutSampleCount; }
    TPixelScheme InScheme() const { return FInScheme; }
    TPixelScheme OutScheme() const { return FOutScheme; }
    void SetInSampleBits(uint8_t v);
    void SetOutSampleBits(uint8_t v);
    void SetInSampleCount(uint8_t v);
    void SetOutSampleCount(uint8_t v);
    void SetInScheme(TPixelScheme v);
    void SetOutScheme(TPixelScheme v);

    // Plain fields: the routines read them on every row.
    TSampleFlags InFlags = 0;
    TSampleFlags OutFlags = 0;

    // One row. `sources` holds one pointer (interleaved samples) or one per
    // plane. Bit 7 - k % 8 of `mask` selects pixel k.
    void ConvertPixels(const void* const* sources, int sourceCount, void* target, uint32_t count, uint8_t mask = 0xFF);
    void ConvertPixels(const void* source, void* target, uint32_t count, uint8_t mask = 0xFF)
    {
        ConvertPixels(&source, 1, target, count, mask);
    }

    // Bits per pixel for the source (side 0) or target side.
    TExtPixelFormat PixelFormatOf(int side) const;

    void SetGammas(float fileGamma, float screenGamma);
    void SetChromaParams(const float* weights, int weightCount, uint8_t horizontal, uint8_t vertical);
    uint8_t ChromaStepX() const { return FChromaStepX; }
    uint8_t ChromaStepY() const { return FChromaStepY; }

    TExtPalette PaletteFromData(const void* const* data, int dataCount, TPaletteLayout layout, uint32_t count,
                                bool blueFirst) const;
    TExtPalette GreyPalette(bool minIsWhite) const;

    const uint8_t* GammaMap() const { return FGammaMap; }

    static uint16_t ScaleWord(uint32_t a, uint32_t b, uint32_t c) { return uint16_t(uint64_t(a) * b / c); }
    static uint8_t ClipToByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

private:
    enum RowKind { rkNone, rkColourSame, rkColourSwapped, rkGrey, rkIndex, rkIndex16To8, rkIndex8To16, rkCopy16,
                   rkCMYK, rkLab, rkChroma };

    void ChooseRowProc();
    void BuildChromaTables();

    void RowColour(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask, bool swapped);
    void RowGrey(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask);
    void RowIndex(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t mask);
    void RowIndex16To8(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t mask);
    void RowIndex8To16(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t mask);
    void RowCopy16(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t mask);
    void RowCMYK(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask);
    void RowLab(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask);
    void RowChroma(const void* const* src, int n, uint8_t* dst, uint32_t count, uint8_t mask);

    bool FStale = true;
    uint8_t FInSampleBits = 8, FOutSampleBits = 8;
    uint8_t FInSampleCount = 3, FOutSampleCount = 3;
    float FFileGamma = 1.0f, FScreenGamma = 2.2f;
    uint8_t FGammaMap[256] = {};
    float FLumaWeights[3] = {0.299f, 0.587f, 0.114f};
    uint8_t FChromaStepX = 1, FChromaStepY = 1;
    std::vector<int32_t> FRedFromCr, FBlueFromCb, FGreenFromCr, FGreenFromCb;
    TPixelScheme FInScheme = psRGB, FOutScheme = psBGR;
    RowKind FRowProc = rkNone;
    bool FTargetOrderBGR = true; // colour families: target written blue first
};
