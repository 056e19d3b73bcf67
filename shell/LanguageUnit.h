// The language engine of the main form: the built-in message texts and the
// re-captioning of the main form, the image window, the play list and the
// configuration dialog from the language file the settings name.
//
// Each section is a table of rows: a key, its default (the empty text or
// the target's current text), what it sets (caption, hint, list column,
// combo-box item or a kept text) and the target's name. Key numbers that
// no row names are never read.
#pragma once

#include <QString>

#include <utility>
#include <vector>

class QAbstractButton;
class TConfigForm;
class TLangFile;
class TMainForm;

// "Apply" and "Cancel" of a dialog from the configuration dialog's texts
// (the filter preview dialogs share them).
void TranslateApplyCancel(const TLangFile& file, QAbstractButton* apply, QAbstractButton* cancel);

// The language file "Select Automatically" takes for a language number:
// empty for English, the neutral language, numbers outside the table and
// languages whose file is not in folder/Lang.
QString AutomaticLanguageFile(int id, const QString& programFolder);

// The keys of one section with the texts their targets show now, in the
// order the section is applied (a key read twice is listed once). The
// shipped English file holds exactly these texts; config may be null.
std::vector<std::pair<QString, QString>> CurrentSectionTexts(TMainForm* form, TConfigForm* config,
                                                            const QString& section);
// The sections this unit applies, in file order.
std::vector<QString> OwnSections();
// Every key of a section that has a row, with "empty" (true) or "keep".
std::vector<std::pair<int, bool>> SectionKeys(const QString& section);
