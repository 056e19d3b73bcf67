// Re-captioning of the tool windows and dialogs from the language file, each
// right after its window is created (and the tool windows again after every
// language change). Each does nothing unless its window exists and language
// files are switched on.
#pragma once

class TMainForm;

// The folder manager, thumbnail browser, window tabs bar and information
// panel, those of them that exist.
void TranslateToolWindows(TMainForm* form);
