/*
 * Owns the image window's three full-screen views, each created lazily by its accessor and wired
 * to this object's callbacks. The std::function members are checked when each callback runs, so
 * they may be assigned after a view exists. Settings come from the key stored by LoadSettings,
 * read only when a navigation or panoramic view is first made, so LoadSettings must come before
 * that. Progress and refreshes are forwarded only to views already made.
 */
#include "FullScreenViews.h"

#include "Bitmap.h"
#include "NavigateUnit.h"
#include "PanoramicUnit.h"
#include "Registry.h"
#include "ViewImageUnit.h"
#include "formats/TavixFormatManager.h"

TFullScreenViews::TFullScreenViews(TViewImageForm* view) : view_(view) {}

TFullScreenViews::~TFullScreenViews()
{
    // QPointer turns into null if a view was already destroyed, so this delete is then of null.
    delete preview_.data();
    delete navigate_.data();
    delete panoramic_.data();
}

TPreviewForm* TFullScreenViews::Preview(bool create)
{
    if (!preview_ && create) {
        preview_ = new TPreviewForm(view_);
        preview_->FOnClose = [this] { view_->TerminateIfFullScreenOnly(); };
        preview_->SetWheelHandlers([this] { if (WheelUp) WheelUp(); }, [this] { if (WheelDown) WheelDown(); });
        preview_->AttachSettings(view_->FConfig);
        // Commands and the quit flag are handed over at creation; SetPreviewQuits keeps the flag
        // current afterwards.
        preview_->Commands = Commands;
        preview_->FQuitOnClose = previewQuits_;
        preview_->OnQuitApplication = [this] { if (QuitApplication) QuitApplication(); };
    }
    return preview_;
}

TNavigateForm* TFullScreenViews::Navigate(bool create)
{
    if (!navigate_ && create) {
        navigate_ = new TNavigateForm(view_);
        navigate_->FSettings = view_->FConfig;
        navigate_->OnQuitApplication = [this] { if (QuitApplication) QuitApplication(); };
        // With no key stored yet, friction keeps the view's own default.
        if (!key_.isEmpty())
            navigate_->SetFriction(registry::ReadBool(key_.toStdString(), "NavigateFriction", false));
    }
    return navigate_;
}

TPanoramicForm* TFullScreenViews::Panoramic(bool create)
{
    if (!panoramic_ && create) {
        panoramic_ = new TPanoramicForm(view_);
        panoramic_->FSettings = view_->FConfig;
        panoramic_->OnQuitApplication = [this] { if (QuitApplication) QuitApplication(); };
        if (!key_.isEmpty()) {
            panoramic_->Set360(registry::ReadBool(key_.toStdString(), "Panoramic360deg", false));
            panoramic_->SetFriction(registry::ReadBool(key_.toStdString(), "PanoramicFriction", false));
        }
    }
    return panoramic_;
}

bool TFullScreenViews::PreviewShowing() const
{
    return preview_ && preview_->isVisible();
}

void TFullScreenViews::StartPreview()
{
    const TBitmap* g = view_->GetGraphic();
    if (!g || g->Empty())
        return;
    // Preview is not made at all for a missing or empty graphic.
    TPreviewForm* p = Preview(true);
    p->SetFileName(view_->FFileName);
    p->SetInfoText(FormatManager().GetLastFileInfoText());
    p->ShowGraphic(*g);
}

void TFullScreenViews::ShowNavigate(bool quitOnClose)
{
    const TBitmap* g = view_->GetGraphic();
    TNavigateForm* n = Navigate(true);
    // quitOnClose only ever sets the flag, never clears it; the slide show stops only on the
    // non-command-line path.
    if (quitOnClose)
        n->FQuitOnClose = true;
    else if (StopSlideShow)
        StopSlideShow();
    if (g)
        n->ShowGraphic(*g);
}

void TFullScreenViews::ShowPanoramic(bool quitOnClose)
{
    const TBitmap* g = view_->GetGraphic();
    TPanoramicForm* p = Panoramic(true);
    if (quitOnClose)
        p->FQuitOnClose = true;
    else if (StopSlideShow)
        StopSlideShow();
    if (g)
        p->ShowGraphic(*g);
}

void TFullScreenViews::SetPreviewQuits(bool on)
{
    previewQuits_ = on;
    if (preview_)
        preview_->FQuitOnClose = on;
}

void TFullScreenViews::Refresh()
{
    const TBitmap* g = view_->GetGraphic();
    // Only a visible preview is refreshed, so a hidden one shows the old image until StartPreview
    // runs again.
    if (PreviewShowing() && g && !g->Empty())
        preview_->RefreshGraphic(*g);
}

void TFullScreenViews::BeginProgress()
{
    if (preview_)
        preview_->ProgressStart();
    if (panoramic_)
        panoramic_->ProgressStart();
}

void TFullScreenViews::SetProgress(int percent)
{
    if (preview_)
        preview_->ProgressPosition(percent);
    if (panoramic_)
        panoramic_->ProgressPosition(percent);
}

void TFullScreenViews::EndProgress()
{
    if (preview_)
        preview_->ProgressEnd();
    if (panoramic_)
        panoramic_->ProgressEnd();
}

void TFullScreenViews::LoadSettings(const QString& key)
{
    key_ = key;
}

void TFullScreenViews::SaveSettings(const QString& key)
{
    const std::string k = key.toStdString();
    // Only views that were created write their settings; others leave the stored values as they
    // are.
    if (panoramic_) {
        registry::WriteBool(k, "Panoramic360deg", panoramic_->Get360());
        registry::WriteBool(k, "PanoramicFriction", panoramic_->GetFriction());
    }
    if (navigate_)
        registry::WriteBool(k, "NavigateFriction", navigate_->GetFriction());
}
