// The editors for one filter parameter list inside a box a dialog owns: one
// row per parameter by its value type (integers: label, spin box, slider;
// reals: label, text editor), every change written into the entry at once.
// A list with its own configuration panel gets that panel instead.
#pragma once

#include "qel_contract.h"

#include <QObject>

#include <vector>

class QLineEdit;
class QSlider;
class QSpinBox;
class QWidget;

class TFilterConfigManager : public QObject {
    Q_OBJECT
public:
    TFilterConfigManager(QWidget* box, FilterParamList* params);
    // Frees the controls it made, then ends a configuration panel.
    ~TFilterConfigManager() override;

    // The height the caller should give the editors: 0 for nothing to
    // edit, 200 for a configuration panel, else 50 plus the rows' heights
    // until that first reaches 200.
    int BuildEditors();

    void AddIntegerEditor(int& y, int index);
    void AddFloatEditor(int& y, int index);
    void AddNoEditor(int&, int) {}

    void SpinEditChange(QSpinBox* edit);
    void TrackBarChange(QSlider* bar);
    void FloatEditChange(QLineEdit* edit);


private:
    bool ValidIndex(int index) const;

    QWidget* box_;
    FilterParamList* params_;
    FilterRecord panelRecord_{};
    bool panelOpen_ = false;
    std::vector<QWidget*> controls_;
    std::vector<QSpinBox*> spinEdits_;
    std::vector<QSlider*> trackBars_;
    std::vector<QLineEdit*> floatEdits_;
};
