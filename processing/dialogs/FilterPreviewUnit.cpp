/*
 * Implements the preview dialog. SetImage keeps a 24-bit copy of the image. RenderPreview cuts a
 * PreviewSize square from that copy at offset_, or fits the whole image into the square, puts it
 * in before_ and copies it to after_. RunPreview runs the filter on after_ with the working
 * parameter list, and ShowBoxes shows both bitmaps on the labels. SetFilter copies the caller's
 * parameter entries into work_ and builds editors on that copy; only ApplyBtnClick writes the
 * entries back. Derived forms hook in through leftLayout_, WorkingList and RunFilterOnPreview.
 */
#include "FilterPreviewUnit.h"

#include "QELStrings.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "QELFilterUtils.h"
#include "processing/FilterConfigUnit.h"
#include "processing/ResizeOperations.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A black 24-bit PreviewSize square, three bytes per pixel, serves as the empty state and as the
// background behind a cut-out smaller than the box.
void MakeBlackBox(TBitmap& b)
{
    b.Clear();
    b.SetPixelFormat(pf24bit);
    b.SetSize(TFilterPreviewForm::PreviewSize, TFilterPreviewForm::PreviewSize);
    for (int y = 0; y < b.Height(); ++y)
        std::memset(b.ScanLine(y), 0, std::size_t(b.Width()) * 3);
}

QLabel* MakeBox(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFixedSize(TFilterPreviewForm::PreviewSize + 9, TFilterPreviewForm::PreviewSize + 9);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setScaledContents(false);
    return l;
}

} // namespace

TFilterPreviewForm::TFilterPreviewForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FilterPreviewForm"));
    setWindowTitle(QStringLiteral("Filter Preview"));
    setMinimumSize(540, 275);
    resize(540, 282);
    before_ = std::make_unique<TBitmap>();
    after_ = std::make_unique<TBitmap>();
    MakeBlackBox(*before_);
    MakeBlackBox(*after_);

    mainLayout_ = new QHBoxLayout(this);
    leftLayout_ = new QVBoxLayout;
    auto* images = new QHBoxLayout;
    Image1 = MakeBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = MakeBox(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    // Mouse events on both labels go through eventFilter, which turns a left-button drag into a
    // move of the cut-out.
    Image1->installEventFilter(this);
    Image2->installEventFilter(this);
    images->addWidget(Image1);
    images->addWidget(Image2);
    images->addStretch();
    leftLayout_->addLayout(images);
    auto* tools = new QHBoxLayout;
    fitCheck = new QCheckBox(QStringLiteral("Fit image to preview window"), this);
    fitCheck->setObjectName(QStringLiteral("fitCheck"));
    PreviewBtn = new QPushButton(QStringLiteral("Preview"), this);
    PreviewBtn->setObjectName(QStringLiteral("PreviewBtn"));
    PreviewBtn->setMinimumWidth(131);
    tools->addWidget(fitCheck);
    tools->addStretch();
    tools->addWidget(PreviewBtn);
    leftLayout_->addLayout(tools);
    ControlBox = new QScrollArea(this);
    ControlBox->setObjectName(QStringLiteral("ControlBox"));
    ControlBox->setWidgetResizable(true);
    ControlBox->setFrameShape(QFrame::NoFrame);
    leftLayout_->addWidget(ControlBox, 1);
    mainLayout_->addLayout(leftLayout_, 1);
    auto* buttons = new QVBoxLayout;
    ApplyBtn = new QPushButton(QStringLiteral("Apply"), this);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    for (QPushButton* b : {ApplyBtn, CancelBtn}) {
        b->setFixedSize(89, 89);
        buttons->addWidget(b);
    }
    ApplyBtn->setDefault(true);
    buttons->addStretch();
    mainLayout_->addLayout(buttons);

    connect(ApplyBtn, &QPushButton::clicked, this, &TFilterPreviewForm::ApplyBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TFilterPreviewForm::CancelBtnClick);
    connect(PreviewBtn, &QPushButton::clicked, this, &TFilterPreviewForm::RunPreview);
    // Toggling re-renders without a move, so both boxes show the unfiltered image until Preview
    // runs again.
    connect(fitCheck, &QCheckBox::toggled, this, [this] { RenderPreview(0, 0); });
    ShowBoxes();
}

TFilterPreviewForm::~TFilterPreviewForm()
{
    // The editors go before the working copy they edit is freed.
    configManager_.reset();
    FreeWorkingCopy();
}

void TFilterPreviewForm::FreeWorkingCopy()
{
    FreeParamList(&work_);
    // Resetting to an empty list makes the later `work_.entries` checks and a second free see
    // nothing.
    work_ = FilterParamList{};
}

