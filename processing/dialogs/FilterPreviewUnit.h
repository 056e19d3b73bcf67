// The filter preview dialog: a 200 x 200 cut-out of the image before and
// after the filter, dragged across the image or the whole image fitted in,
// the filter's parameter editors on a working copy, "Preview" to run the
// filter on the cut-out, and "Apply", which writes the edited values back
// into the filter's own list, or "Cancel", which leaves them untouched.
#pragma once

#include "qel_contract.h"

#include <QDialog>
#include <QPoint>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class TBitmap;
class TFilterConfigManager;

class TFilterPreviewForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int PreviewSize = 200;

    explicit TFilterPreviewForm(QWidget* parent = nullptr);
    ~TFilterPreviewForm() override;

    bool Execute(TBitmap* graphic, FilterProc fn, FilterParamList* params);
    // Answers the height the editors need.
    int SetFilter(FilterProc fn, FilterParamList* params);
    void SetImage(TBitmap* graphic);
    void RenderPreview(int dx, int dy);
    void RunPreview();

    // The view offset after moving (column, row) by (dx, dy) over an image
    // of that size: at most the last full window, at least 0.
    static QPoint ClampedOffset(QPoint offset, int dx, int dy, int width, int height);
    // The size that keeps the proportions of w x h inside the box.
    static QSize AspectSize(int w, int h);

    bool Applied() const { return applied_; }
    const FilterParamList& WorkingCopy() const { return work_; }
    QCheckBox* fitCheck = nullptr;
    QPushButton* PreviewBtn = nullptr;
    QPushButton* ApplyBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QScrollArea* ControlBox = nullptr;

    void ApplyBtnClick();
    void CancelBtnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int r) override;
    // The left part (images, tools, editors) for forms built on this one.
    QVBoxLayout* leftLayout_ = nullptr;
    QHBoxLayout* mainLayout_ = nullptr;
    // The working copy, for forms that edit it with controls of their own.
    FilterParamList& WorkingList() { return work_; }
    // Runs the filter on the 24-bit cut-out for the preview.
    virtual void RunFilterOnPreview(FilterProc fn, TBitmap& cutOut, FilterParamList* params);

private:
    void ShowBoxes();
    void FreeWorkingCopy();

    bool applied_ = false;
    std::unique_ptr<TFilterConfigManager> configManager_;
    QWidget* editorBox_ = nullptr;
    FilterParamList work_{};
    QPoint offset_;
    QPoint dragPoint_;
    bool dragging_ = false;
    TBitmap* source_ = nullptr;
    std::unique_ptr<TBitmap> source24_;
    FilterProc filter_ = nullptr;
    FilterParam* sourceEntries_ = nullptr;
    std::unique_ptr<TBitmap> before_;
    std::unique_ptr<TBitmap> after_;
};
