// The "Batch Conversion" dialog over the conversion core, and the install
// function that wires File > "Batch Conversion...", "Batch File Rename..."
// and View > "Multi-Folder Manager" into the main form.
#pragma once

#include "QELConfig.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TBatchConverter;
class TMainForm;
class TPlayListModel;
class TQelScript;

class TBatchConversionForm : public QDialog {
    Q_OBJECT
public:
    explicit TBatchConversionForm(QWidget* parent = nullptr);
    ~TBatchConversionForm() override;

    void SetConfig(const TBatchConvConf& config);
    void GetConfig(TBatchConvConf& config) const;
    // The play list whose selected entries are converted (not owned).
    void SetItems(TPlayListModel* items) { FItems = items; }
    // The image window's current file, for the folder choice "Current".
    std::function<QString()> CurrentFileName;
    bool Execute();
    bool Running() const { return FRunning; }

    // The title of the output-folder picker.
    QString SaveFolderTitle = QStringLiteral("Save Into Folder");

    // Controls (names as the form knows them).
    QComboBox* DirCombo = nullptr;
    QLineEdit* PathEdit = nullptr;
    QPushButton* BrowseBtn = nullptr;
    QComboBox* TypeComboBox = nullptr;
    QPushButton* fmtOptionsBtn = nullptr;
    QCheckBox* ResizeCheck = nullptr;
    QComboBox* TypeCombo = nullptr;
    QSpinBox* WidthEdit = nullptr;
    QSpinBox* HeightEdit = nullptr;
    QComboBox* SizeComboBox = nullptr;
    QCheckBox* RatioCheck = nullptr;
    QCheckBox* ConvertCheck = nullptr;
    QComboBox* colorsCombo = nullptr;
    QCheckBox* scriptCheck = nullptr;
    QPushButton* scriptBtn = nullptr;
    QCheckBox* OverwriteCheck = nullptr;
    QCheckBox* pageCheck = nullptr;
    QCheckBox* damagedCheck = nullptr;
    QPushButton* ConvertBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;

    void ConvertBtnClick();
    void CloseBtnClick();
    void BrowseBtnClick();
    void DirComboChange();
    void ResizeCheckClick();
    void ConvertCheckClick();
    void SizeComboBoxChange();
    void fmtOptionsBtnClick();
    void scriptBtnClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TBatchConvConf FConfig;
    bool FResult = true;
    TPlayListModel* FItems = nullptr;
    bool FRunning = false;
    TBatchConverter* converter_ = nullptr;
    std::unique_ptr<TQelScript> script_;
    int failures_ = 0;
    int damaged_ = 0;
};

// Enables and connects the batch commands and the multi-folder manager.
void InstallBatchCommands(TMainForm* form);
