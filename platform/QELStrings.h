// The program's table of texts: the global texts that language files may
// replace, and the string resources the rest of the program loads by id.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Global texts, replaceable at run time by the language file.
extern QString DetachHintText;
extern QString AttachHintText;
extern QString PlayCaptionText;
extern QString StopCaptionText;
extern QString BuiltInLanguageText;
extern QString SelectedLanguageText;

// Identifiers of the string resources (two runs: 65072-65079, 65088-65135).
enum QelStringId : int {
    SCanvasWidth = 65072,
    SSetWidth = 65073,
    SCanvasHeight = 65074,
    SSetHeight = 65075,
    SSelectDownloadDir = 65076,
    SSelectMaxImageWidth = 65077,
    SNoLimitationIfZero = 65078,
    SSelectMaxImageHeight = 65079,
    SErrorWritingImage = 65088,
    SFastGaussianBlur = 65089,
    SNewAmount = 65090,
    SErrorCreatingSocket = 65091,
    SProcessingWithPlugin = 65092,
    SErrorPluginFilterExecution = 65093,
    SThreshold = 65094,
    SThresholdValue = 65095,
    SBrightness = 65096,
    SBrightnessAmount = 65097,
    SContrast = 65098,
    SContrastAmount = 65099,
    SSlowGaussianBlur = 65100,
    SSlowSmoothing = 65101,
    SSharpen = 65102,
    SSharpenMore = 65103,
    SAllImagesFromList = 65104,
    SDownloadSuccessful = 65105,
    SErrorDroppingFiles = 65106,
    SImagePreviewTime = 65107,
    SNewTimeMs = 65108,
    SSelectTransitionStep = 65109,
    STransitionStepHint = 65110,
    SProgressEscToStop = 65111,
    SEscToStop = 65112,
    SRunning = 65113,
    SDoneIn = 65114,
    SSelectTransitionSpeed = 65115,
    STransitionSpeedHint = 65116,
    SFilterIsRunning = 65117,
    SErrorFilterExecution = 65118,
    SErrorReadingImage = 65119,
    SReduceTo256Colors = 65120,
    SWelcome = 65121,
    SWizardAssociate = 65122,
    SWizardReversible = 65123,
    SWizardLater = 65124,
    SWizardMenuOption = 65125,
    SAutorunIntro = 65126,
    SAutorunYouNeed = 65127,
    SAutorunStep1 = 65128,
    SAutorunStep2 = 65129,
    SAutorunStep3 = 65130,
    SAutorunCreated = 65131,
    SAutorunRecord = 65132,
    SAutorunFile1 = 65133,
    SAutorunFile2 = 65134,
    SAutorunFile3 = 65135,
};

// The text of a string resource (as replaced by the language file, if it
// was); empty for an identifier outside the table.
QString LoadResString(int id);
// The built-in English text of a string resource.
QString BuiltInResString(int id);
// A text of the table that is a printf-style format ("Done in %dm %ds
// %dms") filled with its values in order: each %s, %d (flags and width
// ignored) takes the next value, "%%" is a percent sign; a placeholder
// without a value stays as it is. Nothing is passed to printf.
QString FormatResString(int id, const QStringList& values);
QString FormatPrintfText(const QString& format, const QStringList& values);
// True when the identifier is one of the table's.
bool IsResStringId(int id);
// Replaces a text (language files); ignored for unknown identifiers.
void SetResString(int id, const QString& text);
// Puts every text, the global ones included, back to its built-in value.
void ResetProgramTexts();

// The user's locale for numbers shown on screen: its decimal point, but no
// thousands separators (the program's texts have none).
QLocale ScreenLocale();
