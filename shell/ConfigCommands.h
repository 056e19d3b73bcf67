// The main form's commands around the configuration dialog: Options >
// "Preferences...", "Installed Formats...", "Installed Filters...", "Logs...",
// the Help menu's update check, "Hot Keys..." and "About Tavix Oculen...",
// the start-up wizard at the first start, the automatic update check and
// the "-unassociateall" option.
#pragma once

#include <functional>

class TMainForm;
class TConfigForm;

// What "Apply" does with the tray and hot-key settings: set by the units
// that own the tray icon and the global hot keys (on: show or register,
// off: hide or unregister). Unset, the settings are only stored.
struct TConfigApplyHooks {
    std::function<void(TMainForm*, bool on)> TrayControls;
    std::function<void(TMainForm*, bool on)> Hotkeys;
};
TConfigApplyHooks& ConfigApplyHooks();

// Enables and connects the commands (adding the Help items that are
// missing). One call in TMainForm::FormCreate.
void InstallConfigCommands(TMainForm* form);

// TMainForm.ShowConfiguration(page): prepares the dialog and shows it
// modally on the page.
void ShowConfiguration(TMainForm* form, int page);
// The dialog, made and prepared on first use (owned by the main form).
TConfigForm* PreparedConfigForm(TMainForm* form);

// The start-up wizard, when no run has saved its settings yet and neither
// "-play" nor "-nosplash" was given. It is modal for the user but does not
// block the caller; it frees itself when closed.
void ShowStartupWizardIfFirstRun(TMainForm* form);
// TMainForm.AutoUpdateCheck: the update check with the dialog hidden, when
// it is on and due; it runs once the start is done (from the main loop).
void AutoUpdateCheck(TMainForm* form);
void CheckForUpdate(TMainForm* form);

// "-unassociateall": every listed extension goes back to its former handler.
bool UnassociateAllExtensions(TMainForm* form);
// Ends the program as soon as its event loop runs (a quit asked for during
// the start would be lost).
void QuitOnceRunning();
