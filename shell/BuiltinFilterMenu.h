// The Modify menu's entries for the built-in filters, grouped by family,
// each running its filter through the main form's filter path (conversion,
// parameters, busy bracket with progress and Esc to stop, undo on failure).
#pragma once

#include <QString>

#include <map>

class QAction;
class QMenu;
class TMainFilterPath;

void AddBuiltinFilterMenus(QMenu* modify, TMainFilterPath& path, std::map<QString, QAction*>& actions);

// Until the filter preview dialog comes, filters that ask for one get the
// parameter editor on their list (when it has entries) before they run.
void UseParameterEditorAsPreview(TMainFilterPath& path);
