// Find Edges, the two medians, Smooth and Gaussian Blur, on 8-bit and 24-bit
// images, each channel byte on its own.
#include "ExtendedFilters.h"

#include "FilterPluginUtils.h"
#include "PixelOps.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

using namespace qelfp;

namespace {

// The largest amounts the parameter lists allow.
constexpr int32_t kMedianMost = 50;
constexpr int32_t kBlurMost = 10;

// Depths other than these are refused: a filter that did nothing must not
// be taken for one that worked.
bool Handled(const ImageDesc& img)
{
    return img.bitsPerPixel == 8 || img.bitsPerPixel == 24;
}

// The span of a row through copies of first and last, as the Gaussian blur
// asks for it.
void getRowSpanValue(const FilterRecord* record, int32_t width, int32_t row, int32_t& cursor, int32_t& first,
                     int32_t& last)
{
    int32_t f = first, l = last;
    getRowSpan(record, width, row, cursor, f, l);
    first = f;
    last = l;
}

int32_t FindEdges(FilterRecord* record, ImageDesc& img)
{
    if (!Handled(img))
        return 1;
    if (img.height == 1)
        return 0;
    const int bpp = img.bitsPerPixel / 8;
    const int32_t H = img.height;
    int32_t cursor = 0;
    for (int32_t y = 0; y <= H - 2; ++y) {
        notifyProgress(record, y, H, "Find Edges");
        if (isCancelRequested(record) == 1)
            return 0;
        int32_t first = 0, last = 0;
        // One column short of the row: the last column has no right
        // neighbour, also when a selection reaches it.
        getRowSpan(record, img.width - 1, y, cursor, first, last);
        uint8_t* row = img.Row(y);
        uint8_t* below = img.Row(y + 1);
        const bool lastRow = y == H - 2;
        for (int32_t x = first; x <= last; ++x) {
            for (int c = 0; c < bpp; ++c) {
                const int64_t i = int64_t(x) * bpp + c;
                const int p = row[i];
                row[i] = uint8_t((std::abs(p - row[i + bpp]) + std::abs(p - below[i])) / 2);
            }
            if (lastRow)
                std::memset(below + int64_t(x) * bpp, 0, size_t(bpp));
        }
    }
    return 0;
}

int32_t MedianPass(FilterRecord* record, ImageDesc& img, int32_t passes)
{
    if (!Handled(img))
        return 1;
    const int64_t bytes = img.Bytes();
    ScratchBuffer copy(bytes);
    if (!copy.Data())
        return 1;
    const int step = img.bitsPerPixel / 8;
    const std::vector<Span> spans = rowSpans(record, img.width, img.height);
    for (int32_t pass = 0; pass < passes; ++pass) {
        parallelCopy(copy.Data(), img.pixels, bytes);
        forEachRow(record, 1, img.height - 1, img.height, "Median", true, [&](int32_t y) {
            const Span s = spans[size_t(y)];
            if (s.first >= s.last)
                return;
            const uint8_t* mid = copy.Data() + int64_t(y) * img.stride;
            neighbourRow(mid - img.stride, mid, mid + img.stride, img.Row(y), int64_t(s.first + 1) * step,
                         int64_t(s.last) * step, step,
                         [](auto... v) { return median9(v...); });
        });
    }
    return 0;
}

// The median read from the image while it changes: the left neighbour and
// the row above already hold filtered values.
void MedianStrongPass(FilterRecord* record, ImageDesc& img)
{
    const int step = img.bitsPerPixel / 8;
    const int64_t st = img.stride;
    int32_t cursor = 0;
    int32_t first = 0, last = 0;
    for (int32_t y = 1; y <= img.height - 2; ++y) {
        notifyProgress(record, y, img.height, "Median");
        if (isCancelRequested(record) == 1)
            return;
        getRowSpan(record, img.width, y, cursor, first, last);
        uint8_t* p = img.Row(y);
        for (int64_t b = int64_t(first + 1) * step, end = int64_t(last) * step; b < end; ++b)
            p[b] = median9(p[b - st - step], p[b - st], p[b - st + step], p[b - step], p[b], p[b + step],
                           p[b + st - step], p[b + st], p[b + st + step]);
    }
}

// The weighted sum of the kernel positions rows r0..r1 and columns c0..c1
// (kernel indices, centre n / 2) around (x, y), channel byte c.
int64_t KernelSum(const ImageDesc& img, int bpp, const int* K, int n, int32_t x, int32_t y, int c, int r0, int r1,
                  int c0, int c1)
{
    const int h = n / 2;
    int64_t sum = 0;
    for (int r = r0; r <= r1; ++r) {
        const uint8_t* row = img.Row(y + r - h);
        for (int k = c0; k <= c1; ++k)
            sum += int64_t(K[r * n + k]) * row[int64_t(x + k - h) * bpp + c];
    }
    return sum;
}

void Put(const ImageDesc& img, int bpp, const int* K, int n, int32_t x, int32_t y, int r0, int r1, int c0, int c1,
         int64_t divisor)
{
    uint8_t* px = img.Row(y) + int64_t(x) * bpp;
    for (int c = 0; c < bpp; ++c)
        px[c] = uint8_t(KernelSum(img, bpp, K, n, x, y, c, r0, r1, c0, c1) / divisor);
}

// One in-place pass of a 3 x 3 kernel, the borders summed over the kernel
// positions that fall on the image.
void Convolve3x3(FilterRecord* record, ImageDesc& img, const int* K, int inner, int border, const char* text)
{
    // The border steps read one row below and one column beside.
    if (!Handled(img) || img.width < 2 || img.height < 2)
        return;
    const int bpp = img.bitsPerPixel / 8;
    const int32_t W = img.width, H = img.height;
    int32_t cursor = 0, first = 0, last = 0;
    getRowSpan(record, W, 0, cursor, first, last);
    for (int32_t x = first + 1; x <= last - 1; ++x)
        Put(img, bpp, K, 3, x, 0, 1, 2, 0, 2, border);
    for (int32_t y = 1; y <= H - 2; ++y) {
        notifyProgress(record, y, H, text);
        if (isCancelRequested(record) == 1) {
            // The bottom row still runs; its span is found from where the
            // walk stands.
            break;
        }
        getRowSpan(record, W, y, cursor, first, last);
        if (first > last)
            continue;
        if (first == 0)
            Put(img, bpp, K, 3, 0, y, 0, 2, 1, 2, border);
        for (int32_t x = first + 1; x <= last - 1; ++x)
            Put(img, bpp, K, 3, x, y, 0, 2, 0, 2, inner);
        if (last == W - 1)
            Put(img, bpp, K, 3, W - 1, y, 0, 2, 0, 1, border);
    }
    getRowSpan(record, W, H - 1, cursor, first, last);
    for (int32_t x = first + 1; x <= last - 1; ++x)
        Put(img, bpp, K, 3, x, H - 1, 0, 1, 0, 2, border);
}

// One in-place pass of a 5 x 5 kernel: d1 for the full kernel, d2 with one
// outer row or column left out, d3 with two on the same side.
void Convolve5x5(FilterRecord* record, ImageDesc& img, const int* K, int d1, int d2, int d3, const char* text)
{
    // The border steps read up to three rows and columns from an edge.
    if (!Handled(img) || img.width < 4 || img.height < 4)
        return;
    const int bpp = img.bitsPerPixel / 8;
    const int32_t W = img.width, H = img.height;
    int32_t cursor = 0, first = 0, last = 0;
    getRowSpanValue(record, W, 0, cursor, first, last);
    for (int32_t x = first + 2; x <= last - 2; ++x)
        Put(img, bpp, K, 5, x, 0, 2, 4, 0, 4, d3);
    getRowSpanValue(record, W, 1, cursor, first, last);
    for (int32_t x = first + 2; x <= last - 2; ++x)
        Put(img, bpp, K, 5, x, 1, 1, 4, 0, 4, d2);
    for (int32_t y = 2; y <= H - 3; ++y) {
        notifyProgress(record, y, H, text);
        if (isCancelRequested(record) == 1)
            break;
        getRowSpanValue(record, W, y, cursor, first, last);
        // Border columns only where the row's span holds them, so a row
        // the selection misses stays as it is.
        auto inSpan = [&](int32_t x) { return first <= x && x <= last; };
        if (inSpan(0))
            Put(img, bpp, K, 5, 0, y, 0, 4, 2, 4, d3);
        if (inSpan(1))
            Put(img, bpp, K, 5, 1, y, 0, 4, 1, 4, d2);
        for (int32_t x = first + 2; x <= last - 2; ++x)
            Put(img, bpp, K, 5, x, y, 0, 4, 0, 4, d1);
        if (inSpan(W - 2))
            Put(img, bpp, K, 5, W - 2, y, 0, 4, 0, 3, d2);
        if (inSpan(W - 1))
            Put(img, bpp, K, 5, W - 1, y, 0, 4, 0, 2, d3);
    }
    getRowSpanValue(record, W, H - 2, cursor, first, last);
    for (int32_t x = first + 2; x <= last - 2; ++x)
        Put(img, bpp, K, 5, x, H - 2, 0, 3, 0, 4, d2);
    getRowSpanValue(record, W, H - 1, cursor, first, last);
    for (int32_t x = first + 2; x <= last - 2; ++x)
        Put(img, bpp, K, 5, x, H - 1, 0, 2, 0, 4, d3);
}

constexpr int kSmooth[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr int G(int r, int c)
{
    constexpr int g[5] = {1, 5, 8, 5, 1};
    return 25 * g[r] * g[c];
}
constexpr int kGauss[25] = {G(0, 0), G(0, 1), G(0, 2), G(0, 3), G(0, 4), G(1, 0), G(1, 1), G(1, 2), G(1, 3),
                            G(1, 4), G(2, 0), G(2, 1), G(2, 2), G(2, 3), G(2, 4), G(3, 0), G(3, 1), G(3, 2),
                            G(3, 3), G(3, 4), G(4, 0), G(4, 1), G(4, 2), G(4, 3), G(4, 4)};

} // namespace

extern "C" {

int32_t filterFindEdg(FilterRecord* record)
{
    return runEntry(record, FindEdges);
}

int32_t filterMedian(FilterRecord* record)
{
    return runEntry(record,
                    [](FilterRecord* r, ImageDesc& img) { return MedianPass(r, img, amountOf(r, kMedianMost)); });
}

int32_t filterMedianStrong(FilterRecord* record)
{
    return runEntry(record, [](FilterRecord* r, ImageDesc& img) -> int32_t {
        const int32_t passes = amountOf(r, kMedianMost);
        if (!Handled(img))
            return 1;
        for (int32_t i = 0; i < passes; ++i)
            MedianStrongPass(r, img);
        return 0;
    });
}

int32_t filterBlur3x3(FilterRecord* record)
{
    return runEntry(record, [](FilterRecord* r, ImageDesc& img) -> int32_t {
        const int32_t passes = amountOf(r, kBlurMost);
        if (!Handled(img))
            return 1;
        for (int32_t i = 0; i < passes; ++i)
            Convolve3x3(r, img, kSmooth, 9, 6, "Smooth");
        return 0;
    });
}

int32_t filterBlurGauss(FilterRecord* record)
{
    return runEntry(record, [](FilterRecord* r, ImageDesc& img) -> int32_t {
        const int32_t passes = amountOf(r, kBlurMost);
        if (!Handled(img))
            return 1;
        for (int32_t i = 0; i < passes; ++i)
            Convolve5x5(r, img, kGauss, 10000, 9500, 7000, "Gaussian Blur");
        return 0;
    });
}

} // extern "C"