bool TFilterPreviewForm::Execute(TBitmap* graphic, FilterProc fn, FilterParamList* params)
{
    SetImage(graphic);
    const int h = SetFilter(fn, params);
    // At least what the images, the tools and the buttons need, also for a
    // filter without editors.
    resize(std::max(width(), sizeHint().width()), std::max(height() + h, sizeHint().height()));
    exec();
    return applied_;
}

int TFilterPreviewForm::SetFilter(FilterProc fn, FilterParamList* params)
{
    filter_ = fn;
    configManager_.reset();
    if (editorBox_) {
        // takeWidget releases the scroll area's ownership, so the old editor widget can be deleted
        // here. The manager went first because it works on that widget.
        ControlBox->takeWidget();
        delete editorBox_;
        editorBox_ = nullptr;
    }
    FreeWorkingCopy();
    sourceEntries_ = nullptr;
    // Only a list with entries gets a working copy; without one, no editors are built and the
    // height is 0.
    if (params && params->count > 0 && params->entries) {
        sourceEntries_ = params->entries;
        AllocParamList(int(params->count), &work_);
        // When allocation fails, no editors are built and 0 is returned.
        if (!work_.entries)
            return 0;
        work_.ParamFlags = params->ParamFlags;
        work_.configPanel = params->configPanel;
        work_.closePanel = params->closePanel;
        // A flat byte copy: the editors change only this copy, and sourceEntries_ remembers where
        // Apply writes it back.
        std::memcpy(work_.entries, params->entries, sizeof(FilterParam) * params->count);
    }
    if (!work_.entries)
        return 0;
    editorBox_ = new QWidget;
    ControlBox->setWidget(editorBox_);
    configManager_ = std::make_unique<TFilterConfigManager>(editorBox_, &work_);
    const int h = configManager_->BuildEditors();
    editorBox_->setMinimumHeight(h);
    return h;
}

void TFilterPreviewForm::SetImage(TBitmap* graphic)
{
    source_ = graphic;
    source24_.reset();
    offset_ = QPoint(0, 0);
    // source24_ stays null, so RenderPreview only redraws the boxes with what before_ and after_
    // hold.
    if (!graphic || graphic->Empty()) {
        source_ = nullptr;
        RenderPreview(0, 0);
        return;
    }
    // One 24-bit copy: every view is cut from it.
    source24_ = std::make_unique<TBitmap>();
    source24_->Assign(*graphic);
    source24_->SetPixelFormat(pf24bit);
    const int w = source24_->Width(), h = source24_->Height();
    // The cut-out can be dragged only when the image is larger than the box in some direction, and
    // the cursor shows it.
    const bool movable = w > PreviewSize || h > PreviewSize;
    Image1->setCursor(movable ? Qt::SizeAllCursor : Qt::ArrowCursor);
    Image2->setCursor(movable ? Qt::SizeAllCursor : Qt::ArrowCursor);
    // The view starts centred: a 600 x 150 image gives offset (200, 0), showing columns 200 to
    // 399.
    offset_ = QPoint(w > PreviewSize ? w / 2 - PreviewSize / 2 : 0, h > PreviewSize ? h / 2 - PreviewSize / 2 : 0);
    RenderPreview(0, 0);
}

QPoint TFilterPreviewForm::ClampedOffset(QPoint o, int dx, int dy, int width, int height)
{
    // Example: offset x 350 plus dx 100 on a 600-wide image gives 450; since 450 + 200 >= 600, x
    // becomes 400. On an image narrower than the box, width - PreviewSize is negative and max
    // makes it 0.
    int x = o.x() + dx, y = o.y() + dy;
    if (x + PreviewSize >= width)
        x = width - PreviewSize;
    if (y + PreviewSize >= height)
        y = height - PreviewSize;
    return QPoint(std::max(0, x), std::max(0, y));
}

QSize TFilterPreviewForm::AspectSize(int w, int h)
{
    // A zero or negative size gets the full box.
    if (w <= 0 || h <= 0)
        return QSize(PreviewSize, PreviewSize);
    // Example: 300 x 400 gives 150 x 200, and 400 x 300 gives 200 x 150.
    if (w < h)
        return QSize(int(std::nearbyint(double(PreviewSize) * w / h)), PreviewSize);
    return QSize(PreviewSize, int(std::nearbyint(double(PreviewSize) * h / w)));
}

