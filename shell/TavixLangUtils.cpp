/*
 * Maps languages between Qt's locale numbering and a fixed table of primary language numbers,
 * where each slot holds an upper-case name and a Windows character-set number. The table is built
 * once from kNamed into two parallel arrays of kLanguageSlots entries, and unnamed slots keep an
 * empty name and charset 0. LanguageName and LanguageFileOf turn a number into a language file
 * path. LanguageCharset goes the other way: it finds a slot's name inside a path and answers that
 * slot's charset.
 */
#include "TavixLangUtils.h"

#include "Library.h"

#include <QDir>
#include <QLocale>

#include <array>

namespace {

// One named slot: its primary number, which indexes the tables directly, its name and its charset.
struct Slot {
    int id;
    const char* name;
    int charset;
};

// Only the numbers listed here get a name, so gaps such as 23, 32 or 40 fall back to ENGLISH in
// LanguageName. Every id must stay below kLanguageSlots, because Tables indexes by it without a
// check.
constexpr Slot kNamed[] = {
    {0, "NEUTRAL", 0},       {1, "ARABIC", 178},      {2, "BULGARIAN", 204},  {3, "CATALAN", 0},
    {4, "CHINESE", 134},     {5, "CZECH", 238},       {6, "DANISH", 186},     {7, "GERMAN", 0},
    {8, "GREEK", 161},       {9, "ENGLISH", 0},       {10, "SPANISH", 0},     {11, "FINNISH", 186},
    {12, "FRENCH", 0},       {13, "HEBREW", 177},     {14, "HUNGARIAN", 238}, {15, "ICELANDIC", 0},
    {16, "ITALIAN", 0},      {17, "JAPANESE", 128},   {18, "KOREAN", 129},    {19, "DUTCH", 0},
    {20, "NORWEGIAN", 186},  {21, "POLISH", 238},     {22, "PORTUGUESE", 0},  {24, "ROMANIAN", 0},
    {25, "RUSSIAN", 204},    {26, "SERBIAN", 204},    {27, "SLOVAK", 204},    {28, "ALBANIAN", 0},
    {29, "SWEDISH", 186},    {30, "THAI", 222},       {31, "TURKISH", 162},   {33, "INDONESIAN", 0},
    {34, "UKRAINIAN", 204},  {35, "BELARUSIAN", 204}, {36, "SLOVENIAN", 204}, {37, "ESTONIAN", 186},
    {38, "LATVIAN", 186},    {39, "LITHUANIAN", 186}, {41, "FARSI", 178},     {42, "VIETNAMESE", 163},
    {45, "BASQUE", 0},       {54, "AFRIKAANS", 0},    {56, "FAEROESE", 0},
};

struct Tables {
    std::array<QString, kLanguageSlots> names;
    std::array<int, kLanguageSlots> charsets{};
    // Fills only the named slots. The other names stay empty QStrings and the braced charsets stay
    // 0, which is what the lookups treat as "unnamed".
    Tables()
    {
        for (const Slot& s : kNamed) {
            names[static_cast<size_t>(s.id)] = QString::fromLatin1(s.name);
            charsets[static_cast<size_t>(s.id)] = s.charset;
        }
    }
};

const Tables& LangTables()
{
    // Built on first use; a function-local static is initialized exactly once, even when the first
    // calls are concurrent.
    static const Tables tables;
    return tables;
}

bool InTable(int id) { return id >= 0 && id < kLanguageSlots; }

} // namespace

// Takes the enum as an int, so callers need no QLocale type. Both Norwegian variants collapse to
// 20.
int LanguageIdOfLocale(int qlocaleLanguage)
{
    switch (static_cast<QLocale::Language>(qlocaleLanguage)) {
    case QLocale::Arabic: return 1;
    case QLocale::Bulgarian: return 2;
    case QLocale::Catalan: return 3;
    case QLocale::Chinese: return 4;
    case QLocale::Czech: return 5;
    case QLocale::Danish: return 6;
    case QLocale::German: return 7;
    case QLocale::Greek: return 8;
    case QLocale::English: return 9;
    case QLocale::Spanish: return 10;
    case QLocale::Finnish: return 11;
    case QLocale::French: return 12;
    case QLocale::Hebrew: return 13;
    case QLocale::Hungarian: return 14;
    case QLocale::Icelandic: return 15;
    case QLocale::Italian: return 16;
    case QLocale::Japanese: return 17;
    case QLocale::Korean: return 18;
    case QLocale::Dutch: return 19;
    case QLocale::NorwegianBokmal:
    case QLocale::NorwegianNynorsk: return 20;
    case QLocale::Polish: return 21;
    case QLocale::Portuguese: return 22;
    case QLocale::Romanian: return 24;
    case QLocale::Russian: return 25;
    // Serbian, Croatian and Bosnian share one primary number.
    case QLocale::Serbian:
    case QLocale::Croatian:
    case QLocale::Bosnian: return 26;
    case QLocale::Slovak: return 27;
    case QLocale::Albanian: return 28;
    case QLocale::Swedish: return 29;
    case QLocale::Thai: return 30;
    case QLocale::Turkish: return 31;
    case QLocale::Indonesian: return 33;
    case QLocale::Ukrainian: return 34;
    case QLocale::Belarusian: return 35;
    case QLocale::Slovenian: return 36;
    case QLocale::Estonian: return 37;
    case QLocale::Latvian: return 38;
    case QLocale::Lithuanian: return 39;
    case QLocale::Persian: return 41;
    case QLocale::Vietnamese: return 42;
    case QLocale::Basque: return 45;
    case QLocale::Afrikaans: return 54;
    case QLocale::Faroese: return 56;
    default: return 0; // languages without a name of their own count as neutral
    }
}

int UserLanguageId()
{
    // The mask keeps the low ten bits. Every number the switch answers is already below 1024, so
    // it passes through unchanged; for example, German 7 stays 7.
    return LanguageIdOfLocale(QLocale::system().language()) & 0x3FF;
}

QString LanguageName(int id)
{
    // Example: 23 lies inside the table but has no name, so it gives "ENGLISH"; 300 lies outside
    // the table and gives the same.
    if (!InTable(id) || LangTables().names[static_cast<size_t>(id)].isEmpty())
        return QStringLiteral("ENGLISH");
    return LangTables().names[static_cast<size_t>(id)];
}

int LanguageSlotCharset(int id)
{
    return InTable(id) ? LangTables().charsets[static_cast<size_t>(id)] : 0;
}

int LanguageCharset(const QString& path)
{
    const Tables& t = LangTables();
    // The first match in slot order wins, starting with slot 0, "NEUTRAL". The test is a plain
    // substring search over the whole path, so a folder name can match too. Example:
    // ".../orvek5_RUSSIAN.lng" first matches slot 25 and answers 204.
    for (size_t i = 0; i < 256; ++i)
        if (!t.names[i].isEmpty() && path.contains(t.names[i], Qt::CaseSensitive))
            return t.charsets[i];
    // Slot 0's charset, which the table sets to 0.
    return t.charsets[0];
}

QString LanguageFileOf(int id)
{
    // Example: id 7 gives <ProgramFolder>/Lang/orvek5_GERMAN.lng, and an unnamed id gives the
    // ENGLISH file.
    return QDir(platform::ProgramFolder()).filePath(QStringLiteral("Lang/orvek5_") + LanguageName(id) + QStringLiteral(".lng"));
}

QString EnglishLanguageFile()
{
    return LanguageFileOf(9);
}

