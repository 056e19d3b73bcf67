#include "MainSelection.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "formats/TavixGraph.h"
#include "windows/ViewImageUnit.h"
#include "windows/selection.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <cstring>

namespace mainselection {

namespace {

const QString kFilter = QStringLiteral("Tavix Selection (*.qsf)");

QString StartName(const TViewImageForm& view)
{
    if (view.FFileName.isEmpty())
        return QString();
    const QFileInfo fi(view.FFileName);
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".qsf"));
}

} // namespace

bool SaveSelection(TViewImageForm& view, const QString& fileName)
{
    // The vertices when the outline has them, else its pixels (a selection
    // made from a mask or loaded as pixels).
    const TClosedChainCode& code = view.ChainCodeSelector.Code;
    const bool ok = code.Vertices.Count() >= 2 ? WriteSelectionPolygonFile(code.Vertices, fileName)
                                               : WriteSelectionPointsFile(code.Pixels, fileName);
    if (!ok)
        HostServices().ReportWarning(0, QStringLiteral("Cannot write selection file: ") + fileName);
    return ok;
}

bool LoadSelection(TViewImageForm& view, const QString& fileName)
{
    TPointList list;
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
    TBitmap* image = view.GetGraphic();
    if (!image || image->Empty())
        return false;
    TBitmap mask(image->Width(), image->Height(), pf8bit);
    if (mask.Empty())
        return false;
    SetGreyPalette(mask);
    for (int y = 0; y < mask.Height(); ++y)
        std::memset(mask.ScanLine(y), 0, std::size_t(mask.Stride()));
    TPointList pixels;
    pixels.CopyFrom(view.ChainCodeSelector.GetPixels());
    PointListToMask(mask, pixels);
    image->Assign(mask);
    view.FModified = true;
    view.ImageChanged();
    return true;
}

void PrintScaleBar(TViewImageForm& view)
{
    TBitmap* image = view.GetGraphic();
    if (!image || image->Empty())
        return;
    view.LineLengthMeeter.DrawScaleBar(*image, TViewImageForm::Calibration());
    view.FModified = true;
    view.ImageChanged();
}

void DrawSelectionContours(TViewImageForm& view)
{
    TBitmap* image = view.GetGraphic();
    if (!image || image->Empty())
        return;
    DrawPointListOnGraphic(*image, view.ChainCodeSelector.GetPixels());
    view.FModified = true;
    view.RefreshView();
}

void AddSelectionMenu(QMenu* parent, std::function<TViewImageForm*()> window, std::map<QString, QAction*>& actions)
{
    if (!parent)
        return;
    QMenu* menu = parent->addMenu(QStringLiteral("Selection"));
    actions[QStringLiteral("Selection")] = menu->menuAction();
    auto add = [&](const char* caption, std::function<void(TViewImageForm&)> run) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        QObject::connect(a, &QAction::triggered, menu, [window, run] {
            if (TViewImageForm* v = window ? window() : nullptr)
                run(*v);
        });
        actions[QString::fromUtf8(caption)] = a;
    };
    add("Select none", [](TViewImageForm& v) {
        if (v.SelectNone1Click)
            v.SelectNone1Click();
    });
    add("Load Selection...", [](TViewImageForm& v) {
        const QString name = QFileDialog::getOpenFileName(&v, QStringLiteral("Load Selection"), StartName(v), kFilter);
        if (!name.isEmpty())
            LoadSelection(v, name);
    });
    add("Save Selection...", [](TViewImageForm& v) {
        QString name = QFileDialog::getSaveFileName(&v, QStringLiteral("Save Selection"), StartName(v), kFilter);
        if (name.isEmpty())
            return;
        if (QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".qsf");
        SaveSelection(v, name);
    });
    menu->addSeparator();
    add("Create Mask from Selection", [](TViewImageForm& v) { CreateMaskFromSelection(v); });
    add("Draw selection contours", [](TViewImageForm& v) { DrawSelectionContours(v); });
    add("Print scale bar", [](TViewImageForm& v) { PrintScaleBar(v); });
}

} // namespace mainselection
