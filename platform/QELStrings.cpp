/*
 * Holds the program's replaceable texts: a built-in English table of string resources in two id
 * runs, a working copy that language files may overwrite through SetResString, and six global
 * texts. Ids reach table slots only through IndexOf, so loading, built-in lookup and replacement
 * share one mapping. A static initialiser fills everything at start-up and ResetProgramTexts
 * restores it later. FormatPrintfText fills the printf-style entries with ready-made text values
 * without calling printf.
 */
#include "QELStrings.h"

#include <array>
#include <cstddef>

// Defined before globalTextsInit below, so within this file they are constructed first and the
// values it assigns are not wiped by their own constructors.
QString DetachHintText;
QString AttachHintText;
QString PlayCaptionText;
QString StopCaptionText;
QString BuiltInLanguageText;
QString SelectedLanguageText;

namespace {

struct ResString {
    int id;
    const char* text;
};

// Entries must stay in id order with no gaps inside each run, since IndexOf turns an id into a
// position by arithmetic alone; the static_assert checks only the count.
constexpr ResString kBuiltIn[] = {
    {65072, "Canvas width"},
    {65073, "Set width"},
    {65074, "Canvas height"},
    {65075, "Set height"},
    {65076, "Select download directory"},
    {65077, "Select maximum image width"},
    {65078, "If 0 then no limitation used."},
    {65079, "Select maximum image height"},
    {65088, "Error while writing image"},
    {65089, "Fast Gaussian Blur"},
    {65090, "New amount:"},
    {65091, "Error creating socket !"},
    {65092, "Processing with plugin ..."},
    {65093, "Error during plug-in filter execution"},
    {65094, "Threshold"},
    {65095, "Threshold Value:"},
    {65096, "Brightness"},
    {65097, "Brightness Amount:"},
    {65098, "Contrast"},
    {65099, "Contrast Amount:"},
    {65100, "Slow Gaussian Blur"},
    {65101, "Slow Smoothing"},
    {65102, "Sharpen"},
    {65103, "Sharpen more"},
    {65104, "4) All images from list"},
    {65105, "Download successful !"},
    {65106, "Error dropping files."},
    {65107, "Image Preview Time"},
    {65108, "New time in milliseconds:"},
    {65109, "Select Transition Step"},
    {65110, "This define steps between two images"},
    {65111, "%s : %d%% \"Esc\" to stop."},
    {65112, "%s: \"Esc\" to stop"},
    {65113, "Running..."},
    {65114, "Done in %dm %ds %dms"},
    {65115, "Select Transition Speed"},
    {65116, "This define periods between steps"},
    {65117, "Filter is running, terminate with \"Esc\" or wait !"},
    {65118, "Error during filter execution"},
    {65119, "Error while reading image"},
    {65120, "This image has to be reduced to 256 colors in order to use palette. Proceed?"},
    {65121, "Welcome to TAVIX Oculen 2"},
    {65122, "You may now associate Oculen with different types of images."},
    {65123, "This process is reversible !"},
    {65124, "Also you may associate them later by menu option:"},
    {65125, "[Options -> Preferences -> Associate with files]"},
    {65126, "This will create autorun script to run slideshow from CD automatically."},
    {65127, "To create you need:"},
    {65128, "1) Select files into file list"},
    {65129, "2) Configure slide show as you wish"},
    {65130, "3) Select this item again"},
    {65131, "The autorun scripts and image list are created!"},
    {65132, "You'll have to record these files to CD (same dir):"},
    {65133, "1) autorun.inf or play.bat"},
    {65134, "2) list.qls"},
    {65135, "3) orvek5 (TAVIX Oculen)"},
};
constexpr size_t kCount = sizeof(kBuiltIn) / sizeof(kBuiltIn[0]);
static_assert(kCount == 56, "two runs of 8 and 48 texts");

// Example: 65090 lies in the second run and gives 8 + 2 = 10, the slot of "New amount:"; ids 65080
// to 65087 fall between the runs and give -1.
int IndexOf(int id)
{
    if (id >= 65072 && id <= 65079)
        return id - 65072;
    if (id >= 65088 && id <= 65135)
        return 8 + (id - 65088);
    return -1;
}

struct Table {
    std::array<QString, kCount> texts;
    Table() { Reset(); }
    void Reset()
    {
        for (size_t i = 0; i < kCount; ++i)
            texts[i] = QString::fromUtf8(kBuiltIn[i].text);
    }
};

// A function-local static built on first use, so the table exists when globalTextsInit runs,
// whatever the static initialisation order across files.
Table& Texts()
{
    static Table table;
    return table;
}

struct GlobalTextsInit {
    GlobalTextsInit() { ResetProgramTexts(); }
} globalTextsInit;

} // namespace

bool IsResStringId(int id)
{
    return IndexOf(id) >= 0;
}

QString LoadResString(int id)
{
    const int i = IndexOf(id);
    return i < 0 ? QString() : Texts().texts[size_t(i)];
}

QString BuiltInResString(int id)
{
    const int i = IndexOf(id);
    // Reads the constant table, so texts replaced by SetResString do not show here.
    return i < 0 ? QString() : QString::fromUtf8(kBuiltIn[i].text);
}

QString FormatPrintfText(const QString& format, const QStringList& values)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A lone % at the end of the format is copied as it is.
        if (format[i] != QLatin1Char('%') || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // Skips flags, width and precision; with values {"Blur", "40"}, "%s : %d%%" becomes "Blur
        // : 40%".
        while (j < format.size() && QStringLiteral("-+ #0123456789.").contains(format[j]))
            ++j;
        if (j < format.size() && (format[j] == QLatin1Char('s') || format[j] == QLatin1Char('d')) &&
            next < values.size()) {
            out += values[next++];
            i = j;
            continue;
        }
        // An unknown conversion, or one with no value left: only the % is copied here, and the
        // characters after it are copied as text on the following passes.
        out += format[i];
    }
    return out;
}

QString FormatResString(int id, const QStringList& values)
{
    return FormatPrintfText(LoadResString(id), values);
}

// The change lasts until ResetProgramTexts puts the built-in text back.
void SetResString(int id, const QString& text)
{
    const int i = IndexOf(id);
    if (i >= 0)
        Texts().texts[size_t(i)] = text;
}

void ResetProgramTexts()
{
    Texts().Reset();
    DetachHintText = QStringLiteral("Detach");
    AttachHintText = QStringLiteral("Attach");
    PlayCaptionText = QStringLiteral("Play");
    StopCaptionText = QStringLiteral("Stop");
    BuiltInLanguageText = QStringLiteral("Original language used!");
    SelectedLanguageText = QStringLiteral("Selected language");
}

// With grouping omitted, toString(12345) gives "12345" rather than a grouped form, while the
// decimal point still follows the locale.
QLocale ScreenLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}
