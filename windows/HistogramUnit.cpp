#include "HistogramUnit.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "TavixSysUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kOx = 10, kOy = 25;
QColor BinColor(uint32_t c)
{
    return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}
} // namespace

THistogramForm::THistogramForm(QWidget* owner) : TQelWindowForm(owner, QStringLiteral("HistogramForm"))
{
    setWindowTitle(QStringLiteral("Histogram"));
    resize(436, 467);
    auto* lay = new QVBoxLayout(mainPanel);
    auto* menu = new QMenuBar(mainPanel);
    QMenu* edit = menu->addMenu(QStringLiteral("Edit"));
    connect(edit->addAction(QStringLiteral("Copy")), &QAction::triggered, this, [this] { Copy1Click(); });
    lay->setMenuBar(menu);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Channel:"), mainPanel));
    chanCombo = new QComboBox(mainPanel);
    chanCombo->addItems({QStringLiteral("Grey / Palette"), QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    top->addWidget(chanCombo);
    top->addStretch();
    lay->addLayout(top);
    HistogramImage = new QLabel(mainPanel);
    HistogramImage->setCursor(Qt::CrossCursor);
    lay->addWidget(HistogramImage);
    statsLabel = new QLabel(mainPanel);
    lay->addWidget(statsLabel);
    connect(chanCombo, &QComboBox::currentIndexChanged, this, [this](int i) { chanComboChange(i); });
    graph_ = QImage(425, 350, QImage::Format_RGB888);
    graph_.fill(Qt::white);
    DrawHistogram();
}

void THistogramForm::ShowHistogram(const TBitmap* graphic)
{
    HostServices().BeginBusy();
    ShowSelectionHistogram(graphic, nullptr);
    HostServices().EndBusyQuiet();
}

void THistogramForm::ShowSelectionHistogram(const TBitmap* graphic, const FilterRecord* record)
{
    histogram_.onProgress = [](int pos, int max, const QString& text) {
        // A one-row image reports a maximum of 0.
        HostServices().ReportProgress(pos, std::max(max, 1), text);
    };
    histogram_.ComputeInSelection(graphic, record);
    histogram_.SelectChannel(chanCombo->currentIndex());
    DrawHistogram();
}

void THistogramForm::chanComboChange(int index)
{
    histogram_.SelectChannel(index);
    static const QColor colours[] = {Qt::black, Qt::red, Qt::green, QColor(0, 0, 128)};
    graphColor_ = colours[std::clamp(index, 0, 3)];
    DrawHistogram();
}

void THistogramForm::DrawHistogram()
{
    graph_.fill(Qt::white);
    QPainter p(&graph_);
    p.setPen(Qt::black);
    p.drawLine(kOx, kOy, kOx, kOy + 290);
    p.drawLine(kOx, kOy + 290, kOx + 265, kOy + 290);
    THistogramList& list = *histogram_.current;
    for (int i = 0; i < list.Count(); ++i) {
        const THistogramBin b = list.GetBin(i);
        p.setPen(BinColor(b.color));
        p.drawLine(b.value + kOx + 5, kOy + 293, b.value + kOx + 5, kOy + 309);
    }
    const double m = histogram_.MostFrequent().count ? histogram_.MostFrequent().count : 4294967295.0;
    p.setPen(graphColor_);
    for (int j = 0; j < list.Count(); ++j) {
        const uint32_t c = list.GetBin(j).count;
        int h = RoundToInt32(c / m * 256);
        if (h == 0 && c != 0)
            h = 1;
        p.drawLine(kOx + j + 5, kOy + 285, kOx + j + 5, kOy + 285 - h);
    }
    list.SortByCount();
    for (int j = 0; j < list.Count(); ++j) {
        p.setPen(BinColor(list.GetBin(j).color));
        p.drawLine(kOx + j + 5, kOy - 20, kOx + j + 5, kOy - 6);
    }
    list.SortByValue();
    p.end();
    HistogramImage->setPixmap(QPixmap::fromImage(graph_));
    statsLabel->setText(QStringLiteral("Mean: %1   Std: %2   Unique Colors: %3   Min: %4   Max: %5")
                            .arg(list.Mean(), 0, 'f', 2)
                            .arg(list.StdDev(), 0, 'f', 2)
                            .arg(list.UniqueCount())
                            .arg(list.MinValue())
                            .arg(list.MaxValue()));
}

void THistogramForm::Copy1Click()
{
    if (!graph_.isNull())
        QApplication::clipboard()->setImage(graph_);
}
