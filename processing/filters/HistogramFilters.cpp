/*
 * Counts histograms of 8-bit grey and 24-bit images and turns them into filters. Histograms are
 * taken per channel (within the selection in ComputeHistogram, over the whole image when
 * equalising), reduced to a range, mean, spread or cut points, made into 256-entry tables, and
 * applied row by row through RunBands. The equalise and stretch entry points first copy the image
 * and run LookupNormalise, so a colour-palette image is worked on in 24 bits and a stop puts the
 * copy back. RunStretch is the shared frame: identity tables, one builder call per channel, then a
 * single table pass.
 */
#include "HistogramFilters.h"

#include "Bitmap.h"
#include "FilterFrame.h"
#include "PixelRows.h"
#include "QELFilterUtils.h"
#include "TavixSysUtils.h"

#include <algorithm>
#include <cmath>

namespace {

void Identity(TLookupTable& t)
{
    for (int v = 0; v < 256; ++v)
        t[v] = uint8_t(v);
}

uint8_t RoundClamp(double v)
{
    return uint8_t(std::clamp(RoundHalfToEven(v), 0.0, 255.0));
}

// The frame of the stretch and levels filters: per channel a histogram
// inside the selection, a table from it, then the tables applied.
template <typename Build>
int32_t RunStretch(FilterRecord* record, const QString& text, Build build)
{
    TRecordBitmap bmp(record);
    if (!bmp.HasPixels())
        return bmp ? 0 : 1;
    auto backup = CopyOfBitmap(*bmp);
    LookupNormalise(*bmp);
    // A grey image uses only the first table, the one ApplyLUTRows passes as blue.
    const int channels = bmp->BitsPerPixel() == 24 ? 3 : 1;
    // Identity by default, so a builder that returns early leaves its channel unchanged.
    std::array<TLookupTable, 3> tables;
    for (auto& t : tables)
        Identity(t);
    for (int c = 0; c < channels; ++c) {
        THistogram h;
        ComputeHistogram(bmp.get(), c, h, record);
        build(c, h, tables[size_t(c)]);
    }
    if (!ApplyLUTRows(*bmp, tables[0], tables[1], tables[2], record, text)) {
        bmp.TakeOver(*backup);
        return 1;
    }
    return 0;
}

bool AnyPresent(const THistogram& h)
{
    return std::any_of(h.begin(), h.end(), [](uint32_t n) { return n != 0; });
}

} // namespace

void ComputeHistogram(const TBitmap* bitmap, int channel, THistogram& histogram, const FilterRecord* record)
{
    if (!bitmap)
        return;
    const int bits = bitmap->BitsPerPixel();
    if (bits != 8 && bits != 24)
        return;
    histogram.fill(0);
    const int w = bitmap->Width(), h = bitmap->Height();
    const int step = bits == 24 ? 3 : 1;
    // Channel 0 is the first byte of each pixel, the one ApplyLUTRows maps with the blue table;
    // out-of-range channels are clamped to 0..2.
    const int offset = bits == 24 ? std::clamp(channel, 0, 2) : 0;
    for (int y = 0; y < h; ++y) {
        ReportFilterProgress(record, y, h, QStringLiteral("Retrieving histogram"));
        int first = 0, last = w - 1;
        // The span starts as the whole row and is clamped to it afterwards; a span with last <
        // first adds nothing for that row.
        GetSelectionSpan(record, w, y, first, last);
        first = std::max(first, 0);
        last = std::min(last, w - 1);
        const uint8_t* p = bitmap->ScanLine(y) + std::ptrdiff_t(first) * step + offset;
        for (int x = first; x <= last; ++x, p += step)
            ++histogram[*p];
    }
}

// Example: values present only at 10 and 200 give count 2, low 10, high 200; an empty histogram
// gives count 0 with low 0 and high 255.
void HistogramRange(const THistogram& histogram, int& count, int& low, int& high)
{
    count = 0;
    low = -1;
    high = -1;
    for (int v = 0; v < 256; ++v) {
        if (histogram[size_t(v)] == 0)
            continue;
        ++count;
        if (low < 0)
            low = v;
        high = v;
    }
    if (count == 0) {
        low = 0;
        high = 255;
    }
}

double HistogramMean(const THistogram& histogram)
{
    uint64_t sum = 0, total = 0;
    for (int v = 0; v < 256; ++v) {
        sum += uint64_t(v) * histogram[size_t(v)];
        total += histogram[size_t(v)];
    }
    return total == 0 ? 0.0 : double(sum) / double(total);
}

