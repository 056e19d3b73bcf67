// The main form's selection commands over the image window (Modify >
// Selection): selection files, the mask of a selection, the scale bar and
// the contours drawn into the image.
#pragma once

#include <QString>

#include <functional>
#include <map>

class QAction;
class QMenu;
class TViewImageForm;

namespace mainselection {

// The commands without their dialogs. Failures give the program's warning
// and answer false.
bool SaveSelection(TViewImageForm& view, const QString& fileName);
bool LoadSelection(TViewImageForm& view, const QString& fileName);
bool CreateMaskFromSelection(TViewImageForm& view);
void PrintScaleBar(TViewImageForm& view);
void DrawSelectionContours(TViewImageForm& view);

// "Selection" under the parent menu; its items also enter the action map
// by caption. The window is looked up at each command.
void AddSelectionMenu(QMenu* parent, std::function<TViewImageForm*()> window, std::map<QString, QAction*>& actions);

} // namespace mainselection
