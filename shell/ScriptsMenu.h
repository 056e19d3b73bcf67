// The Scripts menu and the filter dialogs' hooks on the main form: the
// script manager's folders scanned at start, one submenu per script group,
// the Script Editor command, and the preview dialog on the filter path.
#pragma once

class QMenu;
class QWidget;
class IFilterPathView;
class TMainFilterPath;
class TScriptManager;

// Group submenus ("Standard", "User defined") in the order their first
// script was found; each script item runs the entry of its index.
void BuildScriptMenu(QMenu* parent, TScriptManager& manager);
// Scans the program's and the user's script folders, sets how scripts
// reach the current image, and fills the Scripts menu (its first item is
// "Script Editor...").
void InstallScriptManager(QMenu* scripts, IFilterPathView& view, QWidget* owner);
// Deletes every item but the fixed ones and builds the script items again
// (after the script editor added scripts). The image window shows the
// same menu, so both windows list the new scripts at once.
void RebuildScriptMenu(QMenu* scripts);
// Filters that ask for a preview get the preview dialog.
void UseFilterPreviewDialog(TMainFilterPath& path);
