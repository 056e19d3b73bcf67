/*
 * Ties the image information panel to the main form. The panel is created on demand as a direct
 * child of the main form and found again by findChild. Its hooks call the free functions here,
 * which read the image window's picture and the codec host's last metadata. InstallImageInfo looks
 * actions up by caption, so it does nothing for actions the command table lacks.
 */
#include "ImageInfoCommands.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "shell/HistogramCommands.h"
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


// Null both without an image window and for an empty picture, so callers test one value.
TBitmap* CurrentImage(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    TBitmap* g = v ? v->GetGraphic() : nullptr;
    return g && !g->Empty() ? g : nullptr;
}

// The histogram window, created hidden when needed, with the current
// image (or its free-hand or polygon selection) counted.
THistogramForm* ComputedHistogram(TMainForm* form)
{
    // Nothing is created without a picture. The window is found as a direct child after
    // CreateHistogramForm, and a null result goes on to ComputeHistogram, which ignores it.
    if (!CurrentImage(form))
        return nullptr;
    form->CreateHistogramForm();
    THistogramForm* h = form->findChild<THistogramForm*>(QString(), Qt::FindDirectChildrenOnly);
    ComputeHistogram(form, h);
    return h;
}

std::function<QString(QWidget*, const QString&, const QString&)>& FileChooser()
{
    // A function-local static, so SetMetadataFileChooser can replace it at any time; an empty
    // function makes LoadMetadata return empty.
    static std::function<QString(QWidget*, const QString&, const QString&)> chooser =
        [](QWidget* parent, const QString& start, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, QStringLiteral("Load meta-data from external file"), start,
                                                filter);
        };
    return chooser;
}

// The Meta-Data menu: each item runs the information panel's own command.
const std::pair<const char*, void (TImageInfoForm::*)()> kMetaDataCommands[] = {
    {"Load meta-data from external file", &TImageInfoForm::loadMetaDataLabelClick},
    {"Write EXIF/IPTC tags into JPEG file", &TImageInfoForm::writeExifLabelClick},
    {"Clear meta-data from memory (leave file intact)", &TImageInfoForm::clearMetaDataLabelClick},
    {"Remove thumbnail from EXIF meta-data  (leave file intact)", &TImageInfoForm::removeThumbExifLabelClick},
};

} // namespace

TImageInfoForm* ImageInfoFormOf(TMainForm* form)
{
    return form->findChild<TImageInfoForm*>(QString(), Qt::FindDirectChildrenOnly);
}

void TMainForm::CreateImageInfoForm()
{
    // At most one panel: a second call returns at once, and none is made without an image window.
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
        // Closing a floating panel records it as hidden; closing while docked keeps it recorded as
        // visible.
        FValues.InfoViewVisible = panel->FDocked;
        ToolWindowClosed(f);
    };
    panel->OnWindowShow = [this](QWidget* f) {
        FValues.InfoViewVisible = true;
        ToolWindowShown(f);
    };
    panel->OnLoadMetadata = [this] { return LoadMetadata(this); };
    panel->OnShowHistogram = [this] {
        if (QAction* h = FActions[QStringLiteral("View.Histogram")]) {
            // Triggering toggles the action, so it is only triggered while unchecked and an open
            // histogram stays open.
            if (!h->isChecked())
                h->trigger();
        }
    };
    panel->OnUpdateHistogram = [this] { UpdateHistogram(this); };
    panel->OnCopyStatistics = [this] { CopyHistogramStatistics(this); };
    panel->LoadPlacement(QString::fromLatin1(kMainSection));
    TranslateImageInfoForm(FConfig.Language, panel, this);
}

void SetMetadataFileChooser(std::function<QString(QWidget*, const QString&, const QString&)> chooser)
{
    FileChooser() = std::move(chooser);
}

QString LoadMetadata(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    const QString start = v ? v->CurrentFileName() : QString();
    // The dialog starts at the current file and uses the codec host's open filter; a cancelled
    // dialog gives an empty name and nothing changes.
    const QString file = FileChooser() ? FileChooser()(v, start, FormatManager().GetOpenFilter()) : QString();
    if (file.isEmpty())
        return QString();
    // The chosen file's metadata replace the codec host's current ones. The panel then shows the
    // current picture together with that file's name and comment.
    FormatManager().LoadExifOfLastRead(file);
    if (TImageInfoForm* panel = ImageInfoFormOf(form))
        panel->ShowImageInfo(CurrentImage(form), file, FormatManager().LastComment());
    HostServices().LogOperation(1, QStringLiteral("Loaded meta-data from ") + file);
    return file;
}

TImageInfoForm* EnsureImageInfoWindow(TMainForm* form)
{
    if (TImageInfoForm* panel = ImageInfoFormOf(form))
        return panel;
    // As "Image Info" makes it: placed, shown and filled.
    if (QAction* info = form->FActions[QStringLiteral("Image Info")]; info && info->isEnabled())
        info->trigger();
    if (!ImageInfoFormOf(form))
        form->CreateImageInfoForm();
    RefreshImageInfo(form);
    return ImageInfoFormOf(form);
}

void UpdateHistogram(TMainForm* form)
{
    TImageInfoForm* panel = ImageInfoFormOf(form);
    if (!panel)
        return;
    // Cleared first, so no stale rows stay when there is no picture to count.
    panel->statView->clear();
    if (THistogramForm* h = ComputedHistogram(form))
        for (const auto& [caption, value] : h->Histogram().StatisticsRows())
            AddInfoRow(panel->statView, caption, value);
}

void CopyHistogramStatistics(TMainForm* form)
{
    THistogramForm* h = form->findChild<THistogramForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!h || !ImageInfoFormOf(form))
        return;
    QApplication::clipboard()->setText(h->GetStatisticsText().join(QLatin1Char('\n')));
}

void RefreshImageInfo(TMainForm* form)
{
    TImageInfoForm* panel = ImageInfoFormOf(form);
    TViewImageForm* v = form->ViewImageForm();
    // A picture with no file name leaves the panel as it was.
    if (!panel || !v || v->CurrentFileName().isEmpty() || !CurrentImage(form))
        return;
    panel->ShowImageInfo(CurrentImage(form), v->CurrentFileName(), FormatManager().LastComment());
}

void RestoreImageInfoWindow(TMainForm* form)
{
    auto it = form->FActions.find(QStringLiteral("Image Info"));
    // Only when the panel was visible at the last end and does not exist yet; the trigger then
    // creates it through the handler installed in InstallImageInfo.
    if (it != form->FActions.end() && it->second && form->FValues.InfoViewVisible && !ImageInfoFormOf(form))
        it->second->trigger();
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
    for (const auto& [caption, run] : kMetaDataCommands) {
        QAction* item = form->FActions[QString::fromLatin1(caption)];
        if (!item)
            continue;
        item->setEnabled(true);
        // Each item makes sure the panel exists before calling its command on it.
        QObject::connect(item, &QAction::triggered, form, [form, fn = run] {
            if (TImageInfoForm* panel = EnsureImageInfoWindow(form))
                (panel->*fn)();
        });
    }
    QObject::connect(action, &QAction::triggered, form, [form] {
        // created is read before CreateImageInfoForm makes the panel. On the first trigger a
        // floating panel is shown and a docked one left as it is; each later trigger toggles the
        // panel. The information is filled only when the panel can be seen.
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
