// The levels dialog under the offscreen platform: markers, channels, the
// output histogram, and Apply giving the same image as the levels filter run
// with the same values.
#include "Bitmap.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "processing/TavixFilterManager.h"
#include "processing/filters/HistogramFilters.h"
#include "processing/dialogs/HistogramAdjustUnit.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the levels dialog against the QEL_HISTOGRAM_ADJUST filter: marker limits, channel choice,
// the input and output histograms, the preview and what Apply writes. The LevelsDialog fixture
// finds the filter, insists on six entries and copies them in SetUp. TearDown copies them back,
// since Apply writes into the registered list that every later test reads. The entries are
// low/high pairs per channel: combo index 0 (Blue) uses 0 and 1, Red uses 4 and 5, and a grey
// image uses 0 and 1. Previews are read back from the Image1 and Image2 labels and compared with
// HistogramAdjustProc run on the first one with the dialog's working copy.
void Fill24(TBitmap& b, int w, int h)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            // The three bytes follow different formulas, so each channel has its own histogram; &
            // 0xff wraps, so x = 40, y = 0 gives 280 & 0xff = 24 for the first byte.
            p[0] = uint8_t((x * 7 + y) & 0xff);
            p[1] = uint8_t((x + y * 3) & 0xff);
            p[2] = uint8_t((x * y) & 0xff);
        }
}

std::vector<uint8_t> Pixels(const TBitmap& b)
{
    std::vector<uint8_t> v;
    // Rows are copied without padding: 240 pixels at 24 bits give 720 bytes, and 40 pixels at 8
    // bits give 40.
    const int bytes = (b.Width() * b.BitsPerPixel() + 7) / 8;
    for (int y = 0; y < b.Height(); ++y)
        v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + bytes);
    return v;
}

// The levels filter's own list, put back after each test.
class LevelsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        header_ = FilterManager().FindFilter(QStringLiteral("QEL_HISTOGRAM_ADJUST"));
        ASSERT_NE(header_, nullptr);
        ASSERT_EQ(header_->params->count, 6u);
        // The six entries checked above are all the list holds, so this copies the whole list.
        saved_.assign(header_->params->entries, header_->params->entries + 6);
    }
    void TearDown() override
    {
        // If SetUp stopped before the lookup succeeded there is nothing to restore; if it stopped
        // at the count check, saved_ is empty and zero bytes are copied.
        if (header_)
            std::memcpy(header_->params->entries, saved_.data(), sizeof(FilterParam) * saved_.size());
    }
    // Reads the registered list, so it shows only what Apply has written and not the dialog's
    // working copy.
    int Value(int i) const { return header_->params->entries[i].value.i; }
    const FilterHeader* header_ = nullptr;
    std::vector<FilterParam> saved_;
};

// A preview pane as the user sees it: the picture its label shows, as a
// 24-bit bitmap.
void Shown(const QLabel* pane, TBitmap& b)
{
    b.FromQImage(pane->pixmap().toImage().convertToFormat(QImage::Format_RGB32));
}
std::vector<uint8_t> Shown(const QLabel* pane)
{
    TBitmap b;
    Shown(pane, b);
    return Pixels(b);
}

} // namespace

