// Constants of the codec contract the program shares with its codecs: the
// export of format plug-in libraries, the texts of the resolution units and
// the RAW codec's parameter record, which the codec host owns.
#pragma once

#include "qel_contract.h"

#include <cstdint>

inline constexpr const char* FormatHeaderExportName = "qelGetFormatHeader";

// Indexed by FormatImageInfo::resolutionUnit.
inline constexpr const char* ResolutionUnitTexts[6] = {"", "", "dpi", "cm", "m", "\xC2\xB5m"};
inline const char* ResolutionUnitText(int32_t unit)
{
    return unit >= 0 && unit < 6 ? ResolutionUnitTexts[unit] : "";
}

// The layout of a headerless RAW file, edited in the RAW import dialog and
// kept in the settings; the RAW codec finds it in the session's codecData.
struct RawImageParams {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;       // 1 grey, 3 colour, 4 colour and a fourth channel
    int32_t bits = 8;           // bits per sample, 8 or 16 (16 little-endian)
    int32_t header = 0;         // bytes to skip at the start
    int32_t interleaved = 0;    // 0 one plane per channel, 1 samples of a pixel together
    int32_t order = 1;          // low byte: 1 red first (RGB), 0 blue first (BGR)
    int64_t fileSize = 0;       // size of the file about to be read (set by the host)
    const char* fileName = nullptr; // that file (set by the host, UTF-8)
    int32_t sizeInName = 0;     // write the dimensions into the name of a written file
    double score = 0.0;         // used only by the size guesses
    int32_t autoGuess = 1;      // guess the size when the saved one does not fit
};