double HistogramStdDev(const THistogram& histogram, double mean)
{
    double sum = 0;
    uint64_t total = 0;
    for (int v = 0; v < 256; ++v) {
        const double d = v - mean;
        sum += double(histogram[size_t(v)]) * d * d;
        total += histogram[size_t(v)];
    }
    // One pixel has no spread (and would divide by zero).
    if (total < 2)
        return 0.0;
    // Uses total - 1, the spread of a sample.
    return std::sqrt(sum / double(total - 1));
}

uint32_t HistogramMax(const THistogram& histogram)
{
    return *std::max_element(histogram.begin(), histogram.end());
}

void MakeStretchLUT(const THistogram& histogram, int low, int high, TLookupTable& table)
{
    Identity(table);
    low = std::clamp(low, 0, 255);
    high = std::clamp(high, 0, 255);
    // The full range 0..255 keeps the identity table.
    if (low == 0 && high == 255)
        return;
    // Example: low 50, high 150 gives a scale of 2.56, so value 100 maps to 128 and 150 to 256,
    // clamped to 255. Only values present in the histogram are remapped; absent ones between low
    // and high keep their own value.
    const double scale = high == low ? 1.0 : 256.0 / double(high - low);
    for (int v = 0; v < 256; ++v) {
        if (histogram[size_t(v)] != 0)
            table[size_t(v)] = RoundClamp((v - low) * scale);
    }
    for (int v = 0; v <= low; ++v)
        table[size_t(v)] = 0;
    for (int v = high; v <= 255; ++v)
        table[size_t(v)] = 255;
    // The ends are pinned last, so when low equals high that value maps to 255.
    table[size_t(low)] = 0;
    table[size_t(high)] = 255;
}

void FindCutRange(const THistogram& histogram, uint32_t threshold, int& low, int& high)
{
    low = 0;
    high = 255;
    int count = 0, l = 0, h = 0;
    HistogramRange(histogram, count, l, h);
    // Fewer than two distinct values keep the range 0..255, which MakeStretchLUT turns into the
    // identity.
    if (count <= 1)
        return;
    // Low and high are the first and last values whose count reaches the threshold; a threshold of
    // 0 finds 0 and 255, and a threshold no bar reaches keeps 0..255.
    for (int v = 0; v < 256; ++v) {
        if (histogram[size_t(v)] >= threshold) {
            low = v;
            break;
        }
    }
    for (int v = 255; v >= 0; --v) {
        if (histogram[size_t(v)] >= threshold) {
            high = v;
            break;
        }
    }
}

void MakeCutStretchLUT(const THistogram& histogram, uint32_t threshold, TLookupTable& table)
{
    int low = 0, high = 255;
    FindCutRange(histogram, threshold, low, high);
    MakeStretchLUT(histogram, low, high, table);
}

bool ApplyLUTRows(TBitmap& bitmap, const TLookupTable& blue, const TLookupTable& green, const TLookupTable& red,
                  const FilterRecord* record, const QString& text)
{
    const int w = bitmap.Width(), h = bitmap.Height();
    const bool rgb = bitmap.BitsPerPixel() == 24;
    // A 24-bit span is measured in pixels, an 8-bit span across the row's stride in bytes.
    const int rowBytes = rgb ? w : bitmap.Stride();
    const std::vector<TRowSpan> spans = SelectionSpans(record, rowBytes, h);
    // Read once, before the bands, so every band uses the same choice.
    const bool shuffles = pixelrows::UseShuffles();
    return RunBands(record, h, text, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const TRowSpan s = spans[size_t(y)];
            if (s.last < s.first)
                continue;
            uint8_t* row = bitmap.ScanLine(y);
            const size_t n = size_t(s.last - s.first + 1);
            if (rgb)
                pixelrows::LookupPixels(row + 3 * std::ptrdiff_t(s.first), n, blue.data(), green.data(), red.data(),
                                        shuffles);
            else
                pixelrows::LookupBytes(row + s.first, n, blue.data(), shuffles);
        }
    });
}

