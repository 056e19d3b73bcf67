// The keys that act without a menu item of their own: the navigation keys
// of the image window, the thumbnail browser, the multi-folder manager and
// the full-screen preview, and Esc. The key handling reads them from here
// (DecideShortCut) and the build writes the help page from them. The keys
// of menu items are in the command table, those of the mouse tools in the
// tool table. Plain C++ without Qt.
#pragma once

enum class TNavigationAction { FullScreen, Next, Prev, PlayStop, Escape };

struct TNavigationKey {
    const char* key;  // as Qt's portable text
    TNavigationAction action;
    const char* text; // what it does, for the help page
};

inline constexpr TNavigationKey kNavigationKeys[] = {
    {"Return", TNavigationAction::FullScreen, "Full-screen preview"},
    {"Enter", TNavigationAction::FullScreen, "Full-screen preview"},
    {"Right", TNavigationAction::Next, "Next image of the play list"},
    {"Down", TNavigationAction::Next, "Next image of the play list"},
    {"Space", TNavigationAction::Next, "Next image of the play list"},
    {"Up", TNavigationAction::Prev, "Previous image of the play list"},
    {"Left", TNavigationAction::Prev, "Previous image of the play list"},
    {"Backspace", TNavigationAction::Prev, "Previous image of the play list"},
    {"Tab", TNavigationAction::PlayStop, "Start or stop the slide show"},
    {"Esc", TNavigationAction::Escape,
     "Stop loading a folder or thumbnails, or the running operation; when idle, close the program if "
     "\"Close when Esc is pressed while idle state\" is set"},
};
