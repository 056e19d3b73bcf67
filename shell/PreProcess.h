// The pre-processing script on the current image ("Pre-Process", Ctrl+P,
// the tool button "Pre-Proc") and, when the settings ask for it, on every
// loaded image and every thumbnail the codec host makes. The script is the
// user's "preProcess.qsc" in the program's data folder.
#pragma once

class TBitmap;
class TMainForm;

// Runs the script on the image window's image; the image counts as changed
// once the script ran. A script that cannot be read gives its warning and
// leaves the image and its modified flag alone.
void PreProcessImage(TMainForm* form);
// Runs the script on a thumbnail when PreProcThumb is set.
void PreProcessThumbnail(TMainForm* form, TBitmap& bitmap);
// Connects the command, the tool button with its drop-down, the hook after
// each loaded image and the codec host's thumbnail hook; places the
// Meta-Data and Scripts menus ahead of "Pre-Process" under Modify.
void InstallPreProcessCommands(TMainForm* form);
