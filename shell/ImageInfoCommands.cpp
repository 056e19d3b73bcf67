#include "ImageInfoCommands.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/LanguageForms.h"
#include "windows/HistogramUnit.h"
#include "windows/ImageInfoUnit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QTimer>
#include <QTreeWidget>

namespace {


TBitmap* CurrentImage(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    TBitmap* g = v ? v->GetGraphic() : nullptr;
    return g && !g->Empty() ? g : nullptr;
}

// The histogram of the current image, computed in the histogram window
// (created hidden when needed).
THistogramForm* ComputedHistogram(TMainForm* form)
{
    TBitmap* g = CurrentImage(form);
    if (!g)
        return nullptr;
    form->CreateHistogramForm();
    THistogramForm* h = form->findChild<THistogramForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (h)
        h->ShowHistogram(g);
    return h;
}

// Metadata of another file into the codec host's kept metadata, shown in
// the panel; the file shown, empty when cancelled.
QString LoadMetadata(TMainForm* form, TImageInfoForm* panel)
{
    TViewImageForm* v = form->ViewImageForm();
    const QString start = v ? v->CurrentFileName() : QString();
    const QString file = QFileDialog::getOpenFileName(v, QStringLiteral("Load meta-data from external file"),
                                                      start, FormatManager().GetOpenFilter());
    if (file.isEmpty())
        return QString();
    FormatManager().LoadExifOfLastRead(file);
    panel->ShowImageInfo(CurrentImage(form), file, FormatManager().LastComment());
    HostServices().LogOperation(1, QStringLiteral("Loaded meta-data from ") + file);
    return file;
}

} // namespace

TImageInfoForm* ImageInfoFormOf(TMainForm* form)
{
    return form->findChild<TImageInfoForm*>(QString(), Qt::FindDirectChildrenOnly);
}

void TMainForm::CreateImageInfoForm()
{
    if (ImageInfoFormOf(this) || !ViewImageForm())
        return;
    auto* panel = new TImageInfoForm(this);
    panel->FConfig = &FConfig;
    panel->FHostPanel = ViewImageForm()->InfoDockPanel;
    // Whether the panel is up is saved with the settings and restored at
    // the next start.
    FValues.InfoViewExists = true;
    panel->OnDock = [this](QWidget* f) {
        FValues.InfoViewVisible = true;
        ToolWindowDocked(f);
    };
    panel->OnUndock = [this](QWidget* f) {
        FValues.InfoViewVisible = false;
        ToolWindowUndocked(f);
    };
    panel->OnWindowClose = [this, panel](QWidget* f) {
        FValues.InfoViewVisible = panel->FDocked;
        ToolWindowClosed(f);
    };
    panel->OnWindowShow = [this](QWidget* f) {
        FValues.InfoViewVisible = true;
        ToolWindowShown(f);
    };
    panel->OnLoadMetadata = [this, panel] { return LoadMetadata(this, panel); };
    panel->OnShowHistogram = [this] {
        if (QAction* h = FActions[QStringLiteral("View.Histogram")]) {
            if (!h->isChecked())
                h->trigger();
        }
    };
    panel->OnUpdateHistogram = [this, panel] {
        panel->statView->clear();
        if (THistogramForm* h = ComputedHistogram(this))
            for (const auto& [caption, value] : h->Histogram().StatisticsRows())
                AddInfoRow(panel->statView, caption, value);
    };
    panel->OnCopyStatistics = [this] {
        THistogramForm* h = findChild<THistogramForm*>(QString(), Qt::FindDirectChildrenOnly);
        if (h)
            QApplication::clipboard()->setText(h->GetStatisticsText().join(QLatin1Char('\n')));
    };
    panel->LoadPlacement(QString::fromLatin1(kMainSection));
    TranslateImageInfoForm(FConfig.Language, panel, this);
}

void RefreshImageInfo(TMainForm* form)
{
    TImageInfoForm* panel = ImageInfoFormOf(form);
    TViewImageForm* v = form->ViewImageForm();
    if (!panel || !v || v->CurrentFileName().isEmpty() || !CurrentImage(form))
        return;
    panel->ShowImageInfo(CurrentImage(form), v->CurrentFileName(), FormatManager().LastComment());
}

void InstallImageInfo(TMainForm* form)
{
    if (form->FOpening)
        form->FOpening->RefreshImageInfo = [form] { RefreshImageInfo(form); };
    auto it = form->FActions.find(QStringLiteral("Image Info"));
    if (it == form->FActions.end() || !it->second)
        return;
    QAction* action = it->second;
    action->setEnabled(true);
    // Shown at the start when it was up at the last end (the settings are
    // read later in the main form's creation).
    QTimer::singleShot(0, form, [form, action] {
        if (form->FValues.InfoViewVisible && !ImageInfoFormOf(form))
            action->trigger();
    });
    QObject::connect(action, &QAction::triggered, form, [form] {
        const bool created = !ImageInfoFormOf(form);
        form->CreateImageInfoForm();
        TImageInfoForm* panel = ImageInfoFormOf(form);
        if (!panel)
            return;
        // A new panel comes up where its placement puts it (docked by
        // default); later the command shows and hides it.
        if (!created)
            panel->ToggleWindow();
        else if (!panel->FDocked)
            panel->show();
        if (panel->FDocked || panel->isVisible())
            RefreshImageInfo(form);
    });
}