TEST_F(LevelsDialog, ApplyEqualsTheFilterWithTheSameValues)
{
    TBitmap image;
    Fill24(image, 240, 180);
    TBitmap original;
    original.Assign(image);

    THistogramAdjustForm form;
    ASSERT_TRUE(form.Prepare(&image));
    EXPECT_TRUE(form.chanCombo->isEnabled());
    // A colour image opens on Red, so the first pair of values lands in entries 4 and 5.
    EXPECT_EQ(form.chanCombo->currentText(), QStringLiteral("Red"));
    EXPECT_EQ(form.ChannelColor(), QColor(Qt::red));
    form.SetLow(40);
    form.SetHigh(200);
    // Switching to Blue before the next edits makes them land in entries 0 and 1.
    form.SelectChannel(0);
    EXPECT_EQ(form.chanCombo->currentText(), QStringLiteral("Blue"));
    EXPECT_EQ(form.ChannelColor(), QColor(Qt::blue));
    form.SetLow(10);
    form.SetHigh(120);
    // The preview shows the filter's effect on the cut-out.
    {
        TBitmap expected;
        Shown(form.Image1, expected);
        // Copied, so the filter runs on the dialog's current values without touching the
        // registered list.
        FilterParamList list = form.WorkingCopy();
        ASSERT_EQ(RunFilterOnBitmap(HistogramAdjustProc, expected, &list), 0);
        EXPECT_EQ(Shown(form.Image2), Pixels(expected));
    }
    QTimer::singleShot(0, &form, [&form] { form.ApplyBtn->click(); });
    form.exec();
    ASSERT_TRUE(form.Applied());
    EXPECT_EQ(Value(0), 10);
    EXPECT_EQ(Value(1), 120);
    // Green was never moved and keeps 0 and 255.
    EXPECT_EQ(Value(2), 0);
    EXPECT_EQ(Value(3), 255);
    EXPECT_EQ(Value(4), 40);
    EXPECT_EQ(Value(5), 200);

    // What the main form runs after Apply, against a list made by hand.
    TBitmap viaDialog;
    viaDialog.Assign(original);
    // header_->params now holds the applied values.
    ASSERT_EQ(RunFilterOnBitmap(header_->filter, viaDialog, header_->params), 0);
    FilterParam entries[6];
    std::memcpy(entries, saved_.data(), sizeof(entries));
    const int values[6] = {10, 120, 0, 255, 40, 200};
    for (int i = 0; i < 6; ++i)
        entries[i].value.i = values[i];
    FilterParamList byHand{1, 6, entries, nullptr, nullptr};
    TBitmap direct;
    direct.Assign(original);
    ASSERT_EQ(RunFilterOnBitmap(HistogramAdjustProc, direct, &byHand), 0);
    EXPECT_EQ(Pixels(viaDialog), Pixels(direct));
    // Guards against a pass where both runs leave the image unchanged.
    EXPECT_NE(Pixels(direct), Pixels(original));
    // The dialog itself never touches the image.
    EXPECT_EQ(Pixels(image), Pixels(original));
}

TEST_F(LevelsDialog, CancelLeavesTheFilterValues)
{
    TBitmap image;
    Fill24(image, 50, 50);
    THistogramAdjustForm form;
    ASSERT_TRUE(form.Prepare(&image));
    form.SetLow(100);
    QTimer::singleShot(0, &form, [&form] { form.CancelBtn->click(); });
    form.exec();
    EXPECT_FALSE(form.Applied());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Value(i), saved_[std::size_t(i)].value.i);
}

TEST_F(LevelsDialog, MarkersStayApartAndInRange)
{
    TBitmap image;
    Fill24(image, 64, 64);
    THistogramAdjustForm form;
    ASSERT_TRUE(form.Prepare(&image));
    form.SetHigh(150);
    // Low is held one below high, so 400 stops at 149; negative values stop at 0.
    form.SetLow(400); // onto and past the high marker
    EXPECT_EQ(form.Low(2), 149);
    form.SetLow(-30);
    EXPECT_EQ(form.Low(2), 0);
    // High is held one above low, so -5 gives 1 while low is 0, and 999 stops at 255.
    form.SetHigh(-5);
    EXPECT_EQ(form.High(2), 1);
    form.SetHigh(999);
    EXPECT_EQ(form.High(2), 255);
    EXPECT_EQ(form.lowSpin->value(), 0);
    EXPECT_EQ(form.hiSpin->value(), 255);
    // Markers sit at level + track left - half their width.
    form.SetLow(30);
    EXPECT_EQ(form.begBtn->x(), 30 + form.PaintBox->x() + 6 - form.begBtn->width() / 2);
    // Only the moved channel's pair is written.
    EXPECT_EQ(form.WorkingCopy().entries[4].value.i, 30);
    EXPECT_EQ(form.WorkingCopy().entries[0].value.i, saved_[0].value.i);
}

