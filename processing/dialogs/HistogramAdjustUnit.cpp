/*
 * Builds a levels dialog on the preview form. Prepare looks up the levels filter in the filter
 * manager and builds the working copy from its parameter list. It computes an input histogram per
 * channel and seeds a low and high level per channel from the working entries: low at 2c, high at
 * 2c + 1. Dragging a marker under the drawn histogram changes a level of the shown channel, remaps
 * that channel's output histogram through MakeStretchLUT, writes the pair into the working copy
 * and reruns the preview. Grey images are filtered as an 8-bit copy of the cut-out.
 */
#include "HistogramAdjustUnit.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "processing/TavixFilterManager.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* LevelsFilter = "QEL_HISTOGRAM_ADJUST";
// Combo rows to channels: Red, Green, Blue.
constexpr int RowChannel[3] = {2, 1, 0};

// Inverse of RowChannel; a channel not found falls back to row 0.
int RowOfChannel(int channel)
{
    for (int row = 0; row < 3; ++row)
        if (RowChannel[row] == channel)
            return row;
    return 0;
}

} // namespace

THistogramAdjustForm::THistogramAdjustForm(QWidget* parent) : TFilterPreviewForm(parent)
{
    setObjectName(QStringLiteral("HistogramAdjustForm"));
    setWindowTitle(QStringLiteral("Histogram adjustment"));
    // The markers take the place of the parameter box.
    ControlBox->hide();

    histPanel = new QWidget(this);
    histPanel->setObjectName(QStringLiteral("histPanel"));
    histPanel->setFixedSize(532, 221);
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("histBevel"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    // ControlBox leaves the layout; a sunken divider and the histogram panel take its place.
    leftLayout_->removeWidget(ControlBox);
    leftLayout_->addWidget(bevel);
    leftLayout_->addWidget(histPanel);

    PaintBox = new QWidget(histPanel);
    PaintBox->setObjectName(QStringLiteral("PaintBox"));
    PaintBox->setGeometry(90, 8, 280, 160);
    PaintBox->setAutoFillBackground(true);
    PaintBox->installEventFilter(this);
    // Bars start 6 pixels into PaintBox, which sits at x 90, so level v lies at x 96 + v in
    // histPanel; the markers are placed from this.
    trackLeft_ = PaintBox->x() + 6;

    auto makeMarker = [this](const char* name, const char* tip) {
        auto* b = new QToolButton(histPanel);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setFixedSize(20, 20);
        b->setArrowType(Qt::UpArrow);
        b->setToolTip(QString::fromLatin1(tip));
        // Marker drags are handled in eventFilter, not through button clicks.
        b->installEventFilter(this);
        return b;
    };
    begBtn = makeMarker("begBtn", "Low level");
    endBtn = makeMarker("endBtn", "High level");

    auto makeSpin = [this](const char* name) {
        auto* s = new QSpinBox(histPanel);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, 255);
        // They show the levels; typing into them changes nothing.
        s->setReadOnly(true);
        s->setButtonSymbols(QAbstractSpinBox::NoButtons);
        s->setFixedWidth(56);
        return s;
    };
    auto* lowLabel = new QLabel(QStringLiteral("Low:"), histPanel);
    lowLabel->setObjectName(QStringLiteral("lowLabel"));
    lowLabel->setGeometry(90, 196, 34, 20);
    lowSpin = makeSpin("lowSpin");
    lowSpin->move(126, 194);
    auto* hiLabel = new QLabel(QStringLiteral("High:"), histPanel);
    hiLabel->setObjectName(QStringLiteral("hiLabel"));
    hiLabel->setGeometry(270, 196, 38, 20);
    hiSpin = makeSpin("hiSpin");
    hiSpin->move(310, 194);
    auto* label3 = new QLabel(QStringLiteral("Channel:"), histPanel);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setGeometry(384, 8, 60, 20);
    chanCombo = new QComboBox(histPanel);
    chanCombo->setObjectName(QStringLiteral("chanCombo"));
    chanCombo->addItems({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    chanCombo->setCurrentIndex(0);
    chanCombo->setGeometry(384, 30, 110, 24);
    connect(chanCombo, &QComboBox::currentIndexChanged, this, &THistogramAdjustForm::chanComboChange);

    // Until Prepare runs, the form assumes channel 2 (the Red row) and 3 bytes per pixel.
    channel_ = 2;
    bytesPerPixel_ = 3;
    for (THistogram& h : input_)
        h.fill(0);
    for (THistogram& h : output_)
        h.fill(0);
    // The height is the preview's 282 plus the histogram panel's 221.
    resize(width(), 282 + 221);
    UpdateMarkers();
}

bool THistogramAdjustForm::Prepare(TBitmap* graphic, const FilterRecord* record)
{
    const FilterHeader* header = FilterManager().FindFilter(QString::fromLatin1(LevelsFilter));
    if (!header || !header->filter)
        return false;
    list_ = header->params;
    SetImage(graphic);
    SetFilter(header->filter, header->params);
    // Hidden again after SetFilter put the editors into it; the markers replace them.
    ControlBox->hide();

    // No image counts as 24 bits. bits / 8 gives 1 for 8-bit, 3 for 24-bit and 0 below 8; values
    // of 1 or less are handled as grey.
    const int bits = graphic && !graphic->Empty() ? DepthCodeToBits(graphic->PixelFormat()) : 24;
    bytesPerPixel_ = bits / 8;
    const QSignalBlocker block(chanCombo);
    // Grey images use only channel 0, and the channel choice is disabled.
    if (bytesPerPixel_ <= 1) {
        channel_ = 0;
        chanCombo->setEnabled(false);
    } else {
        channel_ = 2;
        chanCombo->setEnabled(true);
        chanCombo->setCurrentIndex(RowOfChannel(channel_));
    }
    // The markers start where the working copy stands, so a dialog opened
    // after an earlier "Apply" shows the levels the filter will use.
    const FilterParamList& work = WorkingCopy();
    for (int c = 0; c < 3; ++c) {
        low_[std::size_t(c)] = 0;
        high_[std::size_t(c)] = 255;
        if (work.entries && int(work.count) >= 2 * c + 2) {
            // The clamps keep low below high: stored values 250 and 100 give low 250 and high 251.
            // A list shorter than 2c + 2 leaves 0 and 255.
            const int lo = std::clamp(int(work.entries[2 * c].value.i), 0, 254);
            const int hi = std::clamp(int(work.entries[2 * c + 1].value.i), lo + 1, 255);
            low_[std::size_t(c)] = lo;
            high_[std::size_t(c)] = hi;
        }
    }
    for (THistogram& h : input_)
        h.fill(0);
    if (graphic && !graphic->Empty()) {
        HostServices().BeginBusy();
        // Channel 0 is always counted; channels 1 and 2 only from 24 bits up, otherwise they stay
        // zero.
        ComputeHistogram(graphic, 0, input_[0], record);
        if (bits >= 24) {
            ComputeHistogram(graphic, 1, input_[1], record);
            ComputeHistogram(graphic, 2, input_[2], record);
        }
        HostServices().EndBusyQuiet();
    }
    // All three outputs are remapped, so switching channels shows a current curve at once.
    for (int c = 0; c < 3; ++c)
        RemapOutput(c);
    UpdateMarkers();
    Draw();
    return true;
}

bool THistogramAdjustForm::Execute(TBitmap* graphic, const FilterRecord* record)
{
    if (!Prepare(graphic, record))
        return false;
    exec();
    return Applied();
}

QColor THistogramAdjustForm::ChannelColor() const
{
    if (bytesPerPixel_ <= 1)
        return QColor(128, 128, 128);
    switch (channel_) {
    case 2: return QColor(255, 0, 0);
    case 1: return QColor(0, 128, 0);
    default: return QColor(0, 0, 255);
    }
}

int THistogramAdjustForm::BarHeight(uint32_t count, uint32_t largest, int span)
{
    // The count is scaled to span and rounded, with at least 1 pixel for any non-zero count: 5 of
    // 1000 over 149 gives 0.745, drawn as 1, and 1000 gives 149.
    if (count == 0 || largest == 0 || span <= 0)
        return 0;
    const int h = int(std::nearbyint(double(count) / double(largest) * double(span)));
    return std::max(1, h);
}

void THistogramAdjustForm::RemapOutput(int channel)
{
    const THistogram& in = input_[std::size_t(channel)];
    THistogram& out = output_[std::size_t(channel)];
    TLookupTable table{};
    MakeStretchLUT(in, low_[std::size_t(channel)], high_[std::size_t(channel)], table);
    out.fill(0);
    // Each input value's count moves to the value the table maps it to; counts add up where
    // several values map to one.
    for (int v = 0; v < 256; ++v)
        out[table[std::size_t(v)]] += in[std::size_t(v)];
}

void THistogramAdjustForm::Draw()
{
    if (PaintBox)
        PaintBox->update();
}

void THistogramAdjustForm::PaintHistogram(QPainter& p)
{
    const int H = PaintBox->height();
    const int base = H - 6;
    p.fillRect(PaintBox->rect(), PaintBox->palette().color(QPalette::Window));
    p.setPen(QColor(128, 128, 128));
    // The axes run along x 5 and y H - 5 with arrowheads, so the 256 bars fill x 6 to 261.
    p.drawLine(5, 5, 5, H - 5);
    p.drawLine(5, H - 5, 270, H - 5);
    p.drawLine(5, 5, 2, 10);
    p.drawLine(5, 5, 8, 10);
    p.drawLine(270, H - 5, 265, H - 8);
    p.drawLine(270, H - 5, 265, H - 2);

    // With PaintBox 160 high, span is 149 and base is 154.
    const int span = H - 11;
    const THistogram& in = input_[std::size_t(channel_)];
    uint32_t largest = HistogramMax(in);
    if (largest == 0)
        largest = std::numeric_limits<uint32_t>::max();
    p.setPen(ChannelColor());
    for (int v = 0; v < 256; ++v) {
        const int bar = BarHeight(in[std::size_t(v)], largest, span);
        if (bar > 0)
            p.drawLine(6 + v, base, 6 + v, base - bar);
    }
    const THistogram& out = output_[std::size_t(channel_)];
    uint32_t outLargest = HistogramMax(out);
    if (outLargest == 0)
        outLargest = std::numeric_limits<uint32_t>::max();
    // The remapped histogram is drawn as a black line over the bars, scaled to its own maximum,
    // starting at the base.
    QPolygon line;
    line << QPoint(6, base);
    for (int v = 0; v < 256; ++v)
        line << QPoint(6 + v, base - BarHeight(out[std::size_t(v)], outLargest, span));
    p.setPen(Qt::black);
    p.drawPolyline(line);
}

void THistogramAdjustForm::UpdateMarkers()
{
    const int y = PaintBox->y() + PaintBox->height() + 2;
    // Each marker is centred on its level: low 0 puts a 20-wide marker at 96 - 10 = 86.
    begBtn->move(low_[std::size_t(channel_)] + trackLeft_ - begBtn->width() / 2, y);
    endBtn->move(high_[std::size_t(channel_)] + trackLeft_ - endBtn->width() / 2, y);
    lowSpin->setValue(low_[std::size_t(channel_)]);
    hiSpin->setValue(high_[std::size_t(channel_)]);
}

void THistogramAdjustForm::SetLow(int x)
{
    const std::size_t c = std::size_t(channel_);
    if (x == low_[c])
        return;
    // Low stays below high: with high 200, x 230 becomes 199. The clamp then turns -5 into 0.
    if (x >= high_[c])
        x = high_[c] - 1;
    x = std::clamp(x, 0, 255);
    low_[c] = x;
    UpdateMarkers();
    ApplyLevels();
}

void THistogramAdjustForm::SetHigh(int x)
{
    const std::size_t c = std::size_t(channel_);
    if (x == high_[c])
        return;
    // High stays above low: with low 50, x 40 becomes 51.
    if (x <= low_[c])
        x = low_[c] + 1;
    x = std::clamp(x, 0, 255);
    high_[c] = x;
    UpdateMarkers();
    ApplyLevels();
}

void THistogramAdjustForm::ApplyLevels()
{
    RemapOutput(channel_);
    Draw();
    FilterParamList& work = WorkingList();
    const int first = 2 * channel_;
    // The pair is written only when the list has entries for this channel; the preview then runs
    // with it, and Apply later copies it to the filter's list.
    if (work.entries && int(work.count) >= first + 2) {
        work.entries[first].value.i = low_[std::size_t(channel_)];
        work.entries[first + 1].value.i = high_[std::size_t(channel_)];
    }
    RunPreview();
}

void THistogramAdjustForm::SelectChannel(int channel)
{
    // Ignored for grey images, where the combo is disabled.
    if (!chanCombo->isEnabled())
        return;
    chanCombo->setCurrentIndex(RowOfChannel(std::clamp(channel, 0, 2)));
}

void THistogramAdjustForm::chanComboChange(int row)
{
    if (row < 0 || row > 2)
        return;
    // Only the shown channel changes; the levels of the other channels are kept.
    channel_ = RowChannel[row];
    UpdateMarkers();
    Draw();
}

void THistogramAdjustForm::RunFilterOnPreview(FilterProc fn, TBitmap& cutOut, FilterParamList* params)
{
    // Colour images are filtered directly on the 24-bit cut-out.
    if (bytesPerPixel_ > 1) {
        TFilterPreviewForm::RunFilterOnPreview(fn, cutOut, params);
        return;
    }
    TBitmap grey;
    // If the grey conversion fails, the 24-bit cut-out is filtered instead.
    if (BitmapToGrey8(cutOut, grey) != 0) {
        TFilterPreviewForm::RunFilterOnPreview(fn, cutOut, params);
        return;
    }
    // Only a zero result replaces the cut-out, converted back to 24 bits; otherwise after_ keeps
    // the unfiltered image.
    if (::RunFilterOnBitmap(fn, grey, params) == 0) {
        grey.SetPixelFormat(pf24bit);
        cutOut.Assign(grey);
    }
}

bool THistogramAdjustForm::eventFilter(QObject* watched, QEvent* event)
{
    // PaintBox is a plain widget, so its painting is done here.
    if (watched == PaintBox && event->type() == QEvent::Paint) {
        QPainter p(PaintBox);
        PaintHistogram(p);
        return true;
    }
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if ((watched == begBtn || watched == endBtn) && mouse) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress) {
            // The press point is kept in marker coordinates. The marker moves by each delta, so
            // the pointer returns near that point: pressing at x 10 and moving to 14 raises the
            // level by 4.
            dragStart_ = int(me->position().x());
            return true;
        }
        if (event->type() == QEvent::MouseMove && (me->buttons() & Qt::LeftButton)) {
            const int delta = int(me->position().x()) - dragStart_;
            if (watched == begBtn)
                SetLow(low_[std::size_t(channel_)] + delta);
            else
                SetHigh(high_[std::size_t(channel_)] + delta);
            return true;
        }
        // A release is consumed as well; a move without the left button goes on to the base class.
        if (event->type() == QEvent::MouseButtonRelease)
            return true;
    }
    return TFilterPreviewForm::eventFilter(watched, event);
}
