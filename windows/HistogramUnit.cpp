/*
 * Shows a histogram of a bitmap or a selection in a tool window. Everything is drawn into one 425
 * by 350 image, which a label displays and Copy puts on the clipboard. ShowHistogram or
 * ShowSelectionHistogram has the histogram object count the pixels, selects the combo's channel
 * and calls DrawHistogram, which reads that channel's bin list and also refreshes the statistic
 * labels. Mouse moves over the label reach HistogramImageMouseMove through the event filter, which
 * looks up the bin under the cursor. The view checkboxes and the dialog colours are read and
 * written with the window placement, and every checkbox toggle redraws.
 */
#include "HistogramUnit.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "Registry.h"
#include "TavixSysUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Origin of the drawing: the plot's left edge and the top of its vertical axis. Every coordinate
// in DrawHistogram and in the mouse hit test is an offset from these, so changing them moves both
// together.
constexpr int kOx = 10, kOy = 25;
QColor BinColor(uint32_t c)
{
    return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}
// Packs a colour into the integer form the registry stores; FromInt turns it back through
// ColorRed, ColorGreen and ColorBlue, and alpha is not kept.
int ToInt(const QColor& c)
{
    return int(MakeColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())));
}
QColor FromInt(int v)
{
    return BinColor(uint32_t(v));
}
} // namespace

