// TTypeForm: "File Format Preferences", the RAW import dialog shown before
// every RAW read. The user sets the layout of the dump or lets the dialog
// guess width and height from the file size.
#pragma once

#include "formats/QELFormatDefs.h"
#include "RawGuess.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

class TTypeForm : public QDialog {
    Q_OBJECT
public:
    explicit TTypeForm(QWidget* parent = nullptr);
    ~TTypeForm() override;

    void SetParams(const RawImageParams& params);
    const RawImageParams& Params() const { return params_; }
    // Shows the dialog modally; 1 for OK, 0 for Cancel or Esc.
    int Execute();

    void guessBtnClick();
    void guessTimerTimer();

private:
    void Guess();
    void BitBtn1Click();
    void BitBtn2Click();
    void keyPressEvent(QKeyEvent* event) override;

    RawImageParams params_;
    int result_ = 0;
    TGuessList guesses_;
    bool showing_ = false; // SetParams is filling the controls

    QLabel* fileNameLabel_;
    QLabel* hintLabel_;
    QComboBox* channelsCombo_;
    QComboBox* depthCombo_;
    QSpinBox* widthEdit_;
    QSpinBox* heightEdit_;
    QSpinBox* headerEdit_;
    QComboBox* orderCombo_;
    QComboBox* interleavedCombo_;
    QPushButton* guessBtn_;
    QPushButton* swapBtn_;
    QCheckBox* autoGuessCheck_;
    QPushButton* okBtn_;
    QPushButton* cancelBtn_;
    QTimer* guessTimer_;
};
