// The rotation panel: direction, angle and fill colour of a free rotation,
// the parameter panel of "QEL_IMAGE_ROTATE". Every change is written at once
// into entry 0 (the angle in degrees as a float, negative to the left) and
// entry 1 (the fill colour) of the bound record's list.
#pragma once

#include "qel_contract.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class QSlider;

class TRotateForm : public QWidget {
    Q_OBJECT
public:
    explicit TRotateForm(QWidget* parent = nullptr);

    // Binds the panel to the record (null unbinds). The controls show the
    // record's values; showing them writes nothing back.
    void SetParams(FilterRecord* record);
    FilterRecord* Bound() const { return record_; }

    // The colour dialog; by default QColorDialog. False on cancel.
    std::function<bool(QColor& colour)> PickColor;

    QRadioButton* rRadio = nullptr;
    QRadioButton* lRadio = nullptr;
    QRadioButton* a90Radio = nullptr;
    QRadioButton* a180Radio = nullptr;
    QRadioButton* a270Radio = nullptr;
    QRadioButton* freeRadio = nullptr;
    QDoubleSpinBox* AngleEdit = nullptr;
    QSlider* aTrack = nullptr;
    QRadioButton* blackRadio = nullptr;
    QRadioButton* whiteRadio = nullptr;
    QRadioButton* customColRadio = nullptr;
    QLabel* colorShape = nullptr;

    void AngleEditChange(double value);
    void SetFillColor(const QColor& colour);
    void customColRadioClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FilterParam* Entry(int index) const;
    void ShowSwatch(const QColor& colour);

    FilterRecord* record_ = nullptr;
    bool binding_ = false;
};

// The rotate filter's panel procedures: the panel is made inside the given
// window (the parameter box of the preview dialog or an option window) and
// freed when the editor closes. One panel exists at a time.
extern "C" {
void RotatePanelOpen(QelWindow parent, FilterRecord* record);
void RotatePanelClose(QelWindow parent, FilterRecord* unused);
}
// Gives the built-in rotate filter's list the panel procedures.
void InstallRotatePanel();
// The open panel, null when none.
TRotateForm* CurrentRotatePanel();
