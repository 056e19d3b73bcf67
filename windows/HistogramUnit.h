// The histogram tool window: the chosen channel's graph (bars or a
// polyline), a frequent-colours bar, the most frequent values, a read-out of
// the bin under the mouse and the statistics, with Copy; its view choices
// and colours are kept with its placement.
#pragma once

#include "processing/HistogramClass.h"
#include "windows/QelWindowUnit.h"

#include <QColor>
#include <QImage>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QProgressBar;

class THistogramForm : public TQelWindowForm {
    Q_OBJECT
public:
    explicit THistogramForm(QWidget* owner);
    ~THistogramForm() override;

    void ShowHistogram(const TBitmap* graphic);
    void ShowSelectionHistogram(const TBitmap* graphic, const FilterRecord* record);
    QStringList GetStatisticsText() { return histogram_.StatisticsText(); }
    void DrawHistogram();
    void Copy1Click();
    void chanComboChange(int index);
    // The read-out of the graph point (in bitmap coordinates); false outside
    // the plot.
    bool HistogramImageMouseMove(QPoint point);

    void LoadPlacement(const QString& section) override;
    void SavePlacement() override;
    void FormDestroy() override;

    TTavHistogram& Histogram() { return histogram_; }
    // The colour dialog; QColorDialog by default. False on cancel.
    std::function<bool(QColor& colour)> PickColor;

    QAction* ShowFilledGraph1 = nullptr;
    QAction* ShowRectangle1 = nullptr;
    QAction* ShowSmallFrequences1 = nullptr;
    QAction* SetGraphColor1 = nullptr;
    QAction* SetRectangleColor1 = nullptr;
    QLabel* indexLabel = nullptr;
    QLabel* QuantLab = nullptr;
    QLabel* rgbLabel = nullptr;
    QLabel* ColorPanel = nullptr;
    QLabel* meanLabel = nullptr;
    QLabel* stdLabel = nullptr;
    QLabel* uniqColsLabel = nullptr;
    QLabel* minLabel = nullptr;
    QLabel* maxLabel = nullptr;
    QColor RectangleColor() const { return boxColor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetGraphColor1Click();
    void SetRectangleColor1Click();

    TTavHistogram histogram_;
    QImage graph_;
    QComboBox* chanCombo = nullptr;
    QLabel* HistogramImage = nullptr;
    QProgressBar* progressBar_ = nullptr;
    int progressCalls_ = 0;
    QColor graphColor_ = Qt::black;
    QColor boxColor_ = QColor(192, 192, 192);
    // The colour dialogs' colours: loaded with the placement, taken for
    // drawing only when chosen.
    QColor graphDialogColor_ = Qt::black;
    QColor boxDialogColor_ = QColor(192, 192, 192);
};
