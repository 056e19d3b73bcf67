// Separable filtered resampling of a 24-bit bitmap: a horizontal pass into a
// work image of the target's width, then a vertical pass into the target.
#pragma once

#include "qel_contract.h"

class TBitmap;

using ResampleKernel = double (*)(double x);

// The cubic B-spline: 0.5|x|^3 - x^2 + 2/3 below 1, (2 - |x|)^3 / 6 below 2.
double BSplineFilter(double x);
inline constexpr double BSplineSupport = 2.0;

double BoxFilter(double x);
double TriangleFilter(double x);
double HermiteFilter(double x);
double BellFilter(double x);
double Lanczos3Filter(double x);
double MitchellFilter(double x);

// The named kernels with the half-width beyond which each is 0, in the
// order "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3",
// "Mitchell".
struct ResampleFilterEntry {
    const char* name;
    ResampleKernel kernel;
    double support;
};
int ResampleFilterCount();
const ResampleFilterEntry* ResampleFilterAt(int index);
// By name (case-insensitive); null when there is none.
const ResampleFilterEntry* FindResampleFilter(const char* name);

// Scales the source to the target's current size. The source becomes 24-bit
// and so does the target. Throws std::runtime_error("Source bitmap too
// small") for an empty source (the target is then untouched). Progress
// "Resample Horizontal" and "Resample Vertical" through the record, which
// may be null; there is no stop.
void StretchBitmap(TBitmap* source, TBitmap* target, ResampleKernel kernel, const FilterRecord* record,
                   double support);
