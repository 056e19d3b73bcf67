/*
 * Runs compare mode. A second TViewImageForm is created on demand, and its scroll box is moved
 * into a pane in the image window's right dock panel, next to a column of tool buttons. EndCompare
 * tears it all down again. Install hooks the image window's compare callbacks and chains onto its
 * scroll and zoom events, so ImageScrolled and ImageZoomed copy the main view's scroll position
 * and zoom step into the compare view while CompareSync is set. The copy and swap commands move
 * bitmaps between the two windows through Show and then resync. The "Compare Image" action's check
 * mark follows whether compare_ exists.
 */
#include "CompareMode.h"

#include "Bitmap.h"
#include "shell/MainUnit.h"
#include "windows/ImageView.h"
#include "windows/ViewImageUnit.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TCompareMode::TCompareMode(TMainForm* form) : QObject(form), form_(form)
{
    RunOpenDialog = [](TViewImageForm& compare) { return compare.ExecuteOpenDialog(); };
    // Keys must match the object names given in StartCompare. The lookup there uses operator[], so
    // a missing key gives an empty tooltip and inserts an empty entry.
    ButtonHints = {{QStringLiteral("OpenCmpBtn"), QStringLiteral("Open Image to Compare")},
                   {QStringLiteral("closeCmpBtn"), QStringLiteral("Close Image Compare")},
                   {QStringLiteral("linkCompareBtn"), QStringLiteral("Track Base Image Movements")},
                   {QStringLiteral("l2rBtn"), QStringLiteral("Copy image left to right")},
                   {QStringLiteral("r2lBtn"), QStringLiteral("Copy image right to left")},
                   {QStringLiteral("swapBtn"), QStringLiteral("Swap right and left")}};
}

TCompareMode::~TCompareMode()
{
    // Frees the compare window and pane and unchecks the action; EndCompare also does nothing
    // harmful when compare mode is already off.
    EndCompare();
}

TViewImageForm* TCompareMode::Main() const
{
    return form_->ViewImageForm();
}

void TCompareMode::Install()
{
    TViewImageForm* v = Main();
    if (!v)
        return;
    v->OnOpenCompare = [this] { OpenCompareImage(); };
    v->OnCloseCompare = [this] { EndCompare(); };
    v->OnCopyToCompare = [this] { CopyImageToCompare(); };
    v->OnCopyFromCompare = [this] { CopyCompareToImage(); };
    v->OnSwapCompare = [this] { SwapCompareImages(); };
    // The view events may carry other followers already (the window tabs
    // navigator): they keep running first.
    auto scrolled = v->OnScroll;
    // Each wrapper copies the handler that was there before and calls it first, so earlier
    // followers keep their order and the sync runs last.
    v->OnScroll = [this, scrolled](QObject* s) {
        if (scrolled)
            scrolled(s);
        ImageScrolled(s);
    };
    auto zoomed = v->OnZoomChanged;
    v->OnZoomChanged = [this, zoomed](QObject* s) {
        if (zoomed)
            zoomed(s);
        ImageZoomed(s);
    };
    // Only an action the table already made is marked checkable; StartCompare and EndCompare then
    // set its check mark.
    if (QAction* a = form_->FActions.count(QStringLiteral("Compare Image")) ? form_->FActions[QStringLiteral("Compare Image")]
                                                                           : nullptr)
        a->setCheckable(true);
}

void TCompareMode::CompareImage1Click()
{
    // The toggle is decided by whether the compare window exists, not by the action's current
    // check state.
    if (compare_)
        EndCompare();
    else
        StartCompare();
}