THistogramForm::THistogramForm(QWidget* owner) : TQelWindowForm(owner, QStringLiteral("HistogramForm"))
{
    setWindowTitle(QStringLiteral("Histogram"));
    resize(436, 467);
    // Default colour picker. A cancelled dialog returns an invalid colour, which is reported as
    // false so the caller keeps its old colour.
    PickColor = [this](QColor& colour) {
        const QColor c = QColorDialog::getColor(colour, this);
        if (!c.isValid())
            return false;
        colour = c;
        return true;
    };
    auto* lay = new QVBoxLayout(mainPanel);
    auto* menu = new QMenuBar(mainPanel);
    QMenu* edit = menu->addMenu(QStringLiteral("Edit"));
    connect(edit->addAction(QStringLiteral("Copy")), &QAction::triggered, this, [this] { Copy1Click(); });
    QMenu* view = menu->addMenu(QStringLiteral("View"));
    // Builds a checkable View entry whose every toggle redraws, so the checkbox states are only
    // read inside DrawHistogram.
    auto check = [this, view](const char* caption, bool on) {
        QAction* a = view->addAction(QString::fromLatin1(caption));
        a->setCheckable(true);
        a->setChecked(on);
        connect(a, &QAction::toggled, this, [this] { DrawHistogram(); });
        return a;
    };
    ShowFilledGraph1 = check("Show Filled Graph", true);
    ShowRectangle1 = check("Show Rectangle", false);
    ShowSmallFrequences1 = check("Show small frequences", true);
    view->addSeparator();
    SetGraphColor1 = view->addAction(QStringLiteral("Set Graph Color ..."));
    SetRectangleColor1 = view->addAction(QStringLiteral("Set Rectangle Color ..."));
    connect(SetGraphColor1, &QAction::triggered, this, &THistogramForm::SetGraphColor1Click);
    connect(SetRectangleColor1, &QAction::triggered, this, &THistogramForm::SetRectangleColor1Click);
    lay->setMenuBar(menu);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Channel:"), mainPanel));
    chanCombo = new QComboBox(mainPanel);
    chanCombo->addItems({QStringLiteral("Grey / Palette"), QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    top->addWidget(chanCombo);
    top->addStretch();
    top->addWidget(new QLabel(QStringLiteral("Most frequent:"), mainPanel));
    lay->addLayout(top);
    lay->addWidget(new QLabel(QStringLiteral("Frequent colors bar (<- most frequent):"), mainPanel));
    HistogramImage = new QLabel(mainPanel);
    HistogramImage->setObjectName(QStringLiteral("HistogramImage"));
    HistogramImage->setCursor(Qt::CrossCursor);
    HistogramImage->setMouseTracking(true);
    HistogramImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    HistogramImage->installEventFilter(this);
    lay->addWidget(HistogramImage);

    auto* readout = new QHBoxLayout;
    indexLabel = new QLabel(QStringLiteral("Index : "), mainPanel);
    QuantLab = new QLabel(QStringLiteral("Quantity :"), mainPanel);
    rgbLabel = new QLabel(mainPanel);
    ColorPanel = new QLabel(mainPanel);
    ColorPanel->setFixedSize(20, 16);
    ColorPanel->setAutoFillBackground(true);
    for (QWidget* w : {static_cast<QWidget*>(indexLabel), static_cast<QWidget*>(QuantLab), static_cast<QWidget*>(ColorPanel),
                       static_cast<QWidget*>(rgbLabel)})
        readout->addWidget(w);
    readout->addStretch();
    lay->addLayout(readout);
    auto* stats = new QHBoxLayout;
    meanLabel = new QLabel(mainPanel);
    stdLabel = new QLabel(mainPanel);
    uniqColsLabel = new QLabel(mainPanel);
    minLabel = new QLabel(mainPanel);
    maxLabel = new QLabel(mainPanel);
    for (QLabel* l : {meanLabel, stdLabel, uniqColsLabel, minLabel, maxLabel})
        stats->addWidget(l);
    stats->addStretch();
    lay->addLayout(stats);
    progressBar_ = new QProgressBar(mainPanel);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setMaximumHeight(12);
    progressBar_->setTextVisible(false);
    lay->addWidget(progressBar_);

    connect(chanCombo, &QComboBox::currentIndexChanged, this, [this](int i) { chanComboChange(i); });
    // Only every 201st call moves the window's own bar, while the host hears every call. Example:
    // pos 50 with max 200 sets 50*100/200 = 25 percent; the 64-bit product keeps pos*100 from
    // overflowing on large images.
    histogram_.onProgress = [this](int pos, int max, const QString& text) {
        // A one-row image reports a maximum of 0.
        const int total = std::max(max, 1);
        if (++progressCalls_ > 200) {
            progressBar_->setValue(int(int64_t(pos) * 100 / total));
            progressCalls_ = 0;
        }
        HostServices().ReportProgress(pos, total, text);
    };
    // The image must exist before the first DrawHistogram, which paints into it; this first draw
    // shows the empty axes and labels.
    graph_ = QImage(425, 350, QImage::Format_RGB888);
    graph_.fill(Qt::white);
    DrawHistogram();
}

// The qualified call runs this class's FormDestroy, which passes straight on to the base class.
THistogramForm::~THistogramForm()
{
    // Its own values go with the placement.
    THistogramForm::FormDestroy();
}

void THistogramForm::FormDestroy()
{
    TQelWindowForm::FormDestroy();
}

void THistogramForm::LoadPlacement(const QString& section)
{
    TQelWindowForm::LoadPlacement(section);
    const std::string key = PlacementKey().toStdString();
    // Signals are blocked so the three setChecked calls do not each redraw through their toggled
    // handlers; one DrawHistogram runs at the end instead.
    const QSignalBlocker b1(ShowFilledGraph1), b2(ShowRectangle1), b3(ShowSmallFrequences1);
    ShowFilledGraph1->setChecked(registry::ReadBool(key, "ShowFilledGraph", ShowFilledGraph1->isChecked()));
    ShowRectangle1->setChecked(registry::ReadBool(key, "ShowRectangle", ShowRectangle1->isChecked()));
    ShowSmallFrequences1->setChecked(registry::ReadBool(key, "ShowSmallFrequences", ShowSmallFrequences1->isChecked()));
    // Stored colours go only to the dialog colours; graphColor_ and boxColor_ keep their current
    // values until a colour is picked again.
    graphDialogColor_ = FromInt(registry::ReadInteger(key, "graphColor", ToInt(graphDialogColor_)));
    boxDialogColor_ = FromInt(registry::ReadInteger(key, "boxColor", ToInt(boxDialogColor_)));
    DrawHistogram();
}

void THistogramForm::SavePlacement()
{
    TQelWindowForm::SavePlacement();
    const std::string key = PlacementKey().toStdString();
    registry::WriteBool(key, "ShowFilledGraph", ShowFilledGraph1->isChecked());
    registry::WriteBool(key, "ShowRectangle", ShowRectangle1->isChecked());
    registry::WriteBool(key, "ShowSmallFrequences", ShowSmallFrequences1->isChecked());
    registry::WriteInteger(key, "graphColor", ToInt(graphDialogColor_));
    registry::WriteInteger(key, "boxColor", ToInt(boxDialogColor_));
}

void THistogramForm::ShowHistogram(const TBitmap* graphic)
{
    // The busy state brackets the whole count and draw; a null record is the whole-image case.
    HostServices().BeginBusy();
    ShowSelectionHistogram(graphic, nullptr);
    HostServices().EndBusyQuiet();
}

void THistogramForm::ShowSelectionHistogram(const TBitmap* graphic, const FilterRecord* record)
{
    // Resetting the counter means the first bar update of this run comes after 200 fresh calls,
    // not after a count left over from the last run.
    progressCalls_ = 0;
    histogram_.ComputeInSelection(graphic, record);
    progressBar_->setValue(0);
    // Selecting the combo's channel again after counting keeps the drawn list in step with the
    // combo.
    histogram_.SelectChannel(chanCombo->currentIndex());
    DrawHistogram();
}

void THistogramForm::chanComboChange(int index)
{
    histogram_.SelectChannel(index);
    // Each channel has a fixed graph colour that replaces any picked one. Clamping maps -1 (no
    // combo item) to black and keeps the index inside the four-entry array.
    static const QColor colours[] = {Qt::black, Qt::red, Qt::green, QColor(0, 0, 128)};
    graphColor_ = colours[std::clamp(index, 0, 3)];
    DrawHistogram();
}

void THistogramForm::SetGraphColor1Click()
{
    QColor c = graphDialogColor_;
    // PickColor can be replaced or left empty; an empty function or a cancel leaves both colours
    // unchanged.
    if (PickColor && PickColor(c)) {
        graphDialogColor_ = c;
        graphColor_ = c;
        DrawHistogram();
    }
}

void THistogramForm::SetRectangleColor1Click()
{
    QColor c = boxDialogColor_;
    if (PickColor && PickColor(c)) {
        boxDialogColor_ = c;
        boxColor_ = c;
        DrawHistogram();
    }
}

void THistogramForm::DrawHistogram()
{
    const int ox = kOx, oy = kOy;
    graph_.fill(Qt::white);
    QPainter p(&graph_);
    // Axes with arrow heads.
    p.setPen(Qt::black);
    // The vertical axis runs 290 pixels down from the origin and the horizontal axis 265 pixels
    // right, each with a two-stroke arrow head; the white fill then clears the area inside them.
    p.drawLine(ox, oy, ox, oy + 290);
    p.drawLine(ox, oy + 290, ox + 265, oy + 290);
    p.drawLine(ox, oy, ox - 3, oy + 6);
    p.drawLine(ox, oy, ox + 3, oy + 6);
    p.drawLine(ox + 265, oy + 290, ox + 259, oy + 287);
    p.drawLine(ox + 265, oy + 290, ox + 259, oy + 293);
    p.fillRect(QRect(QPoint(ox + 3, oy), QPoint(ox + 270, oy + 287)), Qt::white);

    THistogramList& list = *histogram_.current;
    // Colour strip under the x axis: each bin draws a 16-pixel tick in its own colour at x = value
    // + ox + 5, so the strip lines up with the graph columns.
    for (int i = 0; i < list.Count(); ++i) {
        const THistogramBin b = list.GetBin(i);
        p.setPen(BinColor(b.color));
        p.drawLine(b.value + ox + 5, oy + 293, b.value + ox + 5, oy + 309);
    }
    if (ShowRectangle1->isChecked())
        p.fillRect(QRect(QPoint(ox + 5, oy + 29), QPoint(ox + 260, oy + 285)), boxColor_);

    // Heights are scaled so the most frequent bin is 256 pixels tall and reaches oy+29, the top of
    // the rectangle. With all counts zero the divisor becomes the largest 32-bit value, so nothing
    // divides by zero and every height is 0.
    const uint32_t most = histogram_.MostFrequent().count;
    const double m = most ? double(most) : 4294967295.0;
    const bool filled = ShowFilledGraph1->isChecked();
    const bool small = ShowSmallFrequences1->isChecked();
    p.setPen(graphColor_);
    // The line starts at the first bin's height, so the first segment does not jump up from the
    // baseline.
    QPoint at(ox + 5, oy + 285 - (list.Count() ? RoundToInt32(list.GetBin(0).count * 256.0 / m) : 0));
    for (int j = 0; j < list.Count(); ++j) {
        const uint32_t c = list.GetBin(j).count;
        // Example: count 500 with most 1000 gives 128, drawn up to oy+157. Count 1 with most 1000
        // gives 0.256, which rounds to 0 and is raised to 1 pixel when small frequencies are
        // shown.
        int h = RoundToInt32(c / m * 256);
        if (h == 0 && c != 0 && small)
            h = 1;
        // Filled mode restarts each segment at the baseline, giving one vertical bar per bin;
        // otherwise each segment starts at the previous top and the segments form a line graph.
        if (filled)
            at = QPoint(ox + j + 5, oy + 285);
        const QPoint to(ox + j + 5, oy + 285 - h);
        p.drawLine(at, to);
        at = to;
    }

    // After SortByCount the column position is the bin's rank, so the frequent-colours bar above
    // the plot starts with bin 0 at the left.
    list.SortByCount();
    for (int j = 0; j < list.Count(); ++j) {
        p.setPen(BinColor(list.GetBin(j).color));
        p.drawLine(ox + j + 5, oy - 20, ox + j + 5, oy - 6);
    }
    // The most frequent values, three to a row, each with its colour.
    p.fillRect(QRect(QPoint(ox + 300, std::max(0, oy - 20)), QPoint(ox + 420, oy + 320)), Qt::white);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(7);
    p.setFont(font);
    const int L = QFontMetrics(font).height() + 3;
    int shown = 0;
    for (int j = 0; j < list.Count() && shown < 21; ++j) {
        const THistogramBin b = list.GetBin(j);
        if (b.count == 0)
            break;
        // Example: the fifth entry (shown 4) sits in column 1 of row 1, at x = ox+335 and y =
        // oy-20+32+L, with its rank and value above a 30-pixel swatch.
        const int x = ox + 300 + (shown % 3) * 35;
        const int y = oy - 20 + (shown / 3) * (30 + 2 + L);
        p.setPen(Qt::black);
        p.drawText(QRect(x, y, 35, L), Qt::AlignLeft | Qt::AlignTop, QString::asprintf("%d: %d", shown + 1, b.value));
        p.fillRect(QRect(QPoint(x, y + L), QPoint(x + 30, y + L + 30)), BinColor(b.color));
        ++shown;
    }
    // Back in value order, position j again means value column j. The graph loops of the next
    // draw, the mouse read-out and the statistics below all index the list by position.
    list.SortByValue();
    p.end();
    HistogramImage->setPixmap(QPixmap::fromImage(graph_));
    meanLabel->setText(QString::asprintf("Mean: %.2f", list.Mean()));
    stdLabel->setText(QString::asprintf("Std: %.2f", list.StdDev()));
    uniqColsLabel->setText(QString::asprintf("Unique Colors: %d", list.UniqueCount()));
    minLabel->setText(QString::asprintf("Min: %d", list.MinValue()));
    maxLabel->setText(QString::asprintf("Max: %d", list.MaxValue()));
}

bool THistogramForm::HistogramImageMouseMove(QPoint point)
{
    const int ox = kOx, oy = kOy;
    // The hit area is the rectangle's area, 256 columns starting at ox+5. Example: x = 20 gives
    // column 5.
    if (point.x() < ox + 5 || point.x() > ox + 260 || point.y() < oy + 29 || point.y() > oy + 285)
        return false;
    const int x = point.x() - (ox + 5);
    const THistogramList& list = *histogram_.current;
    // Columns past the end of a short list have no bin, so the read-out keeps its old text.
    if (x >= list.Count())
        return false;
    const THistogramBin b = list.GetBin(x);
    indexLabel->setText(QStringLiteral("Index : %1").arg(x));
    QuantLab->setText(QString::asprintf("Quantity: %u (%.2f%%)", b.count, list.Percent(x)));
    const QColor c = BinColor(b.color);
    QPalette pal = ColorPanel->palette();
    pal.setColor(QPalette::Window, c);
    ColorPanel->setPalette(pal);
    rgbLabel->setText(QString::asprintf("R=%3d G=%3d B=%3d", c.red(), c.green(), c.blue()));
    return true;
}

bool THistogramForm::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the label still handle the move after the read-out is updated.
    if (watched == HistogramImage && event->type() == QEvent::MouseMove) {
        HistogramImageMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        return false;
    }
    return TQelWindowForm::eventFilter(watched, event);
}

void THistogramForm::Copy1Click()
{
    // Copies the whole drawn image, including the axes, the colour bars and the ranking.
    if (!graph_.isNull())
        QApplication::clipboard()->setImage(graph_);
}
