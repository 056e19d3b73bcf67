/*
 * Selection commands of the image window: saving and loading .qsf selection files, turning a
 * selection into an 8-bit mask and back, drawing its contours or a scale bar into the image, and
 * measuring its area. The free functions take the view, and each returns early through Image when
 * there is no picture. AddSelectionMenu builds a Selection submenu whose actions look up the
 * current image window when triggered and do nothing without one; each action is also stored in
 * form->FActions under its caption, which is how ArrangeModifyMenu finds the menu families to
 * order. Commands that change pixels set FModified and notify the view.
 */
#include "MainSelection.h"

#include "QELStrings.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "formats/QELFormatDefs.h"
#include "formats/TavixGraph.h"
#include "processing/TavixFilterManager.h"
#include "shell/MainFilterPath.h"
#include "shell/MainUnit.h"
#include "windows/ViewImageUnit.h"
#include "windows/selection.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>

#include <cstring>

namespace mainselection {

namespace {

const QString kFilter = QStringLiteral("Tavix Selection (*.qsf)");
const QString kEdgesFilter = QStringLiteral("QEL_FILTER_EDGES_FIND");

TBitmap* Image(TViewImageForm& view)
{
    // Null for a missing or empty graphic, so every command needs only one check.
    TBitmap* image = view.GetGraphic();
    return image && !image->Empty() ? image : nullptr;
}

// An 8-bit mask as large as the image, black, with the selection's pixels
// rasterised into it.
bool MakeSelectionMask(TViewImageForm& view, const TBitmap& image, TBitmap& mask)
{
    // The mask is grey 8-bit, as large as the image; each row is cleared across its full stride
    // before the selection's pixels are set.
    if (!mask.SetPixelFormat(pf8bit) || !mask.SetSize(image.Width(), image.Height()) || mask.Empty())
        return false;
    SetGreyPalette(mask);
    for (int y = 0; y < mask.Height(); ++y)
        std::memset(mask.ScanLine(y), 0, std::size_t(mask.Stride()));
    TPointList pixels;
    pixels.CopyFrom(view.ChainCodeSelector.GetPixels());
    PointListToMask(mask, pixels);
    return true;
}

bool IsGrey8(const TBitmap& image)
{
    return image.BitsPerPixel() == 8 && !IsColorPalette(&image);
}

} // namespace

QString SelectionFileStartName(const TViewImageForm& view)
{
    // Empty without a file name; /a/b/photo.tar.png gives /a/b/photo.tar.qsf, since only the last
    // suffix is replaced.
    if (view.FFileName.isEmpty())
        return QString();
    const QFileInfo fi(view.FFileName);
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".qsf"));
}

bool SaveSelection(TViewImageForm& view, const QString& fileName)
{
    // The vertices when the outline has them (as they were given, not the
    // copy that closes the outline), else its pixels (a selection made from
    // a mask or loaded as pixels).
    const TClosedChainCode& code = view.ChainCodeSelector.Code;
    // An outline with fewer than two vertices is written as its pixel list.
    const bool ok = code.Vertices.Count() >= 2 ? WriteSelectionPolygonFile(code.OutlineVertices(), fileName)
                                               : WriteSelectionPointsFile(code.Pixels, fileName);
    if (!ok)
        HostServices().ReportWarning(0, QStringLiteral("Cannot write selection file: ") + fileName);
    return ok;
}

bool LoadSelection(TViewImageForm& view, const QString& fileName)
{
    TPointList list;
    // The reader answers 1 for a polygon and 2 for pixels; anything else counts as failure.
    switch (ReadSelectionFile(fileName, list)) {
    case 1: view.SetPolygonSelection(list); return true;
    case 2: view.SetChainSelection(list); return true;
    default:
        HostServices().ReportWarning(0, QStringLiteral("Cannot read selection file: ") + fileName);
        return false;
    }
}