void TCompareMode::StartCompare()
{
    TViewImageForm* v = Main();
    if (!v || compare_)
        return;
    compare_ = std::make_unique<TViewImageForm>();
    compare_->setObjectName(QStringLiteral("CompareViewImageForm"));
    // Sharing the config pointer and folders makes the compare window's open dialog start where
    // the main one does.
    compare_->FConfig = v->FConfig;
    compare_->FLastFolder = v->FLastFolder;
    compare_->FOpenPath = v->FOpenPath;
    // Its copies are no work of the user's: no save question on its opens.
    compare_->AskSaveChanges = [] { return true; };

    // The pane: the button column, then the compare view's scroll box.
    pane_ = new QWidget(v->rightDockPanel);
    pane_->setObjectName(QStringLiteral("comparePane"));
    auto* row = new QHBoxLayout(pane_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    midPanel_ = new QWidget(pane_);
    midPanel_->setObjectName(QStringLiteral("midPanel"));
    auto* col = new QVBoxLayout(midPanel_);
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(2);
    // Makes a tool button in the mid panel, named for its ButtonHints entry, with a standard style
    // icon, wired to run, and appended to the column.
    auto button = [this, col](const char* name, QStyle::StandardPixmap icon, std::function<void()> run) {
        auto* b = new QToolButton(midPanel_);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(ButtonHints[b->objectName()]);
        b->setIcon(midPanel_->style()->standardIcon(icon));
        connect(b, &QToolButton::clicked, this, run);
        col->addWidget(b);
        return b;
    };
    button("OpenCmpBtn", QStyle::SP_DialogOpenButton, [this] { OpenCompareImage(); });
    button("closeCmpBtn", QStyle::SP_DialogCloseButton, [this] { EndCompare(); });
    linkButton_ = button("linkCompareBtn", QStyle::SP_BrowserReload, {});
    linkButton_->setCheckable(true);
    // The link starts checked when there is no config to read or CompareSync is on; toggling
    // writes back to the config that ImageScrolled and ImageZoomed read.
    linkButton_->setChecked(!v->FConfig || v->FConfig->CompareSync);
    connect(linkButton_, &QToolButton::toggled, this, [this](bool on) {
        if (TViewImageForm* m = Main(); m && m->FConfig)
            m->FConfig->CompareSync = on;
    });
    button("l2rBtn", QStyle::SP_ArrowRight, [this] { CopyImageToCompare(); });
    button("r2lBtn", QStyle::SP_ArrowLeft, [this] { CopyCompareToImage(); });
    button("swapBtn", QStyle::SP_BrowserReload, [this] { SwapCompareImages(); });
    col->addStretch(1);
    row->addWidget(midPanel_);
    compare_->ScrollBox->setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Scrolled by repainting: the backing store's quick scroll of this pane,
    // moved in from a window that never showed, shifts its picture out over
    // the button column and the windows beside it.
    compare_->ScrollBox->viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Stretch 1 gives the scroll box all the pane width the button column leaves; the scroll box
    // now belongs to pane_ until EndCompare returns it.
    row->addWidget(compare_->ScrollBox, 1);
    v->rightDockPanel->layout()->addWidget(pane_);

    // Half of the image's area goes to the compare view.
    QList<int> sizes = v->Client3Panel->sizes();
    v->rightDockPanel->show();
    // Example: sizes [200, 800, 0] with a 40-pixel button column give right = 400 - 20 = 380, so
    // the result is [200, 420, 380]. With fewer than three panes the sizes are left alone.
    if (sizes.size() >= 3) {
        const int scroll = sizes[1];
        const int right = std::max(0, scroll / 2 - midPanel_->sizeHint().width() / 2);
        sizes[1] = scroll - right;
        sizes[2] = right;
        v->Client3Panel->setSizes(sizes);
    }
    pane_->show();
    if (auto it = form_->FActions.find(QStringLiteral("Compare Image")); it != form_->FActions.end())
        it->second->setChecked(true);
}

void TCompareMode::EndCompare()
{
    if (auto it = form_->FActions.find(QStringLiteral("Compare Image")); it != form_->FActions.end())
        it->second->setChecked(false);
    TViewImageForm* v = Main();
    if (v && v->rightDockPanel)
        v->rightDockPanel->hide();
    if (compare_) {
        // The scroll box goes home before its window is freed.
        compare_->ScrollBox->setParent(compare_.get());
        compare_.reset();
    }
    // Deleting the pane deletes its mid panel and buttons with it, so those pointers are only
    // cleared. With no pane this is a no-op.
    delete pane_;
    pane_ = nullptr;
    midPanel_ = nullptr;
    linkButton_ = nullptr;
}

void TCompareMode::OpenCompareImage()
{
    // Does nothing outside compare mode. After a cancelled or failed open, the views are not
    // resynced.
    if (!compare_ || !RunOpenDialog)
        return;
    if (!RunOpenDialog(*compare_))
        return;
    ImageZoomed(Main());
    ImageScrolled(Main());
}

void TCompareMode::ImageScrolled(QObject* view)
{
    TViewImageForm* v = Main();
    // Only the main image window leads: events from any other sender are ignored, as are all
    // events while sync is off or the config is missing.
    if (!compare_ || !v || view != v || !v->FConfig || !v->FConfig->CompareSync)
        return;
    compare_->ScrollBox->SetVertPosition(v->ScrollBox->VertPosition());
    compare_->ScrollBox->SetHorzPosition(v->ScrollBox->HorzPosition());
}

void TCompareMode::ImageZoomed(QObject* view)
{
    TViewImageForm* v = Main();
    if (!compare_ || !v || view != v || !v->FConfig || !v->FConfig->CompareSync)
        return;
    // SetZoom is called only when the steps differ, so repeated events do not rezoom.
    if (compare_->FZoomStep != v->FZoomStep)
        compare_->SetZoom(v->FZoomStep);
}

namespace {

// A bitmap given to a window; an empty one leaves an empty view.
void Show(TViewImageForm& w, const TBitmap& b)
{
    w.SetBitmap(b);
    // An empty bitmap zeroes the stored image size and only repaints; a real one goes through
    // ImageChanged.
    if (b.Empty()) {
        w.FImageWidth = 0;
        w.FImageHeight = 0;
        w.RefreshView();
        return;
    }
    w.ImageChanged();
}

} // namespace

void TCompareMode::CopyImageToCompare()
{
    TViewImageForm* v = Main();
    if (!compare_ || !v || !v->GetGraphic())
        return;
    Show(*compare_, *v->GetGraphic());
    // A new picture in the compare view takes the main one's zoom and place.
    ImageZoomed(v);
    ImageScrolled(v);
}

void TCompareMode::CopyCompareToImage()
{
    TViewImageForm* v = Main();
    if (!compare_ || !v || !compare_->GetGraphic())
        return;
    // Copying back does not resync, because the main view never follows the compare view.
    Show(*v, *compare_->GetGraphic());
}

void TCompareMode::SwapCompareImages()
{
    TViewImageForm* v = Main();
    if (!compare_ || !v || !v->GetGraphic() || !compare_->GetGraphic())
        return;
    // The compare bitmap is copied aside first because the next Show replaces the compare window's
    // graphic.
    TBitmap keep;
    keep.Assign(*compare_->GetGraphic());
    Show(*compare_, *v->GetGraphic());
    Show(*v, keep);
    ImageZoomed(v);
    ImageScrolled(v);
}
