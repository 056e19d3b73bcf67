#include "NeighbourhoodFilters.h"

#include "QELStrings.h"
#include "Bitmap.h"
#include "FilterFrame.h"
#include "QELFilterUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// The pixel loops are written to be vectorised; the build's default level
// does not vectorise loops of unknown length.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

namespace {

// Rounded (halves to even) and clamped. The quotient of two small integers
// is exact enough in single precision that a true half stays a half and
// nothing else becomes one. Adding and taking away 1.5 x 2^23 rounds to
// the nearest integer, halves to even, in plain arithmetic the compiler can
// keep in vector registers (nearbyint would be a library call per byte).
inline uint8_t DivRoundClamp(int32_t acc, float div)
{
    constexpr float kRound = 12582912.0f;
    float q = float(acc) / div;
    q = (q + kRound) - kRound;
    q = q < 0.0f ? 0.0f : (q > 255.0f ? 255.0f : q);
    return uint8_t(q);
}

// A square kernel as row-major weights.
struct TKernel {
    int n = 0;
    std::vector<int32_t> w; // w[row * n + column]
};

TKernel FromMask(const TMaskArray& mask)
{
    TKernel k;
    k.n = int(mask.size());
    for (const auto& column : mask)
        k.n = std::min(k.n, int(column.size()));
    k.w.resize(size_t(k.n) * size_t(k.n));
    for (int c = 0; c < k.n; ++c)
        for (int r = 0; r < k.n; ++r)
            k.w[size_t(r * k.n + c)] = mask[size_t(c)][size_t(r)];
    return k;
}

TMaskArray Mask(int n, const std::vector<int32_t>& values)
{
    TMaskArray m;
    MakeMaskArray(m, n, n, values);
    return m;
}

const TMaskArray& SmoothMask()
{
    static const TMaskArray m = Mask(3, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    return m;
}
const TMaskArray& GaussianMask()
{
    static const TMaskArray m = Mask(5, {2, 4, 5, 4, 2, 4, 9, 12, 9, 4, 5, 12, 15, 12, 5, 4, 9, 12, 9, 4, 2, 4, 5, 4, 2});
    return m;
}

// One pixel's channel near the border: only the taps inside count.
uint8_t BorderValue(const TBitmap& src, const TKernel& k, int32_t bias, int x, int y, int c, int bpp)
{
    const int h = k.n / 2, W = src.Width(), H = src.Height();
    int32_t sum = 0, acc = 0;
    for (int i = 0; i < k.n; ++i) {
        const int sy = y + i - h;
        if (sy < 0 || sy >= H)
            continue;
        const uint8_t* row = src.ScanLine(sy);
        for (int j = 0; j < k.n; ++j) {
            const int sx = x + j - h;
            if (sx < 0 || sx >= W)
                continue;
            const int32_t w = k.w[size_t(i * k.n + j)];
            sum += w;
            acc += w * row[sx * bpp + c];
        }
    }
    int32_t div = bias + (sum == 0 ? 1 : sum);
    if (div == 0)
        div = 1;
    return DivRoundClamp(acc, float(div));
}

// The interior of one row, bytes b0 .. b1 - 1, all taps inside: tap by
// tap over the whole run of bytes, so each step is one multiply-add over
// contiguous memory.
template <int N>
void InteriorRow(const uint8_t* const* rows, const int32_t* w, float div, int bpp, int b0, int b1, uint8_t* out,
                 std::vector<int32_t>& scratch)
{
    constexpr int h = N / 2;
    const int n = b1 - b0;
    if (int(scratch.size()) < n)
        scratch.resize(size_t(n));
    int32_t* __restrict acc = scratch.data();
    for (int b = 0; b < n; ++b)
        acc[b] = 0;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const int32_t wt = w[i * N + j];
            if (wt == 0)
                continue;
            const uint8_t* __restrict p = rows[i] + b0 + bpp * (j - h);
            for (int b = 0; b < n; ++b)
                acc[b] += wt * int32_t(p[b]);
        }
    uint8_t* __restrict o = out + b0;
    for (int b = 0; b < n; ++b)
        o[b] = DivRoundClamp(acc[b], div);
}

// Writes the convolution of src into dst for the spans of rows y0 .. y1 - 1.
void ConvolveRows(const TBitmap& src, TBitmap& dst, const TKernel& k, int32_t bias, const std::vector<TRowSpan>& spans,
                  int y0, int y1)
{
    const int h = k.n / 2, W = src.Width(), H = src.Height();
    const int bpp = PixelBytes(src);
    int32_t interiorSum = 0;
    for (int32_t v : k.w)
        interiorSum += v;
    int32_t interiorDiv = bias + (interiorSum == 0 ? 1 : interiorSum);
    if (interiorDiv == 0)
        interiorDiv = 1;
    std::vector<const uint8_t*> rows(size_t(k.n));
    std::vector<int32_t> scratch;
    for (int y = y0; y < y1; ++y) {
        const TRowSpan s = spans[size_t(y)];
        if (s.last < s.first)
            continue;
        uint8_t* out = dst.ScanLine(y);
        const bool rowInside = y >= h && y < H - h;
        // Columns whose taps all lie inside.
        int in0 = std::max(s.first, h), in1 = std::min(s.last, W - 1 - h);
        if (!rowInside || in0 > in1) {
            in0 = s.last + 1;
            in1 = s.last;
        }
        for (int x = s.first; x <= s.last; ++x) {
            if (x == in0) {
                x = in1;
                continue;
            }
            for (int c = 0; c < bpp; ++c)
                out[x * bpp + c] = BorderValue(src, k, bias, x, y, c, bpp);
        }
        if (in0 > in1)
            continue;
        for (int i = 0; i < k.n; ++i)
            rows[size_t(i)] = src.ScanLine(y + i - h);
        const int b0 = in0 * bpp, b1 = (in1 + 1) * bpp;
        if (k.n == 3)
            InteriorRow<3>(rows.data(), k.w.data(), float(interiorDiv), bpp, b0, b1, out, scratch);
        else if (k.n == 5)
            InteriorRow<5>(rows.data(), k.w.data(), float(interiorDiv), bpp, b0, b1, out, scratch);
        else
            for (int x = in0; x <= in1; ++x)
                for (int c = 0; c < bpp; ++c)
                    out[x * bpp + c] = BorderValue(src, k, bias, x, y, c, bpp);
    }
}

// The 3 x 3 box in two passes: the sum of the row sums, divided by the
// number of pixels inside the image.
void BoxRows(const TBitmap& src, TBitmap& dst, const std::vector<TRowSpan>& spans, int y0, int y1)
{
    const int W = src.Width(), H = src.Height(), bpp = PixelBytes(src);
    const int bytes = W * bpp;
    std::vector<uint16_t> sums(size_t(bytes) * 3);
    int cached[3] = {-1, -1, -1};
    auto rowSums = [&](int sy) -> const uint16_t* {
        uint16_t* s = sums.data() + size_t(sy % 3) * size_t(bytes);
        if (cached[sy % 3] == sy)
            return s;
        const uint8_t* r = src.ScanLine(sy);
        for (int b = 0; b < bytes; ++b) {
            uint16_t v = r[b];
            if (b >= bpp)
                v += r[b - bpp];
            if (b + bpp < bytes)
                v += r[b + bpp];
            s[b] = v;
        }
        cached[sy % 3] = sy;
        return s;
    };
    for (int y = y0; y < y1; ++y) {
        const TRowSpan s = spans[size_t(y)];
        if (s.last < s.first)
            continue;
        const int ya = std::max(y - 1, 0), yb = std::min(y + 1, H - 1);
        const uint16_t* rs[3];
        int nr = 0;
        for (int sy = ya; sy <= yb; ++sy)
            rs[nr++] = rowSums(sy);
        uint8_t* out = dst.ScanLine(y);
        for (int x = s.first; x <= s.last; ++x) {
            const int cols = (x > 0 ? 1 : 0) + 1 + (x + 1 < W ? 1 : 0);
            const float div = float(cols * nr);
            for (int c = 0; c < bpp; ++c) {
                const int b = x * bpp + c;
                int32_t acc = rs[0][b];
                for (int i = 1; i < nr; ++i)
                    acc += rs[i][b];
                out[b] = DivRoundClamp(acc, div);
            }
        }
    }
}

int32_t Amount(const FilterRecord* record)
{
    return IntParamOr(record, 0, 1);
}

// Passes of a convolution on the record's image; a stop puts the image back
// as it was before the first pass.
int32_t ConvolvePasses(FilterRecord* record, const TMaskArray& mask, const QString& text)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 1;
    const int32_t passes = Amount(record);
    if (passes < 1)
        return 1;
    auto backup = CopyOfBitmap(*bmp);
    // Indices of a colour palette are no intensities: such a picture is
    // worked on in 24 bits.
    LookupNormalise(*bmp);
    int32_t result = 1;
    for (int i = 0; i < passes; ++i) {
        result = ConvolveBitmap(bmp.get(), mask, 0, record, text);
        if (result != 0) {
            bmp.TakeOver(*backup);
            return 1;
        }
    }
    return result;
}

