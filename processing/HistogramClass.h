// Counting the pixel values of an image (or of its selection) into 256-bin
// histograms, and their statistics. Widget-free: the histogram window and
// the image information window sit on it.
#pragma once

#include "qel_contract.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TBitmap;

struct THistogramBin {
    uint16_t value = 0;
    uint32_t count = 0;
    uint32_t color = 0; // 0x00BBGGRR
};

class THistogramList {
public:
    void Init(int n);
    // channel: 0 grey, 1 red, 2 green, 3 blue.
    void InitColoured(int n, int channel);
    int AddBin(const THistogramBin& bin);
    THistogramBin GetBin(int index) const { return bins_.at(size_t(index)); }
    THistogramBin& Bin(int index) { return bins_[size_t(index)]; }
    int Count() const { return int(bins_.size()); }
    void Clear();

    uint32_t Total() const;
    int UniqueCount() const;
    double Mean() const;
    double Deviation(double x) const; // sample deviation around x
    double StdDev() const { return Deviation(Mean()); }
    double Percent(int index) const;
    uint16_t MinValue() const;
    uint16_t MaxValue() const;
    void SortByCount();
    void SortByValue();

private:
    std::vector<THistogramBin> bins_;
    mutable uint64_t total_ = 0; // 0: to be computed
};

class TTavHistogram {
public:
    enum Kind : uint8_t { kGrey = 0, kPalette = 1, kColour = 2 };
    using ProgressEvent = std::function<void(int position, int maximum, const QString& text)>;

    TTavHistogram();

    uint8_t kind = kGrey;
    THistogramList* current;
    THistogramList grey, red, green, blue;
    ProgressEvent onProgress;

    // 0 grey/palette/luminance; 1 red, 2 green, 3 blue (colour kind only).
    void SelectChannel(int channel);
    void Compute(const TBitmap* graphic) { ComputeInSelection(graphic, nullptr); }
    // record: its point list gives each row's span; null counts all. Images
    // of fewer than 8 bits (or none) keep the previous count.
    void ComputeInSelection(const TBitmap* graphic, const FilterRecord* record);
    // The first bin of the current list with the greatest count.
    THistogramBin MostFrequent() const;

    // Statistics texts: "Channel, Mean, Std, Colors, Min, Max" and a line
    // per channel. The channel stays at the last one.
    QStringList StatisticsText();
    // Rows of caption and value as the information window lists them.
    std::vector<std::pair<QString, QString>> StatisticsRows();
};

int Luminance(int r, int g, int b);
