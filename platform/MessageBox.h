// Message boxes asked for by code that knows no widgets (codecs, engines,
// plug-ins). The program installs a hook that shows a Qt dialog; without a
// hook the text goes to standard error and the default answer is returned.
#pragma once

#include <QString>

#include <functional>

namespace platform {

enum MessageButtons { mbOK = 0, mbOKCancel = 1, mbYesNo = 4, mbYesNoCancel = 3 };
enum MessageResult { idOK = 1, idCancel = 2, idYes = 6, idNo = 7 };
enum MessageIcon { miNone = 0, miError = 0x10, miQuestion = 0x20, miWarning = 0x30, miInformation = 0x40 };

using MessageBoxHook = std::function<int(const QString& text, const QString& caption, int buttons, int icon)>;

// Installs the hook (an empty function removes it).
void SetMessageBoxHook(MessageBoxHook hook);
// Shows a message box; answers one of MessageResult.
int ShowMessageBox(const QString& text, const QString& caption, int buttons = mbOK, int icon = miNone);

} // namespace platform
