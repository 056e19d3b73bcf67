/*
 * Built-in point filters over the record's bitmap. Each colour filter fills three 256-entry tables
 * through RunLookupFilter, which wraps the record's bitmap, brings it to a usable pixel format and
 * hands the tables to ApplyLUT. ApplyLUT clips every row to its selection span, then RunBands
 * shares bands of rows among threads, and each row goes through a pixelrows kernel. The channel
 * swaps go instead through ReorderWalk, with a byte order built by SwapOrder, and SwapTwice
 * composes two swaps into one order. Results are 0 when every band ran, and 1 after a stop or, for
 * most filters, an empty image.
 */
#include "PointFilters.h"

#include "Bitmap.h"
#include "FilterFrame.h"
#include "PixelRows.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "TavixSysUtils.h"

#include <algorithm>
#include <vector>

namespace {

uint8_t Clamp255(double v)
{
    return uint8_t(std::clamp(v, 0.0, 255.0));
}

uint8_t ClampInt(int64_t v)
{
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// GetIntParam writes into v when it has the parameter; otherwise the fallback stands.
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
    // A null record answers 1 whatever emptyResult is, so even the threshold filter, which passes
    // 0 for an empty bitmap, answers 1 here.
    if (!record)
        return 1;
    TRecordBitmap bmp(record);
    if (!bmp) // the handles stay the record's
        return emptyResult;
    if (bmp->Width() <= 0 || bmp->Height() <= 0)
        return emptyResult;
    // Separate per-channel tables only fit 24-bit pixels, so the caller that needs them forces
    // 24-bit; the others go through LookupNormalise.
    if (normaliseTo24Only) {
        if (bmp->BitsPerPixel() != 24)
            bmp->SetPixelFormat(pf24bit);
    } else {
        LookupNormalise(*bmp);
    }
    TLookupTable b{}, g{}, r{};
    build(b, g, r);
    return ApplyLUT(bmp.get(), b, g, r, record, text);
}

// One table is built and copied to the other two, so ApplyLUT finds them equal and takes its
// single-table byte path.
void SameTable(TLookupTable& b, TLookupTable& g, TLookupTable& r, auto f)
{
    for (int v = 0; v < 256; ++v)
        b[v] = f(v);
    g = b;
    r = b;
}

// Reorders the bytes of every 24-bit pixel in the row spans: new byte i =
// old byte order[i]. 1 after a stop (the rows done so far stay), else 0.
int32_t ReorderWalk(FilterRecord* record, const int order[3], const QString& text)
{
    // Unlike RunLookupFilter, a null record or a picture without pixels answers 0 here.
    if (!record)
        return 0;
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return 0;
    if (bmp->BitsPerPixel() != 24)
        bmp->SetPixelFormat(pf24bit);
    const int w = bmp->Width(), h = bmp->Height();
    const std::vector<TRowSpan> spans = SelectionSpans(record, w, h);
    const bool shuffles = pixelrows::UseShuffles();
    const bool done = RunBands(record, h, text, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TRowSpan s = spans[size_t(y)];
            // A row whose span is empty (last before first) is left alone.
            if (s.last >= s.first)
                pixelrows::PermutePixels(bmp->ScanLine(y) + 3 * std::ptrdiff_t(s.first), size_t(s.last - s.first + 1),
                                         order, shuffles);
        }
    });
    return done ? 0 : 1;
}

// The order that swaps bytes a and b.
void SwapOrder(int a, int b, int order[3])
{
    // Example: a = 0, b = 2 gives {2, 1, 0}, so new byte 0 is old byte 2 and byte 1 stays.
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    std::swap(order[a], order[b]);
}