// Sharpening: each pass adds the clamped Laplacian response (0 on the
// image's border) to the image.
int32_t SharpenPasses(FilterRecord* record, int32_t bias)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 1;
    const int32_t passes = Amount(record);
    if (passes < 1)
        return 1;
    auto backup = CopyOfBitmap(*bmp);
    // Indices of a colour palette are no intensities: such a picture is
    // worked on in 24 bits.
    LookupNormalise(*bmp);
    const int W = bmp->Width(), H = bmp->Height(), bpp = PixelBytes(*bmp);
    const std::vector<TRowSpan> spans = SelectionSpans(record, W, H);
    const float div = float(bias + 1);
    for (int pass = 0; pass < passes; ++pass) {
        auto src = CopyOfBitmap(*bmp);
        const bool done = RunBands(record, H, QStringLiteral("Sharpen"), [&](int y0, int y1) {
            for (int y = std::max(y0, 1); y < std::min(y1, H - 1); ++y) {
                const TRowSpan s = spans[size_t(y)];
                const int x0 = std::max(s.first, 1), x1 = std::min(s.last, W - 2);
                if (x0 > x1)
                    continue;
                const uint8_t* up = src->ScanLine(y - 1);
                const uint8_t* mid = src->ScanLine(y);
                const uint8_t* down = src->ScanLine(y + 1);
                uint8_t* out = bmp->ScanLine(y);
                for (int b = x0 * bpp; b < (x1 + 1) * bpp; ++b) {
                    const int32_t acc = 4 * mid[b] - mid[b - bpp] - mid[b + bpp] - up[b] - down[b];
                    const int32_t add = DivRoundClamp(acc, div);
                    out[b] = uint8_t(std::min<int32_t>(mid[b] + add, 255));
                }
            }
        });
        if (!done) {
            bmp.TakeOver(*backup);
            return 1;
        }
    }
    return 0;
}

} // namespace

