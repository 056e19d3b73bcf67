// Built-in filters that change each pixel by its own value alone: negative,
// brightness, contrast, threshold, brightness/contrast, adjust R/G/B and the
// channel swaps, with the lookup-table engine most colour filters share.
#pragma once

#include "qel_contract.h"

#include <QString>

#include <array>
#include <cstdint>

class TBitmap;

using TLookupTable = std::array<uint8_t, 256>;

// Applies the three tables (blue, green, red) to the selection's row spans
// of a 24-bit bitmap; on any other depth every byte of a span gets the blue
// table. Bands of rows are shared among the filter threads. 1 for an empty
// bitmap or a stop (the bands done so far stay done), else 0. Does not
// touch the record's handles.
int32_t ApplyLUT(TBitmap* bitmap, const TLookupTable& blue, const TLookupTable& green, const TLookupTable& red,
                 const FilterRecord* record, const QString& progressText);

// The contrast curve for amount -100..100 and value 0..255 (unclamped).
double ContrastCurve(int32_t amount, int32_t value);

// Swaps bytes a and b of every 24-bit pixel in the row spans (the picture
// made 24-bit first); 1 after a stop, so the caller puts its picture back,
// else 0, also for a missing or empty image.
int32_t SwapChannelBytes(FilterRecord* record, int a, int b, const QString& suffix);

extern "C" {
int32_t ColorNegativeProc(FilterRecord* record);
int32_t ColorBrightnessProc(FilterRecord* record);
int32_t ColorContrastProc(FilterRecord* record);
int32_t ColorBrightnessContrastProc(FilterRecord* record);
int32_t ColorThresholdProc(FilterRecord* record);
int32_t ColorAdjustRGBProc(FilterRecord* record);
int32_t SwapRGBtoBGRProc(FilterRecord* record);
int32_t SwapRGBtoRBGProc(FilterRecord* record);
int32_t SwapRGBtoGRBProc(FilterRecord* record);
int32_t SwapRGBtoBRGProc(FilterRecord* record);
int32_t SwapRGBtoGBRProc(FilterRecord* record);
}
