// Filters that compute each pixel from the pixels around it: find edges,
// sharpen, sharpen more, the fast blur, smoothing and the Gaussian blur, on
// 8-bit and 24-bit images channel by channel, inside the selection.
#pragma once

#include "qel_contract.h"
#include "formats/TavixGraph.h"

#include <QString>

class TBitmap;

// Convolves the bitmap with the square kernel: near the border only the
// weights inside the image count, the divisor is bias + their sum (a sum of
// 0 counts as 1). Reads a copy, writes the selection's spans. 1 for an
// empty bitmap or a stop (the bitmap is then as it was), else 0.
int32_t ConvolveBitmap(TBitmap* bitmap, const TMaskArray& kernel, int32_t bias, const FilterRecord* record,
                       const QString& progressText);

extern "C" {
int32_t FindEdgesProc(FilterRecord* record);
int32_t SharpenProc(FilterRecord* record);
int32_t SharpenMoreProc(FilterRecord* record);
int32_t FastBlurProc(FilterRecord* record);
int32_t BlurSmoothProc(FilterRecord* record);
int32_t BlurGaussianProc(FilterRecord* record);
}
