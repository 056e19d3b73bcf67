#include "ColorSpaceFilters.h"

#include "Bitmap.h"
#include "FilterFrame.h"
#include "HistogramFilters.h"
#include "QELFilterUtils.h"
#include "TavixSysUtils.h"
#include "qel_colour_rows.h"
#include "processing/TavixFilterManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>

namespace {

uint8_t RoundByte(double v)
{
    return uint8_t(std::clamp(RoundHalfToEven(v), 0.0, 255.0));
}

// The frame of the six conversions: every pixel of the row spans recoded
// in place by a row kernel. A stop puts the image back as it was: from the
// filter's own copy, or from the caller's where it keeps one.
template <typename Row>
int32_t Convert(FilterRecord* record, bool cmyk, const QString& text, Row row)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    std::unique_ptr<TBitmap> backup;
    if (!TCallerKeepsPicture::Active())
        backup = CopyOfBitmap(*bmp);
    const TPixelFormat want = cmyk ? pf32bit : pf24bit;
    if (bmp->PixelFormat() != want)
        bmp->SetPixelFormat(want);
    const int W = bmp->Width(), H = bmp->Height();
    const std::vector<TRowSpan> spans = SelectionSpans(record, W, H);
    const bool simd = qelcolour::UseSimd();
    const bool done = RunBands(record, H, text, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TRowSpan s = spans[size_t(y)];
            if (s.last >= s.first)
                row(bmp->ScanLine(y), s.first, s.last, simd);
        }
    });
    if (!done) {
        if (backup)
            bmp.TakeOver(*backup);
        return 1;
    }
    return 0;
}

// The row kernels of the conversions; a pixel whose result lies exactly on
// a half is done by the per-pixel routine.
void HslHalf(uint8_t* p)
{
    HSLUtils::RgbToHslBytes(p[2], p[1], p[0], p[2], p[1], p[0]);
}

void YuvHalf(uint8_t* p)
{
    uint8_t y, u, v;
    RgbToYuv(p[2], p[1], p[0], y, u, v);
    p[2] = y;
    p[1] = u;
    p[0] = v;
}

void RgbHalf(uint8_t* p)
{
    uint8_t r, g, b;
    YuvToRgb(p[2], p[1], p[0], r, g, b);
    p[2] = r;
    p[1] = g;
    p[0] = b;
}

const qelcolour::HslTables& HslTables()
{
    static const auto tables = std::make_unique<qelcolour::HslTables>([](uint8_t mx, uint8_t mn, uint8_t& l, uint8_t& s) {
        uint8_t h;
        HSLUtils::RgbToHslBytes(mx, mn, mn, h, s, l);
    });
    return *tables;
}

void RgbToHslRow(uint8_t* row, int first, int last, bool simd)
{
    qelcolour::RgbToHslRow(row + 3 * std::ptrdiff_t(first), size_t(last - first + 1), HslTables(), HslHalf, simd);
}

void HslToRgbRow(uint8_t* row, int first, int last, bool simd)
{
    qelcolour::HslToRgbRow(row + 3 * std::ptrdiff_t(first), size_t(last - first + 1), simd);
}

void RgbToYuvRow(uint8_t* row, int first, int last, bool simd)
{
    qelcolour::RgbToYuvRow(row + 3 * std::ptrdiff_t(first), size_t(last - first + 1), YuvHalf, simd);
}

void YuvToRgbRow(uint8_t* row, int first, int last, bool simd)
{
    qelcolour::YuvToRgbRow(row + 3 * std::ptrdiff_t(first), size_t(last - first + 1), RgbHalf, simd);
}

void RgbToCmykRow(uint8_t* row, int first, int last, bool simd)
{
    qelcolour::RgbToCmykRow(row + 4 * std::ptrdiff_t(first), size_t(last - first + 1), simd);
}

void CmykToRgbRow(uint8_t* row, int first, int last, bool simd)
{
    qelcolour::CmykToRgbRow(row + 4 * std::ptrdiff_t(first), size_t(last - first + 1), simd);
}

