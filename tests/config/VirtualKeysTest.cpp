/*
 * Checks the two-way mapping between Qt key events and stored numeric key codes. QtKeyToVirtualKey
 * turns a key plus its modifiers into a code, KeyName gives that code a display name, and
 * VirtualKeyToQtKey turns a code back into a Qt key and a keypad flag. The round-trip test feeds
 * each reverse result through the forward mapping again, so the two tables must agree on every
 * code that maps to a key.
 */
#include "VirtualKeys.h"

#include <gtest/gtest.h>

TEST(VirtualKeys, QtKeysBecomeTheStoredCodes)
{
    // One row per key: the Qt key and modifiers fed in, the code expected and that code's name,
    // which also labels failures through SCOPED_TRACE. The keypad modifier changes the code (Key_7
    // gives 55, keypad 7 gives 103) while Shift does not (Key_Ampersand with Shift gives 55, like
    // 7). Several media keys share 179, and Key_unknown gives 0 with an empty name.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int code;
        const char* name;
    } cases[] = {
        {Qt::Key_F5, Qt::NoModifier, 116, "F5"},
        {Qt::Key_7, Qt::NoModifier, 55, "7"},
        {Qt::Key_7, Qt::KeypadModifier, 103, "NUMPAD7"},
        {Qt::Key_A, Qt::ShiftModifier, 65, "A"},
        {Qt::Key_Ampersand, Qt::ShiftModifier, 55, "7"},
        {Qt::Key_MediaTogglePlayPause, Qt::NoModifier, 179, "MEDIA_PLAY_PAUSE"},
        {Qt::Key_MediaPlay, Qt::NoModifier, 179, "MEDIA_PLAY_PAUSE"},
        {Qt::Key_MediaNext, Qt::NoModifier, 176, "MEDIA_NEXT_TRACK"},
        {Qt::Key_MediaPrevious, Qt::NoModifier, 177, "MEDIA_PREV_TRACK"},
        {Qt::Key_Escape, Qt::NoModifier, 27, "ESCAPE"},
        {Qt::Key_Space, Qt::NoModifier, 32, "SPACE"},
        {Qt::Key_PageUp, Qt::NoModifier, 33, "PRIOR"},
        {Qt::Key_Print, Qt::NoModifier, 44, "SNAPSHOT"},
        {Qt::Key_Plus, Qt::KeypadModifier, 107, "ADD"},
        {Qt::Key_Minus, Qt::NoModifier, 189, "MINUS"},
        {Qt::Key_Slash, Qt::KeypadModifier, 111, "DIVIDE"},
        {Qt::Key_F24, Qt::NoModifier, 135, "F24"},
        {Qt::Key_BracketLeft, Qt::NoModifier, 219, "[{"},
        {Qt::Key_Apostrophe, Qt::NoModifier, 222, "'\""},
        {Qt::Key_QuoteLeft, Qt::NoModifier, 192, "`~"},
        {Qt::Key_unknown, Qt::NoModifier, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vkeys::QtKeyToVirtualKey(c.key, c.mods), c.code);
        EXPECT_EQ(vkeys::KeyName(c.code), QString::fromUtf8(c.name));
    }
}

TEST(VirtualKeys, NamesOfTheWholeRange)
{
    // Only 1 to 255 can have names. Code 0, a code with no entry such as 14, and anything outside
    // the range (256, 300, -1) give an empty string, while gaps inside the range read "unassigned"
    // or "reserved".
    EXPECT_EQ(vkeys::KeyName(0), QString());
    EXPECT_EQ(vkeys::KeyName(14), QString());
    EXPECT_EQ(vkeys::KeyName(64), QStringLiteral("unassigned"));
    EXPECT_EQ(vkeys::KeyName(90), QStringLiteral("Z"));
    EXPECT_EQ(vkeys::KeyName(140), QStringLiteral("unassigned"));
    EXPECT_EQ(vkeys::KeyName(200), QStringLiteral("reserved"));
    EXPECT_EQ(vkeys::KeyName(220), QStringLiteral("\\|"));
    EXPECT_EQ(vkeys::KeyName(255), QStringLiteral("reserved"));
    EXPECT_EQ(vkeys::KeyName(256), QString());
    EXPECT_EQ(vkeys::KeyName(300), QString());
    EXPECT_EQ(vkeys::KeyName(-1), QString());
}

TEST(VirtualKeys, StoredCodesGoBackToTheSameQtKey)
{
    // Every code a Qt key gives comes back to a key that gives it again, so
    // a stored hot key grabs the key it was captured from.
    int mapped = 0;
    // Code 0 is skipped because it is what Qt::Key_unknown maps to.
    for (int code = 1; code < 256; ++code) {
        bool pad = false;
        const int key = vkeys::VirtualKeyToQtKey(code, &pad);
        if (key == 0)
            continue;
        ++mapped;
        SCOPED_TRACE(code);
        // The keypad flag goes back in as KeypadModifier, so a keypad code such as 103 returns to
        // 103 rather than to the main-row 55.
        EXPECT_EQ(vkeys::QtKeyToVirtualKey(key, pad ? Qt::KeypadModifier : Qt::NoModifier), code);
    }
    // Without this floor, a reverse table that maps almost nothing would pass the loop without
    // checking anything.
    EXPECT_GT(mapped, 100);
    // Several Qt keys give 179, and the reverse picks Key_MediaTogglePlayPause. A code past 255
    // gives 0.
    EXPECT_EQ(vkeys::VirtualKeyToQtKey(179), int(Qt::Key_MediaTogglePlayPause));
    EXPECT_EQ(vkeys::VirtualKeyToQtKey(300), 0);
}
