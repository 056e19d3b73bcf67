// The histogram tool window: the chosen channel's graph, a frequent-colours
// bar and its statistics, with Copy.
#pragma once

#include "processing/HistogramClass.h"
#include "windows/QelWindowUnit.h"

#include <QImage>

class QComboBox;
class QLabel;

class THistogramForm : public TQelWindowForm {
    Q_OBJECT
public:
    explicit THistogramForm(QWidget* owner);

    void ShowHistogram(const TBitmap* graphic);
    void ShowSelectionHistogram(const TBitmap* graphic, const FilterRecord* record);
    QStringList GetStatisticsText() { return histogram_.StatisticsText(); }
    void DrawHistogram();
    void Copy1Click();
    void chanComboChange(int index);

    TTavHistogram& Histogram() { return histogram_; }
    const QImage& Graph() const { return graph_; }

private:
    TTavHistogram histogram_;
    QImage graph_;
    QComboBox* chanCombo = nullptr;
    QLabel* HistogramImage = nullptr;
    QLabel* statsLabel = nullptr;
    QColor graphColor_ = Qt::black;
};
