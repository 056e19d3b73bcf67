// The levels dialog: the filter preview dialog bound to the levels filter
// "QEL_HISTOGRAM_ADJUST", its parameter box replaced by the histogram of one
// channel, the histogram the levels would give, and two markers for the low
// and the high level of that channel.
#pragma once

#include "FilterPreviewUnit.h"
#include "processing/filters/HistogramFilters.h"

#include <array>

class QComboBox;
class QSpinBox;
class QToolButton;
class QLabel;

class THistogramAdjustForm : public TFilterPreviewForm {
    Q_OBJECT
public:
    explicit THistogramAdjustForm(QWidget* parent = nullptr);

    // Binds the dialog to the levels filter and the image and shows it
    // modally. record, when given, supplies the image window's selection for
    // the histograms. False (and no window) without the filter; otherwise
    // whether the user applied (the filter's list then holds the values).
    bool Execute(TBitmap* graphic, const FilterRecord* record = nullptr);
    // Everything Execute does before showing the window; false without the
    // filter.
    bool Prepare(TBitmap* graphic, const FilterRecord* record = nullptr);

    void Draw();
    void UpdateMarkers();
    void SetLow(int x);
    void SetHigh(int x);
    void ApplyLevels();
    // 0 blue, 1 green, 2 red.
    void SelectChannel(int channel);

    int Low(int channel) const { return low_[std::size_t(channel)]; }
    int High(int channel) const { return high_[std::size_t(channel)]; }
    const THistogram& InputHistogram(int channel) const { return input_[std::size_t(channel)]; }
    const THistogram& OutputHistogram(int channel) const { return output_[std::size_t(channel)]; }
    // The colour of the channel's bars.
    QColor ChannelColor() const;
    // The bar height of a count over a histogram whose largest count is M,
    // for a plot of `span` pixels: at least 1 when the count is not 0.
    static int BarHeight(uint32_t count, uint32_t largest, int span);

    QWidget* histPanel = nullptr;
    QWidget* PaintBox = nullptr;
    QToolButton* begBtn = nullptr;
    QToolButton* endBtn = nullptr;
    QSpinBox* lowSpin = nullptr;
    QSpinBox* hiSpin = nullptr;
    QComboBox* chanCombo = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A grey image previews as the grey picture the filter will see, so only
    // the first pair acts, as on the image itself.
    void RunFilterOnPreview(FilterProc fn, TBitmap& cutOut, FilterParamList* params) override;

private:
    void chanComboChange(int row);
    void PaintHistogram(QPainter& p);
    void RemapOutput(int channel);

    int bytesPerPixel_ = 3;
    int channel_ = 2;
    std::array<int, 4> low_{0, 0, 0, 0};
    std::array<int, 4> high_{255, 255, 255, 255};
    std::array<THistogram, 3> input_{};
    std::array<THistogram, 3> output_{};
    int dragStart_ = 0;
    int trackLeft_ = 6;
    FilterParamList* list_ = nullptr;
};