// A new block of the given size whose pixels are left as they come, for a
// filter that writes every byte of it. Fresh memory costs a page fault per
// page on first touch, which on some machines outweighs the filter itself:
// unlike qelImageCreate's zeroed block, which asks for large pages only
// between the boundaries it happens to span, a large block here starts on a
// large-page boundary and spans whole large pages, so it asks for as few
// faults as the system allows, and the threads that write its rows take them
// side by side. It is freed as any block is.
QelImage* NewBlockToFill(int w, int h, int bits)
{
    const int64_t stride = qelImageStride(w, bits);
    if (stride < 0 || h <= 0 || h > QEL_MAX_IMAGE_SIDE || int64_t(w) * h > QEL_MAX_IMAGE_PIXELS)
        return nullptr;
    const size_t bytes = size_t(stride) * size_t(h);
    auto* img = static_cast<QelImage*>(std::calloc(1, sizeof(QelImage)));
    if (!img)
        return nullptr;
    constexpr size_t kLarge = size_t(2) << 20;
    void* pixels = nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= 4 * kLarge) {
        const size_t whole = (bytes + kLarge - 1) & ~(kLarge - 1);
        if (posix_memalign(&pixels, kLarge, whole) == 0)
            madvise(pixels, whole, MADV_HUGEPAGE);
        else
            pixels = nullptr;
    }
#endif
    if (!pixels)
        pixels = std::malloc(bytes);
    if (!pixels) {
        std::free(img);
        return nullptr;
    }
    img->size = uint32_t(sizeof(QelImage));
    img->width = w;
    img->height = h;
    img->bitsPerPixel = bits;
    img->stride = int32_t(stride);
    img->pixels = static_cast<uint8_t*>(pixels);
    return img;
}

// RGB to CMYK straight from a 24-bit picture into a new 32-bit block, rows
// shared among the threads; pixels outside the selection get the fourth
// byte 255, as the 24-to-32-bit conversion gives them. The 24-bit picture
// stays as it was until the end, so a stop only drops the new block.
int32_t CmykFrom24(TRecordBitmap& bmp, const FilterRecord* record, const QString& text)
{
    const int w = bmp->Width(), h = bmp->Height();
    QelImage* out = NewBlockToFill(w, h, 32);
    if (!out)
        throw std::bad_alloc();
    std::unique_ptr<QelImage, void (*)(QelImage*)> owned(out, qelImageFree);
    const std::vector<TRowSpan> spans = SelectionSpans(record, w, h);
    const bool simd = qelcolour::UseSimd();
    const bool done = RunBands(record, h, text, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* src = bmp->ScanLine(y);
            uint8_t* dst = qelImageRow(out, y);
            const TRowSpan s = spans[size_t(y)];
            if (s.first == 0 && s.last == w - 1) {
                qelcolour::RgbToCmykFrom24Row(src, dst, size_t(w), simd);
                continue;
            }
            for (int x = 0; x < w; ++x) {
                if (x >= s.first && x <= s.last) {
                    qelcolour::RgbToCmykFrom24Plain(src + 3 * x, dst + 4 * x, 1);
                } else {
                    std::memcpy(dst + 4 * x, src + 3 * x, 3);
                    dst[4 * x + 3] = 255;
                }
            }
        }
    });
    if (!done)
        return 1;
    bmp->AttachHandles(owned.release(), nullptr);
    return 0;
}

int32_t RgbToCmyk(FilterRecord* record)
{
    const QString text = QStringLiteral("RGB->CMYK");
    {
        TRecordBitmap bmp(record);
        if (!bmp.HasPixels())
            return 0;
        if (bmp->BitsPerPixel() == 24)
            return CmykFrom24(bmp, record, text);
    }
    return Convert(record, true, text, RgbToCmykRow);
}

// Runs an enhancement: into the colour space through the registry, one
// channel through a table, and back. Any step that stops puts the picture
// back as it was before the first one.
template <typename Middle>
int32_t Enhance(FilterRecord* record, const char* there, const char* back, Middle middle)
{
    if (!record)
        return 1;
    std::unique_ptr<TBitmap> original;
    {
        TRecordBitmap probe(record);
        if (!probe.HasPixels())
            return 1;
        if (!TCallerKeepsPicture::Active())
            original = CopyOfBitmap(*probe);
    }
    auto restore = [&] {
        TRecordBitmap bmp(record);
        if (bmp && original)
            bmp.TakeOver(*original);
        return 1;
    };
    if (FilterManager().ExecuteOnRecord(QString::fromLatin1(there), record) != 0)
        return restore();
    {
        TRecordBitmap bmp(record);
        if (!bmp.HasPixels())
            return restore();
        if (bmp->BitsPerPixel() != 24)
            bmp->SetPixelFormat(pf24bit);
        if (!middle(*bmp))
            return restore();
    }
    if (FilterManager().ExecuteOnRecord(QString::fromLatin1(back), record) != 0)
        return restore();
    return 0;
}

