#include "resample.h"

#include "Bitmap.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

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
    const bool reducing = scale < 1.0f;
    const double width = reducing ? support / scale : support;
    const double fscale = reducing ? 1.0 / scale : 1.0;
    for (int i = 0; i < targetSize; ++i) {
        Contributors& c = list[size_t(i)];
        c.items.reserve(size_t(std::trunc(2.0 * width + 1.0)) + 1);
        const double centre = double(i) / scale;
        const int left = int(std::floor(centre - width));
        const int right = int(std::ceil(centre + width));
        for (int j = left; j <= right; ++j) {
            const float weight = reducing ? float(kernel((centre - j) / fscale) / fscale) : float(kernel(centre - j));
            if (weight == 0.0f)
                continue;
            int n = j;
            if (n < 0)
                n = -n;
            else if (n >= sourceSize)
                n = 2 * sourceSize - 1 - n;
            // A source smaller than the kernel's reach can mirror outside it.
            n = std::clamp(n, 0, sourceSize - 1);
            c.items.push_back({n, weight});
        }
    }
    return list;
}

float AxisScale(int target, int source)
{
    if (source == 1 || target == 1)
        return float(target) / float(source);
    return float(target - 1) / float(source - 1);
}

uint8_t ClampRound(float v)
{
    if (v > 255.0f)
        return 255;
    if (v < 0.0f)
        return 0;
    return uint8_t(std::nearbyint(v));
}

void Progress(const FilterRecord* record, int position, int total, const char* text)
{
    if (record && record->progress)
        record->progress(position, total, text);
}

} // namespace

double BSplineFilter(double x)
{
    const double ax = std::fabs(x);
    if (ax < 1.0)
        return 0.5 * ax * ax * ax - x * x + 2.0 / 3.0;
    if (ax < 2.0) {
        const double t = 2.0 - ax;
        return t * t * t / 6.0;
    }
    return 0.0;
}

void StretchBitmap(TBitmap* source, TBitmap* target, ResampleKernel kernel, const FilterRecord* record,
                   double support)
{
    if (!source || source->Width() <= 0 || source->Height() <= 0)
        throw std::runtime_error("Source bitmap too small");
    if (!target || !kernel)
        return;
    const int w = target->Width();
    const int h = target->Height();
    if (w <= 0 || h <= 0)
        return;
    if (source->PixelFormat() != pf24bit && !source->SetPixelFormat(pf24bit))
        throw std::bad_alloc();
    if (target->PixelFormat() != pf24bit && !target->SetPixelFormat(pf24bit))
        throw std::bad_alloc();
    const int W = source->Width();
    const int H = source->Height();

    const std::vector<Contributors> columns = MakeContributors(w, W, AxisScale(w, W), kernel, support);
    TBitmap work(w, H, pf24bit);
    if (work.Empty())
        throw std::bad_alloc();
    for (int y = 0; y < H; ++y) {
        Progress(record, y, H, "Resample Horizontal");
        const uint8_t* src = source->ScanLine(y);
        uint8_t* dst = work.ScanLine(y);
        for (int i = 0; i < w; ++i) {
            float b = 0, g = 0, r = 0;
            for (const Contribution& c : columns[size_t(i)].items) {
                const uint8_t* p = src + size_t(c.index) * 3;
                b += c.weight * p[0];
                g += c.weight * p[1];
                r += c.weight * p[2];
            }
            dst[i * 3] = ClampRound(b);
            dst[i * 3 + 1] = ClampRound(g);
            dst[i * 3 + 2] = ClampRound(r);
        }
    }

    const std::vector<Contributors> rows = MakeContributors(h, H, AxisScale(h, H), kernel, support);
    // Row pointers once, then column by column as the passes are defined.
    std::vector<const uint8_t*> workRows(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        workRows[size_t(y)] = work.ScanLine(y);
    std::vector<uint8_t*> targetRows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        targetRows[size_t(y)] = target->ScanLine(y);
    for (int x = 0; x < w; ++x) {
        Progress(record, x, w, "Resample Vertical");
        const size_t off = size_t(x) * 3;
        for (int y = 0; y < h; ++y) {
            float b = 0, g = 0, r = 0;
            for (const Contribution& c : rows[size_t(y)].items) {
                const uint8_t* p = workRows[size_t(c.index)] + off;
                b += c.weight * p[0];
                g += c.weight * p[1];
                r += c.weight * p[2];
            }
            uint8_t* d = targetRows[size_t(y)] + off;
            d[0] = ClampRound(b);
            d[1] = ClampRound(g);
            d[2] = ClampRound(r);
        }
    }
}
