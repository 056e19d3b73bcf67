/*
 * Translates between Qt key values and the 0 to 255 key codes, and names those codes. BuildNames
 * fills a 256-entry table once for KeyName. Three constant tables serve both directions, while
 * digits, letters and function keys are computed from contiguous ranges before any table is
 * scanned. The forward direction chooses the pad or main code from the keypad modifier. The
 * backward direction reports pad codes through an out pointer and uses a switch to choose one Qt
 * key where several share a code. A round trip need not give the starting key back: Key_Exclam
 * gives 49, which gives Key_1.
 */
#include "VirtualKeys.h"

#include <array>
#include <utility>

namespace vkeys {

namespace {

// Starts from the fixed pairs, then fills generated ranges and gap markers. Codes set nowhere,
// such as 0, 14, 22 or 58 to 63, stay empty.
std::array<QString, 256> BuildNames()
{
    std::array<QString, 256> n;
    const std::pair<int, const char*> fixed[] = {
        {1, "LBUTTON"},     {2, "RBUTTON"},      {3, "CANCEL"},     {4, "MBUTTON"},        {5, "XBUTTON1"},
        {6, "XBUTTON2"},    {7, "unassigned"},   {8, "BACK"},       {9, "TAB"},            {10, "reserved"},
        {11, "reserved"},   {12, "CLEAR"},       {13, "RETURN"},    {16, "SHIFT"},         {17, "CONTROL"},
        {18, "MENU"},       {19, "PAUSE"},       {20, "CAPITAL"},   {21, "HANGUL"},        {23, "JUNJA"},
        {24, "FINAL"},      {25, "KANJI"},       {27, "ESCAPE"},    {28, "CONVERT"},       {29, "NONCONVERT"},
        {30, "ACCEPT"},     {31, "MODECHANGE"},  {32, "SPACE"},     {33, "PRIOR"},         {34, "NEXT"},
        {35, "END"},        {36, "HOME"},        {37, "LEFT"},      {38, "UP"},            {39, "RIGHT"},
        {40, "DOWN"},       {41, "SELECT"},      {42, "PRINT"},     {43, "EXECUTE"},       {44, "SNAPSHOT"},
        {45, "INSERT"},     {46, "DELETE"},      {47, "HELP"},      {64, "unassigned"},    {91, "LWIN"},
        {92, "RWIN"},       {93, "APPS"},        {94, "reserved"},  {95, "SLEEP"},         {106, "MULTIPLY"},
        {107, "ADD"},       {108, "SEPARATOR"},  {109, "SUBTRACT"}, {110, "DECIMAL"},      {111, "DIVIDE"},
        {144, "NUMLOCK"},   {145, "SCROLL"},     {146, "OEM_FJ_JISHO"}, {147, "OEM_FJ_MASSHOU"},
        {148, "OEM_FJ_TOUROKU"}, {149, "Left OYAYUBI"}, {150, "Right OYAYUBI"},
        {160, "LSHIFT"},    {161, "RSHIFT"},     {162, "LCONTROL"}, {163, "RCONTROL"},     {164, "LMENU"},
        {165, "RMENU"},     {166, "BROWSER_BACK"}, {167, "BROWSER_FORWARD"}, {168, "BROWSER_REFRESH"},
        {169, "BROWSER_STOP"}, {170, "BROWSER_SEARCH"}, {171, "BROWSER_FAVORITES"}, {172, "BROWSER_HOME"},
        {173, "VOLUME_MUTE"}, {174, "VOLUME_DOWN"}, {175, "VOLUME_UP"}, {176, "MEDIA_NEXT_TRACK"},
        {177, "MEDIA_PREV_TRACK"}, {178, "MEDIA_STOP"}, {179, "MEDIA_PLAY_PAUSE"}, {180, "LAUNCH_MAIL"},
        {181, "LAUNCH_MEDIA_SELECT"}, {182, "LAUNCH_APP1"}, {183, "LAUNCH_APP2"}, {184, "reserved"},
        {185, "reserved"},  {186, ";: for US"},  {187, "PLUS"},     {188, "COMMA"},        {189, "MINUS"},
        {190, "PERIOD"},    {191, "/?"},         {192, "`~"},       {219, "[{"},           {220, "\\|"},
        {221, "]}"},        {222, "'\""},        {223, "OEM_8"},    {224, "reserved"},     {225, "AX"},
        {226, "OEM_102"},   {227, "ICO_HELP"},   {228, "ICO_00"},   {229, "PROCESSKEY"},   {230, "ICO_CLEAR"},
        {231, "PACKET"},    {232, "unassigned"}, {233, "OEM_RESET"}, {234, "OEM_JUMP"},    {235, "OEM_PA1"},
        {236, "OEM_PA2"},   {237, "OEM_PA3"},    {238, "OEM_WSCTRL"}, {239, "OEM_CUSEL"},  {240, "OEM_ATTN"},
        {241, "OEM_FINISH"}, {242, "OEM_COPY"},  {243, "OEM_AUTO"}, {244, "OEM_ENLW"},     {245, "OEM_BACKTAB"},
        {246, "ATTN"},      {247, "CRSEL"},      {248, "EXSEL"},    {249, "EREOF"},        {250, "PLAY"},
        {251, "ZOOM"},      {252, "NONAME"},     {253, "PA1"},      {254, "OEM_CLEAR"},    {255, "reserved"},
    };
    for (const auto& [code, name] : fixed)
        n[code] = QString::fromLatin1(name);
    // Codes 48 to 57 become "0" to "9", and 96 to 105 become "NUMPAD0" to "NUMPAD9".
    for (int i = 0; i < 10; ++i) {
        n[48 + i] = QString::number(i);
        n[96 + i] = QStringLiteral("NUMPAD%1").arg(i);
    }
    // Codes 65 to 90 become the single letters "A" to "Z".
    for (int i = 0; i < 26; ++i)
        n[65 + i] = QChar(u'A' + i);
    // Codes 112 to 135 become "F1" to "F24", so 116 is "F5".
    for (int i = 0; i < 24; ++i)
        n[112 + i] = QStringLiteral("F%1").arg(i + 1);
    for (int c : {136, 137, 138, 139, 140, 141, 142, 143, 151, 152, 153, 154, 155, 156, 157, 158, 159, 216, 217, 218})
        n[c] = QStringLiteral("unassigned");
    for (int c = 193; c <= 215; ++c)
        n[c] = QStringLiteral("reserved");
    return n;
}

// Qt keys with one code whatever the modifiers.
constexpr std::pair<int, int> kPlain[] = {
    {Qt::Key_Backspace, 8},     {Qt::Key_Tab, 9},           {Qt::Key_Backtab, 9},         {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},       {Qt::Key_Enter, 13},        {Qt::Key_Shift, 16},          {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},          {Qt::Key_Pause, 19},        {Qt::Key_CapsLock, 20},       {Qt::Key_Hangul, 21},
    {Qt::Key_Kanji, 25},        {Qt::Key_Escape, 27},       {Qt::Key_Henkan, 28},         {Qt::Key_Muhenkan, 29},
    {Qt::Key_Mode_switch, 31},  {Qt::Key_Space, 32},        {Qt::Key_PageUp, 33},         {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},          {Qt::Key_Home, 36},         {Qt::Key_Left, 37},           {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},        {Qt::Key_Down, 40},         {Qt::Key_Select, 41},         {Qt::Key_Printer, 42},
    {Qt::Key_Execute, 43},      {Qt::Key_Print, 44},        {Qt::Key_Insert, 45},         {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},         {Qt::Key_Meta, 91},         {Qt::Key_Super_L, 91},        {Qt::Key_Super_R, 92},
    {Qt::Key_Menu, 93},         {Qt::Key_Sleep, 95},        {Qt::Key_NumLock, 144},       {Qt::Key_ScrollLock, 145},
    {Qt::Key_Back, 166},        {Qt::Key_Forward, 167},     {Qt::Key_Refresh, 168},       {Qt::Key_Stop, 169},
    {Qt::Key_Search, 170},      {Qt::Key_Favorites, 171},   {Qt::Key_HomePage, 172},      {Qt::Key_VolumeMute, 173},
    {Qt::Key_VolumeDown, 174},  {Qt::Key_VolumeUp, 175},    {Qt::Key_MediaNext, 176},     {Qt::Key_MediaPrevious, 177},
    {Qt::Key_MediaStop, 178},   {Qt::Key_MediaTogglePlayPause, 179}, {Qt::Key_MediaPlay, 179},
    {Qt::Key_MediaPause, 179},  {Qt::Key_LaunchMail, 180},  {Qt::Key_LaunchMedia, 181},   {Qt::Key_Launch0, 182},
    {Qt::Key_Launch1, 183},     {Qt::Key_Semicolon, 186},   {Qt::Key_Colon, 186},         {Qt::Key_Equal, 187},
    {Qt::Key_Comma, 188},       {Qt::Key_Less, 188},        {Qt::Key_Underscore, 189},    {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},     {Qt::Key_Question, 191},    {Qt::Key_QuoteLeft, 192},     {Qt::Key_AsciiTilde, 192},
    {Qt::Key_BracketLeft, 219}, {Qt::Key_BraceLeft, 219},   {Qt::Key_Backslash, 220},     {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221}, {Qt::Key_BraceRight, 221}, {Qt::Key_Apostrophe, 222},    {Qt::Key_QuoteDbl, 222},
    {Qt::Key_Play, 250},        {Qt::Key_Zoom, 251},
};

// Keys that are on the number pad as well as elsewhere: main code, pad code.
constexpr std::pair<int, std::pair<int, int>> kPadable[] = {
    {Qt::Key_Asterisk, {56, 106}}, {Qt::Key_Plus, {187, 107}}, {Qt::Key_Minus, {189, 109}},
    {Qt::Key_Period, {190, 110}},  {Qt::Key_Comma, {188, 110}}, {Qt::Key_Slash, {191, 111}},
};

// Shifted digits of a US keyboard.
constexpr std::pair<int, int> kShiftedDigits[] = {
    {Qt::Key_Exclam, 49}, {Qt::Key_At, 50},          {Qt::Key_NumberSign, 51}, {Qt::Key_Dollar, 52},
    {Qt::Key_Percent, 53}, {Qt::Key_AsciiCircum, 54}, {Qt::Key_Ampersand, 55}, {Qt::Key_ParenLeft, 57},
    {Qt::Key_ParenRight, 48},
};

} // namespace

QString KeyName(int code)
{
    // Built on the first call only; initialising a function-local static is thread-safe in C++11
    // and later.
    static const std::array<QString, 256> names = BuildNames();
    // A negative code or one of 256 and above gives an empty string rather than an out-of-range
    // read.
    return code >= 0 && code < 256 ? names[code] : QString();
}

int QtKeyToVirtualKey(int k, Qt::KeyboardModifiers modifiers)
{
    const bool pad = modifiers & Qt::KeypadModifier;
    // Qt's digit, letter and F-key values are each contiguous, so an offset gives the code.
    // Example: Key_7 gives 55, or 103 with the keypad modifier.
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return (pad ? 96 : 48) + (k - Qt::Key_0);
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 65 + (k - Qt::Key_A);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return 112 + (k - Qt::Key_F1);
    // kPadable is scanned before kPlain, so Period and Comma, which appear in both, follow the
    // modifier. Both give 110 on the pad and 190 or 188 otherwise.
    for (const auto& [qt, codes] : kPadable)
        if (qt == k)
            return pad ? codes.second : codes.first;
    for (const auto& [qt, code] : kPlain)
        if (qt == k)
            return code;
    // Shifted digit symbols map to their digit's code, so Key_Exclam gives 49, the same as Key_1.
    // Asterisk without the pad gives 56 from kPadable.
    for (const auto& [qt, code] : kShiftedDigits)
        if (qt == k)
            return code;
    // Any other Qt key, including modifier-free unknowns, gives 0.
    return 0;
}

int VirtualKeyToQtKey(int code, bool* keypad)
{
    // Cleared first so that every non-pad result, including 0, leaves *keypad false.
    if (keypad)
        *keypad = false;
    auto setPad = [keypad] {
        if (keypad)
            *keypad = true;
    };
    // The digit range is tested before the tables, so 56 gives Key_8 rather than kPadable's
    // Asterisk.
    if (code >= 48 && code <= 57)
        return Qt::Key_0 + (code - 48);
    if (code >= 96 && code <= 105) {
        setPad();
        return Qt::Key_0 + (code - 96);
    }
    if (code >= 65 && code <= 90)
        return Qt::Key_A + (code - 65);
    if (code >= 112 && code <= 135)
        return Qt::Key_F1 + (code - 112);
    // Pad operator codes 106 to 111 come from kPadable's second values. 110 is shared by Period
    // and Comma, and the first match gives Key_Period.
    for (const auto& [qt, codes] : kPadable) {
        if (codes.second == code) {
            setPad();
            return qt;
        }
    }
    // Without this, a scan of kPlain could give another key of the same code: 9 would still be
    // Tab, but 191 would be Key_Question. 187, 189 and 191 are named here because kPlain lists
    // only Equal, Underscore and Question for them.
    switch (code) { // the main form of keys listed under several Qt keys
    case 9: return Qt::Key_Tab;
    case 13: return Qt::Key_Return;
    case 179: return Qt::Key_MediaTogglePlayPause;
    case 187: return Qt::Key_Equal;
    case 188: return Qt::Key_Comma;
    case 189: return Qt::Key_Minus;
    case 190: return Qt::Key_Period;
    case 191: return Qt::Key_Slash;
    default: break;
    }
    // Any remaining code takes its first kPlain entry, so 91 gives Key_Meta rather than
    // Key_Super_L.
    for (const auto& [qt, c] : kPlain)
        if (c == code)
            return qt;
    return 0;
}

} // namespace vkeys
