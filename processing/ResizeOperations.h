// Resizing: the parameter record and the direct routines the image window,
// the thumbnail loader, printing and the resize filters share.
#pragma once

#include "formats/BilinearResize.h"
#include "qel_contract.h"

#include <cstdint>

class TBitmap;

struct ResizeParams {
    int32_t width = 0;   // -1: follows from the height (fit variant only)
    int32_t height = 0;  // -1: follows from the width (fit variant only)
    int32_t useRatio = 0; // low byte is the flag
    float ratio = 0.0f;
    int32_t method = 3;  // low byte: 0 nearest, 1 smoothed nearest, 2 B-spline, 3 fixed-point bilinear
};

enum ResizeMethod : int32_t {
    rmNearest = 0,
    rmSmoothNearest = 1,
    rmBSpline = 2,
    rmBilinear = 3
};

void InitResizeParams(int32_t width, int32_t height, ResizeParams& params);
// Nearest-neighbour resize of a 24-bit bitmap in place, without progress.
// 0 after resizing, and for a missing, empty or non-24-bit bitmap (which is
// left alone); 1 when there is nothing to do: no record, a side of 0 or
// less, or the bitmap's own size.
int32_t ResizeNearest(TBitmap* bitmap, const ResizeParams* params);

// Filter functions whose parameter 0 is a pointer to a ResizeParams. The
// first runs the record's method on the record's bitmap (0 nearest, 1
// smoothed nearest, 2 B-spline, 3 fixed-point bilinear; other values count
// as 2) and answers 0. The second first settles the size from the bitmap's
// proportions (use ratio: fitted with the ratio as threshold; otherwise a
// side of -1 follows from the other), stores it back into the ResizeParams
// and then resizes.
int32_t ResizeImageProc(FilterRecord* record);
int32_t ResizeImageFitProc(FilterRecord* record);

// The built-in filter "QEL_IMAGE_RESIZE": its list holds 0 width, 1 height,
// 2 method, 3 ratio (float) and 4 the use-ratio flag. Answers 1 for no
// record or a side of 0; otherwise the fitted (use ratio) or plain resize
// runs on the record's image and the record gets the new handles back.
int32_t ResizeFilterProc(FilterRecord* record);
