// The slider pop-up that sets the slide-show image time from the tool bar:
// a track bar and a number box that follow each other; every change of the
// value is reported at once through OnChange.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QSlider;

class TSliderForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinValue = 10;
    static constexpr int kMaxValue = 1000000; // what GetValue answers at most
    static constexpr int kTrackMax = 6000;    // the track bar's end

    explicit TSliderForm(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum, int position);
    // The number typed in the box (10 when it is not a number), held within
    // 10..1000000 and written back into the box.
    int GetValue();

    QLabel* ALabel = nullptr;
    QSlider* TrackBar = nullptr;
    QLineEdit* numEdit = nullptr;

    // Called with the form as sender whenever the value changes.
    std::function<void(QObject* sender)> OnChange;

protected:
    virtual void DoChange();
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void TrackBarChange(int position);
    void NumEditChange();
    // The box's value as a spin box holds it: the track bar's range.
    int EditValue() const;
};
