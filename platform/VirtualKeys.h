// Key codes as the settings store them: the virtual-key numbers 0 to 255 of
// the desktop the settings format comes from (65 is "A", 116 is F5, 179 the
// media play key). Qt keys are turned into those numbers when a key is
// captured, and back when a stored code is grabbed as a hot key, so stored
// codes keep their meaning.
#pragma once

#include <Qt>
#include <QString>

namespace vkeys {

// The name of a key code ("F5", "MEDIA_PLAY_PAUSE", "7"); empty for codes
// without a name and for codes outside 0 to 255.
QString KeyName(int code);

// The key code of a Qt key; 0 when it has none. The keypad modifier picks
// the number-pad codes (96 to 111) for digits and operators.
int QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The Qt key of a key code; 0 when there is none.
// keypad is set for the number-pad codes.
int VirtualKeyToQtKey(int code, bool* keypad = nullptr);

} // namespace vkeys