TLookupTable IdentityTable()
{
    TLookupTable t;
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = uint8_t(v);
    return t;
}

int32_t SaturationEnhance(FilterRecord* record, int x)
{
    return Enhance(record, "QEL_COLOR_SPACE_RGB_HSL", "QEL_COLOR_SPACE_HSL_RGB", [&](TBitmap& bmp) {
        THistogram h;
        ComputeHistogram(&bmp, 1, h, record);
        int count = 0, low = 0, high = 0;
        HistogramRange(h, count, low, high);
        const double mean = HistogramMean(h);
        const TLookupTable ident = IdentityTable();
        TLookupTable sat = ident;
        if (HistogramMax(h) > 0) {
            const int top = int(RoundHalfToEven(high - x * (high - mean) / 100.0));
            // With no saturation to spread (a grey picture) the table would
            // send saturation 0 to 255 and turn grey into red.
            if (top > 0)
                MakeStretchLUT(h, 0, top, sat);
        }
        return ApplyLUTRows(bmp, ident, sat, ident, record, QStringLiteral("Enhance Saturation"));
    });
}

int32_t ContrastEnhance(FilterRecord* record, int x)
{
    return Enhance(record, "QEL_COLOR_SPACE_RGB_YUV", "QEL_COLOR_SPACE_YUV_RGB", [&](TBitmap& bmp) {
        THistogram h;
        ComputeHistogram(&bmp, 2, h, record);
        int count = 0, low = 0, high = 0;
        HistogramRange(h, count, low, high);
        const TLookupTable ident = IdentityTable();
        TLookupTable table = ident;
        if (count > 0) {
            const double mean = HistogramMean(h);
            const double sd = HistogramStdDev(h, mean);
            const int p = int(RoundHalfToEven(mean - sd / 2.0));
            const int q = p + int(RoundHalfToEven(sd / x));
            // A divisor of 0 (one luminance, or p one above low) keeps a
            // scale of 1 rather than dividing by it.
            const double upperScale = (255 - q) > 0 && high != p ? double(255 - q) / double(high - p) : 1.0;
            for (int v = std::max(p, 0); v <= 255; ++v) {
                if (h[size_t(v)] == 0)
                    continue;
                const double t = RoundHalfToEven((v - p) * upperScale + q);
                table[size_t(v)] = uint8_t(std::clamp(t, double(std::clamp(q, 0, 255)), 255.0));
            }
            const double lowerScale = (q - 1) > 0 && (p - low - 1) != 0 ? double(q - 1) / double(p - low - 1) : 1.0;
            for (int v = 0; v <= std::min(p - 1, 255); ++v) {
                if (h[size_t(v)] == 0)
                    continue;
                const double t = RoundHalfToEven((v - low) * lowerScale);
                table[size_t(v)] = uint8_t(std::clamp(t, 0.0, double(std::clamp(q - 1, 0, 255))));
            }
        }
        return ApplyLUTRows(bmp, ident, ident, table, record, QStringLiteral("Enhance Contrast"));
    });
}

} // namespace

namespace HSLUtils {

void RgbToHsl(uint8_t r, uint8_t g, uint8_t b, double& hue, double& saturation, double& lightness)
{
    const double rr = r / 255.0, gg = g / 255.0, bb = b / 255.0;
    const double mx = std::max({rr, gg, bb}), mn = std::min({rr, gg, bb});
    lightness = (mx + mn) / 2.0;
    if (mx == mn) {
        hue = 0;
        saturation = 0;
        return;
    }
    const double d = mx - mn;
    saturation = lightness < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    if (rr == mx)
        hue = (gg - bb) / d;
    else if (gg == mx)
        hue = (bb - rr) / d + 2.0;
    else
        hue = (rr - gg) / d + 4.0;
    hue /= 6.0;
    if (hue < 0)
        hue += 1.0;
}

void RgbToHslBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t& h, uint8_t& s, uint8_t& l)
{
    double hh, ss, ll;
    RgbToHsl(r, g, b, hh, ss, ll);
    h = RoundByte(hh * (Range - 1));
    s = RoundByte(ss * Range);
    l = RoundByte(ll * Range);
}

uint8_t HueToChannel(double m1, double m2, double t)
{
    if (t < 0)
        t += 1.0;
    if (t > 1)
        t -= 1.0;
    double v;
    if (6.0 * t < 1.0)
        v = m1 + (m2 - m1) * 6.0 * t;
    else if (2.0 * t < 1.0)
        v = m2;
    else if (3.0 * t < 2.0)
        v = m1 + (m2 - m1) * (2.0 / 3.0 - t) * 6.0;
    else
        v = m1;
    return RoundByte(v * 255.0);
}

