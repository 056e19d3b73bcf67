// The fixed-point bilinear resize the thumbnail loader, the image window,
// printing and the resize filters share.
#pragma once

#include "qel_contract.h"

#include <cstdint>

class TBitmap;

// The bitmap (any depth) resized to width x height, 24 bits, row by row with
// the record's progress and stop; it keeps its old picture when stopped.
void ResizeBilinear(TBitmap* bitmap, int32_t width, int32_t height, FilterRecord* record);
void ResizeBilinearInto(const TBitmap* graphic, TBitmap* destination, int32_t width, int32_t height,
                        FilterRecord* record);
// The box width x height narrowed to the bitmap's proportions.
void FitSizeKeepAspect(const TBitmap* bitmap, int32_t& width, int32_t& height);
// True for an 8-bit bitmap whose 256 colours are the grey ramp.
bool IsGreyRamp(const TBitmap& b);
