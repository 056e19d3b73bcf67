// The main form's selection commands over the image window (Modify >
// Selection): selection files, the mask of a selection and the selection of
// a mask, the scale bar, the contours drawn into the image and the area of
// the selection.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QMenu;
class TMainFilterPath;
class TMainForm;
class TViewImageForm;
struct TCalibration;

namespace mainselection {

// A Yes/No question to the user; true for Yes.
using TAskYesNo = std::function<bool(const QString& question)>;

// The dialogs' first name: the image's file name with ".qsf".
QString SelectionFileStartName(const TViewImageForm& view);

// The commands without their dialogs. Failures give the program's warning
// and answer false.
bool SaveSelection(TViewImageForm& view, const QString& fileName);
bool LoadSelection(TViewImageForm& view, const QString& fileName);
bool CreateMaskFromSelection(TViewImageForm& view);
// The non-zero pixels of the image's edges become the pixel selection; an
// image that is not 8-bit grey is made so first when ask agrees.
bool CreateSelectionFromMask(TViewImageForm& view, TMainFilterPath& path, const TAskYesNo& ask);
void PrintScaleBar(TViewImageForm& view);
void DrawSelectionContours(TViewImageForm& view);
// Brightens the selected pixels and puts "Area: %d pixels = %s" on the
// status line; answers the count of selected pixels (-1 without an image).
int64_t ObtainSelectedArea(TViewImageForm& view);

// The calibrated part of the area text for pixels pixels: metres and
// micrometres (the resolution is the size of one pixel) or square inches
// (dots per inch); empty for other units and for a resolution that is not
// positive.
QString AreaText(int64_t pixels, const TCalibration& cal);

// "Selection" under the parent; its items also enter the main form's
// action map by caption. The window is looked up at each command.
void AddSelectionMenu(QMenu* parent, TMainForm* form);

// Puts the families of "Modify" in the form's order once the command table
// has made its own: "Colors", "Palette", "Image", "Selection", "Filters",
// "Arithmetic", "Effects" (the other items keep their places).
void ArrangeModifyMenu(TMainForm* form);

} // namespace mainselection
