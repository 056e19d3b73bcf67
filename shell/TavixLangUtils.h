// The languages the program knows by their primary language number, the
// user's language, and the character set a language file is written in.
// Language files lie in the Lang folder beside the program and are named
// "orvek5_" + the language's name + ".lng"; their character set follows
// from the name alone.
#pragma once

#include <QString>

constexpr int kLanguageSlots = 257; // primary numbers 0..256

// The primary language number of the user's language (the desktop's
// locale mapped onto the Windows numbering, so language files keep their
// names across platforms).
int UserLanguageId();
// The same for one locale language (QLocale::Language).
int LanguageIdOfLocale(int qlocaleLanguage);

// The upper-case name of a language; slots without a name, and numbers
// outside the table, give "ENGLISH".
QString LanguageName(int id);
// The Windows character-set number of a slot (0 for unnamed slots and
// numbers outside the table).
int LanguageSlotCharset(int id);
// The character set of a language file: that of the first slot whose name
// occurs in the path (case-sensitive, the whole path searched, slots 0 to
// 255 in order); 0 when none does.
int LanguageCharset(const QString& path);

// ProgramFolder()/Lang/orvek5_<NAME>.lng
QString LanguageFileOf(int id);
QString EnglishLanguageFile();

