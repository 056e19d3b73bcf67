// Filters that change each channel through a table computed from the
// channel's own histogram (equalise, stretch, cut stretch, levels), and the
// histogram routines the colour-enhancement filters and the levels dialog
// share.
#pragma once

#include "PointFilters.h"

#include <array>
#include <cstdint>

class TBitmap;

using THistogram = std::array<uint32_t, 256>;

// Counts byte `channel` (0 blue, 1 green, 2 red) of each 24-bit pixel, or
// each index of an 8-bit bitmap, inside the selection's row spans. Other
// depths leave the histogram untouched. Progress per row, no stop.
void ComputeHistogram(const TBitmap* bitmap, int channel, THistogram& histogram, const FilterRecord* record);
// count: non-zero counters; low/high: first/last value present (0 and 255
// when there is none).
void HistogramRange(const THistogram& histogram, int& count, int& low, int& high);
double HistogramMean(const THistogram& histogram);
// Sample deviation; 0 for fewer than two counted pixels.
double HistogramStdDev(const THistogram& histogram, double mean);
uint32_t HistogramMax(const THistogram& histogram);
// Maps low to 0 and high to 255 (only the values present are stretched).
void MakeStretchLUT(const THistogram& histogram, int low, int high, TLookupTable& table);
void FindCutRange(const THistogram& histogram, uint32_t threshold, int& low, int& high);
void MakeCutStretchLUT(const THistogram& histogram, uint32_t threshold, TLookupTable& table);
// Equalises one channel of a whole 8- or 24-bit bitmap; 1 for other depths
// or a stop (the channel may then be partly done), else 0.
int32_t EqualizeChannel(TBitmap* bitmap, int channel, const FilterRecord* record);
// ApplyLUT split among the threads; false after a stop.
bool ApplyLUTRows(TBitmap& bitmap, const TLookupTable& blue, const TLookupTable& green, const TLookupTable& red,
                  const FilterRecord* record, const QString& text);

extern "C" {
int32_t HistogramEqualizeProc(FilterRecord* record);
int32_t HistogramStretchProc(FilterRecord* record);
int32_t HistogramStretchHalfPercentProc(FilterRecord* record);
int32_t HistogramStretchCustomProc(FilterRecord* record);
int32_t HistogramAdjustProc(FilterRecord* record);
}
