#include "PointFilters.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "TavixSysUtils.h"

#include <algorithm>

namespace {

uint8_t Clamp255(double v)
{
    return uint8_t(std::clamp(v, 0.0, 255.0));
}

uint8_t ClampInt(int64_t v)
{
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// 24-bit colour or 8-bit grey: anything else, and 8-bit images with a colour
// palette, become 24-bit.
void LookupNormalise(TBitmap& bmp)
{
    const int bits = bmp.BitsPerPixel();
    if (bits == 24)
        return;
    if (bits == 8 && !IsColorPalette(&bmp))
        return;
    bmp.SetPixelFormat(pf24bit);
}

int32_t IntParam(const FilterRecord* record, int index, int32_t fallback)
{
    int32_t v = fallback;
    GetIntParam(record, index, v);
    return v;
}

// The frame of a lookup filter: wrap, check, normalise, apply, hand back.
template <typename Build>
int32_t RunLookupFilter(FilterRecord* record, bool normaliseTo24Only, int32_t emptyResult, const QString& text,
                        Build build)
{
    if (!record)
        return 1;
    auto bmp = BitmapFromHandles(record->bitmap, record->palette);
    if (!bmp) // the handles stay the record's
        return emptyResult;
    int32_t result = emptyResult;
    if (bmp->Width() > 0 && bmp->Height() > 0) {
        if (normaliseTo24Only) {
            if (bmp->BitsPerPixel() != 24)
                bmp->SetPixelFormat(pf24bit);
        } else {
            LookupNormalise(*bmp);
        }
        TLookupTable b{}, g{}, r{};
        build(b, g, r);
        try {
            result = ApplyLUT(bmp.get(), b, g, r, record, text);
        } catch (...) {
            // The record keeps valid handles whatever happened.
            ReleaseBitmapHandles(std::move(bmp), record->bitmap, record->palette);
            throw;
        }
    }
    ReleaseBitmapHandles(std::move(bmp), record->bitmap, record->palette);
    return result;
}

void SameTable(TLookupTable& b, TLookupTable& g, TLookupTable& r, auto f)
{
    for (int v = 0; v < 256; ++v)
        b[v] = f(v);
    g = b;
    r = b;
}

int32_t SwapWalk(TBitmap& bmp, FilterRecord* record, int a, int b, const QString& suffix)
{
    const QString text = QStringLiteral("Swap RGB->") + suffix;
    const int w = bmp.Width(), h = bmp.Height();
    for (int y = 0; y < h; ++y) {
        ReportFilterProgress(record, y, h, text);
        if (FilterAbortRequested(record))
            break;
        int first, last;
        GetSelectionSpan(record, w, y, first, last);
        first = std::max(first, 0);
        last = std::min(last, w - 1);
        uint8_t* p = bmp.ScanLine(y) + 3 * first;
        for (int x = first; x <= last; ++x, p += 3)
            std::swap(p[a], p[b]);
    }
    return 0;
}

// The two-step swaps walk twice; the second walk runs also after a stop.
int32_t SwapTwice(FilterRecord* record, int a1, int b1, const QString& s1, int a2, int b2, const QString& s2)
{
    SwapChannelBytes(record, a1, b1, s1);
    return SwapChannelBytes(record, a2, b2, s2);
}

} // namespace

int32_t ApplyLUT(TBitmap* bitmap, const TLookupTable& blueIn, const TLookupTable& greenIn, const TLookupTable& redIn,
                 const FilterRecord* record, const QString& progressText)
{
    if (!bitmap || bitmap->Empty() || bitmap->Width() <= 0 || bitmap->Height() <= 0)
        return 1;
    const TLookupTable blue = blueIn, green = greenIn, red = redIn;
    const QString text = progressText.isEmpty() ? QStringLiteral("Apply LUT") : progressText;
    const int w = bitmap->Width(), h = bitmap->Height();
    const bool rgb = bitmap->BitsPerPixel() == 24;
    // The 8-bit path works on bytes: a row of a deeper or shallower image
    // holds stride bytes, never more than that.
    const int rowBytes = bitmap->Stride();
    for (int y = 0; y < h; ++y) {
        ReportFilterProgress(record, y, h, text);
        if (FilterAbortRequested(record))
            return 1;
        int first, last;
        GetSelectionSpan(record, w, y, first, last);
        uint8_t* row = bitmap->ScanLine(y);
        if (rgb) {
            first = std::max(first, 0);
            last = std::min(last, w - 1);
            uint8_t* p = row + 3 * std::ptrdiff_t(first);
            for (int x = first; x <= last; ++x, p += 3) {
                p[0] = blue[p[0]];
                p[1] = green[p[1]];
                p[2] = red[p[2]];
            }
        } else {
            first = std::max(first, 0);
            last = std::min(last, rowBytes - 1);
            for (int x = first; x <= last; ++x)
                row[x] = blue[row[x]];
        }
    }
    return 0;
}

double ContrastCurve(int32_t amount, int32_t value)
{
    const double a = amount, v = value;
    if (amount >= 0) {
        const double d = 128.0 - v;
        const double q = a * d / 10.0 * d / 100.0;
        return d >= 0 ? v - q : v + q;
    }
    if (value < 128)
        return v - a * (128.0 - v) / 100.0;
    return v + a * (v - 127.0) / 100.0;
}

int32_t SwapChannelBytes(FilterRecord* record, int a, int b, const QString& suffix)
{
    if (!record)
        return 0;
    auto bmp = BitmapFromHandles(record->bitmap, record->palette);
    if (!bmp)
        return 0;
    if (bmp->Width() > 0 && bmp->Height() > 0) {
        if (bmp->BitsPerPixel() != 24)
            bmp->SetPixelFormat(pf24bit);
        try {
            SwapWalk(*bmp, record, a, b, suffix);
        } catch (...) {
            ReleaseBitmapHandles(std::move(bmp), record->bitmap, record->palette);
            throw;
        }
    }
    ReleaseBitmapHandles(std::move(bmp), record->bitmap, record->palette);
    return 0;
}

extern "C" {

int32_t ColorNegativeProc(FilterRecord* record)
{
    return RunLookupFilter(record, false, 1, QStringLiteral("Negative"), [](auto& b, auto& g, auto& r) {
        SameTable(b, g, r, [](int v) { return uint8_t(255 - v); });
    });
}

int32_t ColorBrightnessProc(FilterRecord* record)
{
    const int32_t amount = IntParam(record, 0, 0);
    return RunLookupFilter(record, false, 1, QStringLiteral("Brightness"), [&](auto& b, auto& g, auto& r) {
        SameTable(b, g, r, [&](int v) { return ClampInt(int64_t(v) + amount); });
    });
}

int32_t ColorContrastProc(FilterRecord* record)
{
    const int32_t amount = IntParam(record, 0, 0);
    return RunLookupFilter(record, false, 1, QStringLiteral("Contrast"), [&](auto& b, auto& g, auto& r) {
        SameTable(b, g, r, [&](int v) { return Clamp255(RoundHalfToEven(ContrastCurve(amount, v))); });
    });
}

int32_t ColorBrightnessContrastProc(FilterRecord* record)
{
    const int32_t brightness = IntParam(record, 0, 0);
    const int32_t contrast = IntParam(record, 1, 0);
    return RunLookupFilter(record, false, 1, QStringLiteral("Brightness/Contrast"), [&](auto& b, auto& g, auto& r) {
        SameTable(b, g, r, [&](int v) { return Clamp255(RoundHalfToEven(ContrastCurve(contrast, v) + brightness)); });
    });
}

int32_t ColorThresholdProc(FilterRecord* record)
{
    const int32_t threshold = IntParam(record, 0, 128);
    return RunLookupFilter(record, false, 0, QStringLiteral("Threshold"), [&](auto& b, auto& g, auto& r) {
        SameTable(b, g, r, [&](int v) { return uint8_t(v < threshold ? 0 : 255); });
    });
}

int32_t ColorAdjustRGBProc(FilterRecord* record)
{
    const int32_t dr = IntParam(record, 0, 0), dg = IntParam(record, 1, 0), db = IntParam(record, 2, 0);
    return RunLookupFilter(record, true, 1, QStringLiteral("Adjust R/G/B"), [&](auto& b, auto& g, auto& r) {
        for (int v = 0; v < 256; ++v) {
            b[v] = ClampInt(int64_t(v) + db);
            g[v] = ClampInt(int64_t(v) + dg);
            r[v] = ClampInt(int64_t(v) + dr);
        }
    });
}

int32_t SwapRGBtoBGRProc(FilterRecord* record) { return SwapChannelBytes(record, 0, 2, QStringLiteral("BGR")); }
int32_t SwapRGBtoRBGProc(FilterRecord* record) { return SwapChannelBytes(record, 0, 1, QStringLiteral("RBG")); }
int32_t SwapRGBtoGRBProc(FilterRecord* record) { return SwapChannelBytes(record, 1, 2, QStringLiteral("GRB")); }
int32_t SwapRGBtoBRGProc(FilterRecord* record)
{
    return SwapTwice(record, 0, 2, QStringLiteral("BGR"), 1, 2, QStringLiteral("BRG"));
}
int32_t SwapRGBtoGBRProc(FilterRecord* record)
{
    return SwapTwice(record, 0, 2, QStringLiteral("BGR"), 0, 1, QStringLiteral("GBR"));
}

} // extern "C"