TEST_F(LevelsDialog, OutputHistogram)
{
    TBitmap image;
    Fill24(image, 100, 60);
    THistogramAdjustForm form;
    ASSERT_TRUE(form.Prepare(&image));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(form.OutputHistogram(c), form.InputHistogram(c)) << c;
    THistogram expected{};
    // Recomputes channel 2 of the whole image independently, so the dialog's input histogram can
    // be checked.
    ComputeHistogram(&image, 2, expected, nullptr);
    EXPECT_EQ(form.InputHistogram(2), expected);
    form.SetHigh(200);
    form.SetLow(100);
    // With the low marker at 100, every level up to 100 maps to 0, so bin 0 of the output holds
    // all those pixels while the total count stays the same.
    uint32_t atOrBelow = 0, total = 0;
    for (int v = 0; v < 256; ++v) {
        total += expected[std::size_t(v)];
        if (v <= 100)
            atOrBelow += expected[std::size_t(v)];
    }
    EXPECT_EQ(form.OutputHistogram(2)[0], atOrBelow);
    uint32_t sum = 0;
    for (uint32_t n : form.OutputHistogram(2))
        sum += n;
    EXPECT_EQ(sum, total);
    // A count is scaled against the largest count into 149 rows: 0 gives 0, any nonzero count gets
    // at least 1 even against 100000, and the largest fills all 149.
    EXPECT_EQ(THistogramAdjustForm::BarHeight(0, 10, 149), 0);
    EXPECT_EQ(THistogramAdjustForm::BarHeight(1, 100000, 149), 1);
    EXPECT_EQ(THistogramAdjustForm::BarHeight(10, 10, 149), 149);
}

TEST_F(LevelsDialog, GreyImageUsesTheFirstPair)
{
    TBitmap rgb;
    Fill24(rgb, 40, 30);
    TBitmap grey;
    ASSERT_EQ(BitmapToGrey8(rgb, grey), 0);
    THistogramAdjustForm form;
    ASSERT_TRUE(form.Prepare(&grey));
    // An 8-bit image has one channel, so the combo is disabled and the markers are drawn in mid
    // grey.
    EXPECT_FALSE(form.chanCombo->isEnabled());
    EXPECT_EQ(form.ChannelColor(), QColor(128, 128, 128));
    form.SetLow(20);
    form.SetHigh(90);
    EXPECT_EQ(form.WorkingCopy().entries[0].value.i, 20);
    EXPECT_EQ(form.WorkingCopy().entries[1].value.i, 90);
    // Red's pair keeps its saved value.
    EXPECT_EQ(form.WorkingCopy().entries[4].value.i, saved_[4].value.i);
    // The preview stays grey: the levels act as they will on the image.
    TBitmap cut;
    TBitmap before;
    Shown(form.Image1, before);
    // The cut-out is shown as 24-bit, so it is made grey again before the filter runs, matching
    // how the filter will meet the real grey image.
    ASSERT_EQ(BitmapToGrey8(before, cut), 0);
    FilterParamList list = form.WorkingCopy();
    ASSERT_EQ(RunFilterOnBitmap(HistogramAdjustProc, cut, &list), 0);
    TBitmap after;
    Shown(form.Image2, after);
    ASSERT_EQ(after.BitsPerPixel(), 24);
    bool changed = false;
    for (int y = 0; y < after.Height(); ++y)
        for (int x = 0; x < after.Width(); ++x) {
            const uint8_t* p = after.ScanLine(y) + 3 * x;
            ASSERT_EQ(p[0], p[1]);
            ASSERT_EQ(p[1], p[2]);
            ASSERT_EQ(p[0], cut.ScanLine(y)[x]);
            // At least one pixel must differ, so a preview that only echoed the cut-out fails.
            changed = changed || p[0] != before.ScanLine(y)[3 * x];
        }
    EXPECT_TRUE(changed);
}

TEST_F(LevelsDialog, MarkersStartAtTheFiltersValues)
{
    // Set before Prepare, so the markers must be read from the registered list.
    header_->params->entries[4].value.i = 33;
    header_->params->entries[5].value.i = 177;
    TBitmap image;
    Fill24(image, 20, 20);
    THistogramAdjustForm form;
    ASSERT_TRUE(form.Prepare(&image));
    EXPECT_EQ(form.Low(2), 33);
    EXPECT_EQ(form.High(2), 177);
    EXPECT_EQ(form.lowSpin->value(), 33);
}
