/*
 * Counts an image's 8-bit pixel values, or those inside each row's selection span, into 256-bin
 * lists for grey (or luminance), red, green and blue, and derives statistics from one list.
 * THistogramList keeps its bins in a vector and caches their total, which AddBin and Clear reset.
 * TTavHistogram fills all four lists in ComputeInSelection, sets its kind from the pixel depth and
 * points current at one list through SelectChannel; MostFrequent and the statistics texts read
 * whichever list current points at, and the texts move it as they go.
 */
#include "HistogramClass.h"

#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "TavixSysUtils.h"

#include <algorithm>
#include <cmath>

// Bin i gets value i and count 0, so after Init(256) Bin(v) is the bin of pixel value v.
void THistogramList::Init(int n)
{
    Clear();
    for (int i = 0; i < n; ++i)
        AddBin({uint16_t(i), 0, 0});
}

// Each bin is painted with its channel's ramp: bin 100 of channel 2 gets MakeColor(0, 100, 0);
// channels other than 1 to 3 give grey.
void THistogramList::InitColoured(int n, int channel)
{
    Init(n);
    for (int i = 0; i < n; ++i) {
        const uint8_t v = uint8_t(i);
        switch (channel) {
        case 1: bins_[size_t(i)].color = MakeColor(v, 0, 0); break;
        case 2: bins_[size_t(i)].color = MakeColor(0, v, 0); break;
        case 3: bins_[size_t(i)].color = MakeColor(0, 0, v); break;
        default: bins_[size_t(i)].color = MakeColor(v, v, v); break;
        }
    }
}

int THistogramList::AddBin(const THistogramBin& bin)
{
    bins_.push_back(bin);
    total_ = 0;
    return int(bins_.size()) - 1;
}

void THistogramList::Clear()
{
    bins_.clear();
    total_ = 0;
}

// Summed on the first call and cached in the mutable field; a sum of 0 is recomputed on every
// call, as 0 also marks it unknown.
uint32_t THistogramList::Total() const
{
    if (total_ == 0)
        for (const auto& b : bins_)
            total_ += b.count;
    return uint32_t(total_);
}

int THistogramList::UniqueCount() const
{
    return int(std::count_if(bins_.begin(), bins_.end(), [](const THistogramBin& b) { return b.count != 0; }));
}

// Count-weighted mean of the bin values: value 10 counted 3 times and value 20 once give 50 / 4 =
// 12.5; 0 when nothing is counted.
double THistogramList::Mean() const
{
    const uint32_t t = Total();
    if (t == 0)
        return 0;
    double sum = 0;
    for (const auto& b : bins_)
        sum += double(b.count) * b.value;
    return sum / t;
}

// Sample deviation over n - 1: for the bins above around 12.5, 3 * 2.5^2 + 7.5^2 = 75, 75 / 3 =
// 25, giving 5; 0 when the total is 0 or 1.
double THistogramList::Deviation(double x) const
{
    const double n1 = double(Total()) - 1;
    if (n1 <= 0)
        return 0;
    double sum = 0;
    for (const auto& b : bins_)
        if (b.count)
            sum += double(b.count) * (b.value - x) * (b.value - x);
    return std::sqrt(sum / n1);
}

// 25 counts out of a total of 200 give 12.5; 0 for an index out of range or an empty list.
double THistogramList::Percent(int index) const
{
    const uint32_t t = Total();
    if (index < 0 || index >= Count() || t == 0)
        return 0;
    return double(bins_[size_t(index)].count) * 100.0 / t;
}

// Smallest value among bins with a count; 0 when no bin has one, as with MaxValue below.
uint16_t THistogramList::MinValue() const
{
    bool any = false;
    uint16_t m = 0;
    for (const auto& b : bins_)
        if (b.count && (!any || b.value < m)) {
            m = b.value;
            any = true;
        }
    return m;
}

uint16_t THistogramList::MaxValue() const
{
    uint16_t m = 0;
    for (const auto& b : bins_)
        if (b.count && b.value > m)
            m = b.value;
    return m;
}

// Stable, so bins of equal count keep their order; after either sort Bin(v) no longer finds value
// v.
void THistogramList::SortByCount()
{
    std::stable_sort(bins_.begin(), bins_.end(), [](const THistogramBin& a, const THistogramBin& b) { return a.count > b.count; });
}

void THistogramList::SortByValue()
{
    std::sort(bins_.begin(), bins_.end(), [](const THistogramBin& a, const THistogramBin& b) { return a.value < b.value; });
}

// The weights sum to 1, so a grey pixel maps to itself: (100, 100, 100) gives 100, while (200,
// 100, 0) gives 60 + 59 = 119.
int Luminance(int r, int g, int b)
{
    return std::clamp(RoundToInt32(0.3 * r + 0.59 * g + 0.11 * b), 0, 255);
}

TTavHistogram::TTavHistogram() : current(&grey)
{
    grey.Init(256);
    red.Init(256);
    green.Init(256);
    blue.Init(256);
}

void TTavHistogram::SelectChannel(int channel)
{
    current = &grey;
    if (kind != kColour)
        return;
    if (channel == 1)
        current = &red;
    else if (channel == 2)
        current = &green;
    else if (channel == 3)
        current = &blue;
}