bool CreateMaskFromSelection(TViewImageForm& view)
{
    TBitmap* image = Image(view);
    if (!image)
        return false;
    TBitmap mask;
    if (!MakeSelectionMask(view, *image, mask))
        return false;
    // The image itself becomes the mask; its former pixels are replaced.
    image->Assign(mask);
    view.FModified = true;
    view.ImageChanged();
    return true;
}

bool CreateSelectionFromMask(TViewImageForm& view, TMainFilterPath& path, const TAskYesNo& ask)
{
    TBitmap* image = Image(view);
    if (!image)
        return false;
    // An 8-bit colour image would be widened to 24 bits for the edge filter
    // and give no pixels, so it is made grey as deeper images are.
    if (!IsGrey8(*image)) {
        // Without an ask callback, or on No, nothing is converted.
        if (!ask || !ask(LoadResString(SReduceTo256Colors)))
            return false;
        path.ConvertCommand(888);
        // The bitmap is fetched again after conversion, which may replace it, and checked once
        // more for grey 8-bit.
        image = Image(view);
        if (!image || !IsGrey8(*image))
            return false;
    }
    // The old selection is cleared before the edge filter runs, so the result holds only the
    // mask's edges.
    if (view.SelectNone1Click)
        view.SelectNone1Click();
    // A missing filter is reported by popup; a conversion or cleared selection done before it
    // stays.
    if (!FilterManager().FindFilter(kEdgesFilter)) {
        HostServices().ShowPopupMessage(2, QStringLiteral("The filter \"%1\" is not installed.").arg(kEdgesFilter));
        return false;
    }
    // A failed filter has given its warning and put the image back.
    if (FilterManager().ExecuteFilterNoPreview(kEdgesFilter) != 0)
        return false;
    // Fetched again, since the filter works on the view's image.
    image = Image(view);
    if (!image)
        return false;
    TPointList list;
    MaskToPointList(*image, list);
    view.SetChainSelection(list);
    // The edges and the cleared pixels make the image differ from its file.
    view.FModified = true;
    view.ImageChanged();
    return true;
}

void PrintScaleBar(TViewImageForm& view)
{
    TBitmap* image = Image(view);
    if (!image)
        return;
    view.LineLengthMeeter.DrawScaleBar(*image, TViewImageForm::Calibration());
    view.FModified = true;
    view.ImageChanged();
}

void DrawSelectionContours(TViewImageForm& view)
{
    TBitmap* image = Image(view);
    if (!image)
        return;
    DrawPointListOnGraphic(*image, view.ChainCodeSelector.GetPixels());
    view.FModified = true;
    view.RefreshView();
}

QString AreaText(int64_t pixels, const TCalibration& cal)
{
    // A zero resolution (one codec may report it alone) would divide by zero
    // or claim an area of nothing.
    if (!(cal.xResolution > 0) || !(cal.yResolution > 0))
        return QString();
    const double n = double(pixels);
    const QLocale locale = ScreenLocale();
    switch (cal.unit) {
    // These units multiply by the resolutions: 1000 pixels at 0.01 by 0.01 gives 0.1000 in that
    // unit squared.
    case 4:
    case 5:
        return QStringLiteral("Area: %1 %2\u00B2")
            .arg(locale.toString(n * cal.xResolution * cal.yResolution, 'f', 4),
                 QString::fromUtf8(ResolutionUnitText(cal.unit)));
    // This unit divides instead: 1000 pixels at 100 by 100 gives 0.1000 inches squared. Other
    // units give no text.
    case 2:
        return QStringLiteral("Area: %1 inches\u00B2").arg(locale.toString(n / cal.xResolution / cal.yResolution, 'f', 4));
    default:
        return QString();
    }
}

int64_t ObtainSelectedArea(TViewImageForm& view)
{
    TBitmap* image = Image(view);
    // Answers -1 when there is no image or no mask could be made, else the count of pixels under
    // the mask.
    if (!image)
        return -1;
    TBitmap mask;
    if (!MakeSelectionMask(view, *image, mask))
        return -1;
    const int64_t n = HighlightMaskedPixels(*image, mask);
    HostServices().SetStatusText(QStringLiteral("Area: %1 pixels = %2")
                                     .arg(QString::number(n), AreaText(n, TViewImageForm::Calibration())));
    // Only a nonzero count marks the image as changed from its file; the view is refreshed either
    // way.
    if (n > 0)
        view.FModified = true;
    view.ImageChanged();
    return n;
}

