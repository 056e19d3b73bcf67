// The number picker: a spin box and a track bar with OK and Cancel; every
// change of the value is reported at once through OnChange.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

class TSelectNumForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectNumForm(QWidget* parent = nullptr);

    int GetValue() const;

    QLabel* ALabel = nullptr;
    QSlider* TrackBar1 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // Cancel
    QPushButton* BitBtn2 = nullptr; // OK

    bool Accepted = false;
    // Called with the form as sender whenever the value changes.
    std::function<void(QObject* sender)> OnChange;

protected:
    virtual void DoChange();

private:
    void TrackBar1Change(int position);
    void SpinEdit1Change();
};
