// The histogram window under the offscreen platform: bars or a polyline,
// small frequencies, the rectangle, the mouse read-out and the view choices
// kept with the placement.
#include "Bitmap.h"
#include "Registry.h"
#include "windows/HistogramUnit.h"

#include <QAction>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

constexpr int Ox = 10, Oy = 25;

// Column j of the graph: how many pixels of the graph colour it holds
// between the plot's top and its baseline.
int ColumnPixels(const QImage& g, int j, const QColor& colour)
{
    int n = 0;
    for (int y = Oy; y <= Oy + 285; ++y)
        n += g.pixelColor(Ox + j + 5, y) == colour;
    return n;
}

// 1000 pixels of value 10, 1 of value 200, 500 of value 60, in grey.
void MakeGrey(TBitmap& b)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(1501, 1);
    for (int x = 0; x < 1501; ++x) {
        const uint8_t v = x < 1000 ? 10 : x == 1000 ? 200 : 60;
        b.SetPixel(x, 0, MakeColor(v, v, v));
    }
}

// The graph as the histogram window shows it (one window at a time; docked
// or not, its picture is the label of that name).
QImage ShownGraph()
{
    QLabel* label = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("HistogramImage"))
            label = qobject_cast<QLabel*>(w);
    if (!label)
        return QImage();
    return label->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
}

} // namespace

TEST(HistogramWindow, BarsPolylineAndSmallFrequencies)
{
    TBitmap b;
    MakeGrey(b);
    THistogramForm form(nullptr);
    form.ShowHistogram(&b);
    const QImage bars = ShownGraph();
    EXPECT_EQ(ColumnPixels(bars, 10, Qt::black), 257); // the full height, baseline included
    EXPECT_EQ(ColumnPixels(bars, 60, Qt::black), 129);
    EXPECT_EQ(ColumnPixels(bars, 200, Qt::black), 2);  // 1/1000 of the maximum: a one-pixel bar
    EXPECT_EQ(ColumnPixels(bars, 150, Qt::black), 1);  // an empty bin: only the baseline point
    EXPECT_EQ(form.meanLabel->text(), QStringLiteral("Mean: 26.78"));

    form.ShowSmallFrequences1->setChecked(false);
    EXPECT_EQ(ColumnPixels(ShownGraph(), 200, Qt::black), 1);

    // The polyline: a column between two empty bins holds only the line.
    form.ShowFilledGraph1->setChecked(false);
    const QImage line = ShownGraph();
    EXPECT_EQ(ColumnPixels(line, 100, Qt::black), 1);
    EXPECT_LT(ColumnPixels(line, 60, Qt::black), 129);
    EXPECT_GT(ColumnPixels(line, 60, Qt::black), 0);

    form.ShowRectangle1->setChecked(true);
    EXPECT_EQ(ShownGraph().pixelColor(Ox + 120, Oy + 100), QColor(192, 192, 192));
    form.PickColor = [](QColor& c) {
        c = QColor(10, 200, 30);
        return true;
    };
    form.SetRectangleColor1->trigger();
    EXPECT_EQ(ShownGraph().pixelColor(Ox + 120, Oy + 100), QColor(10, 200, 30));
}

TEST(HistogramWindow, MouseReadOut)
{
    TBitmap b;
    MakeGrey(b);
    THistogramForm form(nullptr);
    form.ShowHistogram(&b);
    ASSERT_TRUE(form.HistogramImageMouseMove(QPoint(Ox + 5 + 60, Oy + 100)));
    EXPECT_EQ(form.QuantLab->text(), QStringLiteral("Quantity: 500 (33.31%)"));
    EXPECT_EQ(form.rgbLabel->text(), QStringLiteral("R= 60 G= 60 B= 60"));
    EXPECT_FALSE(form.HistogramImageMouseMove(QPoint(Ox + 2, Oy + 100)));
    EXPECT_FALSE(form.HistogramImageMouseMove(QPoint(Ox + 100, Oy + 10)));
}

TEST(HistogramWindow, ViewChoicesKeptWithThePlacement)
{
    const std::string key = "Software\\TAVIX\\Oculen5\\HistogramForm";
    registry::DeleteKey(key);
    {
        THistogramForm form(nullptr);
        form.LoadPlacement(QStringLiteral("Oculen5"));
        EXPECT_TRUE(form.ShowFilledGraph1->isChecked());
        form.ShowFilledGraph1->setChecked(false);
        form.ShowRectangle1->setChecked(true);
        form.PickColor = [](QColor& c) {
            c = QColor(1, 2, 3);
            return true;
        };
        form.SetGraphColor1->trigger();
    }
    EXPECT_EQ(registry::ReadString(key, "ShowFilledGraph", ""), "0");
    EXPECT_EQ(registry::ReadString(key, "ShowRectangle", ""), "1");
    EXPECT_EQ(registry::ReadInteger(key, "graphColor", -1), int(MakeColor(1, 2, 3)));
    {
        THistogramForm form(nullptr);
        form.LoadPlacement(QStringLiteral("Oculen5"));
        EXPECT_FALSE(form.ShowFilledGraph1->isChecked());
        EXPECT_TRUE(form.ShowRectangle1->isChecked());
        EXPECT_TRUE(form.ShowSmallFrequences1->isChecked());
        // A loaded colour goes into the dialog only: the line stays black.
        TBitmap b;
        MakeGrey(b);
        form.ShowHistogram(&b);
        const QImage shown = ShownGraph();
        for (int j : {10, 60}) {
            SCOPED_TRACE(j);
            EXPECT_GT(ColumnPixels(shown, j, Qt::black), 0);
            EXPECT_EQ(ColumnPixels(shown, j, QColor(1, 2, 3)), 0);
        }
    }
    registry::DeleteKey(key);
}