void TTavHistogram::ComputeInSelection(const TBitmap* graphic, const FilterRecord* record)
{
    if (!graphic || graphic->Empty())
        return;
    const int bpp = graphic->BitsPerPixel();
    if (bpp < 8)
        return;
    // Re-initialising clears the counts and cached totals before counting; bins stay ramp-coloured
    // unless the palette branch recolours them.
    grey.InitColoured(256, 0);
    red.InitColoured(256, 1);
    green.InitColoured(256, 2);
    blue.InitColoured(256, 3);
    const int w = graphic->Width(), h = graphic->Height();
    const bool colour = bpp == 24;
    const bool greyRamp = !colour && bpp == 8 && !IsColorPalette(graphic);
    kind = colour ? kColour : greyRamp ? kGrey : kPalette;
    // Depths of 15, 16 and 32 bits are counted as their luminance: what the
    // user expects of a histogram, and no byte is read past a row's end.
    const bool wide = !colour && bpp > 8;
    if (wide)
        kind = kColour;
    for (int y = 0; y < h; ++y) {
        if (onProgress)
            onProgress(y, h - 1, QStringLiteral("Retrieving Histogram"));
        int first = 0, last = w - 1;
        // Without a record the whole row counts; a span outside the image is clipped to 0..w-1
        // below, and first greater than last skips the row.
        if (record)
            GetSelectionSpan(record, w, y, first, last);
        first = std::max(first, 0);
        last = std::min(last, w - 1);
        const uint8_t* row = graphic->ScanLine(y);
        for (int x = first; x <= last; ++x) {
            if (colour || wide) {
                int r, g, b;
                // 24-bit rows store blue, green, red; the wide depths go through Pixel, one call
                // per pixel.
                if (colour) {
                    b = row[3 * x];
                    g = row[3 * x + 1];
                    r = row[3 * x + 2];
                } else {
                    const TColor c = graphic->Pixel(x, y);
                    r = ColorRed(c);
                    g = ColorGreen(c);
                    b = ColorBlue(c);
                }
                ++red.Bin(r).count;
                ++green.Bin(g).count;
                ++blue.Bin(b).count;
                // Each colour or wide pixel adds one count to all four lists, so their totals are
                // equal.
                ++grey.Bin(Luminance(r, g, b)).count;
            } else {
                THistogramBin& bin = grey.Bin(row[x]);
                // In palette images the first hit of an index takes its bin colour from the
                // palette entry, black for an index past the colour count; bins never hit keep the
                // grey ramp.
                if (++bin.count == 1 && kind == kPalette) {
                    QelRGBQuad q{0, 0, 0, 0};
                    if (row[x] < graphic->ColorCount())
                        q = graphic->Colors()[row[x]];
                    bin.color = MakeColor(q.red, q.green, q.blue);
                }
            }
        }
    }
    // Leaves current on the grey list, which for colour images holds the luminance counts.
    SelectChannel(0);
}

THistogramBin TTavHistogram::MostFrequent() const
{
    THistogramBin best;
    bool any = false;
    for (int i = 0; i < current->Count(); ++i) {
        const THistogramBin b = current->GetBin(i);
        // Strict greater-than keeps the earliest of tied bins; an empty list returns a default bin
        // of value 0 and count 0.
        if (!any || b.count > best.count) {
            best = b;
            any = true;
        }
    }
    return best;
}

namespace {
QString Fixed2(double v)
{
    // Always "." so the comma-separated lines stay parseable in any locale.
    return QString::number(v, 'f', 2);
}
} // namespace

QStringList TTavHistogram::StatisticsText()
{
    QStringList out{QStringLiteral("Channel, Mean, Std, Colors, Min, Max")};
    static const char* names[] = {"Grey", "Red", "Green", "Blue"};
    const int n = kind == kColour ? 4 : 1;
    for (int c = 0; c < n; ++c) {
        SelectChannel(c);
        out << QStringLiteral("%1, %2, %3, %4, %5, %6")
                   .arg(QLatin1String(names[c]), Fixed2(current->Mean()), Fixed2(current->StdDev()))
                   .arg(current->UniqueCount())
                   .arg(current->MinValue())
                   .arg(current->MaxValue());
    }
    return out;
}

std::vector<std::pair<QString, QString>> TTavHistogram::StatisticsRows()
{
    std::vector<std::pair<QString, QString>> rows;
    static const char* names[] = {"Grey scale", "Red", "Green", "Blue"};
    const int n = kind == kColour ? 4 : 1;
    for (int c = 0; c < n; ++c) {
        SelectChannel(c);
        // An empty pair separates one channel's block of rows from the next.
        if (c > 0)
            rows.emplace_back();
        rows.emplace_back(QLatin1String(names[c]), QString());
        rows.emplace_back(QStringLiteral("Mean"), Fixed2(current->Mean()));
        rows.emplace_back(QStringLiteral("Std"), Fixed2(current->StdDev()));
        rows.emplace_back(QStringLiteral("Unique Colors"), QString::number(current->UniqueCount()));
        rows.emplace_back(QStringLiteral("Min"), QString::number(current->MinValue()));
        rows.emplace_back(QStringLiteral("Max"), QString::number(current->MaxValue()));
    }
    return rows;
}
