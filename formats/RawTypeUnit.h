// TTypeForm: "File Format Preferences", the RAW import dialog shown before
// every RAW read. The user sets the layout of the dump or lets the dialog
// guess width and height from the file size.
#pragma once

#include "QELFormatDefs.h"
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

    // The controls, for the program's own tests.
    QSpinBox* WidthEdit() const { return widthEdit_; }
    QSpinBox* HeightEdit() const { return heightEdit_; }
    QSpinBox* HeaderEdit() const { return headerEdit_; }
    QComboBox* ChannelsCombo() const { return channelsCombo_; }
    QComboBox* DepthCombo() const { return depthCombo_; }
    QComboBox* OrderCombo() const { return orderCombo_; }
    QComboBox* InterleavedCombo() const { return interleavedCombo_; }
    QPushButton* GuessButton() const { return guessBtn_; }
    QPushButton* SwapButton() const { return swapBtn_; }
    QCheckBox* AutoGuessCheck() const { return autoGuessCheck_; }
    QLabel* HintLabel() const { return hintLabel_; }
    QLabel* FileNameLabel() const { return fileNameLabel_; }
    QTimer* GuessTimer() const { return guessTimer_; }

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
