/*
 * Sets up the Modify-menu commands that open image-processing dialogs, and implements the palette
 * commands as plain functions on an image window. InstallDialogCommands gets each action by
 * caption through CommandAction, places it in a Colors, Image or Palette submenu that SubMenu
 * makes under Modify, and connects a handler. Each handler takes the current image window and its
 * non-empty bitmap, and converts the image first when the dialog needs another pixel depth. It
 * then runs the modal dialog, and either passes the work to the form's filter path or marks the
 * window changed and modified. The palette functions share the window's FFixedPaletteOn and
 * FFixedPalette fields.
 */
#include "DialogCommands.h"

#include "QELStrings.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "QELFilterUtils.h"
#include "formats/TavixGraph.h"
#include "processing/TavixFilterManager.h"
#include "shell/MainSelection.h"
#include "shell/MainUnit.h"
#include "shell/LanguageForms.h"
#include "formats/TavixFormatManager.h"
#include "processing/CombineImages.h"
#include "processing/filters/ChannelFilters.h"
#include "shell/MainOpening.h"
#include "processing/dialogs/AddImageUnit.h"
#include "processing/dialogs/CombChanUnit.h"
#include "processing/dialogs/HistogramAdjustUnit.h"
#include "windows/ListUnit.h"
#include "processing/dialogs/FilterBrowserUnit.h"
#include "processing/dialogs/FilterPluginUnit.h"
#include "processing/dialogs/PaletteUnit.h"
#include "processing/dialogs/RotateFormUnit.h"

#include <QCoreApplication>

#include <QFileDialog>
#include <QFileInfo>

#include <QAction>
#include <QMenu>
#include <QMessageBox>

namespace palettecommands {

// An unsaved image has an empty file name. It gives an empty start name, so the file dialog opens
// with no suggestion; otherwise PaletteFileName derives the name from the image's file.
QString PaletteStartName(const TViewImageForm& view)
{
    return view.FFileName.isEmpty() ? QString() : PaletteFileName(view.FFileName);
}

// The sort's result is inverted to make the answer: true only when it reordered something. Only in
// that case is the window redrawn and marked modified.
bool OrderByLuminance(TViewImageForm& view)
{
    TBitmap* g = view.GetGraphic();
    // True from the sort means nothing was done (no palette to order).
    if (!g || g->Empty() || SortPaletteByLuminance(*g))
        return false;
    view.ImageChanged();
    view.FModified = true;
    return true;
}

// The table is read through a palette editor that is built on the stack and never executed, and it
// is stored as the fixed palette. Above 8 bits per pixel there is no table to take, so nothing
// changes.
bool UseCurrentPaletteForAll(TViewImageForm& view)
{
    TBitmap* g = view.GetGraphic();
    if (!g || g->Empty() || g->BitsPerPixel() > 8)
        return false;
    // The editor reads the table without being shown.
    TPaletteForm editor(&view);
    editor.SetGraphic(g);
    view.FFixedPaletteOn = true;
    view.FFixedPalette = editor.WorkingTable();
    return true;
}

// Only the switch is cleared; the stored FFixedPalette stays as it is.
void UseEachImagePalette(TViewImageForm& view)
{
    view.FFixedPaletteOn = false;
}

// A zero from LoadPaletteFile means the palette went into the bitmap. A second read of the same
// file as colour triplets then decides whether the command counts as done; only then is the window
// redrawn and marked modified.
bool LoadPalette(TViewImageForm& view, const QString& fileName)
{
    TBitmap* g = view.GetGraphic();
    if (!g || g->Empty())
        return false;
    // An unreadable or short file has given its warning.
    if (LoadPaletteFile(fileName, *g) != 0)
        return false;
    // Another kind of file reads as nothing done: it needs saying.
    TTavColorTable read;
    if (LoadPaletteTriplets(fileName, read) != 0) {
        HostServices().ReportWarning(0, QStringLiteral("Error reading palette"));
        return false;
    }
    view.ImageChanged();
    view.FModified = true;
    return true;
}

// True only when SavePaletteFile returns 0; with a missing or empty image nothing is written.
bool SavePalette(TViewImageForm& view, const QString& fileName)
{
    TBitmap* g = view.GetGraphic();
    if (!g || g->Empty())
        return false;
    return SavePaletteFile(fileName, *g) == 0;
}

} // namespace palettecommands

