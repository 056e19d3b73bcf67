// The "Batch Rename" dialog over the rename core: masks, token buttons,
// counter, search and replace, case, the preview of old and new names and
// "Rename All".
#pragma once

#include "shell/BatchRename.h"
#include "QELConfig.h"

#include <QDialog>

#include <functional>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class TPlayListModel;

class TBatchRenameForm : public QDialog {
    Q_OBJECT
public:
    explicit TBatchRenameForm(QWidget* parent = nullptr);

    void SetItems(TPlayListModel* items) { FItems = items; }
    void SetConfig(const TBatchRenConf& config);
    void GetConfig(TBatchRenConf& config);
    bool Execute();

    void FillList();
    void UpdatePreview();
    void ConvertBtnClick();
    bool Running() const { return FRunning; }
    // Asked when a new name exists and "Overwrite files if exists" is off;
    // true replaces, false leaves that file as it is. The program asks the
    // user; tests answer themselves.
    std::function<bool(const QString& target)> AskReplace;
    // A file was renamed: the windows that show it follow.
    std::function<void(const QString& from, const QString& to)> OnRenamed;

    QLineEdit* MaskEdit = nullptr;
    QComboBox* nameCaseCombo = nullptr;
    QLineEdit* extMaskEdit = nullptr;
    QComboBox* extCaseCombo = nullptr;
    QSpinBox* DigitsSpin = nullptr;
    QSpinBox* StartSpin = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLineEdit* replaceEdit = nullptr;
    QCheckBox* OverwriteCheck = nullptr;
    QTreeWidget* ListView = nullptr;
    QPushButton* ConvertBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void InsertToken(QLineEdit* edit, const QString& token);
    TBatchRenameOptions Options() const;
    void ShowRows();

    TBatchRenConf FConfig;
    bool FResult = false;
    bool FRunning = false;
    TPlayListModel* FItems = nullptr;
    std::vector<TRenameRow> rows_;
    int blocking_ = 0;
};
