// The image window's nine mouse tools as plain data: row i is tool i, with
// its cursor number, status-bar text, menu item and keys. The image window
// builds its Tools menu from it and the build writes the help page from it.
// Plain C++ without Qt.
#pragma once

#include <cstdint>

struct TToolRow {
    int16_t cursor;
    const char* statusText;
    const char* name;    // the menu item's object name
    const char* caption; // the menu item's caption
    const char* keys;    // the shortcut given at creation, then the extra keys
};

// The letters are keys with or without Shift; the digits are those of the
// main keyboard.
inline constexpr TToolRow kToolTable[9] = {
    {1, "Zoom", "Zoom1", "Zoom", "Z1"},
    {2, "Hand Move", "HandMove1", "Hand Move", "H2"},
    {4, "Pointer", "Pointer1", "Pointer", "P3"},
    {4, "Line Length", "Length1", "Line Length", "D4"},
    {-21, "Color Picker", "Dropper1", "Color picker", "C5"},
    {4, "Select Rectangle", "RectangleSelection1", "Rectangle Selection", "S6M"},
    {4, "Free Hand Select", "FreehandSelection1", "Freehand Selection", "F7L"},
    {4, "Poligon Select", "PoligonSelection1", "Polygon Selection", "O8"},
    {4, "Ellipse Select", "EllipseSelection1", "Ellipse Selection", "E9"},
};
