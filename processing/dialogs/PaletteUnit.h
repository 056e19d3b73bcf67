// The palette editor: one cell per palette entry of an image of at most 8
// bits per pixel, colour picking per cell, linear gradients over a range of
// entries, ".pal" files, and applying the table to the image or making it
// the viewing palette of every image that is not 24-bit.
#pragma once

#include "formats/TavixGraph.h"

#include <QColor>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QFileDialog;

// One palette entry's cell: a 20 x 20 square framed in black (red for the
// gradient's first cell, blue for its last).
class TColorPanel : public QWidget {
    Q_OBJECT
public:
    explicit TColorPanel(QWidget* parent = nullptr);
    void SetColor(const QColor& colour);
    QColor Color() const { return colour_; }
    void SetFrameColor(const QColor& colour);
    int Index = 0;

    std::function<void(TColorPanel*)> OnClick;
    std::function<void(TColorPanel*)> OnRightUp;
    std::function<void(TColorPanel*)> OnDoubleClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QColor colour_{Qt::black};
    QColor frame_{Qt::black};
    bool pressedLeft_ = false;
};

class TPaletteForm : public QDialog {
    Q_OBJECT
public:
    enum Result { NothingDone = 0, PaletteWritten = 1, UseToViewAll = 2 };

    explicit TPaletteForm(QWidget* parent = nullptr);

    void SetGraphic(TBitmap* graphic);
    // Modal; the result (0 nothing, 1 the image's palette was written,
    // 2 "Use to view all").
    int Execute();
    int Result() const { return result_; }
    bool AppliedOnce() const { return applied_; }
    const TTavColorTable& WorkingTable() const { return working_; }
    // The colour dialog; by default QColorDialog. Answers false on cancel.
    std::function<bool(QColor& colour)> PickColor;
    // Fired after a table was written into the image.
    std::function<void(QObject* sender)> OnApply;

    void BuildCells();
    void ClearCells();
    void CollectCells();
    QColor GradientColor(int k) const;

    // Handlers.
    void CellClick(TColorPanel* cell);
    void CellRightUp(TColorPanel* cell);
    void CellDoubleClick(TColorPanel* cell);
    void ApplyBtnClick();
    void OkBtnClick();
    void CancelBtnClick();
    void AllBtnClick();
    void CopyBtnClick();
    void GradientBtnClick();
    // Load and save without their dialogs (the buttons ask for the name).
    bool LoadPalette(const QString& name);
    bool SavePalette(const QString& name);
    void loadBtnClick();
    void saveBtnClick();

    // The file dialogs' first name (the image's, with ".pal").
    QString PaletteFile;

    QWidget* ColorsPanel = nullptr;
    QSpinBox* BGradEdit = nullptr;
    QSpinBox* EGradEdit = nullptr;
    TColorPanel* StartPanel = nullptr;
    TColorPanel* StopPanel = nullptr;
    QPushButton* GradientBtn = nullptr;
    QLabel* indexLabel = nullptr;
    QLabel* RLabel = nullptr;
    QLabel* GLabel = nullptr;
    QLabel* BLabel = nullptr;
    QLineEdit* HTMLEdit = nullptr;
    QPushButton* CopyBtn = nullptr;
    QPushButton* AllBtn = nullptr;
    QPushButton* loadBtn = nullptr;
    QPushButton* saveBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* ApplyBtn = nullptr;

protected:
    virtual void DoApply();
    void reject() override;

private:
    void WriteTable(const TTavColorTable& table);

    bool applied_ = false;
    int result_ = 0;
    TColorPanel* first_ = nullptr;
    TColorPanel* last_ = nullptr;
    TBitmap* graphic_ = nullptr;
    TTavColorTable saved_;
    TTavColorTable working_;
    std::vector<TColorPanel*> cells_;
    int startIndex_ = 0;
    int stopIndex_ = 0;
};
