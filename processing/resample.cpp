/*
 * Scales a 24-bit bitmap with a separable filter. For every target sample along one axis,
 * MakeContributors lists the source samples it draws on and their weights, normalised to sum to 1.
 * StretchBitmap builds that list for the columns and sums source rows into a work bitmap as wide
 * as the target and as tall as the source. It then builds the list for the rows and sums work rows
 * into the target. Both passes split rows among threads with RunBands, and the kernels with their
 * supports sit in a table searched by index or by name.
 */
#include "resample.h"

#include "Bitmap.h"
#include "filters/FilterFrame.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <strings.h>
#include <stdexcept>
#include <vector>

namespace {

// One source sample and its weight in one target sample.
struct Contribution {
    int32_t index;
    float weight;
};

struct Contributors {
    std::vector<Contribution> items;
};

// Weights of every target sample along one axis, computed once.
std::vector<Contributors> MakeContributors(int targetSize, int sourceSize, float scale, ResampleKernel kernel,
                                           double support)
{
    std::vector<Contributors> list(static_cast<size_t>(targetSize));
    // When reducing, the kernel is stretched by 1/scale and divided by the same factor, so each
    // target sample spans the source samples it covers. With scale 0.5 and support 1, the window
    // reaches 2 on each side and the weights are kernel(d/2)/2.
    const bool reducing = scale < 1.0f;
    const double width = reducing ? support / scale : support;
    const double fscale = reducing ? 1.0 / scale : 1.0;
    for (int i = 0; i < targetSize; ++i) {
        Contributors& c = list[size_t(i)];
        c.items.reserve(size_t(std::trunc(2.0 * width + 1.0)) + 1);
        // Target i sits at source position i / scale. Because AxisScale uses (target − 1)/(source
        // − 1), the first and last samples of both axes line up.
        const double centre = double(i) / scale;
        const int left = int(std::floor(centre - width));
        const int right = int(std::ceil(centre + width));
        for (int j = left; j <= right; ++j) {
            const float weight = reducing ? float(kernel((centre - j) / fscale) / fscale) : float(kernel(centre - j));
            if (weight == 0.0f)
                continue;
            int n = j;
            // Positions outside the source are mirrored: for a source of 10, −1 reads sample 1, 10
            // reads 9 and 11 reads 8.
            if (n < 0)
                n = -n;
            else if (n >= sourceSize)
                n = 2 * sourceSize - 1 - n;
            // A source smaller than the kernel's reach can mirror outside it.
            n = std::clamp(n, 0, sourceSize - 1);
            c.items.push_back({n, weight});
        }
        // Weights that do not sum to 1 shift the level of flat areas (a box
        // or triangle reducing by an odd factor covers more or fewer source
        // samples than 1/scale): each target sample takes a weighted mean.
        double sum = 0;
        for (const Contribution& k : c.items)
            sum += k.weight;
        // A sum of 0 is left alone, so there is no division by zero.
        if (sum != 0.0 && sum != 1.0)
            for (Contribution& k : c.items)
                k.weight = float(k.weight / sum);
    }
    return list;
}

float AxisScale(int target, int source)
{
    // With a single sample on either side there is no span between ends to stretch, so the plain
    // ratio is used: a source of 1 stretched to 4 gives 4.
    if (source == 1 || target == 1)
        return float(target) / float(source);
    // Example: 3 source samples to 5 target samples gives 4 / 2 = 2.
    return float(target - 1) / float(source - 1);
}

uint8_t ClampRound(float v)
{
    if (v > 255.0f)
        return 255;
    if (v < 0.0f)
        return 0;
    // nearbyint rounds in the current rounding mode, which by default is to nearest with halves to
    // even, so 2.5 gives 2.
    return uint8_t(std::nearbyint(v));
}

} // namespace

double BSplineFilter(double x)
{
    // Each kernel computes in long double and returns a double.
    const long double ax = std::fabs(static_cast<long double>(x));
    if (ax < 1.0L)
        return double(0.5L * ax * ax * ax - ax * ax + 2.0L / 3.0L);
    if (ax < 2.0L) {
        const long double t = 2.0L - ax;
        return double(t * t * t / 6.0L);
    }
    return 0.0;
}

double BoxFilter(double x)
{
    // The interval is half-open, so a distance of exactly 0.5 counts on one side only.
    return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
}

double TriangleFilter(double x)
{
    const long double ax = std::fabs(static_cast<long double>(x));
    return ax < 1.0L ? double(1.0L - ax) : 0.0;
}

double HermiteFilter(double x)
{
    const long double ax = std::fabs(static_cast<long double>(x));
    return ax < 1.0L ? double((2.0L * ax - 3.0L) * ax * ax + 1.0L) : 0.0;
}

double BellFilter(double x)
{
    const long double ax = std::fabs(static_cast<long double>(x));
    if (ax < 0.5L)
        return double(0.75L - ax * ax);
    if (ax < 1.5L) {
        const long double t = ax - 1.5L;
        return double(0.5L * t * t);
    }
    return 0.0;
}

namespace {
long double Sinc(long double x)
{
    // The limit at 0 is 1, which avoids 0/0.
    if (x == 0.0L)
        return 1.0L;
    const long double px = std::numbers::pi_v<long double> * x;
    return std::sin(px) / px;
}
} // namespace