namespace {

// The action of that caption; made (and put into the menu) when the
// command table does not have it yet.
QAction* CommandAction(TMainForm* form, const QString& caption, QMenu* menu)
{
    // This is a reference into the form's action table: operator[] inserts a null entry for a new
    // caption, and assigning through the reference stores the new action there.
    QAction*& a = form->FActions[caption];
    if (!a) {
        // Parented to the form, so it lives as long as the form. A null menu leaves the action
        // only in the table.
        a = new QAction(caption, form);
        if (menu)
            menu->addAction(a);
    }
    // Every earlier triggered connection is dropped, so installing twice still connects each
    // command once.
    QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    a->setEnabled(true);
    return a;
}

// Reuses a submenu already recorded under the caption. Otherwise it adds one to the Modify menu
// and records its menu action under the caption, so the next call finds it. Without a Modify menu
// the result is null, and CommandAction then makes actions that sit in no menu.
QMenu* SubMenu(TMainForm* form, const QString& caption)
{
    QAction* a = form->FActions[caption];
    if (a && a->menu())
        return a->menu();
    QAction* modify = form->FActions[QStringLiteral("Modify")];
    if (!modify || !modify->menu())
        return nullptr;
    QMenu* sub = modify->menu()->addMenu(caption);
    form->FActions[caption] = sub->menuAction();
    return sub;
}

const QString kPaletteFilter = QStringLiteral("Windows Palette (*.pal)");

// Null both when there is no image window and when its bitmap is empty, so callers need only one
// check.
TBitmap* CurrentImage(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    TBitmap* g = v ? v->GetGraphic() : nullptr;
    return g && !g->Empty() ? g : nullptr;
}

// The dialog takes only 24-bit RGB or 8-bit grey images. A 4-bit image or an 8-bit colour-palette
// image is converted to 24 bits first, after the user agrees; an 8-bit grey image goes straight
// through. Accepting the dialog runs the histogram-adjust filter through the filter path.
void AdjustHistogram(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    TBitmap* g = CurrentImage(form);
    if (!g) {
        QMessageBox::information(v, QStringLiteral("Histogram adjustment"),
                                 QStringLiteral("Histogram adjustment uses loaded image!\nPlease open an image and try again."));
        return;
    }
    // An 8-bit image counts as grey only when IsColorPalette finds no colour in its palette.
    const bool grey8 = g->BitsPerPixel() == 8 && !IsColorPalette(g);
    if (g->BitsPerPixel() != 24 && !grey8) {
        if (QMessageBox::question(v, QStringLiteral("Histogram adjustment"),
                                  QStringLiteral("This image must to be converted to RGB format. Proceed?")) !=
            QMessageBox::Yes)
            return;
        form->FilterPath()->ConvertTo24Bit();
        // The conversion can replace the bitmap, so the pointer is fetched again rather than
        // reused.
        g = CurrentImage(form);
        if (!g)
            return;
    }
    FilterRecord record{};
    // The record is filled before the dialog opens, and the dialog reads it.
    form->FilterPath()->FillFilterRecord(record, nullptr);
    THistogramAdjustForm dialog(v);
    TranslateFilterPreviewForm(form->FConfig.Language, &dialog);
    if (dialog.Execute(g, &record))
        form->FilterPath()->RunFilterCopy(FilterManager().FindFilter(QStringLiteral("QEL_HISTOGRAM_ADJUST")));
}

QString ImageFolder(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    return v ? v->FLastFolder : QString();
}

// Up to three file slots are filled in order from the first play-list entries; a list of two fills
// slots 0 and 1. On OK, CombineChannelFiles builds the result into the window's bitmap from the
// three files, inside a busy state. A nonzero result reports the error text that the call filled
// in.
void CombineFromRGB(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    if (!v)
        return;
    TCombineChannelsForm dialog(v);
    TranslateCombineChannelsForm(form->FConfig.Language, &dialog);
    dialog.OpenFilter = FormatManager().GetOpenFilter();
    dialog.OpenFolder = ImageFolder(form);
    CombineChannelsParams params;
    InitCombineChannelsParams(params);
    dialog.SetParams(params);
    if (form->FOpening && form->FOpening->List()) {
        TPlayListModel& list = form->FOpening->List()->Model();
        for (int i = 0; i < 3 && i < list.Count(); ++i)
            dialog.SetFileName(i, list.GetFile(i));
    }
    if (!dialog.Execute())
        return;
    // Fetched after the dialog, and not through CurrentImage, so an empty bitmap does not stop the
    // command; only a missing one does.
    TBitmap* g = v->GetGraphic();
    if (!g)
        return;
    QString error;
    HostServices().BeginBusy();
    const int rc = CombineChannelFiles(dialog.FileName(0), dialog.FileName(1), dialog.FileName(2), dialog.SizeRule(),
                                       *g, {}, &error);
    HostServices().EndBusy();
    if (rc != 0) {
        HostServices().ReportWarning(0, error);
        return;
    }
    v->ImageChanged();
}

// The second image is read into a local bitmap after the dialog. Its address, with the dialog's
// parameters, goes to AddImageProc as the single pointer entry of a one-entry parameter list. The
// list is allocated and freed around the filter call, and any exception from the filter becomes a
// warning, so the list is still freed.
void AddImage(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    if (!v)
        return;
    TAddImageForm dialog(v);
    TranslateAddImageForm(form->FConfig.Language, &dialog);
    dialog.OpenFilter = FormatManager().GetOpenFilter();
    dialog.OpenFolder = ImageFolder(form);
    AddImageParams params;
    InitAddImageParams(params);
    dialog.SetParams(params);
    if (!dialog.Execute())
        return;
    // The current image is checked only after the dialog closes; with none, the generic
    // filter-error text is shown.
    if (!CurrentImage(form)) {
        HostServices().ReportWarning(0, LoadResString(SErrorFilterExecution));
        return;
    }
    TBitmap second;
    QString error;
    if (ReadImageFile(dialog.FileName(), second, {}, &error) != 0) {
        HostServices().ReportWarning(0, error);
        return;
    }
    dialog.GetParams(params);
    // second lives in this stack frame, so the pointer is valid only for the filter call below.
    params.second = &second;
    FilterParamList list{};
    AllocParamList(1, &list);
    SetParamEntry(&list, 0, 1000, 0, 1, "pointer", FilterValuePointer(&params), 0, 0);
    list.ParamFlags = 0;
    try {
        form->FilterPath()->ExecuteFilterFunction(AddImageProc, &list);
    } catch (...) {
        HostServices().ReportWarning(0, LoadResString(SErrorFilterExecution));
    }
    FreeParamList(&list);
}

// An image above 8 bits per pixel is first reduced to 256 colours if the user agrees; if the
// reduction still leaves more than 8 bits, the editor does not open. The editor's result decides
// the outcome. PaletteWritten marks the image edited. UseToViewAll makes the editor's table the
// fixed viewing palette. Any other result adds nothing beyond what OnApply already did.
void EditPalette(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    TBitmap* g = CurrentImage(form);
    if (!g)
        return;
    // The flag is read before the reduction, so in the UseToViewAll case it returns to its value
    // from when the command started, even if a reduction happened.
    const bool wasModified = v->FModified;
    if (g->BitsPerPixel() > 8) {
        if (QMessageBox::question(v, QStringLiteral("Palette"), LoadResString(SReduceTo256Colors),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        form->FilterPath()->ConvertCommand(8); // "-> 256c (8bit)"
        g = CurrentImage(form);
        if (!g || g->BitsPerPixel() > 8)
            return;
    }
    TPaletteForm editor(v);
    TranslatePaletteForm(form->FConfig.Language, &editor);
    // PaletteChanged: every table the editor writes into the image.
    editor.OnApply = [v](QObject*) {
        v->ImageChanged();
        v->FModified = true;
    };
    editor.SetGraphic(g);
    editor.PaletteFile = palettecommands::PaletteStartName(*v);
    const int result = editor.Execute();
    if (result == TPaletteForm::PaletteWritten) {
        v->ImageChanged();
        v->FModified = true;
    } else if (result == TPaletteForm::UseToViewAll) {
        v->ImageChanged();
        // The viewing palette is no edit of this image; edits made before
        // the command still are.
        v->FModified = wasModified;
        v->FFixedPaletteOn = true;
        v->FFixedPalette = editor.WorkingTable();
    }
}

// The browser lives in its own scope, so the dialog is destroyed before the chosen filter runs;
// only its identifier is kept. An empty identifier after OK runs nothing.
void BrowseFilters(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    TBitmap* g = CurrentImage(form);
    if (!g) {
        QMessageBox::information(v, QStringLiteral("Filter Browser"),
                                 QStringLiteral("Filter Browser uses loaded image as an example!\nPlease open any image and try again."));
        return;
    }
    QString chosen;
    {
        TFilterBrowserForm browser(v);
        TranslateFilterPreviewForm(form->FConfig.Language, &browser);
        if (!browser.Execute(g))
            return;
        chosen = browser.ChosenIdentifier();
    }
    if (!chosen.isEmpty())
        FilterManager().ExecuteFilterNoPreview(chosen);
}

// The picker opens even with no image; the image is checked only after OK. ConvertForCode brings
// the image to the pixel format stated in the chosen filter's header, and pending events are
// processed before the preview-and-run step. A null caption becomes an empty string.
void PickPluginFilter(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    TFilterPluginForm picker(v);
    if (!picker.Execute() || !CurrentImage(form))
        return;
    const FilterHeader* h = picker.ChosenHeader();
    form->FilterPath()->ConvertForCode(h->pixelFormat, true);
    QCoreApplication::processEvents();
    form->FilterPath()->PreviewAndRunFilter(picker.ChosenFilter(), h->params,
                                            QString::fromUtf8(h->caption ? h->caption : ""));
}

} // namespace

// The order of calls matters for the Palette submenu: separators are added between CommandAction
// calls, so on a first install they split its entries into three groups.
void InstallDialogCommands(TMainForm* form)
{
    if (!form)
        return;
    // The rotate filter's parameter box shows the rotation panel.
    InstallRotatePanel();
    // Both lookups insert a null entry when Modify is absent. In that case modify is null, and the
    // two Modify entries at the end are made without a menu.
    QMenu* modify = form->FActions[QStringLiteral("Modify")] ? form->FActions[QStringLiteral("Modify")]->menu() : nullptr;
    QMenu* colors = SubMenu(form, QStringLiteral("Colors"));
    QObject::connect(CommandAction(form, QStringLiteral("Adjust Histogram"), colors), &QAction::triggered, form,
                     [form] { AdjustHistogram(form); });
    QObject::connect(CommandAction(form, QStringLiteral("Combine from RGB..."), colors), &QAction::triggered, form,
                     [form] { CombineFromRGB(form); });
    QMenu* image = SubMenu(form, QStringLiteral("Image"));
    QObject::connect(CommandAction(form, QStringLiteral("Add Image..."), image), &QAction::triggered, form,
                     [form] { AddImage(form); });
    QMenu* palette = SubMenu(form, QStringLiteral("Palette"));
    QObject::connect(CommandAction(form, QStringLiteral("View and Modify..."), palette), &QAction::triggered, form,
                     [form] { EditPalette(form); });
    // Wraps a command that needs an image window. The window is fetched when the action is
    // clicked, not when it is installed, and nothing happens without one.
    auto onView = [form](QAction* a, std::function<void(TViewImageForm&)> run) {
        QObject::connect(a, &QAction::triggered, form, [form, run] {
            if (TViewImageForm* v = form->ViewImageForm())
                run(*v);
        });
    };
    onView(CommandAction(form, QStringLiteral("Order Palette by Luminance"), palette),
           [](TViewImageForm& v) { palettecommands::OrderByLuminance(v); });
    if (palette)
        palette->addSeparator();
    onView(CommandAction(form, QStringLiteral("Use current palette to view all images"), palette),
           [](TViewImageForm& v) { palettecommands::UseCurrentPaletteForAll(v); });
    onView(CommandAction(form, QStringLiteral("Use each image original palette"), palette),
           [](TViewImageForm& v) { palettecommands::UseEachImagePalette(v); });
    if (palette)
        palette->addSeparator();
    // Load and Save first check for a non-empty image, so no file dialog opens for nothing. A
    // cancelled dialog returns an empty name, which ends the command.
    onView(CommandAction(form, QStringLiteral("Load Palette..."), palette), [](TViewImageForm& v) {
        if (!v.GetGraphic() || v.GetGraphic()->Empty())
            return;
        const QString name = QFileDialog::getOpenFileName(&v, QStringLiteral("Load Palette"),
                                                          palettecommands::PaletteStartName(v), kPaletteFilter);
        if (!name.isEmpty())
            palettecommands::LoadPalette(v, name);
    });
    onView(CommandAction(form, QStringLiteral("Save Palette..."), palette), [](TViewImageForm& v) {
        if (!v.GetGraphic() || v.GetGraphic()->Empty())
            return;
        const QString name = QFileDialog::getSaveFileName(&v, QStringLiteral("Save Palette"),
                                                          palettecommands::PaletteStartName(v), kPaletteFilter);
        if (!name.isEmpty())
            palettecommands::SavePalette(v, name);
    });
    QObject::connect(CommandAction(form, QStringLiteral("Filter Browser..."), modify), &QAction::triggered, form,
                     [form] { BrowseFilters(form); });
    QObject::connect(CommandAction(form, QStringLiteral("Plug-in Filters..."), modify), &QAction::triggered, form,
                     [form] { PickPluginFilter(form); });
}