int32_t EqualizeChannel(TBitmap* bitmap, int channel, const FilterRecord* record)
{
    if (!bitmap)
        return 1;
    const int bits = bitmap->BitsPerPixel();
    if (bits != 8 && bits != 24)
        return 1;
    const int w = bitmap->Width(), h = bitmap->Height();
    const int step = bits == 24 ? 3 : 1;
    const int offset = bits == 24 ? std::clamp(channel, 0, 2) : 0;
    // The counts here cover the whole image, not the selection; every row reports progress and can
    // stop, answering 1 before anything is changed.
    THistogram hist{};
    for (int y = 0; y < h; ++y) {
        ReportFilterProgress(record, y, h, QStringLiteral("Equalization Init"));
        if (FilterAbortRequested(record))
            return 1;
        const uint8_t* p = bitmap->ScanLine(y) + offset;
        for (int x = 0; x < w; ++x, p += step)
            ++hist[*p];
    }
    int count = 0, low = 0, high = 0;
    HistogramRange(hist, count, low, high);
    // Three or fewer distinct values are left as they are; at least four means c[255] - c[0] is
    // never zero below.
    if (count <= 3)
        return 0;
    std::array<uint64_t, 256> c{};
    uint64_t run = 0;
    for (int v = 0; v < 256; ++v) {
        run += hist[size_t(v)];
        c[size_t(v)] = run;
    }
    TLookupTable table;
    // Maps by the cumulative count. Example: 100 pixels, 10 of them at value 0, give a span of 90,
    // and a value whose running count is 55 maps to 45 * 255 / 90 = 127.5, rounded half to even to
    // 128.
    const double span = double(c[255] - c[0]);
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = RoundClamp(double(c[size_t(v)] - c[0]) * 255.0 / span);
    table[0] = 0;
    table[255] = 255;
    // Answers 0 when every band ran and 1 after a stop.
    return RunBands(record, h, QStringLiteral("Equalization"), [&](int y0, int y1) {
               for (int y = y0; y < y1; ++y) {
                   uint8_t* p = bitmap->ScanLine(y) + offset;
                   for (int x = 0; x < w; ++x, p += step)
                       *p = table[*p];
               }
           })
               ? 0
               : 1;
}

extern "C" {

int32_t HistogramEqualizeProc(FilterRecord* record)
{
    TRecordBitmap bmp(record);
    // Unlike the stretch filters, an image without pixels answers 1 here.
    if (!bmp.HasPixels())
        return 1;
    // Palette indices of a colour image carry no brightness order, so a
    // colour-palette image is equalised in 24 bits.
    auto backup = CopyOfBitmap(*bmp);
    LookupNormalise(*bmp);
    int32_t result = 0;
    if (bmp->BitsPerPixel() == 8) {
        result = EqualizeChannel(bmp.get(), 0, record);
    } else {
        // Channels go in turn, and the first nonzero answer ends the loop and brings back the
        // copy.
        for (int c = 0; c < 3 && result == 0; ++c)
            result = EqualizeChannel(bmp.get(), c, record);
    }
    if (result != 0)
        bmp.TakeOver(*backup);
    return result;
}

int32_t HistogramStretchProc(FilterRecord* record)
{
    return RunStretch(record, QStringLiteral("Stretch Histogram"), [](int, const THistogram& h, TLookupTable& t) {
        if (!AnyPresent(h))
            return;
        int count = 0, low = 0, high = 0;
        HistogramRange(h, count, low, high);
        MakeStretchLUT(h, low, high, t);
    });
}

int32_t HistogramStretchHalfPercentProc(FilterRecord* record)
{
    return RunStretch(record, QStringLiteral("Stretch Histogram by 2%"), [](int, const THistogram& h, TLookupTable& t) {
        if (!AnyPresent(h))
            return;
        // The threshold is 0.5% of the tallest bar, rounded: a tallest bar of 10000 cuts every
        // value below 50 at either end.
        const auto threshold = uint32_t(RoundHalfToEven(double(HistogramMax(h)) * 0.5 / 100.0));
        MakeCutStretchLUT(h, threshold, t);
    });
}

int32_t HistogramStretchCustomProc(FilterRecord* record)
{
    // The parameter counts tenths of a percent of the tallest bar, 0 to 100, so the default 2 cuts
    // at 0.2%: a tallest bar of 10000 gives a threshold of 20.
    const int32_t cut = std::clamp(IntParamOr(record, 0, 2), 0, 100);
    return RunStretch(record, QStringLiteral("Stretch Histogram Custom"), [cut](int, const THistogram& h, TLookupTable& t) {
        if (!AnyPresent(h))
            return;
        const auto threshold = uint32_t(RoundHalfToEven(double(HistogramMax(h)) * (cut / 10.0) / 100.0));
        MakeCutStretchLUT(h, threshold, t);
    });
}

int32_t HistogramAdjustProc(FilterRecord* record)
{
    // Six parameters, a low and a high for each channel in turn, each clamped to 0..255; a grey
    // image uses only the first pair.
    int32_t p[6];
    const int32_t defaults[6] = {0, 255, 0, 255, 0, 255};
    for (int i = 0; i < 6; ++i)
        p[i] = std::clamp(IntParamOr(record, i, defaults[i]), 0, 255);
    // Unlike the other stretches, this builder runs even for an empty histogram, where no value is
    // present and only the ranges below low and above high change.
    return RunStretch(record, QStringLiteral("Adjust Histogram"), [&](int c, const THistogram& h, TLookupTable& t) {
        MakeStretchLUT(h, p[2 * c], p[2 * c + 1], t);
    });
}

} // extern "C"