void AddSelectionMenu(QMenu* parent, TMainForm* form)
{
    if (!parent || !form)
        return;
    QMenu* menu = parent->addMenu(QStringLiteral("Selection"));
    form->FActions[QStringLiteral("Selection")] = menu->menuAction();
    auto add = [&](const char* caption, std::function<void(TViewImageForm&)> run) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        // The menu is the connection's context, so the connection ends with the menu; the view is
        // looked up at trigger time.
        QObject::connect(a, &QAction::triggered, menu, [form, run] {
            if (TViewImageForm* v = form->ViewImageForm())
                run(*v);
        });
        form->FActions[QString::fromUtf8(caption)] = a;
    };
    add("Select none", [](TViewImageForm& v) {
        if (v.SelectNone1Click)
            v.SelectNone1Click();
    });
    add("Load Selection...", [](TViewImageForm& v) {
        const QString name =
            QFileDialog::getOpenFileName(&v, QStringLiteral("Load Selection"), SelectionFileStartName(v), kFilter);
        if (!name.isEmpty())
            LoadSelection(v, name);
    });
    add("Save Selection...", [](TViewImageForm& v) {
        QString name = QFileDialog::getSaveFileName(&v, QStringLiteral("Save Selection"), SelectionFileStartName(v), kFilter);
        if (name.isEmpty())
            return;
        // A name typed without a suffix gets .qsf appended.
        if (QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".qsf");
        SaveSelection(v, name);
    });
    menu->addSeparator();
    add("Create Mask from Selection", [](TViewImageForm& v) { CreateMaskFromSelection(v); });
    add("Create Selection from Mask", [form](TViewImageForm& v) {
        // Without a filter path the mask cannot be made grey, so the command does nothing.
        if (!form->FilterPath())
            return;
        CreateSelectionFromMask(v, *form->FilterPath(), [&v](const QString& question) {
            // The question is asked as a modal Yes/No box over the image window; only Yes lets the
            // conversion run.
            return QMessageBox::question(&v, QStringLiteral("Create Selection from Mask"), question,
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        });
    });
    menu->addSeparator();
    add("Print scale bar", [](TViewImageForm& v) { PrintScaleBar(v); });
    add("Draw selection contours", [](TViewImageForm& v) { DrawSelectionContours(v); });
    add("Obtain selected area", [](TViewImageForm& v) { ObtainSelectedArea(v); });
}

void ArrangeModifyMenu(TMainForm* form)
{
    auto find = [form](const char* caption) -> QAction* {
        auto it = form->FActions.find(QString::fromLatin1(caption));
        return it != form->FActions.end() ? it->second : nullptr;
    };
    QAction* modifyItem = find("Modify");
    QMenu* modify = modifyItem ? modifyItem->menu() : nullptr;
    // Without a Modify menu holding a submenu, nothing is reordered.
    if (!modify)
        return;
    // Each family goes right after the one before it; the first stays.
    QAction* anchor = nullptr;
    // Families missing from Modify are skipped. Example: Image, Colors, Selection becomes Colors,
    // Image, Selection, since Colors is found first and stays, and each later family is moved
    // right after the one before it.
    for (const char* family : {"Colors", "Palette", "Image", "Selection", "Filters", "Arithmetic", "Effects"}) {
        QAction* item = find(family);
        if (!item || !modify->actions().contains(item))
            continue;
        if (anchor) {
            modify->removeAction(item);
            const QList<QAction*> actions = modify->actions();
            const qsizetype at = actions.indexOf(anchor) + 1;
            // Past the last action, a null before-action appends at the end.
            modify->insertAction(at < actions.size() ? actions[at] : nullptr, item);
        }
        anchor = item;
    }
}

} // namespace mainselection