int32_t ConvolveBitmap(TBitmap* bitmap, const TMaskArray& mask, int32_t bias, const FilterRecord* record,
                       const QString& progressText)
{
    if (!bitmap || bitmap->Empty() || bitmap->Width() <= 0 || bitmap->Height() <= 0)
        return 1;
    if (bitmap->BitsPerPixel() != 8)
        bitmap->SetPixelFormat(pf24bit);
    const TKernel k = FromMask(mask);
    if (k.n <= 0)
        return 0;
    auto src = CopyOfBitmap(*bitmap);
    const std::vector<TRowSpan> spans = SelectionSpans(record, bitmap->Width(), bitmap->Height());
    bool box = bias == 0 && k.n == 3;
    for (int32_t v : k.w)
        box = box && v == 1;
    const bool done = RunBands(record, bitmap->Height(), progressText, [&](int y0, int y1) {
        if (box)
            BoxRows(*src, *bitmap, spans, y0, y1);
        else
            ConvolveRows(*src, *bitmap, k, bias, spans, y0, y1);
    });
    if (!done) {
        bitmap->AttachHandles(src->ReleaseHandle(), src->ReleasePalette());
        return 1;
    }
    return 0;
}

extern "C" {

int32_t FindEdgesProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 1;
    const int bits = bmp->BitsPerPixel();
    std::unique_ptr<TBitmap> original;
    if ((bits != 8 && bits != 24) || (bits == 8 && IsColorPalette(bmp.get()))) {
        original = CopyOfBitmap(*bmp);
        bmp->SetPixelFormat(pf24bit);
    }
    const int W = bmp->Width(), H = bmp->Height(), bpp = PixelBytes(*bmp);
    if (H < 2)
        return 0;
    auto target = CopyOfBitmap(*bmp);
    const std::vector<TRowSpan> spans = SelectionSpans(record, W, H);
    const bool done = RunBands(record, H - 1, QStringLiteral("Edges"), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TRowSpan s = spans[size_t(y)];
            const uint8_t* p = bmp->ScanLine(y);
            const uint8_t* below = bmp->ScanLine(y + 1);
            uint8_t* out = target->ScanLine(y);
            for (int b = s.first * bpp; b < s.last * bpp; ++b)
                out[b] = uint8_t((std::abs(p[b] - p[b + bpp]) + std::abs(p[b] - below[b])) / 2);
            if (y == H - 2) {
                uint8_t* last = target->ScanLine(H - 1);
                for (int b = s.first * bpp; b < s.last * bpp; ++b)
                    last[b] = 0;
            }
        }
    });
    if (!done) {
        if (original)
            bmp.TakeOver(*original);
        return 1;
    }
    bmp.TakeOver(*target);
    return 0;
}