void TFilterPreviewForm::RenderPreview(int dx, int dy)
{
    if (!source24_) {
        ShowBoxes();
        return;
    }
    // Fit mode scales the whole image into the box with its ratio kept. If the resize throws or
    // yields nothing, before_ keeps its previous content and offset_ is not touched.
    if (fitCheck->isChecked()) {
        TBitmap fit;
        fit.Assign(*source24_);
        ResizeParams rp;
        rp.width = PreviewSize;
        rp.height = PreviewSize;
        rp.useRatio = 1;
        rp.ratio = 1.0f;
        rp.method = rmBilinear;
        try {
            RunFilterWithPointer(ResizeImageFitProc, fit, &rp);
        } catch (...) {
            fit.Clear();
        }
        if (!fit.Empty()) {
            before_->Assign(fit);
            before_->SetPixelFormat(pf24bit);
        }
    } else {
        const int w = source24_->Width(), h = source24_->Height();
        offset_ = ClampedOffset(offset_, dx, dy, w, h);
        MakeBlackBox(*before_);
        // At the right or bottom edge, or on a small image, fewer than PreviewSize columns or rows
        // are copied; a 150-wide image leaves 50 columns black.
        const int cw = std::min(PreviewSize, w - offset_.x());
        const int ch = std::min(PreviewSize, h - offset_.y());
        for (int y = 0; y < ch; ++y)
            std::memcpy(before_->ScanLine(y), source24_->ScanLine(offset_.y() + y) + std::size_t(offset_.x()) * 3,
                        std::size_t(cw) * 3);
    }
    // after_ starts over as the unfiltered cut-out, so an earlier filter result is dropped until
    // RunPreview.
    after_->Assign(*before_);
    ShowBoxes();
}

void TFilterPreviewForm::RunPreview()
{
    if (!filter_ || before_->Empty())
        return;
    // Each preview filters a fresh copy of before_, so repeated previews do not stack.
    after_->Assign(*before_);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The filter gets the working list only when it has entries, and null otherwise.
        RunFilterOnPreview(filter_, *after_, work_.entries ? &work_ : nullptr);
    } catch (...) {
        // A failing filter must not take the dialog down with it.
        after_->Assign(*before_);
        HostServices().ReportWarning(0, LoadResString(SErrorFilterExecution));
    }
    QApplication::restoreOverrideCursor();
    ShowBoxes();
}

void TFilterPreviewForm::RunFilterOnPreview(FilterProc fn, TBitmap& cutOut, FilterParamList* params)
{
    ::RunFilterOnBitmap(fn, cutOut, params);
}

void TFilterPreviewForm::ShowBoxes()
{
    auto show = [](QLabel* label, const TBitmap& b) {
        if (b.Empty()) {
            label->setPixmap(QPixmap());
            return;
        }
        QImage img = b.ToQImage();
        const QSize s = AspectSize(img.width(), img.height());
        // Only images larger than the box are scaled, to AspectSize; smaller ones show at their
        // own size in the top-left corner.
        if (img.width() > PreviewSize || img.height() > PreviewSize)
            img = img.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        label->setPixmap(QPixmap::fromImage(img));
    };
    show(Image1, *before_);
    show(Image2, *after_);
}

bool TFilterPreviewForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                       || type == QEvent::MouseMove;
    // All three mouse events on the images are consumed. Only the left button starts a drag, but
    // releasing any button ends it.
    if ((watched == Image1 || watched == Image2) && mouse) {
        auto* me = static_cast<QMouseEvent*>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            if (me->button() == Qt::LeftButton) {
                dragging_ = true;
                dragPoint_ = me->position().toPoint();
            }
            return true;
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            return true;
        case QEvent::MouseMove:
            if (dragging_ && !fitCheck->isChecked() && source24_ &&
                (source24_->Width() > PreviewSize || source24_->Height() > PreviewSize)) {
                const QPoint p = me->position().toPoint();
                // Moving the pointer 10 pixels right gives dx -10, so the view moves left over the
                // image and the image seems pulled along.
                RenderPreview(dragPoint_.x() - p.x(), dragPoint_.y() - p.y());
                dragPoint_ = p;
            }
            return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFilterPreviewForm::keyPressEvent(QKeyEvent* event)
{
    // Escape goes through CancelBtnClick, so applied_ ends false and the caller's entries stay
    // untouched.
    if (event->key() == Qt::Key_Escape) {
        CancelBtnClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFilterPreviewForm::ApplyBtnClick()
{
    // work_.count equals the count the copy was made from, so exactly the caller's entries are
    // overwritten.
    if (sourceEntries_ && work_.entries)
        std::memcpy(sourceEntries_, work_.entries, sizeof(FilterParam) * work_.count);
    applied_ = true;
    accept();
}

void TFilterPreviewForm::CancelBtnClick()
{
    applied_ = false;
    reject();
}

void TFilterPreviewForm::done(int r)
{
    // The editors go (and a configuration panel is ended) when the dialog
    // closes, not when it is freed.
    configManager_.reset();
    QDialog::done(r);
}
