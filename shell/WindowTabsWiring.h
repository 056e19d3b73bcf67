// The window tabs bar's wiring into the main form's actions and the image
// window.
#pragma once

class TWindowTabsForm;
class TMainForm;
// Makes the bar on first use, docked in the image window, and connects it
// to the main form's actions and the image window.
TWindowTabsForm* CreateWindowTabs(TMainForm* main);
// The "Window Tabs" item and the hooks that feed the bar.
void InstallWindowTabs(TMainForm* main);
// Saves the bar's placement and frees it (before the image window goes,
// since the docked bar lives in one of its panels).
void DestroyWindowTabs(TMainForm* main);
