// The language engine of the main form: the built-in message texts and the
// re-captioning of the main form, the image window, the play list and the
// configuration dialog from the language file the settings name.
#pragma once

class QAbstractButton;
class TLangFile;

// "Apply" and "Cancel" of a dialog from the configuration dialog's texts
// (the filter preview dialogs share them).
void TranslateApplyCancel(const TLangFile& file, QAbstractButton* apply, QAbstractButton* cancel);