// The two-step swaps in one walk: the second swap after the first, on each
// pixel at once, under the progress text of the swap the command names.
int32_t SwapTwice(FilterRecord* record, int a1, int b1, int a2, int b2, const QString& suffix)
{
    int first[3], second[3], both[3];
    SwapOrder(a1, b1, first);
    SwapOrder(a2, b2, second);
    // Applying second after first: after the first swap byte j holds old byte first[j], so new
    // byte i is old byte first[second[i]]. For BRG, first = {2, 1, 0} and second = {0, 2, 1},
    // which gives {2, 0, 1}.
    for (int i = 0; i < 3; ++i)
        both[i] = first[second[i]];
    return ReorderWalk(record, both, QStringLiteral("Swap RGB->") + suffix);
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
    std::vector<TRowSpan> spans(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        // The whole row, unless GetSelectionSpan narrows it.
        int first = 0, last = w - 1;
        GetSelectionSpan(record, w, y, first, last);
        // On 24-bit the span counts pixels and is capped at the last pixel; on any other depth it
        // counts bytes and is capped at the last byte of the stride, since that path treats the
        // row as plain bytes.
        spans[size_t(y)] = {std::max(first, 0), std::min(last, rgb ? w - 1 : rowBytes - 1)};
    }
    // Equal tables let a 24-bit span run as 3 n bytes through one table instead of per-channel
    // lookups.
    const bool same = blue == green && blue == red;
    const bool shuffles = pixelrows::UseShuffles();
    const bool done = RunBands(record, h, text, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TRowSpan s = spans[size_t(y)];
            if (s.last < s.first)
                continue;
            // Example: first 2 and last 5 give n = 4 pixels, which on 24-bit start at byte 6 and
            // cover 12 bytes.
            const size_t n = size_t(s.last - s.first + 1);
            uint8_t* row = bitmap->ScanLine(y);
            if (!rgb)
                pixelrows::LookupBytes(row + s.first, n, blue.data(), shuffles);
            else if (same)
                pixelrows::LookupBytes(row + 3 * std::ptrdiff_t(s.first), 3 * n, blue.data(), shuffles);
            else
                pixelrows::LookupPixels(row + 3 * std::ptrdiff_t(s.first), n, blue.data(), green.data(), red.data(),
                                        shuffles);
        }
    });
    return done ? 0 : 1;
}

double ContrastCurve(int32_t amount, int32_t value)
{
    const double a = amount, v = value;
    // Non-negative amounts push values away from 128 by a·(128 − v)²/1000. With amount 10, v = 118
    // gives d = 10 and q = 1, so 117; v = 138 gives d = −10 and q = 1, so 139.
    if (amount >= 0) {
        const double d = 128.0 - v;
        const double q = a * d / 10.0 * d / 100.0;
        return d >= 0 ? v - q : v + q;
    }
    // Negative amounts pull values toward the middle, linearly: amount −50 turns 28 into 28 + 50 =
    // 78 and 227 into 227 − 50 = 177.
    if (value < 128)
        return v - a * (128.0 - v) / 100.0;
    return v + a * (v - 127.0) / 100.0;
}

int32_t SwapChannelBytes(FilterRecord* record, int a, int b, const QString& suffix)
{
    int order[3];
    SwapOrder(a, b, order);
    return ReorderWalk(record, order, QStringLiteral("Swap RGB->") + suffix);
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
        // The sum is taken in 64 bits, so an extreme amount cannot overflow before the clamp.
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
        // Brightness is added to the curve's value before a single rounding and clamp: with
        // contrast 0 and brightness 20, 100 becomes 120.
        SameTable(b, g, r, [&](int v) { return Clamp255(RoundHalfToEven(ContrastCurve(contrast, v) + brightness)); });
    });
}

int32_t ColorThresholdProc(FilterRecord* record)
{
    const int32_t threshold = IntParam(record, 0, 128);
    // The threshold defaults to 128. Values below it become 0 and the rest 255, and an empty
    // bitmap answers 0 here rather than 1.
    return RunLookupFilter(record, false, 0, QStringLiteral("Threshold"), [&](auto& b, auto& g, auto& r) {
        SameTable(b, g, r, [&](int v) { return uint8_t(v < threshold ? 0 : 255); });
    });
}

int32_t ColorAdjustRGBProc(FilterRecord* record)
{
    const int32_t dr = IntParam(record, 0, 0), dg = IntParam(record, 1, 0), db = IntParam(record, 2, 0);
    // Three separate tables, so each channel shifts by its own amount; this is why 24-bit is
    // forced.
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
// BRG swaps bytes 0 and 2, then bytes 1 and 2: order {2, 0, 1}.
int32_t SwapRGBtoBRGProc(FilterRecord* record) { return SwapTwice(record, 0, 2, 1, 2, QStringLiteral("BRG")); }
// GBR swaps bytes 0 and 2, then bytes 0 and 1: order {1, 2, 0}.
int32_t SwapRGBtoGBRProc(FilterRecord* record) { return SwapTwice(record, 0, 2, 0, 1, QStringLiteral("GBR")); }

} // extern "C"