int32_t SharpenProc(FilterRecord* record)
{
    return SharpenPasses(record, 2);
}

int32_t SharpenMoreProc(FilterRecord* record)
{
    return SharpenPasses(record, 0);
}

int32_t FastBlurProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    // Indices of a colour palette are no intensities: such a picture is
    // worked on in 24 bits.
    LookupNormalise(*bmp);
    const int32_t passes = Amount(record);
    if (passes < 1)
        return 0;
    const int r = passes;
    const int W = bmp->Width(), H = bmp->Height(), bpp = PixelBytes(*bmp);
    const std::vector<TRowSpan> spans = SelectionSpans(record, W, H);
    auto backup = CopyOfBitmap(*bmp);
    // In place from the top: each row reads rows this pass already blurred,
    // so the rows cannot be split among threads.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < H; ++y) {
            ReportFilterProgress(record, y, H, LoadResString(SFastGaussianBlur));
            if (FilterAbortRequested(record)) {
                bmp.TakeOver(*backup);
                return 1;
            }
            const uint8_t* upper = bmp->ScanLine(std::max(y - r, 0));
            const uint8_t* lower = bmp->ScanLine(std::min(y + r, H - 1));
            uint8_t* out = bmp->ScanLine(y);
            const TRowSpan s = spans[size_t(y)];
            for (int x = s.first; x <= s.last; ++x) {
                const int left = std::max(x - r, 0) * bpp, right = std::min(x + r, W - 1) * bpp;
                for (int c = 0; c < bpp; ++c)
                    out[x * bpp + c] = uint8_t((upper[left + c] + lower[left + c] + upper[right + c] + lower[right + c]) / 4);
            }
        }
    }
    return 0;
}

int32_t BlurSmoothProc(FilterRecord* record)
{
    return ConvolvePasses(record, SmoothMask(), QStringLiteral("Slow smooth"));
}

int32_t BlurGaussianProc(FilterRecord* record)
{
    return ConvolvePasses(record, GaussianMask(), QStringLiteral("Slow gauss blur"));
}

} // extern "C"