double Lanczos3Filter(double x)
{
    const long double lx = x;
    // A sinc windowed by a sinc three times wider, and zero from |x| = 3 on.
    return std::fabs(lx) < 3.0L ? double(Sinc(lx) * Sinc(lx / 3.0L)) : 0.0;
}

double MitchellFilter(double x)
{
    // The Mitchell–Netravali cubic with B = C = 1/3.
    const long double ax = std::fabs(static_cast<long double>(x));
    const long double x2 = ax * ax;
    if (ax < 1.0L)
        return double((7.0L * ax * x2 - 12.0L * x2 + 16.0L / 3.0L) / 6.0L);
    if (ax < 2.0L)
        return double((-7.0L / 3.0L * ax * x2 + 12.0L * x2 - 20.0L * ax + 32.0L / 3.0L) / 6.0L);
    return 0.0;
}

namespace {
// Each support is the half-width past which its kernel is 0, and it sets how far MakeContributors
// looks.
const ResampleFilterEntry kFilters[] = {
    {"Box", BoxFilter, 0.5},           {"Triangle", TriangleFilter, 1.0}, {"Hermite", HermiteFilter, 1.0},
    {"Bell", BellFilter, 1.5},         {"B-Spline", BSplineFilter, 2.0},  {"Lanczos3", Lanczos3Filter, 3.0},
    {"Mitchell", MitchellFilter, 2.0},
};
} // namespace

int ResampleFilterCount()
{
    return int(std::size(kFilters));
}

const ResampleFilterEntry* ResampleFilterAt(int index)
{
    // Null for an index outside the table.
    return index >= 0 && index < ResampleFilterCount() ? &kFilters[index] : nullptr;
}

const ResampleFilterEntry* FindResampleFilter(const char* name)
{
    if (!name)
        return nullptr;
    for (const ResampleFilterEntry& f : kFilters)
        if (strcasecmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

void StretchBitmap(TBitmap* source, TBitmap* target, ResampleKernel kernel, const FilterRecord* record,
                   double support)
{
    // An empty source throws before the target is looked at. After that, a null target or kernel,
    // or an empty target, returns without effect.
    if (!source || source->Width() <= 0 || source->Height() <= 0)
        throw std::runtime_error("Source bitmap too small");
    if (!target || !kernel)
        return;
    const int w = target->Width();
    const int h = target->Height();
    if (w <= 0 || h <= 0)
        return;
    // A failed conversion is reported as std::bad_alloc.
    if (source->PixelFormat() != pf24bit && !source->SetPixelFormat(pf24bit))
        throw std::bad_alloc();
    if (target->PixelFormat() != pf24bit && !target->SetPixelFormat(pf24bit))
        throw std::bad_alloc();
    // The source size is read after the conversion.
    const int W = source->Width();
    const int H = source->Height();

    const std::vector<Contributors> columns = MakeContributors(w, W, AxisScale(w, W), kernel, support);
    // The horizontal pass writes here, w wide and H tall, so the vertical pass only has to combine
    // rows.
    TBitmap work(w, H, pf24bit);
    if (work.Empty())
        throw std::bad_alloc();
    // Every target sample is its own weighted sum, so rows can be split
    // among threads without changing a value; progress stays on this thread.
    const TBitmap& src = *source;
    RunBands(record, H, QStringLiteral("Resample Horizontal"), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* in = src.ScanLine(y);
            uint8_t* dst = work.ScanLine(y);
            for (int i = 0; i < w; ++i) {
                float b = 0, g = 0, r = 0;
                for (const Contribution& c : columns[size_t(i)].items) {
                    // Three bytes per pixel. MakeContributors has already clamped the index inside
                    // the source row.
                    const uint8_t* p = in + size_t(c.index) * 3;
                    b += c.weight * p[0];
                    g += c.weight * p[1];
                    r += c.weight * p[2];
                }
                // Each pass rounds and clamps to bytes, so the vertical pass sums the rounded
                // horizontal results.
                dst[i * 3] = ClampRound(b);
                dst[i * 3 + 1] = ClampRound(g);
                dst[i * 3 + 2] = ClampRound(r);
            }
        }
    }, true, false);

    const std::vector<Contributors> rows = MakeContributors(h, H, AxisScale(h, H), kernel, support);
    // Row addresses are gathered once, before the threads start.
    std::vector<const uint8_t*> workRows(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        workRows[size_t(y)] = work.ScanLine(y);
    const size_t rowBytes = size_t(w) * 3;
    // Row by row of the target: the same sums as column by column, in the
    // same order, with the work rows read sequentially.
    RunBands(record, h, QStringLiteral("Resample Vertical"), [&](int y0, int y1) {
        // One accumulator row per band, so the threads share no sums.
        std::vector<float> acc(rowBytes);
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (const Contribution& c : rows[size_t(y)].items) {
                const uint8_t* p = workRows[size_t(c.index)];
                const float wgt = c.weight;
                for (size_t k = 0; k < rowBytes; ++k)
                    acc[k] += wgt * p[k];
            }
            uint8_t* d = target->ScanLine(y);
            for (size_t k = 0; k < rowBytes; ++k)
                d[k] = ClampRound(acc[k]);
        }
    }, true, false);
}
