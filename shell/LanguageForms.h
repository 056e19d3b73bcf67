// Re-captioning of the tool windows and dialogs from the language file, each
// right after its window is created (and the tool windows again after every
// language change). Each does nothing unless its window exists and language
// files are switched on; a file without the window's section changes
// nothing. Keys are read one by one with their fixed defaults: a missing key
// blanks or keeps its control as the section's table says.
#pragma once

class QObject;
class TMainForm;
class TAddImageForm;
class TBatchConversionForm;
class TBatchRenameForm;
class TCombineChannelsForm;
class TFileWorkForm;
class TFilterPreviewForm;
class TImageInfoForm;
class TPaletteForm;
class TScriptEditForm;
class TThumbnailForm;
class TWindowTabsForm;
struct TQELLanguage;

// The language settings of the running program's main form, for dialogs
// made where the main form is not at hand; switched off while there is none.
void SetLanguageMainForm(TMainForm* form);
TMainForm* LanguageMainForm();
const TQELLanguage& ProgramLanguage();

// Tool windows. mainForm / imageWindow: where the items whose captions some
// controls copy are found (may be null: those controls stay).
void TranslateFileWorkForm(const TQELLanguage& language, TFileWorkForm* form);
void TranslateThumbnailForm(const TQELLanguage& language, TThumbnailForm* form);
void TranslateImageInfoForm(const TQELLanguage& language, TImageInfoForm* form, const QObject* mainForm);
void TranslateWindowTabsForm(const TQELLanguage& language, TWindowTabsForm* form, const QObject* imageWindow);

// The folder manager, thumbnail browser, window tabs bar and information
// panel, those of them that exist.
void TranslateToolWindows(TMainForm* form);

// Dialogs.
void TranslateBatchConversionForm(const TQELLanguage& language, TBatchConversionForm* form, const QObject* mainForm);
void TranslateBatchRenameForm(const TQELLanguage& language, TBatchRenameForm* form);
void TranslateAddImageForm(const TQELLanguage& language, TAddImageForm* form);
void TranslatePaletteForm(const TQELLanguage& language, TPaletteForm* form);
void TranslateCombineChannelsForm(const TQELLanguage& language, TCombineChannelsForm* form);
// Also the levels dialog and the filter browser.
void TranslateFilterPreviewForm(const TQELLanguage& language, TFilterPreviewForm* form);
void TranslateScriptEditForm(const TQELLanguage& language, TScriptEditForm* form);