void HslToRgb(double hue, double saturation, double lightness, uint8_t& r, uint8_t& g, uint8_t& b)
{
    if (saturation == 0) {
        r = g = b = RoundByte(lightness * 255.0);
        return;
    }
    const double m2 = lightness <= 0.5 ? lightness * (1.0 + saturation) : lightness + saturation - lightness * saturation;
    const double m1 = 2.0 * lightness - m2;
    r = HueToChannel(m1, m2, hue + 1.0 / 3.0);
    g = HueToChannel(m1, m2, hue);
    b = HueToChannel(m1, m2, hue - 1.0 / 3.0);
}

void HslToRgbBytes(uint8_t h, uint8_t s, uint8_t l, uint8_t& r, uint8_t& g, uint8_t& b)
{
    HslToRgb(h / double(Range - 1), s / double(Range), l / double(Range), r, g, b);
}

} // namespace HSLUtils

void RgbToYuv(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& u, uint8_t& v)
{
    y = uint8_t(std::clamp(RoundHalfToEven(0.257 * r + 0.504 * g + 0.098 * b) + 16.0, 0.0, 255.0));
    u = uint8_t(std::clamp(RoundHalfToEven(-0.148 * r - 0.291 * g + 0.439 * b) + 128.0, 0.0, 255.0));
    v = uint8_t(std::clamp(RoundHalfToEven(0.439 * r - 0.368 * g - 0.071 * b) + 128.0, 0.0, 255.0));
}

void YuvToRgb(uint8_t y, uint8_t u, uint8_t v, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const double yy = 1.164 * (y - 16), uu = u - 128.0, vv = v - 128.0;
    r = RoundByte(yy + 1.596 * vv);
    g = RoundByte(yy - 0.813 * vv - 0.391 * uu);
    b = RoundByte(yy + 2.018 * uu);
}

void RgbToCmyk(uint8_t r, uint8_t g, uint8_t b, uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k)
{
    c = uint8_t(255 - r);
    m = uint8_t(255 - g);
    y = uint8_t(255 - b);
    k = std::min({c, m, y});
    if (k > 0) {
        c = uint8_t(c - k);
        m = uint8_t(m - k);
        y = uint8_t(y - k);
    }
}

void CmykToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b)
{
    r = c + k >= 255 ? 0 : uint8_t(255 - (c + k));
    g = m + k >= 255 ? 0 : uint8_t(255 - (m + k));
    b = y + k >= 255 ? 0 : uint8_t(255 - (y + k));
}

extern "C" {

int32_t RgbToHslProc(FilterRecord* record)
{
    return Convert(record, false, QStringLiteral("RGB->HSL"), RgbToHslRow);
}

int32_t HslToRgbProc(FilterRecord* record)
{
    return Convert(record, false, QStringLiteral("HSL->RGB"), HslToRgbRow);
}

int32_t RgbToCmykProc(FilterRecord* record)
{
    return RgbToCmyk(record);
}

int32_t CmykToRgbProc(FilterRecord* record)
{
    return Convert(record, true, QStringLiteral("CMYK->RGB"), CmykToRgbRow);
}

int32_t RgbToYuvProc(FilterRecord* record)
{
    return Convert(record, false, QStringLiteral("RGB->YUV"), RgbToYuvRow);
}

int32_t YuvToRgbProc(FilterRecord* record)
{
    return Convert(record, false, QStringLiteral("YUV->RGB"), YuvToRgbRow);
}

int32_t SaturationEnhanceProc(FilterRecord* record)
{
    return SaturationEnhance(record, std::clamp(IntParamOr(record, 0, 50), 0, 100));
}
int32_t SaturationEnhanceLowProc(FilterRecord* record) { return SaturationEnhance(record, 30); }
int32_t SaturationEnhanceMedProc(FilterRecord* record) { return SaturationEnhance(record, 50); }
int32_t SaturationEnhanceHighProc(FilterRecord* record) { return SaturationEnhance(record, 70); }
int32_t ContrastEnhanceProc(FilterRecord* record) { return ContrastEnhance(record, 2); }
int32_t ContrastEnhanceLighterProc(FilterRecord* record) { return ContrastEnhance(record, 1); }
int32_t ContrastEnhanceDarkerProc(FilterRecord* record) { return ContrastEnhance(record, -3); }

} // extern "C"
